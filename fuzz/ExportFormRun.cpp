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

#include <algorithm>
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

// One format's run, and what it committed to memory.
struct FormatRun {
    TOutputFormat Format = TOutputFormat::Delimited;
    std::string Name;
    TRunResult Run;
    TMemoryOutputTarget Output;

    const TFormResult& Form() const { return Run.Forms.front(); }
    bool Exported() const { return Form().Error.empty(); }
};

// The rows of the JSON Lines export, for the checks that compare other formats with it. They view the
// output of the run.
struct JsonRows {
    std::vector<JsonMember> Heading; // the first line's members, whose names every line repeats in order
    std::size_t RowCount = 0;
    std::vector<bool> Nulls; // row by row, whether each member is null
    std::vector<bool>
        Rejected; // row by row, whether each member's value is listed as rejected; empty: none is

    std::size_t Members() const { return Heading.size(); }
    std::string_view Name(std::size_t member) const { return Heading[member].Name.View(); }
    bool IsNull(std::size_t row, std::size_t member) const { return Nulls[row * Members() + member]; }
    bool IsRejected(std::size_t row, std::size_t member) const {
        return !Rejected.empty() && Rejected[row * Members() + member];
    }
};

// The count of lines of text; broken when the last has no line end.
std::size_t CountLines(std::string_view text, const std::string& format) {
    if (!text.empty() && text.back() != '\n') {
        Broken(format, "the last line has no line end");
    }
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of text that CountLines counted, each without its LF, to onLine in order.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine&& onLine) {
    for (std::size_t start = 0, end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
        onLine(text.substr(start, end - start));
    }
}

// The bytes committed under directory + file, or nullptr.
const std::string* FindOutput(const FormatRun& run, std::string_view directory, std::string_view file) {
    for (const auto& [name, bytes] : run.Output.Committed()) {
        if (name.size() == directory.size() + file.size() && name.starts_with(directory) &&
            name.ends_with(file)) {
            return &bytes;
        }
    }
    return nullptr;
}

const std::string& CommittedOutput(const FormatRun& run, std::string_view directory, std::string_view file) {
    const std::string* bytes = FindOutput(run, directory, file);
    if (bytes == nullptr) {
        Broken(run.Name, "the output " + std::string(directory) + std::string(file) + " was not committed");
    }
    return *bytes;
}

const std::string& CommittedOutput(const FormatRun& run, const std::string& name) {
    return CommittedOutput(run, {}, name);
}

// Record numbers (1-based slots of the data file) of the rows the run wrote, in row order.
std::vector<std::int64_t> RecordsOfRows(const Settings& s, const TFormResult& form) {
    std::vector<std::int64_t> records;
    records.reserve(static_cast<std::size_t>(form.RecordsWritten));
    for (std::int64_t slot = 0; slot < form.SlotsRead; ++slot) {
        const auto at = static_cast<std::size_t>(slot) * s.RecordLength;
        if (at < s.Data.size() && SlotSelected(s.Data[at], s.Selection)) {
            records.push_back(slot + 1);
        }
    }
    return records;
}

// The records of the delimited text, the heading first; they view the run's output.
DelimitedRecords CheckDelimited(const FormatRun& run, const Settings& s) {
    const TFormResult& form = run.Form();
    std::string why;
    auto records = SplitDelimited(CommittedOutput(run, form.FileName), s.Options.Delimiter, why);
    if (!records) {
        Broken(run.Name, "the text does not split into records: " + why);
    }
    if (records->Count() == 0 || records->Record(0).size() != form.Columns) {
        Broken(run.Name, "the heading does not hold one name per column");
    }
    for (std::size_t record = 1; record < records->Count(); ++record) {
        if (records->Record(record).size() != form.Columns) {
            Broken(run.Name, "a line that does not split into the heading's column count");
        }
    }
    if (static_cast<std::int64_t>(records->Count()) - 1 != form.RecordsWritten) {
        Broken(run.Name, "the lines are not the records written");
    }
    return std::move(*records);
}

