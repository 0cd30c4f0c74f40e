// The JSON string escaping that the JSON Lines export and the command line's listings share.

#include "text/JsonString.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string In, Out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
        {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonString(out, c.In);
        EXPECT_EQ(out, c.Out);
    }
}

TEST(JsonString, WritesNoMoreThanItsBoundAndTheWorstCaseFillsIt) {
    // Every byte of the worst case escaped as \u00XX; the other mixes the short escapes with words copied
    // whole.
    const std::string worst(40, '\x01');
    const std::string mixed = std::string("\"\\\n\x7F", 4) + "plain text of some length";
    for (const std::string& text : {worst, mixed}) {
        std::string out(JsonStringBound(text), '?');
        const auto written = static_cast<std::size_t>(WriteJsonString(out.data(), text) - out.data());
        ASSERT_LE(written, out.size());
        std::string appended;
        AppendJsonString(appended, text);
        EXPECT_EQ(out.substr(0, written), appended);
        if (text == worst) {
            EXPECT_EQ(written, out.size());
        }
    }
}

} // namespace
} // namespace corvane
