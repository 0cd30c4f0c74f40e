/*
 * Converts text between the single-byte code pages that stored bytes come in and UTF-8. Five code
 * pages have compiled tables for their upper half, Latin1 reads each byte as its own code point,
 * and Raw passes bytes through. Any other code page is added at run time by name from the
 * platform's converter into a process-wide registry. Writers add to it under a mutex, and readers
 * reach its tables through atomic pointers without locking. Names are canonicalised before lookup.
 * ToUtf8 and AppendUtf8 copy ASCII runs whole and map each upper byte through its table, and
 * FromUtf8 reverses this by searching the table.
 */
#include "text/CodePage.h"

#include "text/ByteWords.h"
#include "text/PlatformCodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>

namespace corvane {

namespace {

// The upper halves; a position the code page leaves undefined holds the code point of the byte's own number
// (a C1 control), as Windows' own conversion reads it, so that every byte stays a character of its own.
// cp437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// cp850, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// cp852, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp852High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE,
    0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6,
    0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D,
    0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C,
    0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// cp1250, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// cp1252, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The bytes 0x80 to 0xFF that a code page leaves undefined, a bit each (bit b - 0x80).
using TByteSet = std::array<std::uint64_t, 2>;

// Byte b sets bit (b - 0x80) % 64 of word (b - 0x80) / 64: for 0x81 that is bit 1 of word 0, and
// for 0xC3 (0x43 = 67) bit 3 of word 1. Every byte passed must be 0x80 or above.
constexpr TByteSet ByteSet(std::initializer_list<unsigned char> bytes) {
    TByteSet set{};
    for (const unsigned char b : bytes) {
        set[(b - 0x80) / 64] |= std::uint64_t{1} << ((b - 0x80) % 64);
    }
    return set;
}

// Each of these bytes is exactly one whose entry in the table above holds its own number, so the
// set and the table agree on which bytes are undefined.
constexpr TByteSet kCp1250Undefined = ByteSet({0x81, 0x83, 0x88, 0x90, 0x98});
constexpr TByteSet kCp1252Undefined = ByteSet({0x81, 0x8D, 0x8F, 0x90, 0x9D});

// A byte below 0x80 is never in a set, so ASCII is never undefined.
constexpr bool InSet(const TByteSet& set, unsigned char b) {
    return b >= 0x80 && ((set[(b - 0x80) / 64] >> ((b - 0x80) % 64)) & 1) != 0;
}

struct TCodePageName {
    std::string_view Name;
    TCodePage CodePage;
};

// Lookups compare against canonical names, so every entry must already be in the form
// CanonicalName produces. The first seven names of AvailableCodePageNames come from here, in this
// order.
constexpr std::array<TCodePageName, 7> kNames = {{
    {"raw", TCodePage::Raw},
    {"cp437", TCodePage::Cp437},
    {"cp850", TCodePage::Cp850},
    {"cp852", TCodePage::Cp852},
    {"cp1250", TCodePage::Cp1250},
    {"cp1252", TCodePage::Cp1252},
    {"latin1", TCodePage::Latin1},
}};

// Only A to Z are changed, so name matching does not depend on the locale.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Code pages added at run time. A table, once added, stays, so readers need no lock: they find it through
// an atomic pointer published after the table was complete.
struct TAddedCodePage {
    std::string Name;
    std::array<char16_t, 128> High{};
    TByteSet Undefined{}; // the bytes the converter has no character for
};

// This bounds the Published array; AddedByName refuses a new code page once this many are
// registered.
constexpr std::size_t kMaxAdded = 200;

struct TAddedCodePages {
    std::mutex Mutex;
    // A deque keeps references to its elements valid when it grows at the end, so pointers already
    // published stay good after later additions.
    std::deque<TAddedCodePage> Pages; // owns them; grows under Mutex
    // Slot i stays null until the page at position i of Pages is complete and published.
    std::array<std::atomic<const TAddedCodePage*>, kMaxAdded> Published{};
};

// The function-local static is built on first use, and its initialisation is thread-safe under the
// language rules.
TAddedCodePages& Added() {
    static TAddedCodePages added;
    return added;
}

const TAddedCodePage* AddedCodePage(TCodePage codePage) {
    // For a built-in code page the unsigned subtraction wraps around, but the int comparison
    // rejects it first. A slot not yet published yields nullptr, as does any index past kMaxAdded.
    // The acquire load pairs with the release store in AddedByName, so a reader sees the whole
    // table.
    const auto index = static_cast<std::size_t>(codePage) - static_cast<std::size_t>(TCodePage::FirstAdded);
    if (static_cast<int>(codePage) < static_cast<int>(TCodePage::FirstAdded) || index >= kMaxAdded) {
        return nullptr;
    }
    return Added().Published[index].load(std::memory_order_acquire);
}

const std::array<char16_t, 128>* HighTable(TCodePage codePage) {
    // A nullptr result is read by HighCodePoint as Latin-1, so for Raw, Latin1 and an unknown
    // added value each upper byte maps to its own number.
    switch (codePage) {
    case TCodePage::Cp437:
        return &kCp437High;
    case TCodePage::Cp850:
        return &kCp850High;
    case TCodePage::Cp852:
        return &kCp852High;
    case TCodePage::Cp1250:
        return &kCp1250High;
    case TCodePage::Cp1252:
        return &kCp1252High;
    case TCodePage::Raw:
    case TCodePage::Latin1:
        return nullptr;
    default:
        break;
    }
    const TAddedCodePage* added = AddedCodePage(codePage);
    return added == nullptr ? nullptr : &added->High;
}

// The bytes codePage leaves undefined; nullptr when it leaves none.
const TByteSet* UndefinedSet(TCodePage codePage) {
    // For an added page an empty Undefined set is reported as nullptr, so HasUndefinedBytes is
    // true only when at least one byte is undefined.
    switch (codePage) {
    case TCodePage::Cp1250:
        return &kCp1250Undefined;
    case TCodePage::Cp1252:
        return &kCp1252Undefined;
    case TCodePage::Raw:
    case TCodePage::Cp437:
    case TCodePage::Cp850:
    case TCodePage::Cp852:
    case TCodePage::Latin1:
        return nullptr;
    default:
        break;
    }
    const TAddedCodePage* added = AddedCodePage(codePage);
    return added == nullptr || added->Undefined == TByteSet{} ? nullptr : &added->Undefined;
}

// The stand-in of each byte of the upper half that a converter's table defines no character for: the code
// point of the byte's own number (a C1 control or a Latin-1 letter) when no other byte of the code page reads
// as it, else the private-use code point U+F700 plus the byte (else the next private-use one free), so that
// the stored byte can always be told from every other one and recovered. Returns the bytes it stood in for.
TByteSet StandInsForUndefined(std::array<char32_t, 256>& table) {
    TByteSet undefined{};
    auto used = [&table](char32_t cp) { return std::find(table.begin(), table.end(), cp) != table.end(); };
    for (std::size_t b = 0x80; b < 256; ++b) {
        // An entry of U+FFFD is taken to mean the converter has no character for that byte.
        if (table[b] != U'\xFFFD') {
            continue;
        }
        undefined[(b - 0x80) / 64] |= std::uint64_t{1} << ((b - 0x80) % 64);
        // If byte 0x81 is undefined and no other byte reads as U+0081, it stands in as U+0081. If
        // that code point is already used, U+F781 is tried, then U+F782 and so on.
        char32_t standIn = static_cast<char32_t>(b);
        if (used(standIn)) {
            standIn = static_cast<char32_t>(0xF700 + b);
            // The search stays at or below U+F8FF, the end of the private-use area of the Basic
            // Multilingual Plane.
            while (used(standIn) && standIn < 0xF8FF) {
                ++standIn;
            }
        }
        table[b] = standIn;
    }
    return undefined;
}

// The code point of byte b (0x80 and up) in the upper half table; nullptr: Latin-1, each byte its own.
char32_t HighCodePoint(const std::array<char16_t, 128>* table, unsigned char b) {
    // The caller guarantees b is 0x80 or above, since the table covers only the upper half.
    return table == nullptr ? char32_t{b} : char32_t{(*table)[b - 0x80]};
}

std::string Lowered(std::string_view name) {
    std::string lowered;
    for (const char c : name) {
        lowered += LowerAscii(c);
    }
    return lowered;
}

bool AllDigits(std::string_view s) {
    // The empty string is not all digits, so a bare prefix such as "cp" is not taken for a number.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The name a code page is looked up and added by: lower case, the usual aliases folded.
std::string CanonicalName(std::string_view name) {
    // For example, "Windows-1252" matches the prefix "windows-" with the digits "1252" and becomes
    // "cp1252", "IBM850" becomes "cp850" and a bare "437" becomes "cp437". "ISO8859_2" becomes
    // "iso-8859_2", and the underscore at position 8 is then turned into a dash, giving
    // "iso-8859-2". Any other name is returned in lower case.
    std::string n = Lowered(name);
    if (n == "latin-1" || n == "iso8859-1" || n == "iso-8859-1" || n == "iso_8859-1" || n == "l1") {
        return "latin1";
    }
    for (const std::string_view prefix : {"windows-", "windows", "ibm", "cp-", "cp"}) {
        if (n.compare(0, prefix.size(), prefix) == 0 &&
            AllDigits(std::string_view(n).substr(prefix.size()))) {
            return "cp" + n.substr(prefix.size());
        }
    }
    if (AllDigits(n)) {
        return "cp" + n;
    }
    if (n.compare(0, 7, "iso8859") == 0) {
        n = "iso-8859" + n.substr(7);
        if (n.size() > 8 && n[8] == '_') {
            n[8] = '-';
        }
    }
    return n;
}

bool IsUnicodeName(const std::string& n) {
    // Any name starting with one of these prefixes is taken as a Unicode encoding.
    for (const std::string_view prefix : {"utf", "ucs", "unicode"}) {
        if (n.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// The added code page of canonical name, adding it from the platform's converter when it is new; nullopt
// with the reason otherwise.
std::optional<TCodePage> AddedByName(const std::string& canonical, std::string& whyNot) {
    TAddedCodePages& added = Added();
    // The lock is held through the platform lookup as well, so two threads adding the same name
    // end up with one entry.
    const std::lock_guard lock(added.Mutex);
    for (std::size_t i = 0; i < added.Pages.size(); ++i) {
        // A page's position in Pages, offset from FirstAdded, is its TCodePage value.
        if (added.Pages[i].Name == canonical) {
            return static_cast<TCodePage>(static_cast<std::size_t>(TCodePage::FirstAdded) + i);
        }
    }
    // A name the platform cannot convert is not recorded, so a later call asks the platform again.
    std::optional<std::array<char32_t, 256>> table = PlatformCodePageTable(canonical);
    if (!table) {
        whyNot = "unknown code page " + canonical;
        return std::nullopt;
    }
    TAddedCodePage page;
    page.Name = canonical;
    // A single kNotSingleByte entry anywhere in the table rejects the whole code page.
    if (std::find(table->begin(), table->end(), kNotSingleByte) != table->end()) {
        whyNot = canonical + " is not a single-byte code page";
        return std::nullopt;
    }
    page.Undefined = StandInsForUndefined(*table);
    for (std::size_t b = 0; b < 256; ++b) {
        const char32_t cp = (*table)[b];
        if (b < 0x80 && cp != b) {
            whyNot = canonical + " is not ASCII in bytes 0x00 to 0x7F";
            return std::nullopt;
        }
        if (b >= 0x80) {
            // Outside the Basic Multilingual Plane no single-byte code page of DOS or Windows goes.
            page.High[b - 0x80] = cp > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(cp);
        }
    }
    // The limit is checked only after the page is built, but a refused page is simply dropped and
    // nothing is stored.
    if (added.Pages.size() >= kMaxAdded) {
        whyNot = "too many code pages in one run to add " + canonical;
        return std::nullopt;
    }
    const std::size_t index = added.Pages.size();
    added.Pages.push_back(std::move(page));
    // The pointer is stored only after push_back has placed the finished page. The release order
    // makes its Name, High and Undefined visible to any reader that loads the pointer with
    // acquire.
    added.Published[index].store(&added.Pages.back(), std::memory_order_release);
    return static_cast<TCodePage>(static_cast<std::size_t>(TCodePage::FirstAdded) + index);
}

// The usual single-byte code pages offered by name when the platform's converter has them.
constexpr std::string_view kUsualCodePages[] = {
    "cp737",       "cp775",       "cp855",       "cp857",       "cp860",       "cp861",      "cp862",
    "cp863",       "cp864",       "cp865",       "cp866",       "cp869",       "cp874",      "cp1251",
    "cp1253",      "cp1254",      "cp1255",      "cp1256",      "cp1257",      "cp1258",     "iso-8859-2",
    "iso-8859-3",  "iso-8859-4",  "iso-8859-5",  "iso-8859-6",  "iso-8859-7",  "iso-8859-8", "iso-8859-9",
    "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16", "koi8-r",     "koi8-u",
};

// Every code point of the tables lies in the Basic Multilingual Plane, so three bytes at most.
constexpr std::size_t CodePointBytes(char32_t cp) {
    // For example, a code point below 0x80 takes 1 byte, one in 0x80 to 0x7FF takes 2, and
    // anything up to U+FFFF takes 3.
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// Appends cp as UTF-8, in CodePointBytes(cp) bytes.
void AppendCodePoint(std::string& out, char32_t cp) {
    // This must write exactly CodePointBytes(cp) bytes, because ToUtf8 reserves space by that
    // count.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::optional<TCodePage> CodePageByName(std::string_view name, std::string* whyNot) {
    // The built-in names are matched first, so they never touch the registry or the platform.
    const std::string canonical = CanonicalName(name);
    for (const TCodePageName& entry : kNames) {
        if (entry.Name == canonical) {
            return entry.CodePage;
        }
    }
    std::string reason;
    std::optional<TCodePage> found;
    // Empty and Unicode names are refused before the platform is asked, so neither is ever added.
    if (canonical.empty()) {
        reason = "no code page named";
    } else if (IsUnicodeName(canonical)) {
        reason = "DataEase kept its text in a single-byte code page, never in " + std::string(name) +
                 "; name that code page (cp437, cp1252 ...)";
    } else {
        found = AddedByName(canonical, reason);
    }
    // whyNot is written only on failure, and only when the caller passed one.
    if (!found && whyNot != nullptr) {
        *whyNot = reason;
    }
    return found;
}

std::string_view CodePageName(TCodePage codePage) {
    for (const TCodePageName& entry : kNames) {
        if (entry.CodePage == codePage) {
            return entry.Name;
        }
    }
    const TAddedCodePage* added = AddedCodePage(codePage);
    // An unknown value reads as "raw". The view of an added name stays valid because pages are
    // never removed or moved.
    return added == nullptr ? "raw" : std::string_view(added->Name);
}

bool IsBuiltInCodePage(TCodePage codePage) {
    // This relies on every built-in enumerator lying below FirstAdded.
    return static_cast<int>(codePage) < static_cast<int>(TCodePage::FirstAdded);
}

std::vector<std::string> AvailableCodePageNames() {
    std::vector<std::string> names;
    for (const TCodePageName& entry : kNames) {
        names.emplace_back(entry.Name);
    }
    for (const std::string_view name : kUsualCodePages) {
        // Each probe goes through CodePageByName, so every usual code page the platform supports
        // is added to the registry as a side effect and takes up one of its kMaxAdded slots.
        if (CodePageByName(name)) {
            names.emplace_back(name);
        }
    }
    return names;
}

std::string_view CodePageNames() {
    // The list names only the built-in code pages, not those added at run time.
    return "raw, cp437, cp850, cp852, cp1250, cp1252, latin1";
}

TCodePage DefaultCodePage(unsigned version) {
    // Versions 6 and 7 default to cp1252, and every other version to cp437.
    return version == 6 || version == 7 ? TCodePage::Cp1252 : TCodePage::Cp437;
}

char32_t CodePointOf(unsigned char b, TCodePage codePage) {
    // Bytes below 0x80 read as themselves in every code page.
    if (b < 0x80) {
        return b;
    }
    return HighCodePoint(HighTable(codePage), b);
}

bool IsUndefinedByte(unsigned char b, TCodePage codePage) {
    const TByteSet* set = UndefinedSet(codePage);
    return set != nullptr && InSet(*set, b);
}

bool HasUndefinedBytes(TCodePage codePage) {
    return UndefinedSet(codePage) != nullptr;
}

bool HoldsUndefinedByte(std::string_view bytes, TCodePage codePage) {
    const TByteSet* set = UndefinedSet(codePage);
    if (set == nullptr) {
        return false;
    }
    // Skipping the ASCII prefix word by word loses nothing, because InSet is false below 0x80. The
    // rest is checked one byte at a time.
    for (std::size_t i = AsciiPrefix(bytes); i < bytes.size(); ++i) {
        if (InSet(*set, static_cast<unsigned char>(bytes[i]))) {
            return true;
        }
    }
    return false;
}

void AppendUtf8(std::string& out, std::string_view bytes, TCodePage codePage) {
    // Raw appends the bytes unchanged, without checking that they are UTF-8.
    if (codePage == TCodePage::Raw) {
        out.append(bytes);
        return;
    }
    const std::array<char16_t, 128>* table = HighTable(codePage);
    // Runs of ASCII, which every code page maps to itself, are appended whole.
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Each pass appends one ASCII run and then at most one upper byte. With the bytes 'a',
        // 'b', one upper byte and 'c', the first pass appends "ab" and the code point of the upper
        // byte, and the second pass appends "c" and stops at the end.
        const std::size_t end = i + AsciiPrefix(bytes.substr(i));
        out.append(bytes.data() + i, end - i);
        if (end == bytes.size()) {
            break;
        }
        const auto b = static_cast<unsigned char>(bytes[end]);
        AppendCodePoint(out, HighCodePoint(table, b));
        i = end + 1;
    }
}

std::optional<std::string> FromUtf8(std::string_view utf8, TCodePage codePage) {
    if (codePage == TCodePage::Raw) {
        return std::string(utf8);
    }
    const std::array<char16_t, 128>* table = HighTable(codePage);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // A lead of the form 110xxxxx gives 2 bytes and 1110xxxx gives 3. Any other lead,
        // including a continuation byte or the start of a 4-byte sequence, gives 0, and the whole
        // conversion fails.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        if (length == 0 || i + length > utf8.size()) {
            return std::nullopt;
        }
        char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1FU) : (lead & 0x0FU);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (next & 0x3FU);
        }
        i += length;
        if (cp < 0x80) {
            bytes += static_cast<char>(cp);
            continue;
        }
        int found = -1;
        // The search stops at the first match, so if two bytes read as the same code point the
        // lower byte is written. With no table (Latin1), only code points up to 0xFF are found.
        for (int b = 0x80; b < 0x100 && found < 0; ++b) {
            found = HighCodePoint(table, static_cast<unsigned char>(b)) == cp ? b : -1;
        }
        // One code point the code page cannot hold makes the whole result nullopt; no partial text
        // is returned.
        if (found < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(found);
    }
    return bytes;
}

std::string ToUtf8(std::string_view bytes, TCodePage codePage) {
    std::string out;
    // Room for what AppendUtf8 appends, so that the string is made once.
    std::size_t size = bytes.size();
    // Each upper byte adds the extra UTF-8 bytes of its code point. Ten input bytes with two upper
    // bytes mapping to 2-byte and 3-byte code points reserve 10 + 1 + 2 = 13.
    if (codePage != TCodePage::Raw) {
        const std::array<char16_t, 128>* table = HighTable(codePage);
        for (const char c : bytes.substr(AsciiPrefix(bytes))) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80) {
                size += CodePointBytes(HighCodePoint(table, b)) - 1;
            }
        }
    }
    out.reserve(size);
    AppendUtf8(out, bytes, codePage);
    return out;
}

} // namespace corvane
