// The formats the tool offers are the registry's: the --format check and help, the bash completion and the
// README's synopsis name exactly the formats of this build, in one order.

#include "cli/RunTool.h"
#include "formats/Formats.h"
#include "tools/testwriter/TestWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace corvane {
namespace {

namespace tw = testwriter;
using testing::RunTool;

// Joins the registry's format names in registry order. `separator` goes between them, except
// before the last name, which is preceded by `last`. Names a, b, c with ", " and " or " give "a, b
// or c"; one name gives just that name, none gives "".
std::string Joined(std::string_view separator, std::string_view last) {
    const std::vector<std::string_view> names = BuildFormatNames();
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        joined += i == 0 ? "" : i + 1 == names.size() ? last : separator;
        joined += names[i];
    }
    return joined;
}

// Reads a source-tree file whole. A file that cannot be opened yields an empty string, so the find
// in the test fails.
std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FormatRegistry, TheCompletionOffersTheFormatsOfTheRegistry) {
    const std::string completion = SourceFile("packaging/completion/corvane-cli");
    // The completion's --format branch must offer the words space-separated, in registry order.
    EXPECT_NE(completion.find("--format | -F) _corvane_cli_words \"" + Joined(" ", " ") + "\""),
              std::string::npos);
}

TEST(FormatRegistry, TheReadmeSynopsisNamesTheFormatsOfTheRegistry) {
    const std::string readme = SourceFile("README.md");
    // The README synopsis writes the choices as -F a|b|c.
    EXPECT_NE(readme.find("[-F " + Joined("|", "|") + "]"), std::string::npos);
}

TEST(FormatRegistry, AFormatWordOutsideTheRegistryIsAUsageErrorListingIt) {
    tw::TempDir dir;
    tw::WriteDatabase(dir / "db",
                      {.Version = 5, .Forms = {{.Name = "A", .Fields = {tw::TextField("N", 4)}}}});
    const auto r =
        RunTool({"export", (dir / "db").string(), "--format", "dbf", "--out", (dir / "o").string()});
    // Status 2 marks a usage error, since dbf is not among the registry's words.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--format takes " + Joined(", ", " or ") + ", not dbf"), std::string::npos) << r.err;
}

TEST(FormatRegistry, TheHelpListsEachFormatWithWhatItWrites) {
    const auto r = RunTool({"export", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const TFormat& format : BuildFormats().Formats()) {
        const std::string word(format.Format.Word());
        // Each help line is eight spaces, the word padded to 12 columns, then the format's help
        // text.
        EXPECT_NE(
            r.out.find("\n        " + word + std::string(12 - word.size(), ' ') + std::string(format.Help)),
            std::string::npos)
            << word << "\n"
            << r.out;
    }
    // Two lines are pinned literally, so the layout itself is checked and not only its agreement
    // with the registry.
    EXPECT_NE(r.out.find("csv         delimited text: a file <form>.<ext> per form (the default)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("postgresql  one SQL script OUT for psql: a table per form (.sql)\n"),
              std::string::npos);
    const auto main = RunTool({"--help"});
    // The main help lists the formats after a 26-space indent and ends the list with ";".
    EXPECT_NE(main.out.find("export the forms, as --format chooses:\n" + std::string(26, ' ') +
                            Joined(", ", " or ") + ";\n"),
              std::string::npos)
        << main.out;
}

} // namespace
} // namespace corvane
