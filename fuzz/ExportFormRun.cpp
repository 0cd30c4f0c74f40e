// The export fuzz target's run: the input's database built in memory, its form exported in every format of
// the build, and what each format promises checked against its output and the run's results.

#include "database/DatabaseSettings.h"
#include "database/FileSource.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/Outputs.h"
#include "export/ParallelExport.h"
#include "export/SqlSchema.h"
#include "formats/Formats.h"
#include "fuzz/FuzzEntryPoints.h"
#include "fuzz/OutputChecks.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::fuzz {

namespace {

// The directory of the database in memory: no such directory exists on disk, so a read that went past the
// memory source would fail.
constexpr const char* kDatabaseDirectory = "/corvane-fuzz-memory/";
// Where the per-form formats write, inside the memory target.
constexpr const char* kOutputDirectory = "out/";

[[noreturn]] void Broken(const std::string& format, const std::string& what) {
    const std::string message = format + ": " + what;
    fuzz::Broken(message.c_str());
}

// One scratch directory per process for the formats whose library writes a file (SQLite, the workbook), on a
// memory file system where there is one; removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        const bool shm = ::access("/dev/shm", W_OK) == 0;
        std::string pattern = shm ? "/dev/shm/corvane-fuzz-XXXXXX" : "/tmp/corvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            fuzz::Broken("cannot create a scratch directory");
        }
        path_ = pattern + "/";
        // The workbook's library builds each part of the file in a temporary file of its own, in TMPDIR:
        // here too rather than on a disk.
        ::setenv("TMPDIR", pattern.c_str(), 1);
    }
    ~ScratchDir() {
        Clear();
        ::rmdir(path_.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    // Removes every file, so that no output of one input is taken for another's.
    void Clear() const {
        for (const std::string& name : ListDirectory(path_)) {
            ::unlink((path_ + name).c_str());
        }
    }

private:
    std::string path_;
};

ScratchDir& Scratch() {
    static ScratchDir dir;
    return dir;
}

// What the input asks for.
struct Settings {
    std::uint8_t Version = 0;
    char StoredOrder = 'B';
    TExportOptions Options;
    char Selection = 'L';
    std::uint16_t RecordLength = 0;
    Input Data;
};

// One format's run.
struct FormatRun {
    TOutputFormat Format = TOutputFormat::Delimited;
    std::string Name;
    TRunResult Run;
    std::map<std::string, std::string> Committed;

    const TFormResult& Form() const { return Run.Forms.front(); }
    bool Exported() const { return Form().Error.empty(); }
};

// The rows of the JSON Lines export, for the checks that compare other formats with it.
struct JsonRows {
    std::vector<std::string> Names; // of the members of every line
    std::size_t RowCount = 0;
    std::vector<bool> Nulls;                                 // row by row, whether each member is null
    std::set<std::pair<std::int64_t, std::string>> Rejected; // (row, field name)

    bool IsNull(std::size_t row, std::size_t member) const { return Nulls[row * Names.size() + member]; }
};

std::vector<std::string_view> Lines(std::string_view text, const std::string& format) {
    std::vector<std::string_view> lines;
    if (text.empty()) {
        return lines;
    }
    if (text.back() != '\n') {
        Broken(format, "the last line has no line end");
    }
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const std::string& CommittedOutput(const FormatRun& run, const std::string& name) {
    const auto found = run.Committed.find(name);
    if (found == run.Committed.end()) {
        Broken(run.Name, "the output " + name + " was not committed");
    }
    return found->second;
}

// Record numbers (1-based slots of the data file) of the rows the run wrote, in row order.
std::map<std::int64_t, std::int64_t> RowsOfRecords(const Settings& s, std::int64_t slotsRead) {
    std::map<std::int64_t, std::int64_t> rows;
    std::int64_t row = 0;
    for (std::int64_t slot = 0; slot < slotsRead; ++slot) {
        const auto at = static_cast<std::size_t>(slot) * s.RecordLength;
        if (at < s.Data.size() && SlotSelected(s.Data[at], s.Selection)) {
            rows[slot + 1] = row++;
        }
    }
    return rows;
}

std::vector<std::vector<std::string>> CheckDelimited(const FormatRun& run, const Settings& s) {
    const TFormResult& form = run.Form();
    std::string why;
    const auto records = SplitDelimited(CommittedOutput(run, form.FileName), s.Options.Delimiter, why);
    if (!records) {
        Broken(run.Name, "the text does not split into records: " + why);
    }
    if (records->empty() || records->front().size() != form.Columns) {
        Broken(run.Name, "the heading does not hold one name per column");
    }
    for (const auto& record : *records) {
        if (record.size() != form.Columns) {
            Broken(run.Name, "a line that does not split into the heading's column count");
        }
    }
    if (static_cast<std::int64_t>(records->size()) - 1 != form.RecordsWritten) {
        Broken(run.Name, "the lines are not the records written");
    }
    return {records->begin() + 1, records->end()};
}

JsonRows CheckJsonl(const FormatRun& run, const Settings& s) {
    const TFormResult& form = run.Form();
    const std::size_t members = form.Columns + (TakesDeleted(s.Selection) ? 1 : 0);
    JsonRows json;
    std::string why;
    std::vector<JsonMember> object;
    for (const std::string_view line : Lines(CommittedOutput(run, form.FileName), run.Name)) {
        if (!ParseJsonObjectInto(line, object, why)) {
            Broken(run.Name, "a line that is not a JSON object: " + why);
        }
        if (object.size() != members) {
            Broken(run.Name, "a line without one member per column");
        }
        if (json.RowCount == 0) {
            for (const JsonMember& member : object) {
                json.Names.push_back(member.Name);
            }
            if (std::set<std::string>(json.Names.begin(), json.Names.end()).size() != json.Names.size()) {
                Broken(run.Name, "two members of one name");
            }
        } else {
            for (std::size_t i = 0; i < members; ++i) {
                if (object[i].Name != json.Names[i]) {
                    Broken(run.Name, "lines whose members differ");
                }
            }
        }
        for (const JsonMember& member : object) {
            json.Nulls.push_back(member.Null);
        }
        ++json.RowCount;
    }
    if (static_cast<std::int64_t>(json.RowCount) != form.RecordsWritten) {
        Broken(run.Name, "the lines are not the records written");
    }

    // Every value written as null because its column cannot hold it is listed in the run's list of them.
    const std::string rejectedName = kOutputDirectory + std::string(kRejectedJsonlFile);
    const auto rejectedFile = run.Committed.find(rejectedName);
    if (form.Rejected == 0) {
        if (rejectedFile != run.Committed.end()) {
            Broken(run.Name, "a list of rejected values without a value rejected");
        }
        return json;
    }
    const auto lines = Lines(CommittedOutput(run, rejectedName), run.Name);
    if (static_cast<std::int64_t>(lines.size()) != form.Rejected) {
        Broken(run.Name, "the list of rejected values is not the count of them");
    }
    const std::map<std::int64_t, std::int64_t> rows = RowsOfRecords(s, form.SlotsRead);
    for (const std::string_view line : lines) {
        const auto object = ParseJsonObject(line, why);
        if (!object || object->size() != 5 || (*object)[1].Name != "record" ||
            (*object)[2].Name != "field_name") {
            Broken(run.Name, "a line of the rejected values that is not one: " + why);
        }
        const auto row = rows.find(std::stoll((*object)[1].Value));
        if (row == rows.end()) {
            Broken(run.Name, "a rejected value of a record that was not written");
        }
        json.Rejected.emplace(row->second, (*object)[2].Value);
    }
    return json;
}

// No value that the delimited text holds is null in JSON Lines unless it is listed as rejected.
void CompareDelimitedWithJson(const std::vector<std::vector<std::string>>& lines, const JsonRows& json,
                              const Settings& s) {
    if (lines.size() != json.RowCount) {
        Broken("csv and jsonl", "different counts of records");
    }
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::vector<std::string>& cells = lines[row];
        for (std::size_t column = 0; column < cells.size() && column < json.Names.size(); ++column) {
            const std::string& cell = cells[column];
            // An empty number is written "0" unless the run asks for nothing; a date or time of blanks keeps
            // its separators in the delimited text ("  :  :  ").
            const bool empty = cell.find_first_not_of(" :/.-") == std::string::npos ||
                               (s.Options.NumericNull == 0 && cell == "0");
            const std::string& name = json.Names[column];
            if (json.IsNull(row, column) && !empty &&
                json.Rejected.count({static_cast<std::int64_t>(row), name}) == 0) {
                Broken("jsonl", "record " + std::to_string(row) + ", column " + name + ": \"" + cell +
                                    "\" in the delimited text is null without being listed as rejected");
            }
        }
    }
}

void CheckPostgreSql(const FormatRun& run, const Settings& s) {
    const TFormResult& form = run.Form();
    std::string why;
    const auto blocks = ReadCopyBlocks(CommittedOutput(run, run.Run.Summary.OneFile), why);
    if (!blocks) {
        Broken(run.Name, why);
    }
    const CopyBlock* table = nullptr;
    const CopyBlock* forms = nullptr;
    const CopyBlock* rejected = nullptr;
    for (const CopyBlock& block : *blocks) {
        const CopyBlock** slot = block.Table == form.Table                        ? &table
                                 : block.Table == std::string(kFormsTableName)    ? &forms
                                 : block.Table == std::string(kRejectedTableName) ? &rejected
                                                                                  : nullptr;
        if (slot == nullptr || *slot != nullptr) {
            Broken(run.Name, "an unexpected COPY of table " + block.Table);
        }
        *slot = &block;
    }
    if (!form.Table.empty()) {
        if (table == nullptr) {
            Broken(run.Name, "no COPY of the form's table");
        }
        if (table->Columns.size() != form.Columns + (TakesDeleted(s.Selection) ? 1 : 0)) {
            Broken(run.Name, "the COPY of the form's table has not the table's column count");
        }
        if (static_cast<std::int64_t>(table->RowCount) != form.RecordsWritten) {
            Broken(run.Name, "the COPY rows are not the records written");
        }
    }
    if (forms == nullptr || forms->RowCount != 1 || forms->Columns.size() < 9 ||
        forms->FirstRow[3] != std::to_string(form.RecordsWritten) ||
        forms->FirstRow[8] != std::to_string(form.Rejected)) {
        Broken(run.Name, "the form's line of _forms does not give its records and rejected values");
    }
    if ((rejected == nullptr ? 0 : static_cast<std::int64_t>(rejected->RowCount)) != form.Rejected) {
        Broken(run.Name, "the rows of _rejected are not the values rejected");
    }
}

void CheckSqlite(const FormatRun& run) {
    const TFormResult& form = run.Form();
    struct Count {
        std::string Query;
        std::int64_t Expected;
        const char* What;
    };
    std::vector<Count> counts;
    if (!form.Table.empty()) {
        std::string quoted = "\"";
        for (const char c : form.Table) {
            quoted += c == '"' ? "\"\"" : std::string(1, c);
        }
        counts.push_back({"SELECT count(*) FROM " + quoted + "\"", form.RecordsWritten, "the table's rows"});
    }
    counts.push_back({"SELECT record_count FROM _forms", form.RecordsWritten, "the records in _forms"});
    counts.push_back({"SELECT rejected_count FROM _forms", form.Rejected, "the rejected values in _forms"});
    counts.push_back({"SELECT count(*) FROM _rejected", form.Rejected, "the rows of _rejected"});
    std::vector<std::string> queries;
    for (const Count& count : counts) {
        queries.push_back(count.Query);
    }
    std::string why;
    const auto values = SqliteIntegers(run.Run.Summary.OneFile, queries, why);
    if (!values) {
        Broken(run.Name, why);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if ((*values)[i] != counts[i].Expected) {
            Broken(run.Name, std::string(counts[i].What) + ": " + std::to_string((*values)[i]) + " for " +
                                 std::to_string(counts[i].Expected));
        }
    }
}

void CheckWorkbook(const FormatRun& run, const Settings& s, const JsonRows* json) {
    const TFormResult& form = run.Form();
    if (form.Table.empty()) {
        return;
    }
    std::string why;
    const auto rows = WorksheetRows(run.Run.Summary.OneFile, form.Table, why);
    if (!rows) {
        Broken(run.Name, why);
    }
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if ((*rows)[i] < 1 || (*rows)[i] > form.RecordsWritten + 1 ||
            (i > 0 && (*rows)[i] <= (*rows)[i - 1])) {
            Broken(run.Name, "a row out of order or past the records written");
        }
    }
    // A row of empty cells is left out of the sheet; with the deleted flag no row is empty.
    std::int64_t expected = form.RecordsWritten + 1;
    if (!TakesDeleted(s.Selection)) {
        if (json == nullptr) {
            return;
        }
        expected = 1;
        for (std::size_t row = 0; row < json->RowCount; ++row) {
            for (std::size_t member = 0; member < json->Names.size(); ++member) {
                if (!json->IsNull(row, member)) {
                    ++expected;
                    break;
                }
            }
        }
    }
    const auto have = static_cast<std::int64_t>(rows->size());
    if (form.Rejected == 0 ? have != expected : have > expected) {
        Broken(run.Name, "the sheet holds " + std::to_string(have) + " rows for " + std::to_string(expected));
    }
}

