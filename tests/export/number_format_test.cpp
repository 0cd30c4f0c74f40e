/*
 * Checks the text writers for doubles and integers, first against fixed expected strings and then
 * against std::to_chars. AppendFixed and AppendScientific round from the eighteen-digit decimal
 * expansion that ExpandDecimal18 exposes. AppendTruncated and AppendInteger write whole numbers,
 * and NaN and infinities come out as words from every writer. ShortestChars and FixedChars must
 * match to_chars character for character over a large generated set of doubles, and
 * SingleAsDecimal must match, bit for bit, a single's shortest text read back as a double. The
 * last test passes the decimals that FixedFastValue and SingleAsDecimal report into the writers,
 * which must still agree with to_chars.
 */
#include "export/NumberFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// One AppendFixed expectation: the value, the decimals asked for, and the text that must follow
// whatever the string already holds.
struct FixedCase {
    double Value;
    int Decimals;
    const char* Expected;
};

// Rounding works on the 18 significant digits of the stored double, not on the double itself.
// 1000.005 is stored below the half, yet its expansion 100000500000000000 ends in 5 and rounds up
// to 1000.01, while 1.005 expands to digits ending in ...4999 and stays 1.00. Zero and negatives
// that round to zero lose their sign, and a negative decimals count acts as zero (1.5 gives "2").
TEST(AppendFixed, RoundsHalfAwayFromZeroOnTheEighteenDigitExpansion) {
    const FixedCase cases[] = {
        {1234.5, 2, "1234.50"},
        {-0.125, 2, "-0.13"},
        {0.125, 2, "0.13"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {0.49, 0, "0"},
        {0.005, 2, "0.01"},       // stored just above 0.005
        {1.005, 2, "1.00"},       // stored as 1.00499999999999989...
        {9.995, 2, "9.99"},       // stored as 9.99499999999999922...
        {1000.005, 2, "1000.01"}, // stored as 1000.00499999999999545..., whose 18 digits end in 5
        {999999.5, 0, "1000000"},
        {9.9999, 3, "10.000"},
        {-9.9999, 3, "-10.000"},
        {0.0004, 3, "0.000"},
        {0.0005, 3, "0.001"},
        {0.00049, 3, "0.000"},
        {123.0, 0, "123"},
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {-0.001, 2, "0.00"},
        {1e-300, 4, "0.0000"},
        {5e-324, 2, "0.00"},
        {0.1, 20, "0.10000000000000000600"},
        {1.0 / 3.0, 20, "0.33333333333333331500"},
        // Places beyond the 18th significant digit are zeros.
        {123456789012345678901234.0, 1, "123456789012345686000000.0"},
        {9.999999999999999e35, 0, "999999999999999895000000000000000000"},
        {1.5, -1, "2"},
    };
    for (const auto& c : cases) {
        // Starting from "x" shows that the writer appends to the string rather than replacing it.
        std::string out = "x";
        AppendFixed(out, c.Value, c.Decimals);
        EXPECT_EQ(out, std::string("x") + c.Expected) << c.Value << " with " << c.Decimals << " decimals";
    }
}

// One AppendScientific expectation: the value, the significant digits asked for, and the whole
// expected text.
struct ScientificCase {
    double Value;
    int Digits;
    const char* Expected;
};

// Digits counts all significant digits and is clamped to two through eighteen, so 1 and 40 give
// two and eighteen. Halves round away from zero: 1250 gives 1.3. Rounding can carry into the next
// power, so 9.96 becomes 1.0E+0001. The exponent always has a sign and four digits, zero of either
// sign gives 0.0E+0000, and 999999999999999999.0, stored as 10^18, writes as 1 followed by
// seventeen zeros.
TEST(AppendScientific, WritesOneDigitPointDigitsAndAFourDigitExponent) {
    const ScientificCase cases[] = {
        {1234.5, 2, "1.2E+0003"},
        {1250.0, 2, "1.3E+0003"},
        {-1250.0, 2, "-1.3E+0003"},
        {9.96, 2, "1.0E+0001"},
        {9.94, 2, "9.9E+0000"},
        {0.000123456, 4, "1.235E-0004"},
        {1e36, 3, "1.00E+0036"},
        {1e300, 2, "1.0E+0300"},
        {0.0, 2, "0.0E+0000"},
        {-0.0, 2, "0.0E+0000"},
        {5e-324, 3, "4.94E-0324"},
        {0.1, 18, "1.00000000000000006E-0001"},
        {1.0 / 3.0, 18, "3.33333333333333315E-0001"},
        {999999999999999999.0, 18, "1.00000000000000000E+0018"},
        {1234.5, 1, "1.2E+0003"},                  // at least two digits
        {1234.5, 40, "1.23450000000000000E+0003"}, // at most eighteen
    };
    for (const auto& c : cases) {
        std::string out;
        AppendScientific(out, c.Value, c.Digits);
        EXPECT_EQ(out, c.Expected) << c.Value << " with " << c.Digits << " digits";
    }
}

// Each non-finite value must give the same word from the fixed, scientific and truncating writers,
// whatever decimals or digits are asked for.
TEST(NumberFormat, WritesNaNAndInfinitiesAsWords) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Value;
        const char* Expected;
    } cases[] = {{inf, "INF"}, {-inf, "-INF"}, {nan, "NaN"}};
    for (const auto& c : cases) {
        std::string fixed, scientific, truncated;
        AppendFixed(fixed, c.Value, 2);
        AppendScientific(scientific, c.Value, 4);
        AppendTruncated(truncated, c.Value);
        EXPECT_EQ(fixed, c.Expected);
        EXPECT_EQ(scientific, c.Expected);
        EXPECT_EQ(truncated, c.Expected);
    }
    // For a finite value AppendNonFinite returns false and leaves the string untouched.
    std::string none;
    EXPECT_FALSE(AppendNonFinite(none, 1.0));
    EXPECT_EQ(none, "");
}

