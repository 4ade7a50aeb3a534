// Letter case of 8-bit text, ASCII letters only and independent of the
// locale: the program compares port names, setting values and checksum
// texts this way.
#pragma once

#include <string>

namespace panelcast {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace panelcast