JsonRows CheckJsonl(const FormatRun& run, const Settings& s) {
    const TFormResult& form = run.Form();
    const std::size_t members = form.Columns + (TakesDeleted(s.Selection) ? 1 : 0);
    const std::string& text = CommittedOutput(run, form.FileName);
    JsonRows json;
    std::string why;
    // The heading's names in order of name, each with its place, to find a name and to see two of one.
    std::vector<std::pair<std::string_view, std::size_t>> byName;
    std::vector<JsonMember> object;
    object.reserve(members);
    json.Heading.reserve(members);
    json.Nulls.reserve(CountLines(text, run.Name) * members);
    ForEachLine(text, [&](std::string_view line) {
        std::vector<JsonMember>& into = json.RowCount == 0 ? json.Heading : object;
        if (!ParseJsonObject(line, into, why)) {
            Broken(run.Name, "a line that is not a JSON object: " + why);
        }
        if (into.size() != members) {
            Broken(run.Name, "a line without one member per column");
        }
        if (json.RowCount == 0) {
            byName.reserve(members);
            for (std::size_t i = 0; i < members; ++i) {
                byName.emplace_back(json.Name(i), i);
            }
            std::sort(byName.begin(), byName.end());
            if (std::adjacent_find(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
                    return a.first == b.first;
                }) != byName.end()) {
                Broken(run.Name, "two members of one name");
            }
        } else {
            for (std::size_t i = 0; i < members; ++i) {
                if (object[i].Name.View() != json.Name(i)) {
                    Broken(run.Name, "lines whose members differ");
                }
            }
        }
        for (const JsonMember& member : into) {
            json.Nulls.push_back(member.Null);
        }
        ++json.RowCount;
    });
    if (static_cast<std::int64_t>(json.RowCount) != form.RecordsWritten) {
        Broken(run.Name, "the lines are not the records written");
    }

    // Every value written as null because its column cannot hold it is listed in the run's list of them.
    const std::string* rejectedFile = FindOutput(run, kOutputDirectory, kRejectedJsonlFile);
    if (form.Rejected == 0) {
        if (rejectedFile != nullptr) {
            Broken(run.Name, "a list of rejected values without a value rejected");
        }
        return json;
    }
    const std::string& rejected = CommittedOutput(run, kOutputDirectory, kRejectedJsonlFile);
    if (static_cast<std::int64_t>(CountLines(rejected, run.Name)) != form.Rejected) {
        Broken(run.Name, "the list of rejected values is not the count of them");
    }
    const std::vector<std::int64_t> records = RecordsOfRows(s, form);
    json.Rejected.resize(json.RowCount * json.Members());
    ForEachLine(rejected, [&](std::string_view line) {
        if (!ParseJsonObject(line, object, why) || object.size() != 6 ||
            object[1].Name.View() != "file_name" || object[2].Name.View() != "record" ||
            object[3].Name.View() != "field_name") {
            Broken(run.Name, "a line of the rejected values that is not one: " + why);
        }
        const std::int64_t record = std::stoll(std::string(object[2].Value.View()));
        const auto row = std::lower_bound(records.begin(), records.end(), record);
        if (row == records.end() || *row != record) {
            Broken(run.Name, "a rejected value of a record that was not written");
        }
        // Names are unique, so the name finds at most one member.
        const std::pair<std::string_view, std::size_t> key{object[3].Value.View(), 0};
        const auto member = std::lower_bound(byName.begin(), byName.end(), key);
        const auto index = static_cast<std::size_t>(row - records.begin());
        if (member != byName.end() && member->first == key.first && index < json.RowCount) {
            json.Rejected[index * json.Members() + member->second] = true;
        }
    });
    return json;
}

