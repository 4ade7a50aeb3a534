// Writes small BMP and GIF files from a description, for the tests and for
// generating the example project. Not part of the product's reading path.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace panelcast::imagegen {

struct BmpLayout {
    int32_t width = 1;
    int32_t height = 1;  // negative: rows stored top-down (the reader refuses these)
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    // Palette entries as 0x00RRGGBB; written for depths of 8 bits and less.
    std::vector<uint32_t> palette;
    // Pixel value at (x, y), y counted from the top: 0xRRGGBB for 24 bits,
    // 0xAARRGGBB for 32, a 5-5-5 word for 16, a palette index otherwise.
    std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
};

// A complete BMP file: 14-byte file header, 40-byte info header, palette,
// bottom-up rows padded to 4 bytes. bfSize is the real length.
std::vector<uint8_t> MakeBmp(const BmpLayout& layout);

// Writes a little-endian value into a byte buffer (for patching headers).
void PutLE16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// A minimal valid GIF89a: header, logical screen descriptor with a global
// colour table of 2^(bits) entries, one image of a single colour, trailer.
std::vector<uint8_t> MakeGif(uint16_t width, uint16_t height, int bits);

}  // namespace panelcast::imagegen
