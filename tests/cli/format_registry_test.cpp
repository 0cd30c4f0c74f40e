// The formats the tool offers are the registry's: the --format check, the bash completion and the README's
// synopsis name exactly the formats of this build, in one order.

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

std::string Joined(std::string_view separator, std::string_view last) {
    const std::vector<std::string_view> names = BuildFormatNames();
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        joined += i == 0 ? "" : i + 1 == names.size() ? last : separator;
        joined += names[i];
    }
    return joined;
}

std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FormatRegistry, TheCompletionOffersTheFormatsOfTheRegistry) {
    const std::string completion = SourceFile("packaging/completion/corvane-cli");
    EXPECT_NE(completion.find("--format | -F) _corvane_cli_words \"" + Joined(" ", " ") + "\""),
              std::string::npos);
}

TEST(FormatRegistry, TheReadmeSynopsisNamesTheFormatsOfTheRegistry) {
    const std::string readme = SourceFile("README.md");
    EXPECT_NE(readme.find("[-F " + Joined("|", "|") + "]"), std::string::npos);
}

TEST(FormatRegistry, AFormatWordOutsideTheRegistryIsAUsageErrorListingIt) {
    tw::TempDir dir;
    tw::WriteDatabase(dir / "db",
                      {.Version = 5, .Forms = {{.Name = "A", .Fields = {tw::TextField("N", 4)}}}});
    const auto r =
        RunTool({"export", (dir / "db").string(), "--format", "dbf", "--out", (dir / "o").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--format takes " + Joined(", ", " or ") + ", not dbf"), std::string::npos) << r.err;
}

} // namespace
} // namespace corvane
