/*
 * Fills the information panel for one list row. A file over the size bound is refused before it is
 * read. A GIF is described from the reader's GIF fields, with its file size as the stored size. A
 * BMP is loaded and run through PrepareImagePixels, so the stored size, compression and first
 * pixel bytes come from the prepared block.
 */
#include "builder/image_info.h"

#include <algorithm>
#include <cstdio>

#include "builder/file_limits.h"
#include "builder/pixels.h"
#include "pictures/bmpfile.h"

namespace panelcast {
namespace {

std::string U(uint32_t v) { return std::to_string(v); }

std::string ImageField(int row, const std::string& path) {
    char number[16];
    // The row is 0-based: row 3 gives "04: ".
    std::snprintf(number, sizeof number, "%02d: ", row + 1);
    return number + path;
}

}  // namespace

std::optional<ImageInfoPanel> ComputeImageInfo(const std::string& path, int row, Ui* owner) {
    BMPfile bmp;
    ImageInfoPanel panel;
    if (const auto tooLarge = ImageFileTooLarge(path)) {
        ShowError(owner, *tooLarge, path);
        return std::nullopt;
    }
    if (BMPfile::IsGifName(path)) {
        if (!bmp.LoadGIF(path, owner)) return std::nullopt;
        panel.image = ImageField(row, path);
        panel.size = U(bmp.GetGifWidth()) + "x" + U(bmp.GetGifHeight());
        panel.bitsPerPixel = U(bmp.GetGifBitsPerPixel());
        panel.colors = U(bmp.GetGifColorCount());
        panel.bytesPerLine = "N/A";
        panel.totalBytes = "N/A";
        panel.compressed = U(bmp.GetFileSize());
        return panel;
    }

    if (!bmp.LoadBMP(path, owner)) {
        ShowError(owner, "Failed to load BMP", path);
        return std::nullopt;
    }
    panel.image = ImageField(row, path);
    panel.size = U(bmp.GetWidth()) + "x" + U(bmp.GetHeight());
    panel.bitsPerPixel = U(bmp.GetBitsPerPixel());
    panel.colors = U(bmp.GetPaletteCount());
    panel.bytesPerLine = U(bmp.GetBytesPerLine());
    panel.totalBytes = U(bmp.GetImageBytes() + 29);

    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels;
    uint32_t paletteCount = 0;
    uint32_t length = 0;
    uint32_t bits = 0;
    int compressed = 0;
    const uint32_t prepared =
        PrepareImagePixels(&bmp, &palette, &paletteCount, &pixels, &length, &bits, &compressed, path);
    uint32_t total = bmp.GetImageBytes() + 29;
    // A palette block adds 4 bytes per entry and 36 rather than 29: 1000 bytes with 256 entries
    // give 1000 + 1024 + 36 = 2060. When preparation fails, the raw total stays.
    if (prepared != 0) total = bits == 8 ? length + 4 * paletteCount + 36 : length + 29;
    panel.compressed = compressed ? U(total) : "Not compressed";

    if (prepared != 0) panel.notes.push_back("Bytes used for pixel data: " + U(length));
    panel.notes.push_back("Start of Pixel Data");
    if (prepared != 0) {
        // At most 100 bytes are listed, eight per line: 100 bytes make 13 lines, the last holding
        // four.
        const uint32_t shown = std::min<uint32_t>(100, length);
        for (uint32_t offset = 0; offset < shown; offset += 8) {
            char line[128];
            int n = std::snprintf(line, sizeof line, "%05d: ", static_cast<int>(offset));
            for (uint32_t i = offset; i < std::min(shown, offset + 8); ++i)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "0x%02X ", pixels[i]);
            panel.notes.emplace_back(line, static_cast<size_t>(n));
        }
    }
    return panel;
}

}  // namespace panelcast
