// The command line of corvane-cli: parsed here, then handed to the commands.

#include "cli/Cli.h"

#include "cli/Commands.h"
#include "cli/FormatOptions.h"
#include "database/Errors.h"
#include "export/DataFile.h"
#include "formats/Formats.h"
#include "version/Version.h"

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

// Every line of the helps fits a console of 80 columns with room to spare (a line of exactly 80 characters
// wraps there).
constexpr const char* kMainHelp =
    "usage: corvane-cli COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Reads DataEase 4.x, 5.x and DfW databases without changing them, and exports\n"
    "their forms.\n"
    "\n"
    "commands:\n"
    "  databases DIR [-r]      list the databases (dictionary files rdrr?aaa.dbm) in\n"
    "                          DIR, or below it\n"
    "  forms DATABASE          list the forms of a database as the window lists them\n"
    "  fields DATABASE -f FORM list the fields of one form in definition order\n"
    "  export DATABASE -o OUT  export the forms, as --format chooses:\n"
    "                          @FORMATS@;\n"
    "                          --encoding CP converts the text to UTF-8 from the\n"
    "                          code page CP\n"
    "  schema DATABASE         the CREATE TABLE statements of an export\n"
    "                          (--dialect postgresql|sqlite)\n"
    "  check DATABASE [-r]     what an export would not deliver as stored (status 4\n"
    "                          when something is)\n"
    "  encodings               list the code pages that --encoding takes\n"
    "  help [COMMAND]          this text, or the options of COMMAND\n"
    "\n"
    "options:\n"
    "  -h, --help, /?          this text; after a command, the options of that\n"
    "                          command\n"
    "  -V, --version           the version of corvane-cli\n"
    "\n"
    "DATABASE is a dictionary file, or a directory that holds exactly one. Options\n"
    "may come in any order, as --opt VALUE or --opt=VALUE. Exit status: 0 success,\n"
    "1 an error, 2 a usage error.\n";

// The helps without marks are printed as they stand; only the main and export helps go through
// WithFormats.
constexpr const char* kDatabasesHelp =
    "usage: corvane-cli databases DIR [-r] [--json]\n"
    "\n"
    "Lists the DataEase databases in DIR: dictionary file, version code and name,\n"
    "one per line.\n"
    "\n"
    "  -r, --recursive     look below DIR too; the first column is then the path\n"
    "                      below DIR\n"
    "      --json          a JSON array of objects: path, file, version, label, name\n"
    "  -h, --help          this text\n";

constexpr const char* kFormsHelp =
    "usage: corvane-cli forms DATABASE [-a] [--json] [--depath DIR] [-e CP]\n"
    "\n"
    "Lists the forms of a database as the main window lists them (system forms\n"
    "only while the DataEase program directory is known, with a leading blank).\n"
    "\n"
    "  -a, --all           every form of the catalogue: name, data file, record\n"
    "                      length, record count, system form, variant level,\n"
    "                      object file\n"
    "      --json          a JSON array of objects: name, line, data_file,\n"
    "                      record_length, record_count, system_form,\n"
    "                      variant_level, object_file\n"
    "      --depath DIR    the DataEase program directory (default: the variable\n"
    "                      depath or DEPATH)\n"
    "  -e, --encoding CP   the code page of the names (default: cp437 for 4.x and\n"
    "                      5.x, cp1252 for DfW in JSON; the bytes as stored in\n"
    "                      text)\n"
    "  -h, --help          this text\n";

constexpr const char* kFieldsHelp =
    "usage: corvane-cli fields DATABASE -f FORM [--json] [--depath DIR] [-e CP]\n"
    "\n"
    "Lists the fields of one form in definition order: name, field type, length,\n"
    "subtype, integer digits, offset, size, flag 3, flag 7 and the choices\n"
    "(separated by |).\n"
    "\n"
    "  -f, --form FORM     the form\n"
    "      --json          a JSON array of objects: name, field_type, length,\n"
    "                      sub_type, int_digits, offset, size, flag3, flag7,\n"
    "                      choices\n"
    "      --depath DIR    the DataEase program directory (default: the variable\n"
    "                      depath or DEPATH)\n"
    "  -e, --encoding CP   the code page of the names (default as for forms)\n"
    "  -h, --help          this text\n";

