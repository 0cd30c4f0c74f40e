/*
 * Tests how the desktop program answers informational options before the toolkit sees its
 * arguments, and the texts it prints. HandleInfoOption is expected to write the help or the
 * version line and return status 0 for the first of --help, -h, --version or -V among the
 * arguments, passing over others such as -platform offscreen, and to write nothing and return
 * nullopt when none is present; near misses like --versions, -help and help are left alone.
 */
#include "ui/logic/CommandLine.h"
#include "ui/logic/AboutText.h"
#include "ui/logic/MainWindow.h"
#include "version/Version.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace corvane;
using namespace corvane::ui;

TEST(HandleInfoOption, HelpAndVersionAnswerTheRestGoesToTheToolkit) {
    const std::string help = DesktopHelpText();
    const std::string version = std::string("corvane ") + CorvaneVersion() + "\n";
    struct Case {
        std::vector<std::string> Args;
        std::optional<std::string> Printed; // nullopt: left to the toolkit
    };
    const std::vector<Case> cases = {
        {{"--help"}, help},
        {{"-h"}, help},
        {{"--version"}, version},
        {{"-V"}, version},
        {{"-platform", "offscreen", "--version"}, version},
        {{"--version", "--help"}, version},
        {{"--help", "-V"}, help},
        {{}, std::nullopt},
        {{"-platform", "offscreen"}, std::nullopt},
        {{"--versions", "-help", "help"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        std::ostringstream out;
        // A status comes back only together with printed text, as every case checks.
        const std::optional<int> status = HandleInfoOption(c.Args, out);
        if (c.Printed) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out.str(), *c.Printed);
        } else {
            EXPECT_EQ(status, std::nullopt);
            EXPECT_EQ(out.str(), "");
        }
    }
}

// The help and the about text name every format the window writes; the help fits 80 columns.
TEST(DesktopHelpText, NamesEveryFormatWithinEightyColumns) {
    const std::string help = DesktopHelpText();
    const std::string about = AboutText();
    std::string joined; // the help with its lines joined, so that a name broken at a blank is found
    for (const char c : help) {
        joined += c == '\n' ? ' ' : c;
    }
    // Every format caption of the window's registry is looked up in the joined help and in the
    // about text.
    for (const TFormatChoice& choice : FormatChoices(WindowFormatRegistry())) {
        EXPECT_NE(joined.find(choice.Caption), std::string::npos) << choice.Caption;
        EXPECT_NE(about.find(choice.Caption), std::string::npos) << choice.Caption;
    }
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // Widths are counted in bytes from a line's start to its newline.
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_NE(about.find(std::string("Version ") + CorvaneVersion()), std::string::npos);
    EXPECT_TRUE(about.starts_with("Corvane provides a rapid means of extracting data from DataEase tables."));
}
