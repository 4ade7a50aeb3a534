// Writes the variant seeds of fuzz_bmp: one BMP of each header size, colour
// mask layout and RLE coding the reader takes. Each seed starts with the byte
// that makes the target name its file ".bmp".
#include <cstdio>
#include <string>
#include <vector>

#include "tools/image_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using panelcast::imagegen::BmpLayout;
using panelcast::imagegen::MakeBmp;
using panelcast::imagegen::RleStream;

// Builds a 7 x 3 image whose pixel (x, y) holds palette index (x + 3y) mod entries; for example,
// with 5 entries, (6, 2) gives 12 mod 5 = 2. clrUsed is set apart from the entries written, so
// seeds carry both 0 and an exact count. entries must not be 0.
BmpLayout Palette(uint32_t infoSize, uint16_t bits, uint32_t entries, uint32_t clrUsed) {
    BmpLayout s;
    s.infoSize = infoSize;
    s.bitCount = bits;
    s.width = 7;
    s.height = 3;
    s.clrUsed = clrUsed;
    for (uint32_t i = 0; i < entries; ++i) s.palette.push_back(i * 0x030507);
    s.pixel = [entries](int x, int y) { return static_cast<uint32_t>(x + 3 * y) % entries; };
    return s;
}

// A 5 x 2 image with explicit colour masks, each pixel a different 32-bit value derived from its
// index x + 5y + 1, so each mask layout reads different bits.
BmpLayout Masked(uint32_t infoSize, uint16_t bits, uint32_t compression, std::array<uint32_t, 4> masks) {
    BmpLayout s;
    s.infoSize = infoSize;
    s.bitCount = bits;
    s.compression = compression;
    s.masks = masks;
    s.width = 5;
    s.height = 2;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>(0x9E3779B9u * static_cast<uint32_t>(x + 5 * y + 1)); };
    return s;
}

// Compression 1 is RLE8 and 2 is RLE4. The hand-built stream uses each code kind once: run,
// absolute run, end of line, delta and end of bitmap.
BmpLayout Rle(uint16_t bits) {
    BmpLayout s = Palette(40, bits, 16, 16);
    s.width = 8;
    s.height = 4;
    s.compression = bits == 8 ? 1 : 2;
    RleStream rle(bits == 4);
    rle.Run(3, 0x12)
        .Absolute({1, 2, 3, 4, 5})
        .EndOfLine()
        .Delta(2, 1)
        .Run(4, 0x34)
        .EndOfLine()
        .Absolute({6, 7, 8})
        .EndOfLine()
        .EndOfBitmap();
    s.pixelData = rle.Bytes();
    return s;
}

// A leading zero selects suffixes[0 % 4], the plain ".bmp" name, in fuzz_bmp. The vector is taken
// by value, so the caller's bytes stay unchanged.
bool Write(const std::string& path, Bytes bytes) {
    bytes.insert(bytes.begin(), 0);  // the target's ".bmp" name
    return panelcast::imagegen::WriteFileBytes(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-bmp-seeds FOLDER\n");
        return 2;
    }
    // A 12-byte OS/2 core header with no palette. Every field not set here keeps the default from
    // BmpLayout.
    BmpLayout os2rgb;
    os2rgb.infoSize = 12;
    os2rgb.width = 3;
    os2rgb.height = 2;
    os2rgb.pixel = [](int x, int y) { return static_cast<uint32_t>(0x203040 * (x + y + 1)); };
    // Header sizes are 12 for OS/2 core, 40 for the common info header, 52 and 56 for its later
    // variants, 64 for OS/2 version 2, 108 for v4 and 124 for v5. Compression 3 is bit fields and
    // 6 is alpha bit fields.
    const std::pair<const char*, BmpLayout> seeds[] = {
        {"v4-pal1", Palette(108, 1, 2, 0)},
        {"v5-pal4", Palette(124, 4, 5, 5)},
        {"v5-pal8", Palette(124, 8, 20, 20)},
        {"v3-pal8", Palette(56, 8, 4, 4)},
        {"os2v2-pal8", Palette(64, 8, 4, 4)},
        {"os2-pal1", Palette(12, 1, 2, 0)},
        {"os2-pal4", Palette(12, 4, 16, 0)},
        {"os2-pal8", Palette(12, 8, 256, 0)},
        {"os2-rgb24", os2rgb},
        {"rgb565-bitfields", Masked(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0})},
        {"rgb555-bitfields-v2", Masked(52, 16, 3, {0x7C00, 0x03E0, 0x001F, 0})},
        {"argb4444-v5", Masked(124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000})},
        {"xrgb32-bitfields", Masked(40, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0})},
        {"argb32-alphabitfields", Masked(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"argb32-v5", Masked(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"rle8", Rle(8)},
        {"rle4", Rle(4)},
    };
    const std::string dir = argv[1];
    // The first write that fails stops the program with status 1, so the seed folder may hold only
    // part of the set.
    for (const auto& [name, layout] : seeds) {
        if (!Write(dir + "/" + name, MakeBmp(layout))) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
}
