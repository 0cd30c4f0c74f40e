#pragma once
// Case folding of the letters that the single-byte code pages Corvane decodes can hold: the Latin, Greek and
// Cyrillic letters of Unicode. Two names that a spreadsheet takes as the same without regard to case fold to
// the same text, so a name can be checked against those already taken without a locale or a toolkit.

#include <string>
#include <string_view>

namespace corvane {

// The folded form of code point c: an upper-case letter of those blocks becomes its lower-case letter, and
// the letters with more than one form fold together (final sigma with sigma, long s with s, dotted and
// dotless i with i, the micro sign with mu, capital sharp s with sharp s). Every other code point is returned
// as it is.
char32_t FoldCase(char32_t c);

// utf8 with each code point folded by FoldCase. Bytes that do not form a well-made UTF-8 sequence are kept as
// they are.
std::string FoldCaseUtf8(std::string_view utf8);

} // namespace corvane
