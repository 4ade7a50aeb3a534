#include "builder/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "builder/rle.h"
#include "format/binary_image.h"

namespace panelcast {

static_assert(std::endian::native == std::endian::little,
              "RGB565 words are handed on in memory order as little-endian bytes");

bool NameForbidsCompression(const std::string& fileName) {
    return fileName.find(".unc") != std::string::npos || fileName.find(".tr") != std::string::npos;
}

PixelLayout PlanImagePixels(const BMPfile& bitmap, const std::string& fileName) {
    PixelLayout layout;
    const uint32_t width = bitmap.GetWidth();
    // A zero-width image has no device row; stop before walking its rows.
    if (!bitmap.IsValid() || width == 0 || bitmap.PixelsPerRow() == 0) return layout;
    const uint64_t pixelCount = static_cast<uint64_t>(bitmap.PixelsPerRow()) * bitmap.RowCount();
    const uint32_t bytesPerPixel = bitmap.IsPaletteImage() ? 1 : 2;
    // A block's length is a 32-bit quantity.
    if (pixelCount * bytesPerPixel > 0xFFFFFFFFu) return layout;
    layout.rowBytes = bytesPerPixel * width;
    layout.bits = 8 * bytesPerPixel;
    layout.plainLength = pixelCount * bytesPerPixel;
    layout.tryCompression = layout.plainLength > kCompressThreshold && !NameForbidsCompression(fileName);
    return layout;
}

// Converts the image a stretch of rows at a time, into `to` when it is given
// (consecutive stretches one after the other) or else into the work buffer,
// and hands each stretch to `emit`.
template <typename Emit>
bool PixelWriter::ForEachStretch(const BMPfile& bitmap, const PixelLayout& layout, uint8_t* to, Emit emit) {
    const uint32_t rows = bitmap.RowCount();
    const uint32_t step = bitmap.RowsPerRead();
    const size_t rowBytes = static_cast<size_t>(bitmap.PixelsPerRow()) * (layout.bits / 8);
    if (!to) {
        work_.clear();  // nothing in it is needed again: growing need not copy it
        work_.resize(static_cast<size_t>(std::min(step, rows)) * rowBytes);
    }
    for (uint32_t top = 0; top < rows;) {
        const uint32_t n = std::min(step, rows - top);
        uint8_t* dst = to ? to + static_cast<size_t>(top) * rowBytes : work_.data();
        const int ok = layout.bits == 8 ? bitmap.CopyRows(top, n, dst)
                                        : bitmap.ConvertRowsTo565(top, n, reinterpret_cast<uint16_t*>(dst));
        if (!ok || !emit(dst, n * rowBytes)) return ok != 0;
        top += n;
    }
    return true;
}

// Plain blocks up to this size are kept aside while the coder runs: a
// quarter of the device memory, so a build's memory stays well under 1.5
// times the capacity.
constexpr uint64_t kKeptPlainBytes = kImageCapacity / 4;

PixelWriter::Result PixelWriter::Write(const BMPfile& bitmap, const PixelLayout& layout, uint8_t* out, uint64_t room,
                                       uint32_t* length, bool* compressed) {
    *length = 0;
    *compressed = false;
    if (layout.rowBytes == 0) return Result::Unreadable;
    const uint64_t plain = layout.plainLength;
    bool kept = false;  // the plain block is in the work buffer whole
    if (layout.tryCompression && room > 0) {
        // The coded stream must be shorter than the plain block, and fit. The
        // coder writes where the block goes; a plain block of moderate size
        // is kept aside meanwhile, so a photograph, which the code does not
        // shorten, is not converted twice.
        const uint32_t limit = static_cast<uint32_t>(std::min(plain - 1, room));
        kept = plain <= kKeptPlainBytes;
        if (kept) {
            work_.clear();
            work_.resize(static_cast<size_t>(plain));
        }
        bool coding = coder_.Begin(layout.bits, plain, out, limit);
        // Once the stream cannot fit, conversion goes on only to complete the kept block.
        const bool read =
            ForEachStretch(bitmap, layout, kept ? work_.data() : nullptr, [&](const uint8_t* p, size_t n) {
                // A kept block grows in place: the coder reads it there.
                coding = coding && (kept ? coder_.Extend(work_.data(), (p - work_.data()) + n) : coder_.Feed(p, n));
                return coding || kept;
            });
        if (!read) return Result::Unreadable;
        if (const uint32_t used = coding ? coder_.End() : 0) {
            *length = used;
            *compressed = true;
            return Result::Written;
        }
    }
    if (plain > room) return Result::NoRoom;
    if (kept) {
        std::memcpy(out, work_.data(), static_cast<size_t>(plain));
    } else if (!ForEachStretch(bitmap, layout, out, [](const uint8_t*, size_t) { return true; })) {
        return Result::Unreadable;
    }
    *length = static_cast<uint32_t>(plain);
    return Result::Written;
}

uint32_t PrepareImagePixels(const BMPfile* bitmap, std::vector<uint8_t>* paletteOut, uint32_t* paletteCountOut,
                            std::vector<uint8_t>* pixelsOut, uint32_t* lengthOut, uint32_t* bitsPerPixelOut,
                            int* compressedOut, const std::string& fileName) {
    if (!bitmap || !pixelsOut || !lengthOut || !bitsPerPixelOut || !compressedOut) return 0;
    *compressedOut = 0;
    const PixelLayout layout = PlanImagePixels(*bitmap, fileName);
    if (layout.rowBytes == 0) return 0;
    if (layout.bits == 8) {
        if (!paletteOut || !paletteCountOut) return 0;
        const uint32_t paletteCount = bitmap->UsablePaletteCount();
        std::vector<uint8_t> palette(static_cast<size_t>(paletteCount) * 4);
        if (!bitmap->CopyPalette(palette.data())) return 0;
        *paletteOut = std::move(palette);
        *paletteCountOut = paletteCount;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(layout.plainLength));
    PixelWriter writer;
    uint32_t used = 0;
    bool compressed = false;
    if (writer.Write(*bitmap, layout, pixels.data(), pixels.size(), &used, &compressed) != PixelWriter::Result::Written)
        return 0;
    *pixelsOut = std::move(pixels);
    *lengthOut = used;
    *bitsPerPixelOut = layout.bits;
    *compressedOut = compressed ? 1 : 0;
    return layout.rowBytes;
}

}  // namespace panelcast