// The sign is kept apart from exactly eighteen digit characters, and Exponent is the power of ten
// of the leading digit: -1000.005 is 1.00000500000000000 times 10^3, so Exponent is 3. Zero gives
// eighteen zeros, exponent 0 and no sign.
TEST(ExpandDecimal18, GivesTheCorrectlyRoundedDigitsAndExponent) {
    const TDecimal18 d = ExpandDecimal18(-1000.005);
    EXPECT_TRUE(d.Negative);
    EXPECT_EQ(std::string(d.Digits.begin(), d.Digits.end()), "100000500000000000");
    EXPECT_EQ(d.Exponent, 3);
    const TDecimal18 z = ExpandDecimal18(0.0);
    EXPECT_FALSE(z.Negative);
    EXPECT_EQ(std::string(z.Digits.begin(), z.Digits.end()), "000000000000000000");
    EXPECT_EQ(z.Exponent, 0);
}

// The int64 minimum is included because its magnitude is one more than the int64 maximum, so
// negating it before writing would overflow.
TEST(AppendInteger, WritesPlainDecimal) {
    const struct {
        std::int64_t Value;
        const char* Expected;
    } cases[] = {{0, "0"},
                 {-1, "-1"},
                 {65535, "65535"},
                 {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
    for (const auto& c : cases) {
        std::string out;
        AppendInteger(out, c.Value);
        EXPECT_EQ(out, c.Expected);
    }
}

// Values outside the int64 range, such as 1e20 and -1e19, must still write all their integer
// digits, and -0.5 truncates to a zero without a sign.
TEST(AppendTruncated, TruncatesTowardZeroAlsoBeyondSixtyFourBits) {
    const struct {
        double Value;
        const char* Expected;
    } cases[] = {{-2.7, "-2"},
                 {2.7, "2"},
                 {-0.5, "0"},
                 {1e20, "100000000000000000000"},
                 {-1e19, "-10000000000000000000"}};
    for (const auto& c : cases) {
        std::string out;
        AppendTruncated(out, c.Value);
        EXPECT_EQ(out, c.Expected) << c.Value;
    }
}

// The doubles whose text ShortestChars and FixedChars write: the edges of their own digits path (zero and its
// sign, the scaled bound 2^50, ties of fixed and scientific form) and many values of each shape a record
// holds (few decimals, a widened single, any bit pattern).
std::vector<double> ShortestCases() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  0.1 + 0.2,
                                  0.0001, // "1e-04" is shorter
                                  0.001,
                                  123000,
                                  1e6, // "1e+06" is shorter
                                  1234567,
                                  100,
                                  1e15,
                                  1125899906842623.0, // 2^50 - 1
                                  1125899906842624.0, // 2^50
                                  112589990684262.4,
                                  9007199254740993.0,
                                  1e21,
                                  1e-300,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  6093.36,
                                  -164929.5,
                                  25.446999,
                                  0.5,
                                  2.5,
                                  1e-7,
                                  -0.13};
    // The fixed seed yields the same values on every run, so a failing bit pattern reproduces.
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int> decimals(0, 18);
    for (int i = 0; i < 60000; ++i) {
        // A decimal of few digits, as a fixed-point field stores it.
        const auto digits = static_cast<double>(random() % (std::uint64_t{1} << (1 + random() % 52)));
        const double value = digits / std::pow(10.0, decimals(random));
        // Even iterations keep the sign and odd ones negate it, so both signs of each shape are
        // tested.
        values.push_back(i % 2 == 0 ? value : -value);
        // A single widened to a double, and the shortest text of a single read back as a double.
        const float single = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        values.push_back(single);
        char buffer[32];
        double reread = 0;
        // to_chars on the float writes the float's shortest text, and from_chars reads that text
        // as a double. The result is the decimal the single stands for, not its binary value.
        std::from_chars(buffer, std::to_chars(buffer, buffer + sizeof buffer, single).ptr, reread);
        values.push_back(reread);
        // Any double.
        values.push_back(std::bit_cast<double>(random()));
    }
    return values;
}

