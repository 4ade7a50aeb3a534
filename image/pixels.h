// Turns a loaded BMP into the pixel block of an image record: 8-bit palette
// indices or RGB565 words, rows top-down, run-length coded when that pays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/bmpfile.h"

namespace panelcast {

// Blocks of this many bytes or fewer are never compressed.
constexpr uint32_t kCompressThreshold = 2000;

// Whether a list row's name keeps its image uncompressed (".unc" or ".tr"
// anywhere in it, case-sensitive).
bool NameForbidsCompression(const std::string& fileName);

// Returns the bytes per device row (width for 8-bit output, 2 x width for
// 16-bit output), or 0 on failure. `paletteOut` and `paletteCountOut` are
// needed for palette images only. `pixelsOut` is as large as the uncompressed
// block; `lengthOut` says how much of it is used.
uint32_t PrepareImagePixels(const BMPfile* bitmap, std::vector<uint8_t>* paletteOut,
                            uint32_t* paletteCountOut, std::vector<uint8_t>* pixelsOut,
                            uint32_t* lengthOut, uint32_t* bitsPerPixelOut, int* compressedOut,
                            const std::string& fileName);

}  // namespace panelcast
