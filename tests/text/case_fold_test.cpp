/*
 * Checks FoldCase on single code points and FoldCaseUtf8 on byte strings. It then compares
 * FoldCase with the C library's towlower and towupper on every byte from 0x41 upward in a list of
 * code pages. That last test sets the C.UTF-8 locale and sets it back to C at its end.
 */
#include "text/CaseFold.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace corvane {
namespace {

// Letters fold to lowercase, and code points without a simple lowercase partner, such as U+00D7,
// U+00DF and U+20AC, stay as they are. The table also pins U+017F to s, both U+0130 and U+0131 to
// i, and the final sigma U+03C2 to U+03C3.
TEST(FoldCase, FoldsTheLettersOfLatinGreekAndCyrillic) {
    const struct {
        char32_t From, To;
    } cases[] = {
        {U'A', U'a'},           {U'Z', U'z'},           {U'a', U'a'},
        {U'@', U'@'},           {U'[', U'['},           {U'\u00C0', U'\u00E0'},
        {U'\u00DE', U'\u00FE'}, {U'\u00D7', U'\u00D7'}, {U'\u00DF', U'\u00DF'},
        {U'\u00F7', U'\u00F7'}, {U'\u00B5', U'\u03BC'}, {U'\u0178', U'\u00FF'},
        {U'\u0160', U'\u0161'}, {U'\u0161', U'\u0161'}, {U'\u0139', U'\u013A'},
        {U'\u0147', U'\u0148'}, {U'\u0138', U'\u0138'}, {U'\u0149', U'\u0149'},
        {U'\u0152', U'\u0153'}, {U'\u017D', U'\u017E'}, {U'\u017F', U's'},
        {U'\u0130', U'i'},      {U'\u0131', U'i'},      {U'\u0191', U'\u0192'},
        {U'\u01A0', U'\u01A1'}, {U'\u01AF', U'\u01B0'}, {U'\u0218', U'\u0219'},
        {U'\u021A', U'\u021B'}, {U'\u0386', U'\u03AC'}, {U'\u0388', U'\u03AD'},
        {U'\u038A', U'\u03AF'}, {U'\u038C', U'\u03CC'}, {U'\u038E', U'\u03CD'},
        {U'\u038F', U'\u03CE'}, {U'\u0391', U'\u03B1'}, {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'}, {U'\u03AB', U'\u03CB'}, {U'\u03A2', U'\u03A2'},
        {U'\u0390', U'\u0390'}, {U'\u0400', U'\u0450'}, {U'\u040F', U'\u045F'},
        {U'\u0410', U'\u0430'}, {U'\u042F', U'\u044F'}, {U'\u0490', U'\u0491'},
        {U'\u04C0', U'\u04CF'}, {U'\u04C1', U'\u04C2'}, {U'\u04D8', U'\u04D9'},
        {U'\u1E02', U'\u1E03'}, {U'\u1E9E', U'\u00DF'}, {U'\u1EF2', U'\u1EF3'},
        {U'\u20AC', U'\u20AC'}, {U'\u2126', U'\u2126'}, {U'\U0001F600', U'\U0001F600'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCase(c.From), c.To) << std::hex << static_cast<unsigned>(c.From);
    }
}

// Malformed bytes are copied unchanged while the ASCII after them is still folded. A fold may also
// shorten the text, as the three bytes of U+1E9E become two.
TEST(FoldCaseUtf8, FoldsEachCodePointAndKeepsMalformedBytes) {
    const struct {
        std::string From, To;
    } cases[] = {
        {"", ""},
        {"Customers", "customers"},
        {"\xC5\xA0KODA", "\xC5\xA1koda"}, // ŠKODA
        {"\xD0\x9A\xD0\x9B\xD0\x98\xD0\x95\xD0\x9D\xD0\xA2\xD0\xAB",
         "\xD0\xBA\xD0\xBB\xD0\xB8"
         "\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B"}, // КЛИЕНТЫ
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"}, // ΣΟΦΙΑ
        {"\xE1\xBA\x9E", "\xC3\x9F"}, // capital sharp s, three bytes, to two
        {"A\xC5", "a\xC5"},           // a lead byte cut off at the end
        {"\xC5"
         "A",
         "\xC5"
         "a"}, // a lead byte without its continuation
        {"\x80\xFF"
         "B",
         "\x80\xFF"
         "b"},                                      // bytes that begin no sequence
        {"\xF0\x9F\x98\x80Z", "\xF0\x9F\x98\x80z"}, // four bytes kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCaseUtf8(c.From), c.To) << c.From;
    }
}

// Every letter of the code pages that the C library's case mapping pairs with another folds together with it.
TEST(FoldCase, AgreesWithTheCaseMappingOfTheCLibraryOnEveryCodePageByte) {
    // towlower and towupper follow LC_CTYPE, so without C.UTF-8 the comparison would say nothing
    // and the test is skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const char* const names[] = {"cp437",  "cp850",  "cp852",  "cp1250", "cp1252",      "latin1",
                                 "cp737",  "cp866",  "cp1251", "cp1253", "koi8-u",      "iso-8859-16",
                                 "cp1254", "cp1257", "cp1258", "cp855",  "iso-8859-14", "iso-8859-3"};
    int checked = 0;
    for (const char* name : names) {
        const std::optional<TCodePage> page = CodePageByName(name);
        // A name that CodePageByName does not know is skipped rather than failed.
        if (!page) {
            continue;
        }
        for (int b = 0x41; b <= 0xFF; ++b) {
            const char32_t cp = CodePointOf(static_cast<unsigned char>(b), *page);
            const auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
            const auto upper = static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)));
            // Both the lower and the upper form of cp must fold to what cp folds to, so any pair
            // the library maps compares equal after folding.
            EXPECT_EQ(FoldCase(lower), FoldCase(cp)) << name << " byte " << b;
            EXPECT_EQ(FoldCase(upper), FoldCase(cp)) << name << " byte " << b;
            // Counts the bytes whose case the library changed, so that a locale mapping nothing
            // cannot let the test pass without checking a single pair.
            checked += lower != cp || upper != cp;
        }
    }
    // Sets the locale back to C so that later tests in the same process run unaffected.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_GT(checked, 0) << "the C library mapped no letter";
}

} // namespace
} // namespace corvane