// No value that the delimited text holds is null in JSON Lines unless it is listed as rejected.
void CompareDelimitedWithJson(const DelimitedRecords& delimited, const JsonRows& json, const Settings& s) {
    // The first record is the heading.
    if (delimited.Count() - 1 != json.RowCount) {
        Broken("csv and jsonl", "different counts of records");
    }
    for (std::size_t row = 0; row < json.RowCount; ++row) {
        const std::span<const DelimitedField> cells = delimited.Record(row + 1);
        for (std::size_t column = 0; column < cells.size() && column < json.Members(); ++column) {
            // The text as written is empty as its value is: a doubled quote is no blank or separator.
            const std::string_view cell = cells[column].Text;
            // An empty number is written "0" unless the run asks for nothing; a date or time of blanks keeps
            // its separators in the delimited text ("  :  :  ").
            const bool empty = cell.find_first_not_of(" :/.-") == std::string_view::npos ||
                               (s.Options.NumericNull == 0 && cell == "0");
            if (json.IsNull(row, column) && !empty && !json.IsRejected(row, column)) {
                Broken("jsonl", "record " + std::to_string(row) + ", column " +
                                    std::string(json.Name(column)) + ": \"" + cells[column].Value() +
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
        const CopyBlock** slot = block.Table == form.Table           ? &table
                                 : block.Table == kFormsTableName    ? &forms
                                 : block.Table == kRejectedTableName ? &rejected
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
        if (table->ColumnCount != form.Columns + (TakesDeleted(s.Selection) ? 1 : 0)) {
            Broken(run.Name, "the COPY of the form's table has not the table's column count");
        }
        if (static_cast<std::int64_t>(table->RowCount) != form.RecordsWritten) {
            Broken(run.Name, "the COPY rows are not the records written");
        }
    }
    // A count holds no backslash, so a field as written is the count only where its value is.
    if (forms == nullptr || forms->RowCount != 1 || forms->ColumnCount < 9 ||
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
        std::string_view Query;
        std::int64_t Expected;
        const char* What;
    };
    std::vector<Count> counts;
    counts.reserve(4);
    std::string tableQuery;
    if (!form.Table.empty()) {
        tableQuery = "SELECT count(*) FROM \"";
        for (const char c : form.Table) {
            tableQuery += c;
            if (c == '"') {
                tableQuery += c;
            }
        }
        tableQuery += '"';
        counts.push_back({tableQuery, form.RecordsWritten, "the table's rows"});
    }
    counts.push_back({"SELECT record_count FROM _forms", form.RecordsWritten, "the records in _forms"});
    counts.push_back({"SELECT rejected_count FROM _forms", form.Rejected, "the rejected values in _forms"});
    counts.push_back({"SELECT count(*) FROM _rejected", form.Rejected, "the rows of _rejected"});
    std::vector<std::string_view> queries;
    queries.reserve(counts.size());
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
            for (std::size_t member = 0; member < json->Members(); ++member) {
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

// What one run of the target makes: the one format it is given, or every format of the build (SQLite and the
// workbook only where fileFormats holds), whose outputs are then compared with each other.
struct Choice {
    std::optional<TOutputFormat> Only;
    bool FileFormats = true;

    bool Takes(TOutputFormat format) const {
        return Only ? format == *Only : FileFormats || !WritesFileItself(format);
    }
};

Outcome Run(Input input, const Choice& choice) {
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
    const bool writesFiles = choice.Only ? WritesFileItself(*choice.Only) : choice.FileFormats;
    if (writesFiles) {
        scratch.Clear();
    }

    std::vector<FormatRun> runs;
    runs.reserve(BuildFormats().Formats().size());
    for (const TFormat& entry : BuildFormats().Formats()) {
        const TOutputFormat format = entry.Format;
        // A format that loads into a database server has no output here to check: it would only ask the
        // driver manager for a data source on every input.
        if (entry.Connects || !choice.Takes(format)) {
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
        setup.Output = &run.Output;
        run.Run = RunExport(database, plan, options, quiet, setup);
        if (run.Output.Open() != 0) {
            Broken(run.Name, "an output of the run was left open");
        }
        CheckRun(run, s, s.Data);
    }

    // What each format promises, and that the formats agree on the records.
    const FormatRun* first = nullptr;
    DelimitedRecords delimited;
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
    if (runs.empty()) {
        return Outcome::Rejected; // the one format asked for is not in this build
    }
    const FormatRun& csv = runs.front();
    if (csv.Format == TOutputFormat::Delimited && csv.Exported() && json) {
        CompareDelimitedWithJson(delimited, *json, s);
    }
    return runs.front().Exported() ? Outcome::Accepted : Outcome::Rejected;
}

} // namespace

Outcome RunExportForm(Input input) {
    return Run(input, Choice{});
}

Outcome RunExportFormSampled(Input input) {
    return Run(input, Choice{.Only = {}, .FileFormats = Hash(input) % kFileFormatsEvery == 0});
}

Outcome RunExportFormat(TOutputFormat format, Input input) {
    return Run(input, Choice{.Only = format});
}

Outcome RunExportFormatSampled(TOutputFormat format, Input input) {
    if (WritesFileItself(format) && Hash(input) % kFileFormatsEvery != 0) {
        return Outcome::Rejected;
    }
    return RunExportFormat(format, input);
}

bool FormatBuilt(TOutputFormat format) {
    const auto& formats = BuildFormats().Formats();
    return std::any_of(formats.begin(), formats.end(),
                       [format](const TFormat& entry) { return entry.Format == format; });
}

} // namespace corvane::fuzz
