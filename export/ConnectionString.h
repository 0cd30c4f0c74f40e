#pragma once
// The destination of a format that loads into a database server: a connection string of "key=value" pairs
// separated by ";", a value that holds ";" written between braces ("PWD={a;b}"). A password in it is never
// shown: every message, summary and setting takes the string as ShownConnection gives it.

#include <string>
#include <string_view>

namespace corvane {

// The connection string without the pairs that hold a password (a key "PWD" or one that holds "password",
// either without regard to case), each pair left kept as written; the pairs kept keep their order.
std::string ShownConnection(std::string_view connection);

// True when connection holds a pair that ShownConnection leaves out.
bool HoldsPassword(std::string_view connection);

// True when connection holds a pair of key (compared without regard to ASCII case).
bool HoldsKey(std::string_view connection, std::string_view key);

} // namespace corvane
