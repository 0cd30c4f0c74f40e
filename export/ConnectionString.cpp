/*
 * Splits a connection string into its "key=value" pairs, keeping braced values whole, and answers
 * three questions from that one split: the string without its password pairs, whether it holds
 * one, whether it holds a given key. Every public function splits the string afresh; nothing is
 * kept between calls.
 */
#include "export/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace corvane {

namespace {

// One "key=value" pair of a connection string, as its text runs (without the ";" that ends it).
struct TPair {
    // The pair's whole text, untrimmed, with its value and any braces; ShownConnection trims it
    // when it writes the pair back.
    std::string_view Text;
    // The text before the first "=", trimmed; the whole trimmed text when the pair has no "=".
    std::string_view Key;
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<TPair> Pairs(std::string_view connection) {
    std::vector<TPair> pairs;
    std::size_t start = 0;
    std::size_t i = 0;
    // Runs one past the end, so that the last pair, which no ";" ends, is still taken.
    while (i <= connection.size()) {
        if (i == connection.size() || connection[i] == ';') {
            const std::string_view text = connection.substr(start, i - start);
            // Blank pairs (";;", a trailing ";") are dropped.
            if (!Trimmed(text).empty()) {
                const std::size_t equals = text.find('=');
                pairs.push_back({text, Trimmed(text.substr(0, equals))});
            }
            start = ++i;
            continue;
        }
        // Only the first "=" since the pair's start opens its value; a later "=" is plain value
        // text.
        if (connection[i] == '=' && connection.find('=', start) == i) {
            // A value between braces runs to the "}" that is not doubled, whatever it holds.
            std::size_t value = i + 1;
            // Only spaces may come before the brace; a tab before "{" leaves the value unbraced.
            while (value < connection.size() && connection[value] == ' ') {
                ++value;
            }
            if (value < connection.size() && connection[value] == '{') {
                std::size_t end = value + 1;
                while (end < connection.size()) {
                    if (connection[end] == '}') {
                        // "}}" stands for a "}" inside the value: "PWD={a}}b;c}" is one pair.
                        if (end + 1 < connection.size() && connection[end + 1] == '}') {
                            end += 2;
                            continue;
                        }
                        break;
                    }
                    ++end;
                }
                // An unclosed brace makes the rest of the string the value, so the whole remainder
                // becomes this pair.
                i = end < connection.size() ? end + 1 : end;
                continue;
            }
        }
        ++i;
    }
    return pairs;
}

bool IsPasswordKey(std::string_view key) {
    std::string lower;
    for (const char c : key) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "Old Password" counts as a password key; "pass" alone does not.
    return lower == "pwd" || lower.find("password") != std::string::npos;
}

} // namespace

std::string ShownConnection(std::string_view connection) {
    std::string shown;
    for (const TPair& pair : Pairs(connection)) {
        if (IsPasswordKey(pair.Key)) {
            continue;
        }
        // Kept pairs are joined by one ";"; a braced value keeps its braces and any ";" inside
        // them.
        shown += shown.empty() ? "" : ";";
        shown += Trimmed(pair.Text);
    }
    return shown;
}

bool HoldsKey(std::string_view connection, std::string_view key) {
    for (const TPair& pair : Pairs(connection)) {
        if (pair.Key.size() == key.size() &&
            std::equal(key.begin(), key.end(), pair.Key.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

bool HoldsPassword(std::string_view connection) {
    for (const TPair& pair : Pairs(connection)) {
        if (IsPasswordKey(pair.Key)) {
            return true;
        }
    }
    return false;
}

} // namespace corvane