// Holds the @STREAMING@ and @FORMAT_LINES@ marks, so it is printed only through the expanded copy
// in CommandHelps.
constexpr const char* kExportHelp =
    "usage: corvane-cli export DATABASE -o OUT [OPTIONS]\n"
    "       corvane-cli export DIR -r -o OUT [OPTIONS]\n"
    "\n"
    "Exports the forms of a database: one file <form>.<ext> per form in the\n"
    "directory OUT, or one file OUT for them all, as the format writes. A missing\n"
    "directory is created with its parents. Every file is written under a\n"
    "temporary name and replaces an older one only when complete.\n"
    "\n"
    "  -o, --out OUT           the output directory, or the file of a one-file\n"
    "                          format; \"-\": standard output, for\n"
    "                          @STREAMING@; a per-form format\n"
    "                          takes exactly one form; odbc: the connection\n"
    "                          string of the database (\"DSN=Sales\")\n"
    "  -f, --form ENTRY        a form to export (repeatable): its name, optionally\n"
    "                          followed by \"=\" and L, D or A (live, deleted, all\n"
    "                          records); without -f, every form that the form\n"
    "                          list shows\n"
    "  -F, --format FORMAT     what to write:\n"
    "@FORMAT_LINES@"
    "  -e, --encoding CP       converts text to UTF-8 from the code page CP\n"
    "                          (corvane-cli encodings lists them); default raw\n"
    "                          (the bytes as stored) for csv, cp437 (4.x, 5.x) or\n"
    "                          cp1252 (DfW) for the other formats\n"
    "  -d, --delimiter C       the separator of csv fields: one character, or tab,\n"
    "                          \\t, comma, semicolon, pipe (default ,)\n"
    "      --ext EXT           the extension of csv files, at most 3 characters\n"
    "                          (default csv)\n"
    "      --quote-headings    heading names in double quotes\n"
    "      --dates ORDER       british (default), american, metric or iso\n"
    "                          (yyyy-mm-dd)\n"
    "      --numeric-null WHAT an empty number as zero (default) or blank\n"
    "      --records WHICH     live (default), deleted or all\n"
    "      --beyond-count      also the whole records a data file holds past the\n"
    "                          dictionary's count (a count left stale by a crash);\n"
    "                          without it they are counted in a warning\n"
    "      --short-date-format F\n"
    "                          the format of day-count dates (default: the\n"
    "                          locale's; iso: yyyy-mm-dd)\n"
    "      --depath DIR        the DataEase program directory (default: the\n"
    "                          variable depath or DEPATH)\n"
    "      --schema NAME       postgresql: the tables in this schema\n"
    "      --drop              postgresql: DROP TABLE before each CREATE TABLE;\n"
    "                          odbc: replace the tables that exist already\n"
    "                          (without it the load refuses them)\n"
    "  -r, --recursive         DIR: export every database below it, each into\n"
    "                          OUT/<its path below DIR>/ (one-file formats:\n"
    "                          OUT/<its path below DIR>.<the format's extension>);\n"
    "                          a database directly in DIR, or one of several in a\n"
    "                          directory, adds its dictionary name without .dbm\n"
    "  -j, --jobs N            databases exported at once with -r (default: the\n"
    "                          number of cores)\n"
    "  -q, --quiet             no progress and no summary; errors still show\n"
    "      --progress          progress on standard error even when it is not a\n"
    "                          terminal (then one line per report)\n"
    "  -h, --help              this text\n"
    "\n"
    "Messages, progress and the summary go to standard error. Exit status: 0 every\n"
    "form exported, 1 any form (or database) failed, 2 a usage error.\n";

constexpr const char* kCheckHelp =
    "usage: corvane-cli check DATABASE [OPTIONS]\n"
    "       corvane-cli check DIR -r [OPTIONS]\n"
    "\n"
    "Reads a database as the export reads it, every record of every form that the\n"
    "form list shows, writes nothing, and reports what an export would not deliver\n"
    "as stored. Per database: the version, the code page, the date order and\n"
    "century cutoff (or why they could not be read), the forms that \"every form\"\n"
    "leaves out and why (system forms DataEase keeps for itself are information,\n"
    "not findings). Per form: the dictionary's count, the whole slots its data file\n"
    "holds, live and deleted records, slots past the count (live ones among them),\n"
    "a data file shorter than its count or missing, fields of unknown type or past\n"
    "the record length, texts with bytes their code page does not define, values\n"
    "of live records that a typed format rejects (as SQLite and JSON Lines take\n"
    "them; by field and reason, with the first stored texts).\n"
    "\n"
    "  -r, --recursive         DIR: every database below it\n"
    "      --json              a JSON array, one object per database, for a script\n"
    "  -e, --encoding CP       the code page of the texts (default cp437 for 4.x and\n"
    "                          5.x, cp1252 for DfW)\n"
    "      --depath DIR        the DataEase program directory (default: the\n"
    "                          variable depath or DEPATH)\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 nothing found, 4 something found, 1 a database could not be\n"
    "read, 2 a usage error.\n";

