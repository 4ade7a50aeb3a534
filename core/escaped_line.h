// One line of the serial protocol as readable text: control bytes, bytes
// above 0x7E and the backslash become escapes (\x0A, \xFE, \\), everything
// else stays. The simulator's --log and the command line's --trace both
// write lines this way, so the two can be read side by side.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace panelcast {

inline std::string EscapedLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    char hex[8];
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace panelcast
