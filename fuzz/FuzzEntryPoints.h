#pragma once
// The entry points that the fuzz targets drive, shared with the regression test that replays every committed
// crash input without libFuzzer. Each takes the raw input, runs one reader of the library on it and returns
// how the reader answered. The exceptions the library documents for bad input are an answer; anything else
// (another exception, a crash, a read past a buffer, a broken invariant) is a finding.

#include "database/DEInfoRec.h"
#include "database/Definitions.h"
#include "database/Errors.h"
#include "database/FieldRec.h"
#include "database/MemoryFile.h"
#include "database/PlatformFile.h"
#include "export/ExportOptions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fuzz {

using Input = std::span<const std::uint8_t>;

enum class Outcome {
    Accepted, // the reader finished
    Rejected, // the reader threw one of the library's errors
};

// Aborts with a message: libFuzzer and the regression test both see it as a finding.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Runs body, mapping the library's documented errors to Rejected. Any other exception escapes.
template <typename Body> Outcome Guarded(Body&& body) {
    try {
        body();
        return Outcome::Accepted;
    } catch (const EInOutError&) {
        return Outcome::Rejected;
    } catch (const ERangeError&) {
        return Outcome::Rejected;
    } catch (const EDELibError&) {
        return Outcome::Rejected;
    }
}

// An exact-size copy, so that AddressSanitizer sees a read one byte past the end.
inline std::vector<std::uint8_t> Copy(Input input) {
    return std::vector<std::uint8_t>(input.begin(), input.end());
}

// Touches everything a caller would read of a catalogue, checking the limits the readers promise.
inline void WalkCatalogue(const TDEInfoRec& database) {
    for (const TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
        if (form->DataFile.size() > 12 || form->ObjectFile.size() > 12) {
            Broken("a catalogue file name longer than 12 characters");
        }
        (void)database.FindForm(form->Name);
    }
    (void)database.GetDisplayName();
}

// Touches every field read, checking the limits of the layouts: names of at most 20 characters, at most 255
// stored choices besides the empty entry 0, and no more text lines than a 65535-byte file can hold.
inline void WalkFields(const TFormRec& form) {
    for (const TFieldRec* f = form.Fields.get(); f != nullptr; f = f->Next.get()) {
        if (f->Name.size() > 20) {
            Broken("a field name longer than 20 characters");
        }
        if (f->Choices.empty() || !f->Choices.front().empty() || f->Choices.size() > 256) {
            Broken("a choice list without its empty entry 0 or with more than 255 choices");
        }
        for (const std::vector<std::string>& lines : f->Texts) {
            if (lines.size() > 65536) {
                Broken("more text lines than the file holds bytes");
            }
        }
    }
}

// ---- The dictionary reader ----

inline Outcome RunDictionary(Input input) {
    TDEInfoRec database;
    database.SetDirectory("/nonexistent-corvane-fuzz/");
    database.SetDictionaryName("RDRRAAAA.DBM");
    TBufferSource source(Copy(input), "RDRRAAAA.DBM");
    const Outcome outcome = Guarded([&] { database.ReadDictionaryFrom(source); });
    WalkCatalogue(database);
    return outcome;
}

// ---- The Application Objects reader, on a DfW catalogue of three forms ----

inline void AddFuzzForm(TDEInfoRec& database, const char* name, const char* dataFile, bool systemForm) {
    auto form = std::make_unique<TFormRec>(&database);
    form->Name = name;
    form->DataFile = dataFile;
    form->RecordLength = 40;
    form->RecordCount = 3;
    form->SystemForm = systemForm;
    database.AddForm(std::move(form));
}

inline Outcome RunApplicationObjects(Input input) {
    TDEInfoRec database;
    database.Version = kVersionDfW;
    database.SetDirectory("/nonexistent-corvane-fuzz/");
    AddFuzzForm(database, "Customers", "CUSTOMER.DBM", false);
    AddFuzzForm(database, "Orders", "ORDERS.DBM", false);
    AddFuzzForm(database, "Application Objects", "APPOBJ.DBM", true);
    TBufferSource source(Copy(input), "APPOBJ.DBM");
    const Outcome outcome = Guarded([&] { database.ReadApplicationObjectsFrom(source); });
    WalkCatalogue(database);
    return outcome;
}

// ---- The two definition readers ----

inline Outcome RunDefinition4x(Input input) {
    TDEInfoRec database;
    database.Version = kVersion4x;
    TFormRec form(&database);
    form.Name = "Fuzz";
    const Outcome outcome = Guarded([&] {
        TLargeMemoryFile file(std::make_unique<TBufferSource>(Copy(input), "FUZZ.DBA"));
        ParseFields4x(file, form);
    });
    if (outcome == Outcome::Rejected && form.Fields) {
        Broken("a failed 4.x definition read left fields behind");
    }
    WalkFields(form);
    return outcome;
}

inline Outcome RunDefinition5x(Input input) {
    TDEInfoRec database;
    database.Version = kVersion5x;
    TFormRec form(&database);
    form.Name = "Fuzz";
    const Outcome outcome = Guarded([&] {
        const TMemoryFile file(Copy(input), "FUZZ.tdf");
        ParseFields5x(file, form);
    });
    if (outcome == Outcome::Rejected && form.Fields) {
        Broken("a failed 5.x definition read left fields behind");
    }
    WalkFields(form);
    return outcome;
}