constexpr const char* kEncodingsHelp =
    "usage: corvane-cli encodings\n"
    "\n"
    "Lists the code pages that --encoding takes, built-in ones first. Names are\n"
    "compared without regard to case; 437 or ibm437 is cp437, windows-1252 is\n"
    "cp1252, iso-8859-1 is latin1. Any other single-byte code page that the C\n"
    "library's iconv knows is taken too.\n"
    "\n"
    "  -h, --help          this text\n";

constexpr const char* kSchemaHelp =
    "usage: corvane-cli schema DATABASE [OPTIONS]\n"
    "\n"
    "Prints the CREATE TABLE statements that an export of the same forms writes,\n"
    "without their data.\n"
    "\n"
    "      --dialect D         postgresql (default, as --format postgresql writes\n"
    "                          them) or sqlite (as --format sqlite does)\n"
    "  -f, --form ENTRY        a form (repeatable); without -f, every form that\n"
    "                          the form list shows\n"
    "  -e, --encoding CP       the code page of the names (default cp437 for 4.x\n"
    "                          and 5.x, cp1252 for DfW)\n"
    "      --records WHICH     live (default), deleted or all: deleted and all add\n"
    "                          the _deleted column\n"
    "      --schema NAME       postgresql: the tables in this schema\n"
    "      --drop              postgresql: DROP TABLE before each CREATE TABLE\n"
    "      --depath DIR        the DataEase program directory (default: the\n"
    "                          variable depath or DEPATH)\n"
    "  -h, --help              this text\n";

// The first line of each help is its usage line, which Synopsis prints after a usage error.
constexpr const char* kHelpHelp = "usage: corvane-cli help [COMMAND]\n"
                                  "\n"
                                  "Prints the commands of corvane-cli, or the options of COMMAND.\n";

// help with the formats of this build in place of its marks: @FORMATS@ their words; @STREAMING@ the words of
// the formats that can go to standard output; @FORMAT_LINES@ a line for each format, its word and what it
// writes.
std::string WithFormats(std::string help) {
    // Formats that can go to standard output, in the order BuildFormats lists them.
    std::vector<std::string> streaming;
    std::string lines;
    for (const TFormat& format : BuildFormats().Formats()) {
        const std::string word(format.Format.Word());
        if (format.Streams) {
            streaming.push_back(word);
        }
        // Each word is padded to 12 characters, with at least one space: "csv" gets 9 spaces and a
        // word of 12 or more characters gets 1, so short words line their descriptions up 20
        // characters in.
        lines += "        " + word + std::string(word.size() < 12 ? 12 - word.size() : 1, ' ');
        lines += format.Help;
        // The default format is the one equal to a value-initialised TOutputFormat.
        lines += format.Format == TOutputFormat() ? " (the default)" : "";
        lines +=
            format.IsOneFile() && !format.Connects ? " (." + std::string(format.Extension) + ")\n" : "\n";
    }
    // Every mark is replaced at its first occurrence only; a help without a mark is left as it
    // was, as with kMainHelp, which has only @FORMATS@.
    const std::pair<std::string_view, std::string> marks[] = {{"@FORMATS@", BuildFormatList()},
                                                              {"@STREAMING@", ListedInWords(streaming)},
                                                              {"@FORMAT_LINES@", lines}};
    for (const auto& [mark, text] : marks) {
        if (const std::size_t at = help.find(mark); at != std::string::npos) {
            help.replace(at, mark.size(), text);
        }
    }
    return help;
}

// Expanded on the first call and kept for the rest of the run.
const std::string& MainHelp() {
    static const std::string help = WithFormats(kMainHelp);
    return help;
}

