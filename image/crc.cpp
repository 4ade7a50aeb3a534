/*
 * Computes the 16-bit image checksum with table-driven slicing by eight, and gives the layout mark
 * each controller expects and the checksum's display text.
 */
#include "image/crc.h"

#include <array>
#include <cstdio>

namespace panelcast {
namespace {

// Slicing-by-8 tables for the reflected polynomial 0xA001: table[0] is the
// classic byte table, table[k] advances a byte that lies k positions back.
using Tables = std::array<std::array<uint16_t, 256>, 8>;

// Table 0 holds each byte's CRC after eight bit steps of the polynomial; table k is table k-1
// advanced by one more zero byte, all built at compile time.
constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t UpdateImageCrc(uint16_t crc, const uint8_t* data, size_t length) {
    const auto& t = kTables;
    // Eight bytes per step: only the first two absorb the running CRC, since a 16-bit CRC overlaps
    // just two bytes, and each byte uses the table for its distance from the block's end.
    while (length >= 8) {
        const uint32_t lo = static_cast<uint32_t>(data[0] ^ (crc & 0xFF));
        const uint32_t hi = static_cast<uint32_t>(data[1] ^ (crc >> 8));
        crc = static_cast<uint16_t>(t[7][lo] ^ t[6][hi] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                    t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        length -= 8;
    }
    while (length--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
    return crc;
}

uint16_t ComputeImageCrc(const uint8_t* data, size_t length) {
    // Empty or null input returns the starting value without reading anything.
    if (length == 0 || data == nullptr) return 0xFFFF;
    return UpdateImageCrc(0xFFFF, data, length);
}

// Only MPlus expects kMarkCurrent; KL and every other type expect kMarkOther.
uint16_t ExpectedImageMark(ControllerType type) {
    if (type == ControllerType::KL) return kMarkOther;
    if (type == ControllerType::MPlus) return kMarkCurrent;
    return kMarkOther;
}

std::string FormatChecksum(uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(crc));
    return text;
}

}  // namespace panelcast
