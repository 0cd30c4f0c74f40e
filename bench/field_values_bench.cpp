// Google Benchmark micro-benchmark: the conversion of one value of each field type of the benchmark form, as
// the export does it (AppendFieldValue into a reused buffer), over 4096 different records.
//
//     build-bench/bench/field_values_bench [--benchmark_filter=Rate]

#include "bench/BenchDatabase.h"
#include "database/DEInfoRec.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "export/FieldValues.h"
#include "formats/csv/ExportLine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;

// The count of records the benchmark database is written with, and also the period of the record
// index: the timed loops take slot i % kRecords, so iteration 4096 starts again at record 0 and
// the values cycle through the same 4096 records.
constexpr std::uint64_t kRecords = 4096;

// The benchmark database of kRecords records, loaded, with every slot in memory.
struct BenchData {
    // Holds the database files; members are destroyed in reverse order, so dir goes after the
    // database that reads from it.
    testwriter::TempDir dir;
    TDEInfoRec database;
    TFormRec* form = nullptr;
    // Every record's bytes back to back, recordLength bytes each, read once here so that the timed
    // loops never touch the file.
    std::vector<std::uint8_t> slots;
    std::size_t recordLength = 0;
    TValueContext context;

    BenchData() {
        // The database has to be written before Load reads its dictionary from the same directory.
        bench::WriteBenchDatabase(dir.Path(), kRecords);
        database.SetDirectory(dir.Dir());
        database.SetDictionaryName("RDRRAAAA.DBM");
        database.Load();
        form = database.FindForm(bench::kBenchFormName);
        // Called before RecordLength is read; its result is not used here.
        form->GetFields();
        recordLength = form->RecordLength;
        TReadOnlyFile data(DataFilePath(*form));
        // One buffer for all records: a record length of 100 gives 409600 bytes, read from offset
        // 0 of the data file.
        slots.resize(recordLength * kRecords);
        data.ReadExact(0, slots.data(), slots.size());
        context.Version = database.GetVersion();
        context.ShortDateFormat = "%d/%m/%Y";
        // The lambda reads the cutoff from the database each time it is called, not once here; it
        // captures this, which stays valid because the only BenchData lives in the static of
        // Data().
        context.CenturyCutoff = [this]() { return ReadCenturyCutoff(database); };
    }

    // Linear search of the form's field list by exact name; nullptr when no field has that name.
    const TFieldRec* Field(const std::string& name) const {
        for (const TFieldRec* f = form->GetFields(); f != nullptr; f = f->Next.get()) {
            if (f->Name == name) {
                return f;
            }
        }
        return nullptr;
    }
};

// Built on the first call, which comes before any timed loop, so loading and reading the data file
// are never measured.
BenchData& Data() {
    static BenchData data;
    return data;
}

void BM_FieldValue(benchmark::State& state, const char* fieldName) {
    BenchData& d = Data();
    const TFieldRec* field = d.Field(fieldName);
    if (field == nullptr) {
        // The run is reported as an error, and the function returns without entering the state
        // loop.
        state.SkipWithError("no such field");
        return;
    }
    std::string out;
    // clear() keeps this capacity, so values of up to 256 bytes cause no allocation inside the
    // timed loop.
    out.reserve(256);
    std::uint64_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Record i % kRecords starts at that index times recordLength: with a record length of
        // 100, iteration 4097 reads bytes 100 to 199.
        const ByteSpan slot(d.slots.data() + (i % kRecords) * d.recordLength, d.recordLength);
        out.clear();
        AppendFieldValue(out, slot, *field, d.context);
        // The lengths are summed so that SetBytesProcessed reports output bytes per second.
        bytes += out.size();
        // Nothing else reads out, so without this the conversion could be removed from the loop.
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The second argument becomes the benchmark's name suffix (BM_FieldValue/Text20), which
// --benchmark_filter matches; the third is the field name passed to fieldName.
BENCHMARK_CAPTURE(BM_FieldValue, Text20, "Name");
BENCHMARK_CAPTURE(BM_FieldValue, Text40, "Street");
BENCHMARK_CAPTURE(BM_FieldValue, Whole1, "Visits");
BENCHMARK_CAPTURE(BM_FieldValue, Whole2, "Items");
BENCHMARK_CAPTURE(BM_FieldValue, Whole4, "Balance");
BENCHMARK_CAPTURE(BM_FieldValue, Double8, "Turnover");
BENCHMARK_CAPTURE(BM_FieldValue, FixedPoint, "Price");
BENCHMARK_CAPTURE(BM_FieldValue, FloatSingle, "Rate");
BENCHMARK_CAPTURE(BM_FieldValue, SixCharDate, "First visit");
BENCHMARK_CAPTURE(BM_FieldValue, DayCountDate, "Since");
BENCHMARK_CAPTURE(BM_FieldValue, Time, "Call at");
BENCHMARK_CAPTURE(BM_FieldValue, Choice, "Status");

// A whole record: every column and the delimiters, as one line of the export.
void BM_Record(benchmark::State& state) {
    BenchData& d = Data();
    // Columns in the order of the form's field list.
    std::vector<const TFieldRec*> columns;
    for (const TFieldRec* f = d.form->GetFields(); f != nullptr; f = f->Next.get()) {
        columns.push_back(f);
    }
    std::string out;
    out.reserve(512);
    std::uint64_t i = 0;
    for (auto _ : state) {
        const ByteSpan slot(d.slots.data() + (i % kRecords) * d.recordLength, d.recordLength);
        out.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c != 0) {
                // A comma goes before every column except the first, so n columns get n - 1
                // commas.
                out += ',';
            }
            AppendFieldValue(out, slot, *columns[c], d.context);
        }
        // Every line ends in CRLF, as one line of the export.
        out += "\r\n";
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Record);

// The same record as the export builds it: columns prepared once, every value written in place.
void BM_RecordLineBuilder(benchmark::State& state) {
    BenchData& d = Data();
    std::vector<const TFieldRec*> columns;
    for (const TFieldRec* f = d.form->GetFields(); f != nullptr; f = f->Next.get()) {
        columns.push_back(f);
    }
    // The column plan and the builder are made once, outside the timed loop, so only Build is
    // measured.
    TLineBuilder builder(MakeColumnPlan(columns, d.context, false), d.recordLength, ',');
    std::uint64_t i = 0;
    for (auto _ : state) {
        const ByteSpan slot(d.slots.data() + (i % kRecords) * d.recordLength, d.recordLength);
        // The view is used only within this iteration.
        const std::string_view line = builder.Build(slot);
        benchmark::DoNotOptimize(line.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordLineBuilder);

} // namespace

// Defines main, which takes the benchmark flags such as --benchmark_filter.
BENCHMARK_MAIN();
