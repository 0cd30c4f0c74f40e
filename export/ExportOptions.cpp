/*
 * Maps selection letters and date orders to and from their lower-case words, and checks export
 * options for values that would make an output file unsafe or unreadable. CheckExportOptions
 * returns the message of the first problem it finds, testing the extension, then the delimiter,
 * then the schema.
 */
#include "export/ExportOptions.h"

#include "export/DataFile.h"
#include "export/SqlSchema.h"

#include <utility>

namespace corvane {

std::string_view SelectionName(char selection) {
    switch (selection) {
    case kSelectLive:
        return "live";
    case kSelectDeleted:
        return "deleted";
    case kSelectAll:
        return "all";
    default:
        return "none";
    }
}

// Goes through SelectionName, so each word is spelt in one place. "none" never matches, since only
// the three letters are tried, and the match is case-sensitive: "Live" gives nullopt.
std::optional<char> SelectionByName(std::string_view word) {
    for (const char selection : {kSelectLive, kSelectDeleted, kSelectAll}) {
        if (word == SelectionName(selection)) {
            return selection;
        }
    }
    return std::nullopt;
}

std::optional<TDateOrder> DateOrderByName(std::string_view word) {
    static constexpr std::pair<std::string_view, TDateOrder> kOrders[] = {{"british", TDateOrder::British},
                                                                          {"american", TDateOrder::American},
                                                                          {"metric", TDateOrder::Metric},
                                                                          {"iso", TDateOrder::Iso}};
    for (const auto& [name, order] : kOrders) {
        if (word == name) {
            return order;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckExportOptions(const TExportOptions& options) {
    const std::string& ext = options.Extension;
    // The view's length of 3 keeps the NUL in the set, where a plain literal would end before it.
    // "." and ".." are refused only whole, so "..csv" passes.
    if (ext.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || ext == "." || ext == "..") {
        return "the extension may hold no path separator or NUL and may not be \".\" or \"..\"";
    }
    const char d = options.Delimiter;
    if (d == '\r' || d == '\n' || d == '\0' || d == '"') {
        return "the delimiter may not be CR, LF, NUL or a double quote: the file could not be read back";
    }
    // size() counts bytes, not characters, so a UTF-8 name fails sooner than its character count
    // suggests.
    if (options.Schema.size() > kPostgreSqlNameBytes) {
        return "the schema name is " + std::to_string(options.Schema.size()) +
               " bytes long; PostgreSQL keeps only the first " + std::to_string(kPostgreSqlNameBytes) +
               " bytes of a name, so two schemas that differ after them would be one: give at most " +
               std::to_string(kPostgreSqlNameBytes) + " bytes";
    }
    return std::nullopt;
}

} // namespace corvane
