// The binary image: the bytes the controller's external memory holds, laid
// out as image/memory_layout.h describes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_bytes.h"
#include "image/memory_layout.h"

namespace panelcast {

// One image as its holder keeps it: `size` bytes, a multiple of 4, with 0xFF
// wherever no field or record was written (gaps, padding, unused fields).
struct BinaryImage {
    ImageBytes data;  // `size` bytes once the image is complete
    uint32_t size = 0;
    // The macro header file that goes with the image, written only once the
    // image is kept (saved or stored): empty path for none.
    std::string headerPath;
    std::string headerText;
    // The program chose headerPath (beside the macro file): a symbolic link
    // there is replaced, never followed.
    bool headerPathDerived = false;

    const uint8_t* Bytes() const { return data.data(); }
};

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
