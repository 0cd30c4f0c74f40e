/*
 * Tests the code-page layer, which maps names to TCodePage and back, picks a default page by
 * version, converts single-byte text to UTF-8 and back, and handles bytes a page leaves undefined.
 * Most cases compare against literal UTF-8. Two tests compare every byte against iconv, the C
 * library's converter. Pages outside the built-in table are found by name through that converter,
 * and they must agree with it byte for byte.
 */
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <set>
#include <string>

namespace corvane {
namespace {

// Ties the name the tests pass to CodePageByName, the enum value it must give, and the name
// iconv_open knows the same page by; for latin1 the two names differ.
struct NamedCodePage {
    const char* Name;
    TCodePage CodePage;
    const char* IconvName;
};

// Both the name round trip and the iconv comparison walk this table, so a page added here is
// checked both ways.
constexpr NamedCodePage kCodePages[] = {
    {"cp437", TCodePage::Cp437, "CP437"},    {"cp850", TCodePage::Cp850, "CP850"},
    {"cp852", TCodePage::Cp852, "CP852"},    {"cp1250", TCodePage::Cp1250, "CP1250"},
    {"cp1252", TCodePage::Cp1252, "CP1252"}, {"latin1", TCodePage::Latin1, "ISO-8859-1"},
};

TEST(CodePage, NamesRoundTripAndIgnoreCase) {
    for (const NamedCodePage& cp : kCodePages) {
        // ASSERT ends the test at the first name that fails to resolve, before CodePageName is
        // compared for a wrong page.
        ASSERT_EQ(CodePageByName(cp.Name), cp.CodePage) << cp.Name;
        EXPECT_EQ(CodePageName(cp.CodePage), cp.Name);
    }
    // Upper-case spellings and the iconv name resolve like the lower-case ones; utf8, the empty
    // name and a longer number beginning with a known one give nothing.
    EXPECT_EQ(CodePageByName("RAW"), TCodePage::Raw);
    EXPECT_EQ(CodePageByName("CP1252"), TCodePage::Cp1252);
    EXPECT_EQ(CodePageByName("ISO-8859-1"), TCodePage::Latin1);
    EXPECT_EQ(CodePageByName("utf8"), std::nullopt);
    EXPECT_EQ(CodePageByName(""), std::nullopt);
    EXPECT_EQ(CodePageByName("cp4370"), std::nullopt);
}

TEST(CodePage, DefaultsByVersion) {
    // Versions 3 and 5, and 0, give cp437; 6 and 7 give cp1252.
    EXPECT_EQ(DefaultCodePage(3), TCodePage::Cp437);
    EXPECT_EQ(DefaultCodePage(5), TCodePage::Cp437);
    EXPECT_EQ(DefaultCodePage(6), TCodePage::Cp1252);
    EXPECT_EQ(DefaultCodePage(7), TCodePage::Cp1252);
    EXPECT_EQ(DefaultCodePage(0), TCodePage::Cp437);
}

TEST(CodePage, KnownCharacters) {
    struct Case {
        TCodePage CodePage;
        std::string Bytes;
        std::string Utf8;
    };
    // The last three cases show that Raw passes every byte through unchanged, and that ASCII,
    // control bytes and an embedded zero come through as themselves, so length is taken from the
    // string and not from a terminator.
    const Case cases[] = {
        {TCodePage::Cp437, "Caf\x82", "Caf\xC3\xA9"},                               // é
        {TCodePage::Cp437, "\x81\x9A\xE1", "\xC3\xBC\xC3\x9C\xC3\x9F"},             // ü Ü ß
        {TCodePage::Cp437, "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"}, // box drawing
        {TCodePage::Cp850, "\x9B\xD5", "\xC3\xB8\xC4\xB1"},                         // ø ı
        {TCodePage::Cp852, "\x88\xA5", "\xC5\x82\xC4\x85"},                         // ł ą
        {TCodePage::Cp1250, "\x9A\xE8", "\xC5\xA1\xC4\x8D"},                        // š č
        {TCodePage::Cp1252, "\x80 Caf\xE9", "\xE2\x82\xAC Caf\xC3\xA9"},            // € é
        {TCodePage::Latin1, "\xE9\x80", "\xC3\xA9\xC2\x80"},
        {TCodePage::Raw, "Caf\x82\xFF", "Caf\x82\xFF"},
        {TCodePage::Cp437, "plain ASCII\r\n\t\x01", "plain ASCII\r\n\t\x01"},
        {TCodePage::Cp1252, std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.Bytes, c.CodePage), c.Utf8) << CodePageName(c.CodePage) << ": " << c.Bytes;
    }
}

// A byte the code page leaves undefined reads as a character of its own, told apart from every other byte and
// recoverable: the C1 control of its number in cp1250 and cp1252 (as Windows reads them).
TEST(CodePage, UndefinedBytesBecomeCharactersOfTheirOwn) {
    struct Case {
        TCodePage CodePage;
        unsigned char Byte;
        std::string Utf8;
    };
    const Case cases[] = {
        {TCodePage::Cp1252, 0x81, "\xC2\x81"}, {TCodePage::Cp1252, 0x8D, "\xC2\x8D"},
        {TCodePage::Cp1252, 0x8F, "\xC2\x8F"}, {TCodePage::Cp1252, 0x90, "\xC2\x90"},
        {TCodePage::Cp1252, 0x9D, "\xC2\x9D"}, {TCodePage::Cp1250, 0x81, "\xC2\x81"},
        {TCodePage::Cp1250, 0x83, "\xC2\x83"}, {TCodePage::Cp1250, 0x88, "\xC2\x88"},
        {TCodePage::Cp1250, 0x90, "\xC2\x90"}, {TCodePage::Cp1250, 0x98, "\xC2\x98"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CodePageName(c.CodePage)) + " byte " + std::to_string(c.Byte));
        // The "AB" in front checks that the undefined byte is converted in place after other text,
        // not only when alone.
        const std::string text = std::string("AB") + static_cast<char>(c.Byte);
        EXPECT_EQ(ToUtf8(text, c.CodePage), "AB" + c.Utf8);
        EXPECT_TRUE(IsUndefinedByte(c.Byte, c.CodePage));
        EXPECT_TRUE(HoldsUndefinedByte(text, c.CodePage));
    }
    // For pages where HasUndefinedBytes is false, HoldsUndefinedByte never reports a byte, even
    // bytes that cp1252 leaves undefined.
    EXPECT_FALSE(HoldsUndefinedByte("AB\x80\xE9", TCodePage::Cp1252))
        << "the euro sign and e acute are defined";
    for (const TCodePage page :
         {TCodePage::Cp437, TCodePage::Cp850, TCodePage::Cp852, TCodePage::Latin1, TCodePage::Raw}) {
        EXPECT_FALSE(HasUndefinedBytes(page)) << CodePageName(page);
        EXPECT_FALSE(HoldsUndefinedByte("\x81\x8D\xFF", page)) << CodePageName(page);
    }
}

