// The eight-byte tests against a byte-by-byte look at every pair of neighbouring bytes, where a borrow from
// one byte could run on into the next.

#include "text/ByteWords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace corvane {
namespace {

TEST(ByteWords, AnswerAsALookAtEachByte) {
    const struct {
        const char* Name;
        bool (*Word)(std::uint64_t);
        bool (*Byte)(unsigned char);
    } kTests[] = {
        {"below 1", [](std::uint64_t w) { return AnyByteBelow(w, 1); },
         [](unsigned char b) { return b < 1; }},
        {"below 0x20", [](std::uint64_t w) { return AnyByteBelow(w, 0x20); },
         [](unsigned char b) { return b < 0x20; }},
        {"below 0x80", [](std::uint64_t w) { return AnyByteBelow(w, 0x80); },
         [](unsigned char b) { return b < 0x80; }},
        {"is '\"'", [](std::uint64_t w) { return AnyByteIs(w, '"'); },
         [](unsigned char b) { return b == '"'; }},
        {"is 0x7F", [](std::uint64_t w) { return AnyByteIs(w, 0x7F); },
         [](unsigned char b) { return b == 0x7F; }},
        {"is 0", [](std::uint64_t w) { return AnyByteIs(w, 0); }, [](unsigned char b) { return b == 0; }},
    };
    for (const auto& test : kTests) {
        int failures = 0;
        for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
            for (int first = 0; first < 256; ++first) {
                for (int second = 0; second < 256; ++second) {
                    std::array<char, kWordBytes> bytes;
                    bytes.fill(static_cast<char>(0xC3)); // a byte that none of the tests picks
                    bytes[at] = static_cast<char>(first);
                    bytes[at + 1] = static_cast<char>(second);
                    bool want = false;
                    for (const char c : bytes) {
                        want = want || test.Byte(static_cast<unsigned char>(c));
                    }
                    if (test.Word(LoadWord(bytes.data())) != want && ++failures <= 5) {
                        ADD_FAILURE() << test.Name << ": bytes " << first << ", " << second << " at " << at;
                    }
                }
            }
        }
        EXPECT_EQ(failures, 0) << test.Name;
    }
}

// Texts of every length up to three words with one byte to escape at each place, or none, or two: the word
// copies (the last word's overlapping copy too) write what a byte-by-byte writer writes.
TEST(ByteWords, EscapedWordsAreWhatEachByteMakes) {
    const auto special = [](std::uint64_t word) { return AnyByteIs(word, '|'); };
    const auto writeByte = [](char* p, char c) {
        if (c == '|') {
            *p++ = '\\';
        }
        *p++ = c;
        return p;
    };
    for (std::size_t size = 0; size <= 3 * kWordBytes; ++size) {
        for (std::size_t first = 0; first <= size; ++first) {
            for (const std::size_t second : {size, size - first / 2, std::size_t{0}}) {
                std::string text(size, 'a');
                for (std::size_t i = 0; i < size; ++i) {
                    text[i] = static_cast<char>('a' + i % 26);
                }
                if (first < size) {
                    text[first] = '|';
                }
                if (second < size) {
                    text[second] = '|';
                }
                std::string want;
                for (const char c : text) {
                    char bytes[2];
                    want.append(bytes, writeByte(bytes, c));
                }
                std::string out(2 * size, '?');
                out.resize(static_cast<std::size_t>(WriteEscapedWords(out.data(), text, special, writeByte) -
                                                    out.data()));
                EXPECT_EQ(out, want) << text;
            }
        }
    }
}

} // namespace
} // namespace corvane
