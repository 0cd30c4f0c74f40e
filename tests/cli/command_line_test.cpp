// The command line as a user meets it: help and version, option spellings, standard output, directories
// that do not exist yet, delimiter words and code pages.

#include "cli/FaultSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace corvane {
namespace {

namespace tw = testwriter;
using namespace corvane::testing;

// A 4.x database: a form with a cp437 e-acute (0x82) and a Cyrillic/Greek byte (0x80), and a second form.
struct Shop {
    // dir holds the written database and out starts empty and receives the exports, so a test can
    // check that a refused run wrote nothing there.
    tw::TempDir dir, out;
    // The second Customers record sets Count to tw::Empty and gives no Due at all; both come out
    // as empty fields in the long-form export with --numeric-null blank.
    Shop() {
        tw::WriteDatabase(
            dir.Path(),
            {.Version = 3,
             .Name = "Shop",
             .Forms = {
                 {.Name = "Customers",
                  .Fields = {tw::TextField("Name", 8), tw::WholeNumber("Count", 2), tw::SixCharDate("Due")},
                  .Records = {{.Values = {{"Name", "Ren\x82"}, {"Count", 3}, {"Due", tw::Date{1997, 3, 15}}}},
                              {.Values = {{"Name", "\x80\xE1"}, {"Count", tw::Empty{}}}}}},
                 {.Name = "Orders",
                  .Fields = {tw::TextField("Item", 6)},
                  .Records = {{.Values = {{"Item", "Pen"}}}}}}});
    }
    // The database is always reached through this one fixed file name inside dir; every export
    // passes it as DATABASE.
    std::string Db() const { return (dir / "RDRRAAAA.DBM").string(); }
    std::string Out() const { return out.Path().string(); }
};

// Every command that the tool's help must list on its own line and that must answer --help; schema
// is not here and is asked only in the eighty-column test.
const std::vector<std::string> kCommands = {"databases", "forms", "fields", "export", "encodings", "help"};

// All three ways of asking for the tool's help must succeed, leave standard error empty and print
// the same kind of text.
TEST(CommandLine, HelpOfTheToolAndOfEveryCommandGoesToStandardOutput) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "");
        // rfind with a start position of 0 can only match at position 0, so comparing its result
        // with 0 is a starts-with check; the same idiom recurs below.
        EXPECT_EQ(r.out.rfind("usage: corvane-cli COMMAND", 0), 0U) << r.out;
        for (const std::string& command : kCommands) {
            // The leading newline and two spaces require each command to head an indented line of
            // the command list, so a passing mention elsewhere in the text does not count.
            EXPECT_NE(r.out.find("\n  " + command + " "), std::string::npos) << command;
        }
        EXPECT_NE(r.out.find("--format"), std::string::npos);
        EXPECT_NE(r.out.find("--encoding"), std::string::npos);
        EXPECT_NE(r.out.find("--version"), std::string::npos);
    }
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        // The text of "help COMMAND" is the reference; COMMAND --help and COMMAND -h must print it
        // byte for byte.
        const ToolResult asked = RunTool({"help", command});
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out.rfind("usage: corvane-cli " + command, 0), 0U) << asked.out;
        for (const char* flag : {"--help", "-h"}) {
            // Asked for help, the command needs none of its arguments.
            const ToolResult r = RunTool({command, flag});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, asked.out);
        }
    }
    const ToolResult exportHelp = RunTool({"export", "--help"});
    // Long and short spellings are both searched for, so the help must show -o and -f beside --out
    // and --form.
    for (const char* option : {"--out", "-o", "--form", "-f", "--format", "--encoding", "--delimiter",
                               "--recursive", "--jobs", "--quiet", "--progress"}) {
        EXPECT_NE(exportHelp.out.find(option), std::string::npos) << option;
    }
    const ToolResult unknown = RunTool({"help", "frobnicate"});
    // Status 2 marks a usage error throughout these tests; status 1 is kept for failures at run
    // time, such as a directory that cannot be made or a missing form.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(Lines(unknown.err).front(), "corvane-cli: unknown command frobnicate");
}

