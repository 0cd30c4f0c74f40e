/*
 * Reads a settings file into a list of lines that keeps every original line, comments and blanks
 * included. Each line is tagged with the section it falls under and, for key lines, with its
 * trimmed key and value. Lookups walk the lines in order and compare section and key names with
 * SameNameKey. WriteString edits a matching line in place or inserts a new one, and UpdateFile
 * writes every kept line back through a temporary file, so lines the parser does not understand
 * survive a rewrite. A file that cannot be opened, is empty or is larger than kMaxFileSize gives
 * an empty list without error; errors surface only on writing.
 */
#include "environment/IniFile.h"

#include "database/Errors.h"
#include "platform/Platform.h"
#include "text/TextUtils.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace corvane {

namespace {
// A settings file is a few lines; anything larger is not read.
constexpr std::int64_t kMaxFileSize = 16 * 1024 * 1024;

// Spaces and tabs are trimmed at both ends, a carriage return only at the end. For example, " a=1
// \r" becomes "a=1".
std::string Trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) {
        --end;
    }
    return std::string(s.substr(begin, end - begin));
}
} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    // Through the platform layer, so that a path is the system's own on every system (UTF-16 on Windows).
    int error = 0;
    const platform::TFileHandle file = platform::OpenForReading(fileName_, error);
    if (file == platform::kNoFile) {
        // A missing or unopenable file leaves no lines but keeps fileName_, so a later UpdateFile
        // can still create the file.
        return;
    }
    std::int64_t size = 0;
    std::string content;
    // A failed size query, or a read that fails (got below 0), leaves content empty rather than
    // raising an error.
    if (platform::FileSize(file, size) == 0 && size > 0 && size <= kMaxFileSize) {
        content.resize(static_cast<std::size_t>(size));
        const std::int64_t got = platform::ReadAt(file, 0, content.data(), content.size(), error);
        content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    platform::CloseFile(file);

    std::string section;
    // A final line without a newline is still taken, but a trailing newline adds no empty line.
    // For example, "a\nb\n" gives two lines.
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string text = content.substr(start, end - start);
        start = end + 1;
        // CRLF endings lose the '\r' in Text, so UpdateFile writes plain '\n' endings.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        Line line = Parse(text, section);
        // The section carries forward from line to line. Key lines before the first header get an
        // empty section name.
        section = line.Section;
        lines_.push_back(std::move(line));
    }
}

TIniFile::Line TIniFile::Parse(const std::string& text, const std::string& currentSection) {
    Line line;
    line.Text = text;
    line.Section = currentSection;
    const std::string trimmed = Trim(text);
    // A header needs brackets at both ends after trimming, and its name is trimmed too, so "[ Main
    // ]" names section "Main".
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        line.IsSectionLine = true;
        line.Section = Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
        return line;
    }
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
        return line;
    }
    const std::size_t eq = trimmed.find('=');
    // A line without '=' or with nothing before it keeps only its Text. Because the line is
    // trimmed first, a key found here is never empty.
    if (eq == std::string::npos || eq == 0) {
        return line;
    }
    line.Key = Trim(std::string_view(trimmed).substr(0, eq));
    line.Value = Trim(std::string_view(trimmed).substr(eq + 1));
    return line;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
    // The first matching key line wins, and later duplicates are never read. An empty stored value
    // is returned rather than the default.
    for (const Line& line : lines_) {
        if (!line.IsSectionLine && !line.Key.empty() && SameNameKey(line.Section, section) &&
            SameNameKey(line.Key, key)) {
            return line.Value;
        }
    }
    return defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, const std::string& value) {
    const std::string text = std::string(key) + "=" + value;
    std::size_t insertAt = lines_.size();
    bool sectionSeen = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (!SameNameKey(line.Section, section)) {
            continue;
        }
        if (!line.IsSectionLine && !line.Key.empty() && SameNameKey(line.Key, key)) {
            // The rewritten line uses the key as stored in the file, so its case is kept, but
            // indentation and spaces around '=' are lost.
            line.Text = std::string(line.Key) + "=" + value;
            line.Value = value;
            return;
        }
        // A repeated header of the section is not a place to insert after.
        if (line.IsSectionLine && sectionSeen) {
            continue;
        }
        sectionSeen = true;
        // After the last non-blank line of the first run of this section.
        if (line.IsSectionLine || !Trim(line.Text).empty()) {
            // Blank lines do not move the insertion point. With lines "[A]", "x=1", "", "[B]", a
            // new key of A goes after "x=1" and before the blank line.
            insertAt = i + 1;
        }
    }
    Line added = Parse(text, std::string(section));
    // For a section not present, a header and the key are appended at the end of the file.
    if (!sectionSeen) {
        Line header;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "[" + text + "]".
        header.Text.append(1, '[').append(section).append(1, ']');
        header.Section = std::string(section);
        header.IsSectionLine = true;
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(added));
        return;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(added));
}

void TIniFile::UpdateFile() {
    std::ostringstream content;
    for (const Line& line : lines_) {
        // Every line is written followed by '\n', so the file always ends with a newline.
        content << line.Text << '\n';
    }
    const std::string temporary = fileName_ + ".tmp";
    // A temporary file left by a run that ended before its rename.
    platform::RemoveFile(temporary);
    int error = 0;
    const platform::TFileHandle file = platform::CreateNewFile(temporary, error);
    if (file == platform::kNoFile) {
        throw EInOutError(error, std::strerror(error), temporary);
    }
    const std::string text = content.str();
    // Sync runs only after a complete write. Close always runs, and its error is reported only
    // when no earlier error occurred.
    error = platform::WriteAll(file, text.data(), text.size());
    if (error == 0) {
        error = platform::SyncFile(file);
    }
    const int closeError = platform::CloseFile(file);
    error = error != 0 ? error : closeError;
    const std::string* failed = &temporary;
    // The old file is replaced in one step, also on systems whose plain rename refuses an existing target.
    if (error == 0) {
        error = platform::ReplaceByRename(temporary, fileName_);
        // failed names the file the error belongs to: the temporary file for write, sync and
        // close, and the target for the rename.
        failed = &fileName_;
    }
    if (error != 0) {
        // On any failure the temporary is removed before the error is thrown.
        platform::RemoveFile(temporary);
        throw EInOutError(error, std::strerror(error), *failed);
    }
}

} // namespace corvane
