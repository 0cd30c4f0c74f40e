#include "text/CaseFold.h"

namespace corvane {

namespace {

// A run of code points in which each upper-case letter sits at an even (or odd) code point and its
// lower-case letter right after it.
struct TPairRun {
    char32_t First, Last;
};

// Latin Extended-A and -B, Cyrillic and Latin Extended Additional: upper case at even code points.
constexpr TPairRun kEvenUpper[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x014A, 0x0177}, {0x01A0, 0x01A1},
    {0x0218, 0x021F}, {0x0222, 0x0233}, {0x0460, 0x0481}, {0x048A, 0x04BF},
    {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

// Upper case at odd code points.
constexpr TPairRun kOddUpper[] = {
    {0x0139, 0x0148},
    {0x0179, 0x017E},
    {0x01AF, 0x01B0},
    {0x04C1, 0x04CE},
};

// Single letters whose other case lies elsewhere.
struct TSingleFold {
    char32_t From, To;
};
constexpr TSingleFold kSingles[] = {
    {0x00B5, 0x03BC},                                                       // micro sign: mu
    {0x0130, 'i'},                                                          // capital I with dot above
    {0x0131, 'i'},                                                          // dotless i
    {0x0178, 0x00FF},                                                       // capital Y with diaeresis
    {0x017F, 's'},                                                          // long s
    {0x0191, 0x0192},                                                       // capital F with hook
    {0x0386, 0x03AC},                                                       // Greek capitals with tonos
    {0x038C, 0x03CC}, {0x038E, 0x03CD}, {0x038F, 0x03CE}, {0x03C2, 0x03C3}, // final sigma
    {0x04C0, 0x04CF},                                                       // palochka
    {0x1E9E, 0x00DF},                                                       // capital sharp s
};

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

char32_t FoldCase(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)) {
        return c + 0x20;
    }
    if ((c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03AB) || (c >= 0x0410 && c <= 0x042F)) {
        return c + 0x20;
    }
    if (c >= 0x0388 && c <= 0x038A) {
        return c + 0x25;
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return c + 0x50;
    }
    for (const TSingleFold& single : kSingles) {
        if (single.From == c) {
            return single.To;
        }
    }
    for (const TPairRun& run : kEvenUpper) {
        if (c >= run.First && c <= run.Last) {
            return (c % 2 == 0) ? c + 1 : c;
        }
    }
    for (const TPairRun& run : kOddUpper) {
        if (c >= run.First && c <= run.Last) {
            return (c % 2 == 1) ? c + 1 : c;
        }
    }
    return c;
}

std::string FoldCaseUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        }
        bool whole = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = IsContinuation(next);
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!whole) {
            out += utf8[i];
            ++i;
            continue;
        }
        const char32_t folded = FoldCase(cp);
        if (folded == cp) {
            out.append(utf8.substr(i, length));
        } else {
            AppendCodePoint(out, folded);
        }
        i += length;
    }
    return out;
}

} // namespace corvane
