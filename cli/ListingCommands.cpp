// corvane-cli databases, forms, fields and encodings.

#include "cli/Commands.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/ExportRun.h"
#include "text/CodePage.h"
#include "text/JsonString.h"
#include "text/TextUtils.h"

namespace corvane {

namespace {

// Writes one error line and returns the failing status 1, so callers can write status = Fail(...)
// to mark the run failed while carrying on.
int Fail(std::ostream& err, const std::string& message) {
    err << "corvane-cli: " << message << "\n";
    return 1;
}

// The code page of the names a listing shows: the one asked for, else the version's for JSON (which holds
// characters) and the stored bytes for text.
TCodePage ListingCodePage(const TListingArgs& args, unsigned version) {
    if (args.Encoding) {
        return *args.Encoding;
    }
    return args.Json ? DefaultCodePage(version) : TCodePage::Raw;
}

// A name or text of the database as a listing shows it: in JSON a string of its characters, in text the
// line's cell with control characters escaped.
class TListingText {
public:
    TListingText(const TListingArgs& args, unsigned version)
        : json_(args.Json), codePage_(ListingCodePage(args, version)) {}

    std::string operator()(const std::string& stored) const {
        if (json_) {
            std::string out;
            // JSON holds characters: stored bytes without a code page are taken as ISO 8859-1.
            AppendJsonString(out, ToUtf8(stored, UnicodeCodePage(codePage_)));
            return out;
        }
        // With no code page asked for, text output keeps the stored bytes and only escapes
        // controls; with one, the bytes are converted to UTF-8 first.
        return EscapeControls(codePage_ == TCodePage::Raw ? stored : ToUtf8(stored, codePage_));
    }

private:
    bool json_;
    TCodePage codePage_;
};

// A JSON array written one object a line.
class TJsonArray {
public:
    // The opening bracket is written on construction, so the array must exist before any object
    // and be closed by End once; with no objects it prints [] on one line.
    explicit TJsonArray(std::ostream& out) : out_(out) { out_ << "["; }
    void Object(const std::string& members) {
        out_ << (empty_ ? "\n  {" : ",\n  {") << members << "}";
        empty_ = false;
    }
    void End() { out_ << (empty_ ? "]\n" : "\n]\n"); }

private:
    std::ostream& out_;
    bool empty_ = true;
};

// Builds one "key": value pair. jsonValue is written as given, so strings must already be
// JSON-quoted, and only an object's first member omits the leading comma.
std::string Member(const char* key, const std::string& jsonValue, bool first = false) {
    return std::string(first ? "" : ", ") + "\"" + key + "\": " + jsonValue;
}

std::string JsonString(const std::string& utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

struct TListedDatabase {
    std::string Path; // below the directory listed
    std::string FileName;
    std::uint8_t Version = 0;
    std::string DisplayName;
};

void PrintDatabase(const TListingArgs& args, const TListedDatabase& entry, std::ostream& out,
                   TJsonArray* json) {
    const TListingText text(args, entry.Version);
    if (json != nullptr) {
        json->Object(Member("path", JsonString(entry.Path), true) +
                     Member("file", JsonString(entry.FileName)) +
                     Member("version", std::to_string(entry.Version)) +
                     Member("label", JsonString(VersionLabel(entry.Version))) +
                     Member("name", text(entry.DisplayName)));
    } else {
        out << EscapeControls(entry.Path) << '\t' << static_cast<unsigned>(entry.Version) << '\t'
            << text(entry.DisplayName) << '\n';
    }
}

// An I/O error that carries a file name is described by DescribeError alone; any other error, or
// one with an empty file name, gets the file passed in as a prefix.
std::string ListingErrorLine(const std::exception& error, const std::string& file) {
    const auto* io = dynamic_cast<const EInOutError*>(&error);
    return io != nullptr && !io->FileName().empty() ? DescribeError(error) : file + ": " + error.what();
}

int ListDatabasesBelow(const TListingArgs& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> problems;
    // Problems met while searching are reported but do not stop the listing of the databases that
    // were found.
    const std::vector<TFoundDatabase> found = FindDatabasesBelow(args.Path, problems);
    std::optional<TJsonArray> json;
    if (args.Json) {
        json.emplace(out);
    }
    int status = 0;
    for (const std::string& problem : problems) {
        status = Fail(err, problem);
    }
    for (const TFoundDatabase& database : found) {
        try {
            TDEInfoRec loaded;
            loaded.SetDirectory(database.Directory);
            loaded.SetDictionaryName(database.DictionaryName);
            loaded.Load();
            // The path is the file below the listed directory, the file is the dictionary name,
            // and the version and name come from the dictionary just loaded.
            PrintDatabase(args,
                          {database.RelativeFile, database.DictionaryName, loaded.GetVersion(),
                           loaded.GetDisplayName()},
                          out, json ? &*json : nullptr);
        } catch (const std::exception& error) {
            // One damaged database does not hide the others.
            status = Fail(err, ListingErrorLine(error, database.Directory + database.DictionaryName));
        }
    }
    if (json) {
        json->End();
    }
    out.flush();
    return status;
}

} // namespace

int RunDatabasesCommand(const TListingArgs& args, std::ostream& out, std::ostream& err) {
    // A path that is not a directory fails before anything is written to out.
    if (!IsDirectory(args.Path)) {
        return Fail(err, args.Path + ": not a directory");
    }
    if (args.Recursive) {
        return ListDatabasesBelow(args, out, err);
    }
    // Only the directory itself is scanned here; databases that could not be read come back in
    // listing.Failures instead of ending the scan.
    const TDatabaseListing listing =
        ListDatabases(WithTrailingSeparator(args.Path), TListingMode::ReportEachError);
    std::optional<TJsonArray> json;
    if (args.Json) {
        json.emplace(out);
    }
    for (const TDatabaseEntry& entry : listing.Entries) {
        // The entry's file name fills both the path and the file columns, since each entry lies
        // directly in the listed directory.
        PrintDatabase(args, {entry.FileName, entry.FileName, entry.Version, entry.DisplayName}, out,
                      json ? &*json : nullptr);
    }
    if (json) {
        json->End();
    }
    // out is flushed before any failure goes to err, so on a shared terminal the listing appears
    // ahead of the error lines.
    out.flush();
    // Each database that could not be read, on a line of its own.
    for (const TDatabaseFailure& failure : listing.Failures) {
        try {
            // Rethrowing the stored exception_ptr recovers its type, so ListingErrorLine can tell
            // an I/O error from others; anything not derived from std::exception is still reported
            // with its file name.
            std::rethrow_exception(failure.Error);
        } catch (const std::exception& e) {
            Fail(err, ListingErrorLine(e, failure.FileName));
        } catch (...) {
            Fail(err, failure.FileName + ": unknown error");
        }
    }
    // The status is 1 when any database failed, even though the others were listed.
    return listing.Failures.empty() ? 0 : 1;
}

int RunFormsCommand(const TListingArgs& args, std::ostream& out, std::ostream& /*err*/) {
    TDEInfoRec database;
    // A database that fails to load throws out of this command; err is not used here.
    LoadDatabase(database, args.Path, args.DEPath);
    const TListingText text(args, database.GetVersion());
    std::vector<const TFormRec*> forms;
    // --all walks the whole form chain in its stored order, variants included; otherwise
    // ListedForms chooses the forms.
    if (args.All) {
        for (const TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
            forms.push_back(form);
        }
    } else {
        forms = ListedForms(database);
    }
    std::optional<TJsonArray> json;
    if (args.Json) {
        json.emplace(out);
    }
    for (const TFormRec* form : forms) {
        if (json) {
            json->Object(Member("name", text(form->Name), true) + Member("data_file", text(form->DataFile)) +
                         Member("record_length", std::to_string(form->RecordLength)) +
                         Member("record_count", std::to_string(form->RecordCount)) +
                         Member("system_form", JsonBool(form->SystemForm)) +
                         Member("variant_level", std::to_string(unsigned{form->VariantLevel})) +
                         Member("object_file", text(form->ObjectFile)));
        } else if (args.All) {
            out << text(form->Name) << '\t' << text(form->DataFile) << '\t' << form->RecordLength << '\t'
                << form->RecordCount << '\t' << (form->SystemForm ? 1 : 0) << '\t'
                << static_cast<unsigned>(form->VariantLevel) << '\t' << text(form->ObjectFile) << '\n';
        } else {
            out << text(FormListLine(*form)) << '\n';
        }
    }
    if (json) {
        json->End();
    }
    return 0;
}

int RunFieldsCommand(const TListingArgs& args, std::ostream& out, std::ostream& err) {
    TDEInfoRec database;
    LoadDatabase(database, args.Path, args.DEPath);
    // Tries the name exactly first, then with ASCII case ignored.
    TFormRec* form = database.FindFormExactFirst(args.Form);
    if (form == nullptr) {
        // The form list shows system forms with a leading blank; accept the name as listed too.
        const std::size_t first = args.Form.find_first_not_of(' ');
        // first is 0 when the name has no leading blank and npos when it is empty or all blanks,
        // so only blanks followed by text are retried: two blanks then Sales is looked up as
        // Sales.
        if (first != 0 && first != std::string::npos) {
            form = database.FindFormExactFirst(args.Form.substr(first));
        }
    }
    if (form == nullptr) {
        return Fail(err, "no form " + EscapeControls(args.Form) + " in " + args.Path);
    }
    const TListingText text(args, database.GetVersion());
    std::optional<TJsonArray> json;
    if (args.Json) {
        json.emplace(out);
    }
    for (const TFieldRec* f = form->GetFields(); f != nullptr; f = f->Next.get()) {
        if (json) {
            // The array is built by hand because text already yields a JSON string for each
            // choice; choices start at index 1, so index 0 is never written.
            std::string choices = "[";
            for (std::size_t c = 1; c < f->Choices.size(); ++c) {
                choices += (c == 1 ? "" : ", ") + text(f->Choices[c]);
            }
            choices += "]";
            json->Object(Member("name", text(f->Name), true) +
                         Member("field_type", std::to_string(unsigned{f->FieldType})) +
                         Member("length", std::to_string(unsigned{f->Length})) +
                         Member("sub_type", std::to_string(unsigned{f->SubType})) +
                         Member("int_digits", std::to_string(unsigned{f->IntDigits})) +
                         Member("offset", std::to_string(f->Offset)) +
                         Member("size", std::to_string(unsigned{f->Size})) +
                         Member("flag3", JsonBool(f->Flag3)) + Member("flag7", JsonBool(f->Flag7)) +
                         Member("choices", choices));
        } else {
            out << text(f->Name) << '\t' << unsigned{f->FieldType} << '\t' << unsigned{f->Length} << '\t'
                << unsigned{f->SubType} << '\t' << unsigned{f->IntDigits} << '\t' << f->Offset << '\t'
                << unsigned{f->Size} << '\t' << (f->Flag3 ? 1 : 0) << '\t' << (f->Flag7 ? 1 : 0) << '\t';
            // In text, the choices fill the last column joined by |, in the same order as in JSON.
            for (std::size_t c = 1; c < f->Choices.size(); ++c) {
                out << (c == 1 ? "" : "|") << text(f->Choices[c]);
            }
            out << '\n';
        }
    }
    if (json) {
        json->End();
    }
    return 0;
}

int RunEncodingsCommand(std::ostream& out) {
    for (const std::string& name : AvailableCodePageNames()) {
        const std::optional<TCodePage> codePage = CodePageByName(name);
        // Each name is looked up again to tell built-in code pages from those handled through
        // iconv; a name that no longer resolves is shown as iconv.
        out << name << '\t' << (codePage && IsBuiltInCodePage(*codePage) ? "built-in" : "iconv") << '\n';
    }
    return 0;
}

} // namespace corvane
