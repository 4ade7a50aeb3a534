// Small BMP fixtures built in code for the image tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/image_writer.h"

namespace panelcast::testing {

// A 24-bit image whose pixel at (x, y) is a distinct colour.
inline std::vector<uint8_t> Bmp24(int width, int height) {
    imagegen::BmpLayout s;
    s.width = width;
    s.height = height;
    s.bitCount = 24;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 40) << 16 | (y * 30) << 8 | (x + y) * 7); };
    return imagegen::MakeBmp(s);
}

// A one-colour 24-bit image.
inline std::vector<uint8_t> Bmp24Solid(int width, int height, uint32_t rgb) {
    imagegen::BmpLayout s;
    s.width = width;
    s.height = height;
    s.pixel = [rgb](int, int) { return rgb; };
    return imagegen::MakeBmp(s);
}

// An 8-bit image with a palette of `colours` entries and pixels from `index`.
// biClrUsed says `colours` unless given (0 when the palette is full).
inline std::vector<uint8_t> Bmp8(int width, int height, uint32_t colours, std::function<uint32_t(int, int)> index,
                                 int64_t clrUsed = -1) {
    imagegen::BmpLayout s;
    s.width = width;
    s.height = height;
    s.bitCount = 8;
    s.clrUsed = clrUsed >= 0 ? static_cast<uint32_t>(clrUsed) : (colours == 256 ? 0 : colours);
    for (uint32_t i = 0; i < colours; ++i) s.palette.push_back((i * 3) << 16 | (i * 5 & 0xFF) << 8 | (255 - i));
    s.pixel = std::move(index);
    return imagegen::MakeBmp(s);
}

}  // namespace panelcast::testing
