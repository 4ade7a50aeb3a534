/*
 * Each byte is looked up in the escape table, and a byte that has a letter is written as two
 * characters, so a 256-byte chunk can grow to 512 encoded characters.
 */
#include "device/escape.h"

namespace panelcast {

char EscapeLetter(uint8_t byte) {
    switch (byte) {
        case 0x00: return '0';
        case 0x08: return 'B';
        case 0x0A: return 'N';
        case 0x0D: return 'R';
        case 0x11: return 'X';
        case 0x13: return 'Y';
        case 0x1B: return '[';
        case 0x20: return ' ';
        default: return 0;
    }
}

size_t EncodeChunk(const uint8_t* data, size_t length, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char letter = EscapeLetter(data[i]);
        // A data space is itself escaped as two spaces, so every space in the output begins a
        // two-character pair.
        if (letter) {
            out[n++] = ' ';
            out[n++] = letter;
        } else {
            out[n++] = static_cast<char>(data[i]);
        }
    }
    return n;
}

}  // namespace panelcast
