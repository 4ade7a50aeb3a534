// Paths and the program's text. Every file name the program holds is UTF-8,
// but a std::filesystem::path made from a std::string or const char* reads
// it in the system's narrow encoding: on Windows the ANSI code page, so "é"
// would name "Ã©". Every path made from text goes through PathFromUtf8 and
// back through Utf8FromPath (`make lint` refuses the others).
//
// Folder and file name are split where a path separator is: '/' everywhere,
// and on Windows '\' as well. On Linux a '\' is an ordinary character of a
// file name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace panelcast {

// UTF-8 to UTF-16, as Windows names files. Each maximal part of a byte
// sequence that is not well-formed UTF-8 becomes U+FFFD, so that no text
// makes a path conversion fail.
inline std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The continuation bytes a lead byte needs, and the range its first
        // one must lie in (no overlong forms, surrogates or code points above
        // U+10FFFF).
        size_t need = 0;
        char32_t code = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            code = lead & 0x0Fu;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            code = lead & 0x07u;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        size_t next = i + 1;
        size_t taken = 0;
        while (taken < need && next < text.size()) {
            const auto byte = static_cast<unsigned char>(text[next]);
            if (byte < low || byte > high) break;
            code = (code << 6) | (byte & 0x3Fu);
            low = 0x80;
            high = 0xBF;
            ++next;
            ++taken;
        }
        i = next;
        if (need == 0 || taken < need) {
            out.push_back(u'\uFFFD');
        } else if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// UTF-16 to UTF-8; a surrogate without its other half becomes U+FFFD.
inline std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool paired = code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            code = paired ? 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00) : 0xFFFD;
        }
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The path a UTF-8 file name names. On Linux its bytes, as they are.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
    const std::u16string wide = Utf16FromUtf8(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

// A path as UTF-8 text, with its separators as they are.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
#else
    return path.native();
#endif
}

// A path as UTF-8 text with '/' between its parts, as a project file keeps
// it on every system.
inline std::string GenericUtf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.generic_wstring();
    return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
#else
    return path.generic_string();
#endif
}

// Whether `c` separates a folder from what follows it in a path.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Where the file name starts in `path`: just past its last separator, 0 when
// it has none.
inline size_t FileNameStart(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return i;
    }
    return 0;
}

}  // namespace panelcast