// ---- The export of one form, in one format or in every format of the build ----
//
// The input holds a small header, the definition file and the data file:
//   byte 0      bits 0-1 the version (3, 5, 6, 7), bits 2-3 the stored date order, bits 4-5 the output date
//               order, bit 6 the numeric null setting, bit 7 quoted headings
//   bytes 1-2   the catalogue's record length
//   bytes 3-6   the catalogue's record count
//   bytes 7-8   the length of the definition file; what follows it is the data file
//   byte 9      bits 0-2 the delimiter, bits 3-4 the record selection, bits 5-6 the code page of the text

inline constexpr std::size_t kExportHeaderSize = 10;
inline constexpr std::array<std::uint8_t, 4> kExportVersions{kVersion4x, kVersion5x, kVersionDfW,
                                                             kVersionDfW7};
inline constexpr std::array<char, 4> kDateOrders{'A', 'B', 'M', 'X'};
// Delimiters that may also appear inside numbers, dates and times are among them on purpose.
inline constexpr std::array<char, 8> kDelimiters{',', ';', '\t', '|', ' ', '0', '-', '.'};
inline constexpr std::array<char, 4> kSelections{'L', 'D', 'A', 'L'};

struct ExportInput {
    std::uint8_t Settings = 0;
    std::uint16_t RecordLength = 0;
    std::int32_t RecordCount = 0;
    std::uint8_t Options = 0;
    std::vector<std::uint8_t> Definition;
    std::vector<std::uint8_t> Data;
};

inline std::vector<std::uint8_t> PackExportInput(const ExportInput& in) {
    std::vector<std::uint8_t> out(kExportHeaderSize);
    out[0] = in.Settings;
    out[1] = static_cast<std::uint8_t>(in.RecordLength);
    out[2] = static_cast<std::uint8_t>(in.RecordLength >> 8);
    const auto count = static_cast<std::uint32_t>(in.RecordCount);
    for (int i = 0; i < 4; ++i) {
        out[3 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    const auto defLength = static_cast<std::uint16_t>(in.Definition.size());
    out[7] = static_cast<std::uint8_t>(defLength);
    out[8] = static_cast<std::uint8_t>(defLength >> 8);
    out[9] = in.Options;
    out.insert(out.end(), in.Definition.begin(), in.Definition.begin() + defLength);
    out.insert(out.end(), in.Data.begin(), in.Data.end());
    return out;
}

// Settings byte 0 for a version code (3, 5, 6 or 7), the other settings zero.
inline std::uint8_t ExportSettingsFor(int versionCode) {
    for (std::size_t i = 0; i < kExportVersions.size(); ++i) {
        if (kExportVersions[i] == versionCode) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

// Builds the database of the input in memory and exports its form in one format, into memory (SQLite and the
// workbook, whose libraries write files, into a scratch directory), then checks what the format promises
// against its output and the run's results. A broken promise aborts. Rejected when the format is not in this
// build (FormatBuilt).
Outcome RunExportFormat(TOutputFormat format, Input input);
bool FormatBuilt(TOutputFormat format);

// One target per format, for the seed sets and the fuzz targets.
inline Outcome RunExportCsv(Input input) {
    return RunExportFormat(TOutputFormat::Delimited, input);
}
inline Outcome RunExportJsonl(Input input) {
    return RunExportFormat(TOutputFormat::Jsonl, input);
}
inline Outcome RunExportPostgreSql(Input input) {
    return RunExportFormat(TOutputFormat::PostgreSql, input);
}
inline Outcome RunExportSqlite(Input input) {
    return RunExportFormat(TOutputFormat::Sqlite, input);
}
inline Outcome RunExportXlsx(Input input) {
    return RunExportFormat(TOutputFormat::Xlsx, input);
}

// For the many cut-short copies of each seed in the tests: SQLite and the workbook, whose libraries build
// whole files, on one input in kFileFormatsEvery (below) chosen by a hash of its bytes; Rejected for the
// others. Any other format on every input.
Outcome RunExportFormatSampled(TOutputFormat format, Input input);
inline Outcome RunExportSqliteSampled(Input input) {
    return RunExportFormatSampled(TOutputFormat::Sqlite, input);
}
inline Outcome RunExportXlsxSampled(Input input) {
    return RunExportFormatSampled(TOutputFormat::Xlsx, input);
}

// The same input exported in every format of the build, each checked as RunExportFormat checks it, and the
// formats then compared with each other: every format wrote the same records, no value that the delimited
// text holds is null in JSON Lines unless it is listed as rejected, the sheet holds a row for each record
// that JSON Lines gives a value.
Outcome RunExportForm(Input input);

// The same for fuzzing: SQLite and the workbook, whose libraries build whole files (an input that runs them
// costs five to ten times one that does not, mostly the workbook's zip archive), run on one input in
// kFileFormatsEvery, chosen by a hash of its bytes, so that a crash input replays alike. Their own targets
// run them on every input.
inline constexpr std::uint32_t kFileFormatsEvery = 32;
Outcome RunExportFormSampled(Input input);

} // namespace corvane::fuzz