// Keyed by command name; std::less<> lets find take other string types without building a
// std::string.
const std::map<std::string, std::string, std::less<>>& CommandHelps() {
    static const std::map<std::string, std::string, std::less<>> helps = {
        {"databases", kDatabasesHelp}, {"forms", kFormsHelp},
        {"fields", kFieldsHelp},       {"export", WithFormats(kExportHelp)},
        {"encodings", kEncodingsHelp}, {"help", kHelpHelp},
        {"schema", kSchemaHelp},       {"check", kCheckHelp},
    };
    return helps;
}

// The synopsis of a command (the first line of its help), or of the tool for "".
std::string Synopsis(const std::string& command) {
    // A command that has no help, or "", falls back to the main help, so an empty command gives
    // the tool's own usage line.
    const auto it = CommandHelps().find(command);
    const std::string& help = it == CommandHelps().end() ? MainHelp() : it->second;
    // Everything up to the first newline, for example "usage: corvane-cli check DATABASE
    // [OPTIONS]".
    return help.substr(0, help.find('\n'));
}

// Writes three lines to err (the problem, the synopsis, and where to find more) and returns the
// usage status 2; with an empty command the last line reads "(corvane-cli --help tells more)".
int UsageError(std::ostream& err, const std::string& command, const std::string& problem) {
    err << "corvane-cli: " << problem << "\n"
        << Synopsis(command) << "\n"
        << "(corvane-cli " << (command.empty() ? "" : command + " ") << "--help tells more)\n";
    return 2;
}

// Any error other than a usage error: one line, status 1.
int Fail(std::ostream& err, const std::string& message) {
    err << "corvane-cli: " << message << "\n";
    return 1;
}

// What an option without its value needs, for the line of the usage error.
std::string NeedsText(const std::string& option) {
    // Keyed by the long option name as it appears in the parser's message; any option not listed
    // gets "a value".
    static const std::map<std::string, std::string, std::less<>> needs = {
        {"--out", "a directory or file"},
        {"--form", "a form entry"},
        {"--format", BuildFormatList()},
        {"--encoding", "a code page (corvane-cli encodings lists them)"},
        {"--delimiter", "a character"},
        {"--ext", "an extension"},
        {"--dates", "british, american, metric or iso"},
        {"--schema", "a schema name"},
        {"--numeric-null", "zero or blank"},
        {"--records", "live, deleted or all"},
        {"--short-date-format", "a format"},
        {"--depath", "a directory"},
        {"--jobs", "a number"},
    };
    const auto it = needs.find(option);
    return it == needs.end() ? "a value" : it->second;
}

// The line for an error of the parser: its own words, except for an option given without its value.
std::string ParserProblem(const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::size_t colon = what.find(':');
    // A missing value is recognised by the error name, a message that starts with "--", and
    // "missing" after its first colon; the text before the colon is taken as the option.
    if (error.get_name() == "ArgumentMismatch" && colon != std::string::npos && what.rfind("--", 0) == 0 &&
        what.find("missing", colon) != std::string::npos) {
        const std::string option = what.substr(0, colon);
        // For example, "--out" gives "--out needs a directory or file".
        return option + " needs " + NeedsText(option);
    }
    // Any other message keeps the parser's words; only an uppercase ASCII first letter is lowered,
    // so it reads after "corvane-cli: " like the tool's own messages.
    if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') {
        return static_cast<char>(what[0] - 'A' + 'a') + what.substr(1);
    }
    return what;
}

// The arguments a command left over: an unknown option, or one argument too many.
void CheckExtras(const CLI::App& command, const std::string& name, const char* takes) {
    // Options are tested first: an unknown option is reported even when a surplus argument comes
    // before it. A lone "-" is not taken as an option.
    for (const std::string& extra : command.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
            throw EUsageError(name, "unknown option " + extra);
        }
    }
    // Any leftover that is not an option is one argument too many: "check a b" gives "check takes
    // one database".
    if (!command.remaining().empty()) {
        throw EUsageError(name, name + " takes " + takes);
    }
}

// A parse result holds either the value or the text of a problem; a problem becomes a usage error
// for the command.
template <class T> T Value(const std::string& command, const TParsed<T>& parsed) {
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        throw EUsageError(command, *problem);
    }
    return std::get<T>(parsed);
}