TEST(CommandLine, HelpFitsAnEightyColumnConsoleAndSlashQuestionMarkAsksForIt) {
    std::vector<std::vector<std::string>> asks = {{"--help"}};
    for (const std::string& command : kCommands) {
        asks.push_back({command, "--help"});
    }
    // schema is asked for help as well, although it is not one of kCommands.
    asks.push_back({"schema", "--help"});
    for (const std::vector<std::string>& args : asks) {
        SCOPED_TRACE(args.front());
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.status, 0);
        // A line of 80 characters already wraps in an 80-column console (the cursor moves on).
        for (const std::string& line : Lines(r.out)) {
            // The limit is 79 and not 80 because, as noted above, an 80-character line already
            // wraps.
            EXPECT_LE(line.size(), 79U) << line;
        }
        // "/?" in the place of --help, as Windows programs take it.
        std::vector<std::string> slash = args;
        // Only the last argument is swapped: {"--help"} becomes {"/?"} and {command, "--help"}
        // becomes {command, "/?"}, and the output must equal the --help output exactly.
        slash.back() = "/?";
        const ToolResult s = RunTool(slash);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.out, r.out);
        EXPECT_EQ(s.err, "");
    }
}

TEST(CommandLine, VersionPrintsTheToolAndItsVersion) {
    for (const char* flag : {"--version", "-V"}) {
        const ToolResult r = RunTool({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // regex_match must cover the whole output: three dot-separated numbers, then any text
        // without a newline, then exactly one newline, so a second line fails.
        EXPECT_TRUE(std::regex_match(r.out, std::regex("corvane-cli [0-9]+\\.[0-9]+\\.[0-9]+[^\n]*\n")))
            << r.out;
    }
}

TEST(CommandLine, ValuesAfterEqualsShortOptionsAndAnyOrderAgree) {
    Shop f;
    const std::string longForm = (f.out / "long").string();
    // The all-long, space-separated spelling is run first and its file becomes the text every
    // other spelling must reproduce.
    ASSERT_EQ(RunTool({"export", f.Db(), "--out", longForm, "--form", "Customers", "--delimiter", ";",
                       "--dates", "american", "--numeric-null", "blank", "--records", "all"})
                  .status,
              0);
    const std::string expected = tw::ReadFileText(f.out / "long" / "Customers.csv");
    // CRLF ends each line, text is quoted while number and date are not, American dates put the
    // month first (1997-03-15 gives 03/15/1997), and with no --encoding the text bytes pass
    // through unchanged.
    EXPECT_EQ(expected, "Name;Count;Due\r\n\"Ren\x82\";3;03/15/1997\r\n\"\x80\xE1\";;\r\n");
    // The spellings cover values after equals signs, short options with the database last, and
    // short options with their values attached (-dsemicolon, -fCustomers, -oOUT) in mixed order.
    const std::vector<std::vector<std::string>> spellings = {
        {"export", f.Db(), "--out=OUT", "--form=Customers", "--delimiter=;", "--dates=american",
         "--numeric-null=blank", "--records=all"},
        {"export", "-o", "OUT", "-f", "Customers", "-d", ";", "--dates", "american", "--numeric-null",
         "blank", "--records", "all", f.Db()},
        {"export", "--records=all", "-dsemicolon", "-fCustomers", f.Db(), "--numeric-null", "blank", "-oOUT",
         "--dates", "american"},
    };
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(i);
        // Each spelling writes to a directory of its own, so a file left by one spelling cannot
        // satisfy the check of another.
        const std::string out = (f.out / ("spelling" + std::to_string(i))).string();
        std::vector<std::string> args;
        for (const std::string& a : spellings[i]) {
            std::string arg = a;
            // Only the first "OUT" in an argument is rewritten: replace(at, 3, out) swaps its
            // three characters for the directory, so "--out=OUT" becomes "--out=" followed by the
            // path.
            const std::size_t at = arg.find("OUT");
            if (at != std::string::npos) {
                arg.replace(at, 3, out);
            }
            args.push_back(arg);
        }
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tw::ReadFileText(std::filesystem::path(out) / "Customers.csv"), expected);
    }
}