// Runs a writer shaped like to_chars into a 64-byte buffer and returns its text, or "error" if it
// reports any error code, so two writers that both fail compare equal.
std::string Chars(std::to_chars_result (*write)(char*, char*, double), double value) {
    char buffer[64];
    const auto result = write(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : "error";
}

TEST(ShortestChars, WritesWhatToCharsWrites) {
    for (const double value : ShortestCases()) {
        const std::string expected =
            Chars([](char* first, char* last, double v) { return std::to_chars(first, last, v); }, value);
        // The failure message gives the value's bit pattern, so the exact double can be rebuilt.
        ASSERT_EQ(Chars(ShortestChars, value), expected) << std::bit_cast<std::uint64_t>(value);
    }
}

TEST(FixedChars, WritesWhatToCharsWritesInFixedForm) {
    const std::vector<double> values = ShortestCases();
    // decimals takes the values 0, 1, 2, 3, 4, 9, 14 and 19: steps of one below four, then steps
    // of five.
    for (int decimals = 0; decimals <= 19; decimals += (decimals < 4 ? 1 : 5)) {
        // Only every seventh case is checked for each decimal count.
        for (std::size_t i = 0; i < values.size(); i += 7) {
            const double value = values[i];
            // The negated comparison also skips NaN and both infinities, because any comparison
            // with NaN is false.
            if (!(std::fabs(value) < 1e30)) {
                continue; // the digits of larger values make no difference here, and take room
            }
            // Below 1e30, even nineteen decimals and a sign fit in 400 bytes, so neither writer
            // runs out of room here.
            char expected[400];
            char written[400];
            const auto e = std::to_chars(expected, expected + sizeof expected, value,
                                         std::chars_format::fixed, decimals);
            const auto w = FixedChars(written, written + sizeof written, value, decimals);
            ASSERT_EQ(std::string(written, w.ptr), std::string(expected, e.ptr))
                << std::bit_cast<std::uint64_t>(value) << " " << decimals;
        }
    }
    // Too little room: the error to_chars gives.
    char small[4];
    // 6093.36 needs seven characters in either form, more than the four-byte buffer, so both
    // writers must report value_too_large as to_chars does.
    EXPECT_EQ(FixedChars(small, small + sizeof small, 6093.36, 2).ec, std::errc::value_too_large);
    EXPECT_EQ(ShortestChars(small, small + sizeof small, 6093.36).ec, std::errc::value_too_large);
}

// The double that a single's shortest text reads back as, by to_chars and from_chars.
double ReadBackShortest(float single) {
    char buffer[32];
    double value = 0;
    // For an infinity, to_chars writes "inf" and from_chars reads it back as the same infinity.
    std::from_chars(buffer, std::to_chars(buffer, buffer + sizeof buffer, single).ptr, value);
    return value;
}

// The fixed cases sit at the edges: near 2^23 and 2^24, the largest single, the smallest normal
// single, the smallest subnormal, both zeros and both infinities.
TEST(SingleAsDecimal, IsWhatTheShortestTextReadsBackAs) {
    std::vector<float> singles = {0.1F,
                                  -0.1F,
                                  25.446999F,
                                  7.200001F,
                                  0.0F,
                                  -0.0F,
                                  1.0F,
                                  8388607.5F,
                                  8388608.0F,
                                  16777217.0F,
                                  1e-10F,
                                  3.4028235e38F,
                                  1.17549435e-38F,
                                  1e-45F,
                                  0.3F,
                                  2.5F,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
    // Powers of two, whose lower neighbour lies nearer than the upper one.
    for (int e = -30; e < 30; ++e) {
        singles.push_back(std::ldexp(1.0F, e));
        // The neighbour just below each power of two, stepping toward zero.
        singles.push_back(std::nextafter(std::ldexp(1.0F, e), 0.0F));
    }
    std::mt19937 random(20261213);
    for (int i = 0; i < 200000; ++i) {
        singles.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        // The singles of a few decimals below 2^23, as a field of rates holds them.
        singles.push_back(static_cast<float>(random() % 100000000) /
                          std::pow(10.0F, static_cast<float>(random() % 9)));
    }
    for (const float single : singles) {
        // A NaN's text carries no payload, so its bits could differ after the round trip.
        if (std::isnan(single)) {
            continue;
        }
        // Comparing bit patterns makes -0.0 and 0.0 differ and demands an exact match.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(SingleAsDecimal(single)),
                  std::bit_cast<std::uint64_t>(ReadBackShortest(single)))
            << std::bit_cast<std::uint32_t>(single);
    }
}

// The text of a decoded value written from the decimal the decoder knows is the text to_chars writes of it:
// fixed-point numbers rounded to their decimals, and singles read back from their shortest text.
TEST(ShortestChars, FromAKnownDecimalWritesWhatToCharsWrites) {
    // Writes value twice, in shortest form and in fixed form with scale decimals, both times using
    // the known decimal. Each text must match what to_chars writes from the plain double.
    const auto check = [](double value, const TKnownDecimal& decimal, int scale) {
        char expected[400];
        char written[400];
        auto e = std::to_chars(expected, expected + sizeof expected, value);
        auto w = ShortestChars(written, written + sizeof written, value, decimal);
        ASSERT_EQ(std::string(written, w.ptr), std::string(expected, e.ptr))
            << std::bit_cast<std::uint64_t>(value);
        e = std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, scale);
        w = FixedChars(written, written + sizeof written, value, scale, decimal);
        ASSERT_EQ(std::string(written, w.ptr), std::string(expected, e.ptr))
            << std::bit_cast<std::uint64_t>(value) << " " << scale;
    };
    int known = 0;
    for (const double value : ShortestCases()) {
        for (const int decimals : {0, 2, 6}) {
            double rounded = 0;
            TKnownDecimal decimal;
            // When FixedFastValue succeeds, rounded is the value at decimals places and decimal
            // may carry its digits. A negative Decimals means no digits are known, and such a case
            // is not counted.
            if (FixedFastValue(value, decimals, rounded, decimal)) {
                known += decimal.Decimals >= 0 ? 1 : 0;
                check(rounded, decimal, decimals);
            }
        }
        // The bound keeps the narrowing to float within float's range, and NaN and infinities fail
        // it.
        if (std::fabs(value) < 1e30) {
            TKnownDecimal decimal;
            const double reread = SingleAsDecimal(static_cast<float>(value), decimal);
            known += decimal.Decimals >= 0 ? 1 : 0;
            check(reread, decimal, 2);
            // The reread single is checked at two decimals and at its own count of known decimals,
            // or at zero when none is known.
            check(reread, decimal, decimal.Decimals < 0 ? 0 : decimal.Decimals);
        }
    }
    EXPECT_GT(known, 100000); // the known decimals were used, not only the general path
}

} // namespace
} // namespace corvane
