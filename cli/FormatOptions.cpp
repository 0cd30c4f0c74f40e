/*
 * Turns the words given to the command-line options into typed values. Each parser returns either
 * the value or the usage line for a word it does not take, both in one TParsed variant. Most of
 * them match names with ASCII case ignored through Lowered, while the usage line echoes the word
 * as typed.
 */
#include "cli/FormatOptions.h"

#include "export/DataFile.h"
#include "formats/Formats.h"

#include <string_view>
#include <vector>

namespace corvane {

namespace {

// Only A to Z are lowered; other bytes, such as those of UTF-8 sequences, pass through unchanged,
// so a non-ASCII word never matches an ASCII name.
std::string Lowered(const std::string& word) {
    std::string lowered = word;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

} // namespace

TParsed<TOutputFormat> ParseFormat(const std::string& word) {
    if (const TFormat* format = BuildFormats().FindWord(Lowered(word))) {
        return format->Format;
    }
    return "--format takes " + BuildFormatList() + ", not " + word;
}

TParsed<TCodePage> ParseEncoding(const std::string& word) {
    std::string whyNot;
    if (const std::optional<TCodePage> codePage = CodePageByName(word, &whyNot)) {
        return *codePage;
    }
    return "--encoding: " + whyNot + "; corvane-cli encodings lists the code pages";
}

TParsed<char> ParseDelimiter(const std::string& word) {
    struct TWord {
        std::string_view Name;
        char Delimiter;
    };
    static constexpr TWord kWords[] = {
        {"tab", '\t'}, {"\\t", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'},
    };
    const std::string lowered = Lowered(word);
    for (const TWord& w : kWords) {
        if (lowered == w.Name) {
            return w.Delimiter;
        }
    }
    // Any other word must be a single character, taken as typed: T gives T, while tab or TAB gives
    // a tab, as does the two-character word \t.
    if (word.size() != 1) {
        return "--delimiter takes one character: " + word;
    }
    return word[0];
}

TParsed<TDateOrder> ParseDateOrder(const std::string& word) {
    if (const auto order = DateOrderByName(Lowered(word))) {
        return *order;
    }
    return "--dates takes british, american, metric or iso, not " + word;
}

TParsed<char> ParseRecords(const std::string& word) {
    if (const auto selection = SelectionByName(Lowered(word))) {
        return *selection;
    }
    return std::string("--records takes live, deleted or all");
}

TParsed<int> ParseNumericNull(const std::string& word) {
    const std::string w = Lowered(word);
    if (w == "zero" || w == "blank") {
        return w == "zero" ? 0 : 1;
    }
    return std::string("--numeric-null takes zero or blank");
}

TParsed<unsigned> ParseJobs(const std::string& word) {
    unsigned jobs = 0;
    for (const char c : word) {
        // Stopping once jobs exceeds 256 keeps the value at most 2569, so it cannot wrap: 2570
        // stops after 257 and is refused. An empty word leaves 0, which the range check refuses
        // too.
        if (c < '0' || c > '9' || jobs > 256) {
            jobs = 0;
            break;
        }
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
    }
    if (jobs < 1 || jobs > 256) {
        return "--jobs takes a number from 1 to 256, not " + word;
    }
    return jobs;
}

} // namespace corvane