TEST(CommandLine, UsageErrorsAreOneLineAndAHintToHelp) {
    Shop f;
    // julian is not one of the accepted date words, so parsing fails before any export.
    const ToolResult r = RunTool({"export", f.Db(), "-o", f.Out(), "--dates", "julian"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = Lines(r.err);
    // A usage error is exactly three lines: the message, the command's usage line and the hint to
    // its help.
    ASSERT_EQ(lines.size(), 3U) << r.err;
    EXPECT_EQ(lines[0], "corvane-cli: --dates takes british, american, metric or iso, not julian");
    EXPECT_EQ(lines[1].rfind("usage: corvane-cli export DATABASE", 0), 0U);
    EXPECT_EQ(lines[2], "(corvane-cli export --help tells more)");
    // -o as the last argument has no value, which is its own message.
    const ToolResult missing = RunTool({"export", f.Db(), "-o"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(Lines(missing.err).front(), "corvane-cli: --out needs a directory or file");
}

TEST(CommandLine, StandardOutputHoldsExactlyTheFileOfOneForm) {
    Shop f;
    for (const char* format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const std::string dir = (f.out / format).string();
        // The form is first exported to a file; standard output must then hold exactly that file's
        // bytes, with only the summary on standard error.
        ASSERT_EQ(RunTool({"export", f.Db(), "-o", dir, "-f", "Customers", "--format", format}).status, 0);
        const std::string file =
            tw::ReadFileText(std::filesystem::path(dir) / (std::string("Customers.") + format));
        ASSERT_FALSE(file.empty());
        const ToolResult r = RunTool({"export", f.Db(), "-o", "-", "-f", "Customers", "--format", format});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, file);
        // The summary mentions the source code page for jsonl but not for csv, and counts the 2
        // records of Customers.
        EXPECT_EQ(r.err, "corvane-cli: 1 of 1 forms exported to standard output (2 records" +
                             std::string(format == std::string("jsonl") ? ", text from cp437" : "") + ")\n");
    }
    // The encoding converts standard output as it converts the file.
    const ToolResult utf8 = RunTool({"export", f.Db(), "-o", "-", "-f", "Orders", "-e", "cp437"});
    EXPECT_EQ(Lines(utf8.out).at(1), "\"Pen\"\r");
    const ToolResult accented = RunTool({"export", f.Db(), "-o", "-", "-f", "Customers", "-e", "cp437"});
    // The cp437 byte 0x82 comes out as two UTF-8 bytes, and without --dates the date is day first,
    // 15/03/1997.
    EXPECT_EQ(Lines(accented.out).at(1), "\"Ren\xC3\xA9\",3,15/03/1997\r");
}

TEST(CommandLine, TheScriptOfEveryFormCanGoToStandardOutput) {
    Shop f;
    const std::string file = (f.out / "shop.sql").string();
    // -F is the short --format; a postgresql export of every form is one script, so unlike csv it
    // may go to standard output with both forms.
    ASSERT_EQ(RunTool({"export", f.Db(), "-F", "postgresql", "-o", file}).status, 0);
    const ToolResult r = RunTool({"export", f.Db(), "-F", "postgresql", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tw::ReadFileText(file));
    EXPECT_NE(r.out.find("COPY"), std::string::npos);
}

TEST(CommandLine, StandardOutputRefusesWhatItCannotHold) {
    Shop f;
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // Each case is refused with status 2 and nothing on standard output: two forms by default or
    // by two --form options, formats that build their own file, and a recursive run over a
    // directory.
    const Case cases[] = {
        {{"export", f.Db(), "-o", "-"},
         "corvane-cli: --out -: standard output takes exactly one form, and 2 are to be exported; name it "
         "with --form"},
        {{"export", f.Db(), "-o", "-", "-f", "Customers", "-f", "Orders"},
         "corvane-cli: --out -: standard output takes exactly one form, and 2 are to be exported; name it "
         "with --form"},
        {{"export", f.Db(), "-o", "-", "-f", "Customers", "--format", "sqlite"},
         "corvane-cli: --out -: sqlite builds a file of its own and cannot go to standard output; name the "
         "file with --out"},
        {{"export", f.Db(), "-o", "-", "--format", "xlsx"},
         "corvane-cli: --out -: xlsx builds a file of its own and cannot go to standard output; name the "
         "file with --out"},
        {{"export", f.dir.Path().string(), "-r", "-o", "-"},
         "corvane-cli: --out -: standard output takes one form of one database, not --recursive"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).front(), c.firstLine);
    }
}

TEST(CommandLine, AMissingOutputDirectoryIsCreatedWithItsParents) {
    Shop f;
    const std::filesystem::path nested = f.out / "a" / "b" / "c";
    const ToolResult r = RunTool({"export", f.Db(), "-o", nested.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(nested / "Customers.csv"));
    // The summary counts 3 records over both forms (2 + 1), ends each directory with a slash, and
    // reports the directory it created.
    EXPECT_EQ(r.err, "corvane-cli: 2 of 2 forms exported to " + nested.string() + "/ (3 records, created " +
                         nested.string() + "/)\n");
    // A second run finds it there and says nothing of it.
    const ToolResult again = RunTool({"export", f.Db(), "-o", nested.string()});
    EXPECT_EQ(again.err.find("created"), std::string::npos) << again.err;
    // One file: its parent is created.
    const std::filesystem::path file = f.out / "x" / "y" / "shop.sqlite";
    // For a single-file format, -o names the file itself, and its missing parents x/y are what get
    // created and reported.
    const ToolResult sqlite = RunTool({"export", f.Db(), "--format", "sqlite", "-o", file.string()});
    ASSERT_EQ(sqlite.status, 0) << sqlite.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_NE(sqlite.err.find(", created " + (f.out / "x" / "y").string() + "/)"), std::string::npos)
        << sqlite.err;
    // A directory that cannot be made is one line and status 1.
    tw::WriteFile(f.out / "plain", "a file, not a directory");
    const ToolResult blocked = RunTool({"export", f.Db(), "-o", (f.out / "plain" / "sub").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(Lines(blocked.err).size(), 1U) << blocked.err;
    // Only the start of the message is fixed: the tool name, the path and a colon; the reason
    // after it is not checked.
    EXPECT_EQ(blocked.err.rfind("corvane-cli: " + (f.out / "plain" / "sub").string() + ": ", 0), 0U);
}

TEST(CommandLine, DelimiterWords) {
    Shop f;
    struct Case {
        std::string word;
        char delimiter;
    };
    // Tab is accepted as a word in either case, as the two-character escape \t and as a literal
    // tab; any other single character is taken as it is.
    const Case cases[] = {{"tab", '\t'},  {"TAB", '\t'},      {"\\t", '\t'}, {"\t", '\t'},
                          {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}, {":", ':'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const ToolResult r = RunTool({"export", f.Db(), "-o", "-", "-f", "Orders", "--delimiter", c.word});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string header = "Item\r\n";
        // Orders has a single column, so the delimiter never appears and every case must give this
        // same output; this only proves the word was accepted.
        EXPECT_EQ(r.out, header + "\"Pen\"\r\n");
    }
    // Seen in a form of two columns.
    const ToolResult tab = RunTool({"export", f.Db(), "-o", "-", "-f", "Customers", "-d", "tab"});
    EXPECT_EQ(Lines(tab.out).front(), "Name\tCount\tDue\r");
    // A double quote, an unknown word, the escape \n and a carriage return are all refused as
    // usage errors.
    for (const std::string& refused : std::vector<std::string>{"\"", "tabs", "\\n", "\r"}) {
        SCOPED_TRACE(refused);
        const ToolResult r = RunTool({"export", f.Db(), "-o", f.Out(), "--delimiter", refused});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("corvane-cli: ", 0), 0U);
    }
}

TEST(CommandLine, CodePagesOfTheSystemConverterAndTheirAliases) {
    Shop f;
    struct Case {
        std::string name;
        std::string customersName; // "\x80\xE1" of the second record, as UTF-8
    };
    const Case cases[] = {
        {"cp866", "\xD0\x90\xD1\x81"},                                                // А с
        {"CP737", "\xCE\x91\xCE\xAC"},                                                // Α ά
        {"cp1253", "\xE2\x82\xAC\xCE\xB1"},                                           // € α
        {"cp1251", "\xD0\x82\xD0\xB1"},                                               // Ђ б
        {"437", "\xC3\x87\xC3\x9F"},                                                  // Ç ß
        {"ibm437", "\xC3\x87\xC3\x9F"},     {"windows-1252", "\xE2\x82\xAC\xC3\xA1"}, // € á
        {"LATIN1", "\xC2\x80\xC3\xA1"},     {"iso-8859-1", "\xC2\x80\xC3\xA1"},
        {"iso-8859-7", "\xC2\x80\xCE\xB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // jsonl puts Name in a JSON string, so the converted bytes of the second record can be
        // found directly in the output.
        const ToolResult r =
            RunTool({"export", f.Db(), "-o", "-", "-f", "Customers", "-F", "jsonl", "-e", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"Name\":\"" + c.customersName + "\""), std::string::npos) << r.out;
    }
    struct Refused {
        std::string name;
        std::string firstLine;
    };
    // A refused name is echoed as the user spelled it (utf8 and UTF-8 each appear as given), and
    // each kind of refusal has its own wording.
    const Refused refused[] = {
        {"utf8", "corvane-cli: --encoding: DataEase kept its text in a single-byte code page, never in utf8; "
                 "name that code page (cp437, cp1252 ...); corvane-cli encodings lists the code pages"},
        {"UTF-8",
         "corvane-cli: --encoding: DataEase kept its text in a single-byte code page, never in UTF-8; "
         "name that code page (cp437, cp1252 ...); corvane-cli encodings lists the code pages"},
        {"klingon",
         "corvane-cli: --encoding: unknown code page klingon; corvane-cli encodings lists the code "
         "pages"},
        {"shift_jis", "corvane-cli: --encoding: shift_jis is not a single-byte code page; corvane-cli "
                      "encodings lists the code pages"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunTool({"export", f.Db(), "-o", f.Out(), "--encoding", c.name});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).front(), c.firstLine);
        // The output directory stays empty, so the code page is checked before any file is
        // written.
        EXPECT_TRUE(std::filesystem::is_empty(f.out.Path()));
    }
}

TEST(CommandLine, EncodingsListsTheBuiltInCodePagesAndThoseOfTheSystem) {
    const ToolResult r = RunTool({"encodings"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 7U);
    // The first seven lines are the built-in code pages in this fixed order; the iconv lines below
    // are checked only for presence, in no set order.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 7),
        (std::vector<std::string>{"raw\tbuilt-in", "cp437\tbuilt-in", "cp850\tbuilt-in", "cp852\tbuilt-in",
                                  "cp1250\tbuilt-in", "cp1252\tbuilt-in", "latin1\tbuilt-in"}));
    for (const char* line :
         {"cp866\ticonv", "cp737\ticonv", "cp1251\ticonv", "cp1253\ticonv", "koi8-r\ticonv"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // encodings takes no arguments, so an extra one is a usage error.
    EXPECT_EQ(RunTool({"encodings", "extra"}).status, 2);
}

TEST(CommandLine, ProgressWhenAskedAndQuietWhenAsked) {
    Shop f;
    const ToolResult progress = RunTool({"export", f.Db(), "-o", f.Out(), "--progress"});
    EXPECT_EQ(progress.status, 0);
    // Each progress line reads "[i/n forms] form: done / total records", one per form in order.
    EXPECT_NE(progress.err.find("[1/2 forms] Customers: 2 / 2 records"), std::string::npos) << progress.err;
    EXPECT_NE(progress.err.find("[2/2 forms] Orders: 1 / 1 records\n"), std::string::npos) << progress.err;
    // A pipe is no terminal: plain lines, no escape sequence and no carriage return.
    EXPECT_EQ(progress.err.find_first_of("\033\r"), std::string::npos) << progress.err;
    const ToolResult sqlite =
        RunTool({"export", f.Db(), "-F", "sqlite", "-o", (f.out / "s.sqlite").string(), "--progress"});
    // A sqlite export, which writes one file for all forms, reports progress per form as well.
    EXPECT_NE(sqlite.err.find("[2/2 forms] Orders: 1 / 1 records"), std::string::npos) << sqlite.err;
    // Not on a terminal and not asked: no progress, only the summary.
    const ToolResult plain = RunTool({"export", f.Db(), "-o", f.Out()});
    // Without --progress, and with standard error a pipe, no progress line appears.
    EXPECT_EQ(plain.err.find("forms]"), std::string::npos);
    const ToolResult quiet = RunTool({"export", f.Db(), "-o", f.Out(), "--progress", "-q"});
    EXPECT_EQ(quiet.status, 0);
    // -q wins over --progress and silences the summary as well.
    EXPECT_EQ(quiet.err, "");
    // Errors still show.
    const ToolResult failing = RunTool({"export", f.Db(), "-o", f.Out(), "-f", "Nothing", "--quiet"});
    EXPECT_EQ(failing.status, 1);
    // --quiet still lets the error through as one line with status 1, since a form that does not
    // exist fails at run time rather than in parsing.
    EXPECT_EQ(failing.err, "corvane-cli: Table Nothing doesn't exist.\n");
}

} // namespace
} // namespace corvane
