// Little-endian fields in byte buffers, and the rounding to 4 bytes that the
// image's items are aligned to. Plain helpers for every folder that reads or
// writes the binary image (the builder, the readers, the simulator).
#pragma once

#include <cstdint>

namespace panelcast {

inline uint32_t RoundUp4(uint32_t v) { return (v + 3u) & ~3u; }
inline uint64_t RoundUp4(uint64_t v) { return (v + 3u) & ~uint64_t{3}; }

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void SetLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SetLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace panelcast
