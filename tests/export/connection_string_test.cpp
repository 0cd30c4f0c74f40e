/*
 * Checks the connection-string helpers used when a connection is shown or checked. ShownConnection
 * must drop each password-bearing pair, whatever its key's case, spacing or braced value, and keep
 * the other pairs in their order without empty segments. HoldsPassword must agree with the table,
 * and HoldsKey must match keys without regard to case but never text inside a value.
 */
#include "export/ConnectionString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane::HoldsKey;
using corvane::HoldsPassword;
using corvane::ShownConnection;

// One input connection string and the exact text ShownConnection must give for it.
struct TShownCase {
    std::string Connection;
    std::string Shown;
};

TEST(ConnectionString, PasswordsAreLeftOutWhereverAndHoweverTheyAreWritten) {
    const TShownCase cases[] = {
        {"DSN=Sales", "DSN=Sales"},
        {"DSN=Sales;UID=anna;PWD=secret", "DSN=Sales;UID=anna"},
        {"PWD=secret;DSN=Sales", "DSN=Sales"},
        {"DRIVER={PostgreSQL Unicode};Server=/run;Password=secret;Database=x",
         "DRIVER={PostgreSQL Unicode};Server=/run;Database=x"},
        // Keys in any case and with blanks around them.
        {"DSN=Sales; pwd = secret ;uid=anna", "DSN=Sales;uid=anna"},
        {"DSN=Sales;SSLKeyPassword=secret", "DSN=Sales"},
        // A value between braces holds ";" and "=" and doubled "}".
        {"DSN=Sales;PWD={a;b=c}}d};UID=anna", "DSN=Sales;UID=anna"},
        {"DRIVER={SQL Server};PWD={x;PWD=y}", "DRIVER={SQL Server}"},
        // An unclosed brace runs to the end: nothing after it is shown.
        {"DSN=Sales;PWD={a;UID=anna", "DSN=Sales"},
        {";;DSN=Sales;;", "DSN=Sales"},
        {"", ""},
    };
    for (const TShownCase& c : cases) {
        EXPECT_EQ(ShownConnection(c.Connection), c.Shown) << c.Connection;
        // Each password in the table is written as secret or under a PWD key, so either substring
        // marks a case that must report a password.
        EXPECT_EQ(HoldsPassword(c.Connection), c.Connection.find("secret") != std::string::npos ||
                                                   c.Connection.find("PWD") != std::string::npos)
            << c.Connection;
    }
}

TEST(ConnectionString, KeysAreFoundWithoutRegardToCaseButNotInsideValues) {
    EXPECT_TRUE(HoldsKey("DSN=x;commlog=1", "CommLog"));
    EXPECT_TRUE(HoldsKey("DSN=x; Debug =1", "Debug"));
    // The key sits inside a braced value, so it is not a key of this string.
    EXPECT_FALSE(HoldsKey("DSN=x;PWD={CommLog=1}", "CommLog"));
    // CommLog appears only as a value here, not as a key.
    EXPECT_FALSE(HoldsKey("DSN=CommLog", "CommLog"));
}

} // namespace