// Every code page, built in or the converter's, reads its 256 bytes as 256 distinct characters, none of them
// U+FFFD; a byte the converter has no character for reads as the code point of its own number when the code
// page has no other byte for that one, else as a private-use character.
TEST(CodePage, EveryByteIsADistinctCharacter) {
    // Built-in pages are mixed here with pages only the system converter may have. A name that
    // does not resolve is skipped rather than failed, so the test passes where the converter lacks
    // it.
    for (const char* name : {"cp437", "cp850", "cp852", "cp1250", "cp1252", "latin1", "cp1253", "cp1255",
                             "cp874", "iso-8859-3", "iso-8859-7", "iso-8859-8", "cp866"}) {
        const std::optional<TCodePage> page = CodePageByName(name);
        if (!page) {
            continue; // a converter without the code page
        }
        SCOPED_TRACE(name);
        // insert returning false means two bytes of one page read as the same character, so the
        // conversion could not be reversed.
        std::set<char32_t> seen;
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = CodePointOf(static_cast<unsigned char>(b), *page);
            EXPECT_NE(cp, U'\xFFFD') << "byte " << b;
            EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " reads as another byte does";
            if (IsUndefinedByte(static_cast<unsigned char>(b), *page)) {
                EXPECT_TRUE(cp == static_cast<char32_t>(b) || (cp >= 0xF780 && cp <= 0xF8FF)) << "byte " << b;
            }
        }
    }
    // Here cp1253 must resolve, unlike in the loop above. 0xAA is undefined in it and reads as
    // U+00AA, while the defined byte on the last line keeps its Greek letter.
    const std::optional<TCodePage> greek = CodePageByName("cp1253");
    ASSERT_TRUE(greek.has_value());
    EXPECT_TRUE(IsUndefinedByte(0xAA, *greek));
    EXPECT_EQ(ToUtf8("AB\xAA", *greek), "AB\xC2\xAA") << "the code point of its own number, free in cp1253";
    EXPECT_EQ(ToUtf8("\xC1", *greek), "\xCE\x91") << "a defined byte keeps its character";
}

