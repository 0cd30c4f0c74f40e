/*
 * Converts text between single-byte strings and UTF-16 for Win32 calls. Each code-page conversion
 * goes through Convert, where an empty result means either empty input or failure. Paths try
 * strict UTF-8 first, then the ANSI code page. Display text that is not wholly valid UTF-8 is
 * decoded one sequence at a time.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace corvane::platform {

namespace {
// Returns empty for empty text and also when the API fails. With MB_ERR_INVALID_CHARS, any invalid
// sequence counts as a failure.
std::wstring Convert(std::string_view text, UINT codePage, DWORD flags) {
    if (text.empty()) {
        return {};
    }
    // The first call passes no buffer and returns the number of UTF-16 units needed; the second
    // call fills exactly that many.
    const int n =
        ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

bool IsValidUtf8(std::string_view text) {
    // Empty text is tested first because Convert also returns empty for it, which would otherwise
    // read as invalid.
    return text.empty() || !Convert(text, CP_UTF8, MB_ERR_INVALID_CHARS).empty();
}
} // namespace

std::wstring WideFromPath(std::string_view path) {
    std::wstring wide = Convert(path, CP_UTF8, MB_ERR_INVALID_CHARS);
    // The path is not empty here, so an empty strict result means invalid UTF-8.
    return wide.empty() ? Convert(path, CP_ACP, 0) : wide;
}

std::string PathFromWide(std::wstring_view text) {
    return DisplayFromWide(text);
}

std::wstring WideFromBytes(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

std::string BytesFromWide(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        bytes += c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?';
    }
    return bytes;
}

std::wstring WideFromDisplay(std::string_view text) {
    if (IsValidUtf8(text)) {
        return Convert(text, CP_UTF8, 0);
    }
    // A message may join a path (UTF-8) and a stored name (bytes of a code page): each valid sequence is
    // read as UTF-8, every other byte as Latin-1.
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length. For example, a lone 0xE9 gives length 3. If the
        // bytes after it are not continuation bytes, the strict Convert fails and 0xE9 becomes
        // U+00E9.
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 1;
        // A sequence cut short by the end of the text falls through to one Latin-1 character per
        // byte.
        if (length > 1 && i + length <= text.size()) {
            const std::wstring character = Convert(text.substr(i, length), CP_UTF8, MB_ERR_INVALID_CHARS);
            if (!character.empty()) {
                wide += character;
                i += length;
                continue;
            }
        }
        wide += static_cast<wchar_t>(lead);
        ++i;
    }
    return wide;
}

std::string DisplayFromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

} // namespace corvane::platform