void CheckRun(const FormatRun& run, const Settings& s, Input data) {
    if (run.Run.Forms.size() != 1) {
        Broken(run.Name, "a run of one form without one result");
    }
    const TFormResult& form = run.Form();
    if (form.ErrorObject) {
        // Only the library's documented errors may fail a form.
        Guarded([&] { std::rethrow_exception(form.ErrorObject); });
    }
    if (!form.Written) {
        return;
    }
    if (!form.Error.empty() && form.Columns != 0) {
        Broken(run.Name, "a form written with an error");
    }
    if (form.RecordsWritten > form.SlotsRead) {
        Broken(run.Name, "more records written than slots read");
    }
    if (form.SlotsRead * static_cast<std::int64_t>(s.RecordLength) > static_cast<std::int64_t>(data.size())) {
        Broken(run.Name, "more slots read than the data file holds");
    }
    if (run.Run.Summary.Records != (form.Error.empty() ? form.RecordsWritten : 0) ||
        run.Run.Summary.Rejected != (form.Error.empty() ? form.Rejected : 0)) {
        Broken(run.Name, "a summary that is not the form's result");
    }
}

// True for the formats whose library writes a file of its own.
bool WritesFileItself(TOutputFormat format) {
    return format == TOutputFormat::Sqlite || format == TOutputFormat::Xlsx;
}

