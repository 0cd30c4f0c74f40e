#pragma once
// The texts of Corvane at the Win32 calls, which take UTF-16 (Windows only). Corvane carries three kinds of
// single-byte text, each with its own road to UTF-16 and back:
// - paths: UTF-8 when the bytes are valid UTF-8, otherwise the ANSI code page (the single-byte names stored
//   in DataEase files and typed on a Windows command line); what the system hands back is UTF-8;
// - stored texts (form names, delimiters): bytes without a code page, each byte one character (Latin-1), so
//   that every byte comes back unchanged;
// - display texts (titles, messages): UTF-8, where a message joins stored bytes to UTF-8 text each byte
//   outside a valid UTF-8 sequence is one Latin-1 character.

#include <string>
#include <string_view>

namespace corvane::platform {

std::wstring WideFromPath(std::string_view path);
std::string PathFromWide(std::wstring_view text);

std::wstring WideFromBytes(std::string_view bytes);
// Characters beyond Latin-1 become "?".
std::string BytesFromWide(std::wstring_view text);

std::wstring WideFromDisplay(std::string_view text);
// UTF-8.
std::string DisplayFromWide(std::wstring_view text);

} // namespace corvane::platform
