#include "platform/LocalePicture.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

TEST(FormatOfPicture, DatePicturesOfCommonLocales) {
    const struct {
        const char* Picture;
        const char* Format;
    } cases[] = {
        {"M/d/yyyy", "%-m/%-d/%Y"},             // en-US
        {"dd/MM/yyyy", "%d/%m/%Y"},             // en-GB, fr-FR
        {"dd.MM.yyyy", "%d.%m.%Y"},             // de-DE
        {"yyyy-MM-dd", "%Y-%m-%d"},             // sv-SE
        {"yyyy/MM/dd", "%Y/%m/%d"},             // ja-JP
        {"d/M/yy", "%-d/%-m/%y"},               // two-digit year
        {"d. M. yyyy", "%-d. %-m. %Y"},         // cs-CZ
        {"dd-MMM-yy", "%d-%b-%y"},              // a month's short name
        {"dddd, d MMMM yyyy", "%A, %-d %B %Y"}, // the names of the day and the month
        {"ddd dd/MM/yyyy", "%a %d/%m/%Y"},      // the short name of the day
        {"gg yyyy/M/d", "%EC %Y/%-m/%-d"},      // the era
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOfPicture(c.Picture), c.Format) << c.Picture;
    }
}

// A two-digit year is widened, so that the system's formatter keeps the century; quoted text stays.
TEST(WithWholeYears, WidensTwoDigitYearsOnly) {
    const struct {
        const char* Picture;
        const char* Widened;
    } cases[] = {
        {"d/M/yy", "d/M/yyyy"},
        {"dd.MM.y", "dd.MM.yyyy"},
        {"yyyy-MM-dd", "yyyy-MM-dd"},
        {"yyy/M/d", "yyy/M/d"},
        {"dd-MMM-yy 'yy'", "dd-MMM-yyyy 'yy'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithWholeYears(c.Picture), c.Widened) << c.Picture;
    }
}

TEST(FormatOfPicture, TimePictures) {
    EXPECT_EQ(FormatOfPicture("HH:mm:ss"), "%H:%M:%S");
    EXPECT_EQ(FormatOfPicture("h:mm:ss tt"), "%I:%M:%S %p");
    EXPECT_EQ(FormatOfPicture("H.mm.ss"), "%H.%M.%S");
}

TEST(FormatOfPicture, QuotedTextAndPercentSignsStayText) {
    EXPECT_EQ(FormatOfPicture("yyyy'年'M'月'd'日'"), "%Y年%-m月%-d日");
    EXPECT_EQ(FormatOfPicture("'d' d"), "d %-d");              // a quoted letter is no day
    EXPECT_EQ(FormatOfPicture("d 'o''clock'"), "%-d o'clock"); // two quotes inside quotes are one
    EXPECT_EQ(FormatOfPicture("d%M"), "%-d%%%-m");
    EXPECT_EQ(FormatOfPicture("'100%' d"), "100%% %-d");
    EXPECT_EQ(FormatOfPicture("d 'open"), "%-d open"); // an unclosed quote runs to the end
}

} // namespace
} // namespace corvane::platform
