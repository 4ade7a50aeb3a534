// UTF-8 and the wide strings of the Win32 calls, and the system's text for
// an error code.
#pragma once

#include <cstdint>
#include <string>

namespace panelcast {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);
inline std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

// FormatMessage's text for a system error code, without the line end.
std::string SystemErrorText(uint32_t code);

// The errno that comes closest to a system error code, for callers that
// compare errno values (ENOENT, EACCES, EISDIR ...).
int ErrnoFromSystemError(uint32_t code);

}  // namespace panelcast
