// Two tiny binary images laid out by hand, for the tests of loading, saving
// and choosing an image.
#pragma once

#include <cstdint>
#include <vector>

#include "format/binary_image.h"

namespace panelcast::testing {

// A small current-layout image: header, one empty entry, one GIF-like item.
inline BinaryImage SmallImage(uint8_t fill = 0x42) {
    BinaryImage img;
    img.data.assign(128, 0xFF);
    SetLE16(img.data.data(), 0xFEEC);
    SetLE16(img.data.data() + 2, 2);
    SetLE32(img.data.data() + 4, 80);
    for (int i = 32; i < 80; ++i) img.data[i] = fill;
    img.size = 80;
    return img;
}

// An older-layout file of 1002 bytes: mark 0xFEEB, a bitmap, the older
// layout's mark 68 bytes before the end.
inline std::vector<uint8_t> OlderFile() {
    std::vector<uint8_t> b(1002, 0);
    SetLE16(b.data(), 0xFEEB);
    SetLE16(b.data() + 2, 2);
    // entry 0: no macros; entry 1: a 16-bit bitmap record of 60 bytes at 24.
    b[4 + 9] = 1;
    SetLE32(b.data() + 4 + 9 + 1, 0x100000 + 24);
    SetLE32(b.data() + 4 + 9 + 5, 60);
    SetLE32(b.data() + 24 + 8, 0x100000 + 44);
    SetLE32(b.data() + 1002 - 68, 0x00005AA5);
    return b;
}

}  // namespace panelcast::testing
