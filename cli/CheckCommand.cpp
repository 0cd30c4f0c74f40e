// corvane-cli check: a database (or every database below a directory) read as the export reads it, and what
// was found, in plain text or JSON.

#include "cli/Commands.h"
#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "export/Check.h"
#include "text/JsonString.h"
#include "text/TextUtils.h"

#include <sstream>

namespace corvane {

namespace {

// Returns the whole JSON string literal that AppendJsonString writes; callers put it straight
// after a key, with no quotes of their own.
std::string Json(const std::string& utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

// The two JSON literals, unquoted.
const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

// The JSON object of one database's check; names and texts converted from codePage.
std::string CheckJson(const std::string& path, const TDatabaseCheck& check) {
    const TCodePage page = check.CodePage;
    // Stored names and texts are converted from the database's code page to UTF-8 before escaping;
    // the path and the reject samples go through Json without conversion.
    auto text = [page](const std::string& stored) { return Json(ToUtf8(stored, page)); };
    const TRunSettings& settings = check.Settings;
    std::ostringstream out;
    // The numbers are written unquoted; century_cutoff and settings_error become JSON null when
    // not read or empty.
    out << "{\"database\":" << Json(path) << ",\"version\":" << static_cast<int>(check.Version)
        << ",\"code_page\":" << Json(std::string(CodePageName(check.CodePage)))
        << ",\"date_order\":" << Json(std::string(1, settings.StoredDateOrder))
        << ",\"date_order_read\":" << JsonBool(settings.DateOrderRead) << ",\"century_cutoff\":"
        << (settings.CenturyCutoffRead ? std::to_string(settings.CenturyCutoff) : std::string("null"))
        << ",\"settings_error\":" << (settings.Error.empty() ? std::string("null") : text(settings.Error))
        << ",\"left_out\":[";
    for (std::size_t i = 0; i < check.LeftOut.size(); ++i) {
        const TLeftOutCheck& form = check.LeftOut[i];
        // A comma comes before every element except the first; the same pattern is used in every
        // array below.
        out << (i == 0 ? "" : ",") << "{\"form\":" << text(form.Name) << ",\"reason\":" << text(form.Reason)
            << ",\"finding\":" << JsonBool(form.Finding) << "}";
    }
    out << "],\"forms\":[";
    for (std::size_t i = 0; i < check.Forms.size(); ++i) {
        const TFormCheck& form = check.Forms[i];
        const TFormFindings& f = form.Findings;
        out << (i == 0 ? "" : ",") << "{\"form\":" << text(form.Name)
            << ",\"data_file\":" << text(form.DataFile) << ",\"counted\":" << f.Counted
            << ",\"slots\":" << f.SlotsHeld << ",\"live\":" << f.Live << ",\"deleted\":" << f.Deleted
            << ",\"data_file_missing\":" << JsonBool(f.DataFileMissing)
            << ",\"short\":" << JsonBool(f.Short()) << ",\"past_count\":" << f.PastCount
            << ",\"past_count_live\":" << f.PastCountLive << ",\"fields\":[";
        for (std::size_t k = 0; k < f.Fields.size(); ++k) {
            out << (k == 0 ? "" : ",") << "{\"field\":" << text(f.Fields[k].Field)
                << ",\"column\":" << f.Fields[k].Position << ",\"problem\":" << text(f.Fields[k].Problem)
                << ",\"finding\":" << JsonBool(f.Fields[k].Finding) << "}";
        }
        out << "],\"rejected\":[";
        for (std::size_t k = 0; k < f.Rejected.size(); ++k) {
            const TRejectFinding& r = f.Rejected[k];
            out << (k == 0 ? "" : ",") << "{\"field\":" << text(r.Field) << ",\"reason\":" << text(r.Reason)
                << ",\"count\":" << r.Count << ",\"samples\":[";
            for (std::size_t s = 0; s < r.Samples.size(); ++s) {
                // Samples are escaped as they are held, without the code-page conversion that
                // text() applies.
                out << (s == 0 ? "" : ",") << Json(r.Samples[s]);
            }
            out << "]}";
        }
        out << "],\"undefined_byte_texts\":" << f.UndefinedByteTexts
            << ",\"error\":" << (form.Error.empty() ? std::string("null") : text(form.Error))
            << ",\"finding\":" << JsonBool(form.AnyFinding()) << "}";
    }
    // The total from check.Findings() closes the object; it is what RunCheckCommand tests to
    // choose its exit status.
    out << "],\"findings\":" << check.Findings() << "}";
    return out.str();
}

// The check of one database for a person.
void PrintCheck(std::ostream& out, const std::string& path, const TDatabaseCheck& check) {
    const TRunSettings& settings = check.Settings;
    out << EscapeControls(path) << ": version " << static_cast<int>(check.Version) << ", texts from "
        << CodePageName(check.CodePage) << ", date order " << settings.StoredDateOrder
        << (settings.DateOrderRead ? "" : " (taken)") << ", century cutoff "
        << (settings.CenturyCutoffRead ? std::to_string(settings.CenturyCutoff) : std::string("unread"))
        << "\n";
    if (!settings.Error.empty()) {
        // The line tests Error but prints Warning().
        out << "  ! " << EscapeControls(settings.Warning()) << "\n";
    }
    for (const TLeftOutCheck& form : check.LeftOut) {
        // A leading "! " marks a finding; left-out forms that are only information get no mark.
        out << "  " << (form.Finding ? "! " : "") << "left out of every form: " << EscapeControls(form.Name)
            << ": " << EscapeControls(form.Reason) << "\n";
    }
    for (const TFormCheck& form : check.Forms) {
        const TFormFindings& f = form.Findings;
        out << "  form " << EscapeControls(form.Name) << ": ";
        // A form that could not be read gets only this line; continue skips its counts and all its
        // other lines.
        if (!form.Error.empty()) {
            out << "cannot be read: " << EscapeControls(form.Error) << "\n";
            continue;
        }
        out << f.Counted << " counted, " << f.SlotsHeld << " whole slots in its data file, " << f.Live
            << " live and " << f.Deleted << " deleted records read\n";
        if (f.DataFileMissing) {
            out << "    ! its data file " << EscapeControls(form.DataFile) << " is missing\n";
        }
        if (f.Short()) {
            out << "    ! its data file holds " << f.SlotsHeld << " whole records of " << f.Counted
                << " counted\n";
        }
        if (f.PastCount > 0) {
            // The first text of FindingTexts describes the slots past the count.
            out << "    ! " << EscapeControls(FindingTexts(f, false).front()) << "\n";
        }
        for (const TFieldFinding& field : f.Fields) {
            out << "    " << (field.Finding ? "! " : "") << "field " << EscapeControls(field.Field)
                << " (column " << field.Position << ") is of " << EscapeControls(field.Problem) << "\n";
        }
        for (const TRejectFinding& r : f.Rejected) {
            // The noun follows the count: 1 gives "1 value", 3 gives "3 values".
            out << "    ! " << r.Count << (r.Count == 1 ? " value" : " values") << " of field "
                << EscapeControls(r.Field) << " that a typed format rejects (" << EscapeControls(r.Reason)
                << "), such as";
            for (const std::string& sample : r.Samples) {
                out << " \"" << EscapeControls(sample) << "\"";
            }
            out << "\n";
        }
        if (f.UndefinedByteTexts > 0) {
            out << "    ! " << f.UndefinedByteTexts << " texts hold a byte their code page does not define\n";
        }
    }
    const std::size_t found = check.Findings();
    // Either "nothing found" or the count, as in "3 found".
    out << "  " << (found == 0 ? std::string("nothing found") : std::to_string(found) + " found") << "\n";
}

} // namespace

// Checks each target in turn, and reports a failing database on err while going on with the next
// one.
int RunCheckCommand(const TCheckArgs& args, std::ostream& out, std::ostream& err) {
    // One database to check: Path is how the output names it, Open is what LoadDatabase opens.
    struct TTarget {
        std::string Path; // as the output names it
        std::string Open; // what LoadDatabase opens
    };
    std::vector<TTarget> targets;
    int status = 0;
    if (args.Recursive) {
        // -r needs a directory; anything else ends the command at once with status 1.
        if (!IsDirectory(args.Path)) {
            err << "corvane-cli: " << EscapeControls(args.Path) << ": not a directory\n";
            return 1;
        }
        std::vector<std::string> problems;
        for (const TFoundDatabase& found : FindDatabasesBelow(args.Path, problems)) {
            // With -r, the output names each database by its file below the searched directory,
            // and opens it by its directory joined to its dictionary name.
            targets.push_back({found.RelativeFile, found.Directory + found.DictionaryName});
        }
        // Problems met during the search are reported and set status 1, but the databases that
        // were found are still checked.
        for (const std::string& problem : problems) {
            err << "corvane-cli: " << EscapeControls(problem) << "\n";
            status = 1;
        }
    } else {
        // Without -r the one argument is both the name and what is opened.
        targets.push_back({args.Path, args.Path});
    }
    bool found = false;
    bool first = true;
    if (args.Json) {
        // The array is opened before any check, so no targets give "[]" and a database that fails
        // leaves no object.
        out << "[";
    }
    for (const TTarget& target : targets) {
        try {
            TDEInfoRec database;
            LoadDatabase(database, target.Open, args.DEPath);
            const TDatabaseCheck check = CheckDatabase(database, args.Encoding);
            // found stays true once any database has a finding.
            found = found || check.Findings() > 0;
            if (args.Json) {
                // Objects are separated by a comma and a newline, so each database's object starts
                // on its own line.
                out << (first ? "" : ",\n") << CheckJson(target.Path, check);
                first = false;
            } else {
                PrintCheck(out, target.Path, check);
            }
        } catch (const std::exception& error) {
            // One database that cannot be opened does not hide the others.
            err << "corvane-cli: " << EscapeControls(target.Path) << ": "
                << EscapeControls(DescribeError(error)) << "\n";
            // The failure is recorded in status, and the loop goes on with the next target.
            status = 1;
        }
    }
    if (args.Json) {
        out << "]\n";
    }
    out.flush();
    // An error outranks findings: one database that failed and another with findings give 1, not
    // kCheckFoundStatus.
    return status != 0 ? status : (found ? kCheckFoundStatus : 0);
}

} // namespace corvane
