#pragma once
// JSON strings (RFC 8259): the escaping that the JSON Lines export and the listings of the command line
// share. Text goes in as UTF-8 and comes out as it stands, but for the quote, the backslash, control
// characters and DEL, which are escaped.

#include "text/ByteWords.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// The bytes a JSON string cannot hold as they are: the quote, the backslash, control characters and DEL.
inline constexpr std::array<bool, 256> kJsonEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int b = 0; b < 0x20; ++b) {
        escaped[b] = true;
    }
    escaped['"'] = escaped['\\'] = escaped[0x7F] = true;
    return escaped;
}();

// The most bytes the JSON string of utf8 takes: every byte a \u00XX escape, and the quotes.
constexpr std::size_t JsonStringBound(std::string_view utf8) {
    return 6 * utf8.size() + 2;
}

// Writes one byte of a JSON string at p (room for 6 bytes) and returns the end: '"' and '\' after a
// backslash, \n, \r, \t, \b and \f by their short escapes, other control characters and DEL as \u00XX, every
// other byte unchanged.
inline char* WriteJsonByte(char* p, char c) {
    const auto b = static_cast<unsigned char>(c);
    if (!kJsonEscaped[b]) {
        *p++ = c;
        return p;
    }
    *p++ = '\\';
    switch (c) {
    case '"':
    case '\\':
        *p++ = c;
        return p;
    case '\n':
        *p++ = 'n';
        return p;
    case '\r':
        *p++ = 'r';
        return p;
    case '\t':
        *p++ = 't';
        return p;
    case '\b':
        *p++ = 'b';
        return p;
    case '\f':
        *p++ = 'f';
        return p;
    default:
        break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    *p++ = 'u';
    *p++ = '0';
    *p++ = '0';
    *p++ = kHex[b >> 4];
    *p++ = kHex[b & 0x0F];
    return p;
}

// Whether a byte of word is one that kJsonEscaped marks.
constexpr bool AnyJsonEscaped(std::uint64_t word) {
    return AnyByteBelow(word, 0x20) || AnyByteIs(word, '"') || AnyByteIs(word, '\\') || AnyByteIs(word, 0x7F);
}

// Writes utf8 as a JSON string, quotes included, at p (room for JsonStringBound(utf8)) and returns the end.
// Inline: the JSON Lines export writes every text value through it.
inline char* WriteJsonString(char* p, std::string_view utf8) {
    *p++ = '"';
    // Lambdas, so that each test is a type of its own and inlined.
    p = WriteEscapedWords(
        p, utf8, [](std::uint64_t word) { return AnyJsonEscaped(word); },
        [](char* out, char c) { return WriteJsonByte(out, c); });
    *p++ = '"';
    return p;
}

// Appends utf8 as a JSON string: '"' and '\' escaped, control characters as \uXXXX (\n, \r, \t and the
// like by their short escapes), every other byte unchanged.
void AppendJsonString(std::string& out, std::string_view utf8);

} // namespace corvane