// UTF-8 back into a code page's bytes: every character the code page has, nothing it lacks.
TEST(CodePage, FromUtf8GivesTheBytesOfTheCodePageOrNothing) {
    struct Case {
        TCodePage CodePage;
        std::string Utf8;
        std::optional<std::string> Bytes;
    };
    // The first case writes an undefined cp1252 byte, read earlier as U+0081, back as the byte
    // itself, so the round trip holds for undefined bytes too.
    const Case cases[] = {
        {TCodePage::Cp1252, "Caf\xC3\xA9 \xE2\x82\xAC \xC2\x81", std::string("Caf\xE9 \x80 \x81")},
        {TCodePage::Cp437, "Caf\xC3\xA9 \xE2\x95\x94", std::string("Caf\x82 \xC9")},
        {TCodePage::Cp437, "\xE2\x82\xAC", std::nullopt},      // no euro sign in cp437
        {TCodePage::Cp1252, "\xD8\xB3", std::nullopt},         // an Arabic letter
        {TCodePage::Cp1252, "\xC3", std::nullopt},             // cut inside a character
        {TCodePage::Raw, "\xC3\xA9", std::string("\xC3\xA9")}, // as it is
        {TCodePage::Latin1, "\xC3\xBF", std::string("\xFF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CodePageName(c.CodePage)) + ": " + c.Utf8);
        const std::optional<std::string> bytes = FromUtf8(c.Utf8, c.CodePage);
        EXPECT_EQ(bytes, c.Bytes);
        // Only a successful conversion is read back. Its bytes must give the input again, so
        // FromUtf8 and ToUtf8 are inverse on everything the page can hold.
        if (bytes) {
            EXPECT_EQ(ToUtf8(*bytes, c.CodePage), c.Utf8);
        }
    }
}

// Every byte of every table against the C library's converter.
TEST(CodePage, EveryByteAgreesWithTheSystemConverter) {
    for (const NamedCodePage& cp : kCodePages) {
        // iconv_open returns (iconv_t)-1 for a pair it does not know. GTEST_SKIP returns from the
        // test, so the remaining pages of the table go unchecked on such a system.
        iconv_t cd = iconv_open("UTF-8", cp.IconvName);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            GTEST_SKIP() << "the system converter lacks " << cp.IconvName;
        }
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[8] = {};
            char* inPtr = &in;
            char* outPtr = out;
            std::size_t inLeft = 1;
            std::size_t outLeft = sizeof out;
            // Calling with null pointers resets the converter's shift state, so each byte is
            // converted on its own, whatever came before it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A result of (size_t)-1 means iconv could not convert the byte, and such a byte must
            // be one the page calls undefined. Every byte it does convert must be defined and give
            // the same UTF-8 as out up to outPtr.
            const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            if (rc == static_cast<std::size_t>(-1)) {
                EXPECT_TRUE(IsUndefinedByte(static_cast<unsigned char>(b), cp.CodePage))
                    << cp.Name << " byte " << b;
                continue;
            }
            EXPECT_FALSE(IsUndefinedByte(static_cast<unsigned char>(b), cp.CodePage))
                << cp.Name << " byte " << b;
            EXPECT_EQ(ToUtf8(std::string(1, in), cp.CodePage), std::string(out, outPtr))
                << cp.Name << " byte " << b;
        }
        iconv_close(cd);
    }
}

