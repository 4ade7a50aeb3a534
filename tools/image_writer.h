// Writes small BMP and GIF files from a description, for the tests and for
// generating the example project. Not part of the product's reading path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panelcast::imagegen {

struct BmpLayout {
    int32_t width = 1;
    int32_t height = 1;  // negative: rows stored top-down (the reader refuses these)
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    // Info header size: 12 (OS/2: 16-bit width and height, no compression or
    // colour count, 3-byte palette entries), 40, 52, 56, 64, 108 or 124.
    uint32_t infoSize = 40;
    // Red, green, blue and alpha masks, written for compression 3 and 6: as
    // header fields in a header of 52 bytes or more (alpha from 56 on),
    // otherwise right after the 40-byte header (alpha only for compression 6).
    std::array<uint32_t, 4> masks{};
    // Palette entries as 0x00RRGGBB; written for depths of 8 bits and less.
    std::vector<uint32_t> palette;
    // Pixel value at (x, y), y counted from the top: 0xRRGGBB for 24 bits,
    // the raw pixel word for 16 and 32 (0xAARRGGBB or under the masks), a
    // palette index otherwise.
    std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
    // When not empty, written as the pixel data instead of rows from `pixel`
    // (an RLE stream; biSizeImage says its length).
    std::vector<uint8_t> pixelData;
};

// A complete BMP file: 14-byte file header, info header, masks, palette,
// bottom-up rows padded to 4 bytes (or `pixelData`). bfSize is the real length.
std::vector<uint8_t> MakeBmp(const BmpLayout& layout);

// Builds an RLE8 or RLE4 stream code by code. For RLE4 a run's value holds
// the two alternating nibbles and an absolute block takes one nibble per entry.
class RleStream {
public:
    explicit RleStream(bool four = false) : four_(four) {}
    RleStream& Run(uint8_t count, uint8_t value);
    // Absolute block (3 to 255 pixels), padded to an even number of bytes.
    RleStream& Absolute(const std::vector<uint8_t>& pixels);
    RleStream& EndOfLine();
    RleStream& Delta(uint8_t right, uint8_t up);
    RleStream& EndOfBitmap();
    // Any bytes, for damaged streams.
    RleStream& Raw(const std::vector<uint8_t>& bytes);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    bool four_;
    std::vector<uint8_t> bytes_;
};

// Writes a little-endian value into a byte buffer (for patching headers).
void PutLE16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Writes `bytes` to a new file at `path`; false when it cannot.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A minimal valid GIF89a: header, logical screen descriptor with a global
// colour table of 2^(bits) entries, one image of a single colour, trailer.
std::vector<uint8_t> MakeGif(uint16_t width, uint16_t height, int bits);

}  // namespace panelcast::imagegen
