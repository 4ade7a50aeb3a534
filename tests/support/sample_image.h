// A small binary image in the current layout for protocol tests: header, one
// empty directory entry, then `payload` pseudo-random bytes; the total size
// is a multiple of 4.
#pragma once

#include <cstdint>
#include <vector>

namespace panelcast::testing {

inline std::vector<uint8_t> MakeImage(uint32_t payload, uint32_t seed = 1) {
    const uint32_t size = (20 + payload + 3) & ~3u;
    std::vector<uint8_t> img(size, 0xFF);
    img[0] = 0xEC;
    img[1] = 0xFE;
    img[2] = 1;
    img[3] = 0;
    for (int i = 0; i < 4; ++i) img[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    img[8] = 0;  // entry 0: Empty
    for (int i = 12; i < 20; ++i) img[i] = 0;
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 20; i < 20 + payload; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        img[i] = static_cast<uint8_t>(x);
    }
    return img;
}

}  // namespace panelcast::testing