// Code pages of the system converter: every byte as the converter itself gives it, and their names.
TEST(CodePage, AddedCodePagesAgreeWithTheSystemConverter) {
    for (const char* name : {"cp866", "cp1253"}) {
        SCOPED_TRACE(name);
        const std::optional<TCodePage> codePage = CodePageByName(name);
        ASSERT_TRUE(codePage.has_value());
        // These pages come from the converter, yet CodePageName gives back the name asked for, and
        // the number without its "cp" resolves to the same page.
        EXPECT_FALSE(IsBuiltInCodePage(*codePage));
        EXPECT_EQ(CodePageName(*codePage), name);
        EXPECT_EQ(CodePageByName(std::string(name).substr(2)), codePage) << "a number alone";
        iconv_t cd = iconv_open("UTF-8", name);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string all, expected;
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[8] = {};
            char* inPtr = &in;
            char* outPtr = out;
            std::size_t inLeft = 1;
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            if (rc == static_cast<std::size_t>(-1)) {
                EXPECT_TRUE(IsUndefinedByte(static_cast<unsigned char>(b), *codePage)) << "byte " << b;
                continue;
            }
            // Only the bytes iconv converts go into all and expected, so one ToUtf8 call over the
            // whole string is compared with the converter's output for the same bytes in the same
            // order.
            expected += std::string(out, outPtr);
            all += in;
        }
        iconv_close(cd);
        EXPECT_EQ(ToUtf8(all, *codePage), expected);
    }
    EXPECT_EQ(ToUtf8("\x80\xE1", *CodePageByName("CP866")), "\xD0\x90\xD1\x81");        // А с
    EXPECT_EQ(ToUtf8("\xC1\xE1", *CodePageByName("windows-1253")), "\xCE\x91\xCE\xB1"); // Α α
    // Two names of one converter page give the same TCodePage value, so an added page is
    // registered once and not once per alias.
    EXPECT_EQ(CodePageByName("cp866"), CodePageByName("IBM866")) << "one table, once";
}

TEST(CodePage, AliasesAndRefusals) {
    struct Case {
        const char* Name;
        std::optional<TCodePage> CodePage;
    };
    const Case cases[] = {{"437", TCodePage::Cp437},           {"IBM850", TCodePage::Cp850},
                          {"windows-1250", TCodePage::Cp1250}, {"Windows-1252", TCodePage::Cp1252},
                          {"latin-1", TCodePage::Latin1},      {"ISO8859-1", TCodePage::Latin1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageByName(c.Name), c.CodePage) << c.Name;
    }
    struct Refused {
        const char* Name;
        const char* WhyNot;
    };
    // Each refusal fills whyNot with its reason. The reason names the page in lower case (EUC-JP
    // becomes euc-jp) but keeps the spelling given for utf-8 and UTF16, and it tells an unknown
    // name from a multi-byte page and from a page that is not ASCII below 0x80.
    const Refused refused[] = {
        {"utf-8", "DataEase kept its text in a single-byte code page, never in utf-8; name that code page "
                  "(cp437, cp1252 ...)"},
        {"UTF16", "DataEase kept its text in a single-byte code page, never in UTF16; name that code page "
                  "(cp437, cp1252 ...)"},
        {"klingon", "unknown code page klingon"},
        {"EUC-JP", "euc-jp is not a single-byte code page"},
        {"cp037", "cp037 is not ASCII in bytes 0x00 to 0x7F"},
        {"", "no code page named"},
    };
    for (const Refused& c : refused) {
        std::string whyNot;
        EXPECT_EQ(CodePageByName(c.Name, &whyNot), std::nullopt) << c.Name;
        EXPECT_EQ(whyNot, c.WhyNot);
    }
}

TEST(CodePage, AppendKeepsWhatIsThere) {
    std::string out = "x=";
    // AppendUtf8 adds to the end of out and leaves "x=" in front.
    AppendUtf8(out, "\x82", TCodePage::Cp437);
    EXPECT_EQ(out, "x=\xC3\xA9");
}

} // namespace
} // namespace corvane