std::uint32_t Hash(Input input) {
    std::uint32_t h = 2166136261U;
    for (const std::uint8_t b : input) {
        h = (h ^ b) * 16777619U;
    }
    return h;
}

Outcome Run(Input input, bool fileFormats) {
    if (input.size() < kExportHeaderSize) {
        return Outcome::Rejected;
    }
    Settings s;
    const std::uint8_t settings = input[0];
    s.Version = kExportVersions[settings & 3U];
    s.StoredOrder = kDateOrders[(settings >> 2) & 3U];
    const char outputOrder = kDateOrders[(settings >> 4) & 3U];
    s.RecordLength = static_cast<std::uint16_t>(input[1] | (input[2] << 8));
    const std::int32_t recordCount = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(input[3]) | (static_cast<std::uint32_t>(input[4]) << 8) |
        (static_cast<std::uint32_t>(input[5]) << 16) | (static_cast<std::uint32_t>(input[6]) << 24));
    std::size_t defLength = static_cast<std::size_t>(input[7] | (input[8] << 8));
    const std::uint8_t options = input[9];
    const Input rest = input.subspan(kExportHeaderSize);
    defLength = std::min(defLength, rest.size());
    const Input definition = rest.first(defLength);
    s.Data = rest.subspan(defLength);

    // The database, whole in memory.
    auto files = std::make_shared<TMemoryFileSource>();
    files->Add(std::string(kDatabaseDirectory) + (s.Version == kVersion4x ? "FUZZ.DBA" : "fuzz.tdf"),
               Copy(definition));
    files->Add(std::string(kDatabaseDirectory) + "FUZZ.DBM", Copy(s.Data));
    TDEInfoRec database;
    database.Version = s.Version;
    database.SetDirectory(kDatabaseDirectory);
    database.SetFileSource(files);
    auto form = std::make_unique<TFormRec>(&database);
    form->Name = "Fuzz";
    form->DataFile = "FUZZ.DBM";
    form->RecordLength = s.RecordLength;
    form->RecordCount = recordCount;
    database.AddForm(std::move(form));

    s.Options.OutputDateOrder = outputOrder == 'A'   ? TDateOrder::American
                                : outputOrder == 'M' ? TDateOrder::Metric
                                                     : TDateOrder::British;
    s.Options.NumericNull = (settings >> 6) & 1;
    s.Options.HeadingQualifier = (settings & 0x80U) != 0 ? "\"" : "";
    s.Options.ShortDateFormat = "%d/%m/%Y";
    s.Options.Delimiter = kDelimiters[options & 7U];
    s.Selection = kSelections[(options >> 3) & 3U];
    static constexpr std::array<std::optional<TCodePage>, 4> kEncodings{std::nullopt, TCodePage::Cp437,
                                                                        TCodePage::Cp1252, TCodePage::Raw};
    s.Options.Encoding = kEncodings[(options >> 5) & 3U];
    const TExportPlan plan = {ResolveFormEntry(database, std::string("Fuzz=") + s.Selection)};

    TRunSetup setup;
    setup.StoredDateOrder = s.StoredOrder;
    setup.Formats = &BuildFormats();
    // One thread: a claimed record count would otherwise start worker threads for a few slots.
    const TScanPlan oneThread{};
    setup.Scan = &oneThread;
    IExportObserver quiet;
    ScratchDir& scratch = Scratch();
    if (fileFormats) {
        scratch.Clear();
    }

    std::vector<FormatRun> runs;
    for (const TFormat& entry : BuildFormats().Formats()) {
        const TOutputFormat format = entry.Format;
        if (WritesFileItself(format) && !fileFormats) {
            continue;
        }
        FormatRun& run = runs.emplace_back();
        run.Format = format;
        run.Name = std::string(format.Word());
        TExportOptions options = s.Options;
        options.Format = format;
        // The formats whose library writes a file of its own get one in the scratch directory.
        options.Destination = !entry.IsOneFile()                    ? std::string(kOutputDirectory)
                              : format == TOutputFormat::PostgreSql ? std::string("fuzz.sql")
                                                                    : scratch.Path() + "fuzz." + run.Name;
        TMemoryOutputTarget memory;
        setup.Output = &memory;
        run.Run = RunExport(database, plan, options, quiet, setup);
        if (memory.Open() != 0) {
            Broken(run.Name, "an output of the run was left open");
        }
        run.Committed = memory.Committed();
        CheckRun(run, s, s.Data);
    }

    // What each format promises, and that the formats agree on the records.
    const FormatRun* first = nullptr;
    std::vector<std::vector<std::string>> delimited;
    std::optional<JsonRows> json;
    for (const FormatRun& run : runs) {
        if (!run.Exported()) {
            continue;
        }
        if (first == nullptr) {
            first = &run;
        } else if (run.Form().RecordsWritten != first->Form().RecordsWritten ||
                   run.Form().SlotsRead != first->Form().SlotsRead) {
            Broken(run.Name, "other records than " + first->Name + " wrote");
        }
        if (run.Format == TOutputFormat::Delimited) {
            delimited = CheckDelimited(run, s);
        } else if (run.Format == TOutputFormat::Jsonl) {
            json = CheckJsonl(run, s);
        } else if (run.Format == TOutputFormat::PostgreSql) {
            CheckPostgreSql(run, s);
        } else if (run.Format == TOutputFormat::Sqlite) {
            CheckSqlite(run);
        } else if (run.Format == TOutputFormat::Xlsx) {
            CheckWorkbook(run, s, json ? &*json : nullptr);
        }
    }
    const FormatRun& csv = runs.front();
    if (csv.Format == TOutputFormat::Delimited && csv.Exported() && json) {
        CompareDelimitedWithJson(delimited, *json, s);
    }
    return csv.Exported() ? Outcome::Accepted : Outcome::Rejected;
}

} // namespace

Outcome RunExportForm(Input input) {
    return Run(input, true);
}

Outcome RunExportFormSampled(Input input) {
    return Run(input, Hash(input) % kFileFormatsEvery == 0);
}

} // namespace corvane::fuzz
