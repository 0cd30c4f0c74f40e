#pragma once
// The one check of an error in the tests: the action must throw the expected exception type with the expected
// message, like EXPECT_THROW with the message compared too.
//
//     ExpectError<ERangeError>([&] { ParseFields4x(file, form); }, "Range check error");
//     if (const auto e = ExpectError<EInOutError>([&] { db.Load(); }, "File not found")) {
//         EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
//     }
//
// The message is what() compared whole, or any matcher of a string (testing::HasSubstr ...). ExpectExactError
// refuses a type derived from the expected one too (an EOutputWriteError where a plain EInOutError is due).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <typeinfo>
#include <utility>

namespace corvane::test {

namespace detail {

template <class E, class F>
std::optional<E> ExpectError(F&& action, const ::testing::Matcher<const std::string&>& message, bool exact,
                             const std::source_location& where) {
    try {
        std::forward<F>(action)();
    } catch (const E& error) {
        if (exact && typeid(error) != typeid(E)) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "threw " << typeid(error).name() << " (\"" << error.what() << "\"), a type derived from "
                << typeid(E).name() << "; expected " << typeid(E).name() << " itself";
            return std::nullopt;
        }
        const std::string what = error.what();
        ::testing::StringMatchResultListener why;
        if (!message.MatchAndExplain(what, &why)) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "threw " << typeid(E).name() << " with the message \"" << what
                << "\"; expected a message that " << ::testing::DescribeMatcher<const std::string&>(message)
                << " " << why.str();
            return std::nullopt;
        }
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "threw another exception (" << typeid(other).name() << ", \"" << other.what()
            << "\") than the one expected (" << typeid(E).name() << ")";
        return std::nullopt;
    } catch (...) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "threw something that is no std::exception; expected " << typeid(E).name();
        return std::nullopt;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "threw nothing; expected " << typeid(E).name() << " with a message that "
        << ::testing::DescribeMatcher<const std::string&>(message);
    return std::nullopt;
}

} // namespace detail

// Calls action and records a failure, at the caller's line, unless it throws E (or a type derived from it)
// whose what() matches message. Returns a copy of the error that was caught, so that a test can check more
// of it, or nothing after a failure.
template <class E, class F>
std::optional<E> ExpectError(F&& action, const ::testing::Matcher<const std::string&>& message,
                             std::source_location where = std::source_location::current()) {
    return detail::ExpectError<E>(std::forward<F>(action), message, false, where);
}

// ExpectError that records a failure for a type derived from E as well.
template <class E, class F>
std::optional<E> ExpectExactError(F&& action, const ::testing::Matcher<const std::string&>& message,
                                  std::source_location where = std::source_location::current()) {
    return detail::ExpectError<E>(std::forward<F>(action), message, true, where);
}

} // namespace corvane::test
