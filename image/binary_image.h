// The binary image: the bytes the controller's external memory holds.
//
// Header at 0: layout mark (2), entry count (2), total size (4); then one
// 12-byte directory entry per item: type (1), filler (3), address (4), size (4).
// Addresses are device addresses: the byte's offset plus kDeviceBase.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_bytes.h"

namespace panelcast {

constexpr uint32_t kImageCapacity = 0x3900000;  // 59768832 bytes
constexpr uint32_t kDeviceBase = 0x30700000;
constexpr uint32_t kOlderDeviceBase = 0x100000;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kFontHeaderBytes = 24;
constexpr uint32_t kBitmapHeaderBytes = 20;   // a bitmap record's fixed part
constexpr uint32_t kPaletteHeaderBytes = 12;  // after it, for 8 bits per pixel
constexpr uint16_t kNamesSignature = 0xA5A5;  // starts the macro names block

// A .BIN file in the older layout carries this mark 68 bytes before its end;
// its last 20 bytes are not part of the image.
constexpr uint32_t kOlderLayoutMark = 0x00005AA5;
constexpr uint32_t kOlderLayoutTail = 68;
constexpr uint32_t kOlderLayoutTrailer = 20;

enum class EntryType : uint8_t {
    Empty = 0,
    Bitmap = 1,
    BitmapRle = 2,
    Macros = 3,
    Font = 4,
    BitmapTransparent = 5,
    Gif = 6,
};

// One image as its holder keeps it: `size` bytes, a multiple of 4, with 0xFF
// wherever no field or record was written (gaps, padding, unused fields).
struct BinaryImage {
    ImageBytes data;  // `size` bytes once the image is complete
    uint32_t size = 0;
    // The macro header file that goes with the image, written only once the
    // image is kept (saved or stored): empty path for none.
    std::string headerPath;
    std::string headerText;

    const uint8_t* Bytes() const { return data.data(); }
};

inline uint32_t RoundUp4(uint32_t v) { return (v + 3u) & ~3u; }
inline uint64_t RoundUp4(uint64_t v) { return (v + 3u) & ~uint64_t{3}; }

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void SetLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SetLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace panelcast
