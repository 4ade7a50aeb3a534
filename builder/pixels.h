// Turns a loaded BMP into the pixel block of an image record: 8-bit palette
// indices or RGB565 words, rows top-down, run-length coded when that pays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/rle.h"
#include "format/image_bytes.h"
#include "pictures/bmpfile.h"

namespace panelcast {

// Blocks of this many bytes or fewer are never compressed.
constexpr uint32_t kCompressThreshold = 2000;

// Whether a list row's name keeps its image uncompressed (".unc" or ".tr"
// anywhere in it, case-sensitive).
bool NameForbidsCompression(const std::string& fileName);

// How an image's pixel block is laid out, from its headers alone.
struct PixelLayout {
    uint32_t rowBytes = 0;     // bytes per device row; 0: the image cannot be prepared
    uint32_t bits = 0;         // 8 (palette indices) or 16 (RGB565)
    uint64_t plainLength = 0;  // the block uncompressed
    bool tryCompression = false;
};
PixelLayout PlanImagePixels(const BMPfile& bitmap, const std::string& fileName);

// Writes pixel blocks straight to where they go, a stretch of rows at a
// time, so an image is never held whole: run-length coded when that pays
// (the coded stream is shorter than the plain block), else plain. One
// writer serves image after image and keeps its buffers.
class PixelWriter {
public:
    enum class Result { Written, NoRoom, Unreadable };
    // Writes at most `room` bytes to `out`. NoRoom: neither form fits.
    Result Write(const BMPfile& bitmap, const PixelLayout& layout, uint8_t* out, uint64_t room, uint32_t* length,
                 bool* compressed);

private:
    template <typename Emit>
    bool ForEachStretch(const BMPfile& bitmap, const PixelLayout& layout, uint8_t* to, Emit emit);

    RLEcompress coder_;
    ImageBytes work_;
};

// Returns the bytes per device row (width for 8-bit output, 2 x width for
// 16-bit output), or 0 on failure. `paletteOut` and `paletteCountOut` are
// needed for palette images only. `pixelsOut` is as large as the uncompressed
// block; `lengthOut` says how much of it is used.
uint32_t PrepareImagePixels(const BMPfile* bitmap, std::vector<uint8_t>* paletteOut, uint32_t* paletteCountOut,
                            std::vector<uint8_t>* pixelsOut, uint32_t* lengthOut, uint32_t* bitsPerPixelOut,
                            int* compressedOut, const std::string& fileName);

}  // namespace panelcast
