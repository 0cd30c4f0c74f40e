#pragma once
// Tests on eight bytes at once, for writers that copy long runs of bytes which need no escaping: a word is
// eight bytes loaded in any order, and each test says whether any of its bytes has the property.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane {

inline constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// The eight bytes at p (which has that many) as one word.
inline std::uint64_t LoadWord(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether a byte of word is below n (at most 128). A borrow only runs on from a byte that is below n itself,
// so the answer is exact.
constexpr bool AnyByteBelow(std::uint64_t word, unsigned n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    return ((word - kOnes * n) & ~word & kHighs) != 0;
}

// Whether a byte of word is b.
constexpr bool AnyByteIs(std::uint64_t word, unsigned char b) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    return AnyByteBelow(word ^ (kOnes * b), 1);
}

// The length of the run of ASCII bytes (below 0x80) that text starts with, eight bytes at a time.
inline std::size_t AsciiPrefix(std::string_view text) {
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::size_t i = 0;
    while (text.size() - i >= kWordBytes && (LoadWord(text.data() + i) & kHighs) == 0) {
        i += kWordBytes;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Writes text at p (which has room for what writeByte may make of every byte) and returns the end: each word
// of eight bytes in which anySpecial finds nothing to escape is copied whole, every other byte goes through
// writeByte(p, byte), which returns the end of what it wrote.
template <class AnySpecial, class WriteByte>
char* WriteEscapedWords(char* p, std::string_view text, AnySpecial anySpecial, WriteByte writeByte) {
    const char* in = text.data();
    const char* const end = in + text.size();
    bool lastPlain = false;
    for (; static_cast<std::size_t>(end - in) >= kWordBytes; in += kWordBytes) {
        lastPlain = !anySpecial(LoadWord(in));
        if (lastPlain) {
            std::memcpy(p, in, kWordBytes);
            p += kWordBytes;
            continue;
        }
        for (std::size_t k = 0; k < kWordBytes; ++k) {
            p = writeByte(p, in[k]);
        }
    }
    const auto rest = static_cast<std::size_t>(end - in);
    if (rest != 0 && lastPlain && !anySpecial(LoadWord(end - kWordBytes))) {
        // The last eight bytes, which overlap the word copied as it stands before them, need nothing either:
        // they are copied whole over the end of that word.
        std::memcpy(p + rest - kWordBytes, end - kWordBytes, kWordBytes);
        return p + rest;
    }
    for (; in != end; ++in) {
        p = writeByte(p, *in);
    }
    return p;
}

} // namespace corvane
