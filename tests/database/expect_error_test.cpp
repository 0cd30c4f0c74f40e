// The tests' one check of an error fails where it should: nothing thrown, another type, another message.

#include "database/Errors.h"
#include "export/OutputFile.h"

#include "support/ExpectError.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

// ExpectError hands back the caught error in an optional, so a passing check can go on to test
// fields beyond the message, here the error code and file name.
TEST(ExpectError, PassesOnTheTypeAndMessageAndHandsTheErrorBack) {
    const auto e = test::ExpectError<EInOutError>(
        [] { throw EInOutError(100, "Read beyond end of file", "a.dbm"); }, "Read beyond end of file");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ErrorCode(), 100);
    EXPECT_EQ(e->FileName(), "a.dbm");
    // A derived type is the expected type, as with EXPECT_THROW; a matcher checks part of the message.
    EXPECT_TRUE(test::ExpectError<std::runtime_error>([] { throw ERangeError("block start 70000"); },
                                                      ::testing::HasSubstr("70000")));
}

TEST(ExpectError, FailsOnNothingAnotherTypeOrAnotherMessage) {
    // Each case must record a non-fatal gtest failure whose text contains the given phrase, one
    // case for each way the check can fail.
    EXPECT_NONFATAL_FAILURE(test::ExpectError<ERangeError>([] {}, "x"), "threw nothing");
    EXPECT_NONFATAL_FAILURE(test::ExpectError<ERangeError>([] { throw EDELibError("x"); }, "x"),
                            "threw another exception");
    // A thrown int is no std::exception, so it gets its own message and is not reported as merely
    // another type.
    EXPECT_NONFATAL_FAILURE(test::ExpectError<ERangeError>([] { throw 1; }, "x"), "no std::exception");
    EXPECT_NONFATAL_FAILURE(test::ExpectError<ERangeError>([] { throw ERangeError("y"); }, "x"),
                            "with the message \"y\"");
}

// ExpectExactError differs from ExpectError only in refusing subclasses; EOutputWriteError must be
// reported as derived from EInOutError rather than accepted.
TEST(ExpectExactError, PassesOnTheTypeItselfAndFailsOnADerivedOne) {
    const auto e = test::ExpectExactError<EInOutError>(
        [] { throw EInOutError(2, "File not found", "a.csv"); }, "File not found");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->FileName(), "a.csv");
    EXPECT_NONFATAL_FAILURE(
        test::ExpectExactError<EInOutError>([] { throw EOutputWriteError(28, "No space left", "a.csv"); },
                                            "No space left"),
        "a type derived from");
    // A wrong message quotes the message actually thrown, here "y", in the failure text.
    EXPECT_NONFATAL_FAILURE(test::ExpectExactError<EInOutError>([] { throw EInOutError(2, "y"); }, "x"),
                            "with the message \"y\"");
}

} // namespace
} // namespace corvane