// The parser's own help flag is removed, so -h only sets the shared help bool and the text comes
// from CommandHelps; extras are allowed so that unknown arguments end up in remaining() for
// CheckExtras.
CLI::App* AddCommand(CLI::App& app, const std::string& name, bool& help) {
    CLI::App* command = app.add_subcommand(name);
    command->set_help_flag();
    command->allow_extras();
    command->add_flag("-h,--help", help);
    return command;
}

} // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    // "/?", the help switch of Windows programs, is --help on every system (no file name holds a "?" there).
    std::vector<std::string> args(argv, argv + argc);
    // Pointers into the strings of args, which stays in scope for the whole function, so argv is
    // valid through the parse.
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        // Only the exact argument "/?" is replaced.
        if (arg == "/?") {
            arg = "--help";
        }
        pointers.push_back(arg.data());
    }
    argv = pointers.data();
    CLI::App app("", "corvane-cli");
    // Options are written -x and --name everywhere; an argument starting with "/" is a path, never an option.
    app.allow_windows_style_options(false);
    // As for every command: the help flag below only sets help, and RunCli prints the text itself.
    app.set_help_flag();
    app.allow_extras();
    // At most one command, so the arguments that several commands share cannot be filled twice.
    app.require_subcommand(0, 1);
    bool help = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);

    // Shared by databases, forms and fields; only one command is parsed, so only its fields are
    // set.
    TListingArgs listing;
    // One string for every command's --encoding; it is turned into a code page only after the
    // parse.
    std::string encoding;
    CLI::App* databases = AddCommand(app, "databases", help);
    databases->add_option("DIR", listing.Path);
    databases->add_option("-e,--encoding", encoding);
    databases->add_flag("--json", listing.Json);
    databases->add_flag("-r,--recursive", listing.Recursive);

    CLI::App* forms = AddCommand(app, "forms", help);
    forms->add_option("DATABASE", listing.Path);
    forms->add_flag("-a,--all", listing.All);
    forms->add_flag("--json", listing.Json);
    forms->add_option("--depath", listing.DEPath);
    forms->add_option("-e,--encoding", encoding);

    CLI::App* fields = AddCommand(app, "fields", help);
    fields->add_option("DATABASE", listing.Path);
    CLI::Option* fieldsForm = fields->add_option("-f,--form", listing.Form);
    fields->add_flag("--json", listing.Json);
    fields->add_option("--depath", listing.DEPath);
    fields->add_option("-e,--encoding", encoding);

    TExportArgs exportArgs;
    // Kept as text and checked only when given (count() > 0), so an option left out keeps the
    // default in TExportOptions.
    std::string format, delimiter, extension, dates, numericNull, records, jobs;
    bool quoteHeadings = false;
    CLI::App* exporting = AddCommand(app, "export", help);
    exporting->add_option("DATABASE", exportArgs.Database);
    CLI::Option* outOption = exporting->add_option("-o,--out", exportArgs.Out);
    // Each -f takes exactly one value, so "-f A B" leaves B over, and CheckExtras reports it.
    exporting->add_option("-f,--form", exportArgs.Forms)->allow_extra_args(false);
    CLI::Option* formatOption = exporting->add_option("-F,--format", format);
    exporting->add_option("-e,--encoding", encoding);
    CLI::Option* delimiterOption = exporting->add_option("-d,--delimiter", delimiter);
    CLI::Option* extOption = exporting->add_option("--ext", extension);
    exporting->add_flag("--quote-headings", quoteHeadings);
    CLI::Option* datesOption = exporting->add_option("--dates", dates);
    CLI::Option* nullOption = exporting->add_option("--numeric-null", numericNull);
    CLI::Option* recordsOption = exporting->add_option("--records", records);
    CLI::Option* shortDateOption =
        exporting->add_option("--short-date-format", exportArgs.Options.ShortDateFormat);
    CLI::Option* depathOption = exporting->add_option("--depath", exportArgs.DEPath);
    CLI::Option* schemaOption = exporting->add_option("--schema", exportArgs.Options.Schema);
    exporting->add_flag("--drop", exportArgs.Options.DropTables);
    exporting->add_flag("--beyond-count", exportArgs.Options.BeyondCount);
    exporting->add_flag("-r,--recursive", exportArgs.Recursive);
    CLI::Option* jobsOption = exporting->add_option("-j,--jobs", jobs);
    exporting->add_flag("-q,--quiet", exportArgs.Quiet);
    exporting->add_flag("--progress", exportArgs.Progress);

    TExportArgs schemaArgs;
    // The default when --dialect is not given.
    std::string dialect = "postgresql";
    std::string schemaRecords;
    CLI::App* schema = AddCommand(app, "schema", help);
    schema->add_option("DATABASE", schemaArgs.Database);
    schema->add_option("--dialect", dialect);
    schema->add_option("-f,--form", schemaArgs.Forms)->allow_extra_args(false);
    schema->add_option("-e,--encoding", encoding);
    CLI::Option* schemaRecordsOption = schema->add_option("--records", schemaRecords);
    schema->add_option("--schema", schemaArgs.Options.Schema);
    schema->add_flag("--drop", schemaArgs.Options.DropTables);
    schema->add_option("--depath", schemaArgs.DEPath);

    TCheckArgs checkArgs;
    CLI::App* checking = AddCommand(app, "check", help);
    checking->add_option("DATABASE", checkArgs.Path);
    checking->add_flag("-r,--recursive", checkArgs.Recursive);
    checking->add_flag("--json", checkArgs.Json);
    checking->add_option("-e,--encoding", encoding);
    CLI::Option* checkDepath = checking->add_option("--depath", checkArgs.DEPath);

    AddCommand(app, "encodings", help);
    CLI::App* helpCommand = AddCommand(app, "help", help);
    std::string helpTopic;
    helpCommand->add_option("COMMAND", helpTopic);

    std::string command;
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            // The last command that was parsed names the usage error, so a parse error after
            // "export" shows the synopsis of export.
            for (const CLI::App* sub : app.get_subcommands()) {
                command = sub->get_name();
            }
            return UsageError(err, command, ParserProblem(error));
        }
        for (const CLI::App* sub : app.get_subcommands()) {
            command = sub->get_name();
        }
        if (command.empty()) {
            // Help outranks version: "-h -V" prints the main help.
            if (help) {
                out << MainHelp();
                return 0;
            }
            if (version) {
                out << "corvane-cli " << CorvaneVersion() << "\n";
                return 0;
            }
            // The first leftover argument decides the message: "-x" gives "unknown option -x",
            // "frobnicate" gives "unknown command frobnicate".
            for (const std::string& extra : app.remaining()) {
                throw EUsageError(
                    "",
                    (extra.size() > 1 && extra[0] == '-' ? "unknown option " : "unknown command ") + extra);
            }
            throw EUsageError("", "no command given");
        }
        // Help after a command is printed before any other check, so "export -h" works without a
        // database or --out.
        if (help) {
            out << CommandHelps().at(command);
            return 0;
        }

        if (command == "help") {
            CheckExtras(*helpCommand, command, "one command");
            if (helpTopic.empty()) {
                out << MainHelp();
                return 0;
            }
            const auto it = CommandHelps().find(helpTopic);
            if (it == CommandHelps().end()) {
                throw EUsageError("help", "unknown command " + helpTopic);
            }
            out << it->second;
            return 0;
        }
        if (command == "encodings") {
            CheckExtras(*app.get_subcommand("encodings"), command, "no argument");
            return RunEncodingsCommand(out);
        }
        // Parsed only when the command was given --encoding; the one code page is copied into
        // every argument struct, and only the one for this command is used.
        if (app.get_subcommand(command)->count("--encoding") > 0) {
            const TCodePage codePage = Value(command, ParseEncoding(encoding));
            listing.Encoding = codePage;
            exportArgs.Options.Encoding = codePage;
            schemaArgs.Options.Encoding = codePage;
            checkArgs.Encoding = codePage;
        }
        if (command == "check") {
            // Surplus arguments are reported before a missing path.
            CheckExtras(*checking, command, checkArgs.Recursive ? "one directory" : "one database");
            if (checkArgs.Path.empty()) {
                throw EUsageError(command, checkArgs.Recursive ? "check -r needs a directory"
                                                               : "check needs a database");
            }
            // An option given with an empty value counts once but leaves the string empty; the
            // same test follows for --depath, --short-date-format and --schema.
            if (checkDepath->count() > 0 && checkArgs.DEPath.empty()) {
                throw EUsageError(command, "--depath needs a directory");
            }
            return RunCheckCommand(checkArgs, out, err);
        }
        if (command == "schema") {
            CheckExtras(*schema, command, "one database");
            if (schemaArgs.Database.empty()) {
                throw EUsageError(command, "schema needs a database");
            }
            // The dialect is checked here; any other value is refused.
            if (dialect != "postgresql" && dialect != "sqlite") {
                throw EUsageError(command, "--dialect takes postgresql or sqlite, not " + dialect);
            }
            // Without --records, the selection keeps its default.
            if (schemaRecordsOption->count() > 0) {
                schemaArgs.Selection = Value(command, ParseRecords(schemaRecords));
            }
            // Checks that look at the options together come after each single value has been
            // taken.
            if (const auto problem = CheckExportOptions(schemaArgs.Options)) {
                throw EUsageError(command, *problem);
            }
            return RunSchemaCommand(schemaArgs,
                                    dialect == "sqlite" ? TSchemaDialect::Sqlite : TSchemaDialect::PostgreSql,
                                    out, err);
        }
        if (command == "databases" || command == "forms" || command == "fields") {
            const CLI::App& sub = *app.get_subcommand(command);
            // databases expects a directory, forms and fields a database.
            CheckExtras(sub, command, command == "databases" ? "one directory" : "one database");
            if (listing.Path.empty()) {
                throw EUsageError(command, command == "databases" ? "databases needs a directory"
                                                                  : command + " needs a database");
            }
            if ((command == "forms" || command == "fields") && sub.count("--depath") > 0 &&
                listing.DEPath.empty()) {
                throw EUsageError(command, "--depath needs a directory");
            }
            if (command == "databases") {
                return RunDatabasesCommand(listing, out, err);
            }
            if (command == "forms") {
                return RunFormsCommand(listing, out, err);
            }
            // Tested only on the fields path, after databases and forms have returned; a -f given
            // with an empty value passes this test.
            if (fieldsForm->count() == 0) {
                throw EUsageError(command, "fields needs --form NAME");
            }
            return RunFieldsCommand(listing, out, err);
        }

        // export
        CheckExtras(*exporting, command, "one database");
        // The checks below run in order and the first one that fails is reported, so a bad option
        // value is reported before a missing database or --out.
        TExportOptions& options = exportArgs.Options;
        if (formatOption->count() > 0) {
            options.Format = Value(command, ParseFormat(format));
        }
        if (delimiterOption->count() > 0) {
            options.Delimiter = Value(command, ParseDelimiter(delimiter));
        }
        if (extOption->count() > 0) {
            // An extension of up to 3 characters is taken: "txt" passes, "text" is refused.
            if (extension.size() > 3) {
                throw EUsageError(command, "--ext takes at most 3 characters: " + extension);
            }
            options.Extension = extension;
        }
        if (quoteHeadings) {
            // --quote-headings sets the heading qualifier to a double quote.
            options.HeadingQualifier = "\"";
        }
        if (datesOption->count() > 0) {
            options.OutputDateOrder = Value(command, ParseDateOrder(dates));
        }
        if (nullOption->count() > 0) {
            options.NumericNull = Value(command, ParseNumericNull(numericNull));
        }
        if (recordsOption->count() > 0) {
            exportArgs.Selection = Value(command, ParseRecords(records));
        }
        if (jobsOption->count() > 0) {
            exportArgs.Jobs = Value(command, ParseJobs(jobs));
        }
        if (shortDateOption->count() > 0 && options.ShortDateFormat.empty()) {
            throw EUsageError(command, "--short-date-format needs a format");
        }
        if (schemaOption->count() > 0 && options.Schema.empty()) {
            throw EUsageError(command, "--schema needs a schema name");
        }
        if (depathOption->count() > 0 && exportArgs.DEPath.empty()) {
            throw EUsageError(command, "--depath needs a directory");
        }
        if (exportArgs.Database.empty()) {
            throw EUsageError(command, "export needs a database");
        }
        // --out not given at all; the next test is for --out given with an empty value.
        if (outOption->count() == 0) {
            throw EUsageError(command, "export needs --out DIR");
        }
        if (exportArgs.Out.empty()) {
            throw EUsageError(command, "--out needs a directory or file");
        }
        if (const auto problem = CheckExportOptions(options)) {
            throw EUsageError(command, *problem);
        }
        // Only err is passed to the export.
        return RunExportCommand(exportArgs, err);
    } catch (const EUsageError& error) {
        // Usage errors are caught first, so they give status 2 and not the 1 that Fail returns.
        return UsageError(err, error.Command(), error.what());
    } catch (const std::exception& e) {
        // Any other error gives status 1.
        return Fail(err, DescribeError(e));
    }
}

} // namespace corvane
