/*
 * Builds an image record's pixel block from a loaded BMP: palette images become one index byte per
 * pixel plus their palette, deeper images become RGB565 words. Either block is run-length coded
 * when it exceeds the threshold, the name allows it and the coder returns a nonzero length;
 * otherwise the raw block is handed out.
 */
#include "image/pixels.h"

#include <bit>
#include <cstring>

#include "image/rle.h"

namespace panelcast {

// The 16-bit path hands on the word buffer as bytes, which is little-endian order only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "RGB565 words are handed on in memory order as little-endian bytes");

bool NameForbidsCompression(const std::string& fileName) {
    // A substring anywhere in the name, so "x.tree.bmp" also stays uncompressed.
    return fileName.find(".unc") != std::string::npos || fileName.find(".tr") != std::string::npos;
}

uint32_t PrepareImagePixels(const BMPfile* bitmap, std::vector<uint8_t>* paletteOut,
                            uint32_t* paletteCountOut, std::vector<uint8_t>* pixelsOut,
                            uint32_t* lengthOut, uint32_t* bitsPerPixelOut, int* compressedOut,
                            const std::string& fileName) {
    if (!bitmap || !pixelsOut || !lengthOut || !bitsPerPixelOut || !compressedOut) return 0;
    *compressedOut = 0;
    if (!bitmap->IsValid()) return 0;
    const uint32_t width = bitmap->GetWidth();
    // A zero-width image has no device row; stop before walking its rows.
    if (width == 0 || bitmap->PixelsPerRow() == 0) return 0;

    const uint64_t pixelCount = static_cast<uint64_t>(bitmap->PixelsPerRow()) * bitmap->RowCount();
    const bool tryCompression = !NameForbidsCompression(fileName);
    RLEcompress coder;

    if (bitmap->IsPaletteImage()) {
        if (!paletteOut || !paletteCountOut) return 0;
        // The block length must fit the 32-bit length output.
        if (pixelCount > 0xFFFFFFFFu) return 0;
        const uint32_t length = static_cast<uint32_t>(pixelCount);
        const uint32_t paletteCount = bitmap->UsablePaletteCount();
        std::vector<uint8_t> palette(static_cast<size_t>(paletteCount) * 4);
        std::vector<uint8_t> work(length);
        bitmap->CopyPalette(palette.data());
        bitmap->CopyRowsTopDown(work.data());
        std::vector<uint8_t> pixels(length);
        uint32_t used = 0;
        // Example: a 30 x 30 palette image is 900 bytes, under the 2000-byte threshold, so it
        // stays raw; a zero result from the coder also keeps the raw block.
        if (length > kCompressThreshold && tryCompression)
            used = coder.Compress8(8, work.data(), pixels.data(), length);
        if (used != 0) {
            *compressedOut = 1;
        } else {
            used = length;
            pixels = std::move(work);
        }
        *paletteOut = std::move(palette);
        *paletteCountOut = paletteCount;
        *pixelsOut = std::move(pixels);
        *lengthOut = used;
        *bitsPerPixelOut = 8;
        return width;
    }

    // Two bytes per pixel: 100 x 50 gives 10000 bytes, which is offered to Compress16.
    if (pixelCount * 2 > 0xFFFFFFFFu) return 0;
    const uint32_t length = static_cast<uint32_t>(pixelCount * 2);
    std::vector<uint16_t> work(static_cast<size_t>(pixelCount));
    bitmap->ConvertTo565(work.data());
    const uint8_t* workBytes = reinterpret_cast<const uint8_t*>(work.data());
    std::vector<uint8_t> pixels(length);
    uint32_t used = 0;
    if (length > kCompressThreshold && tryCompression)
        used = coder.Compress16(16, workBytes, pixels.data(), length);
    if (used != 0) {
        *compressedOut = 1;
    } else {
        used = length;
        if (length) std::memcpy(pixels.data(), workBytes, length);
    }
    *pixelsOut = std::move(pixels);
    *lengthOut = used;
    *bitsPerPixelOut = 16;
    return 2 * width;
}

}  // namespace panelcast
