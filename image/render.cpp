/*
 * Turns stored image entries back into RGBA pictures and draws previews. RenderEntry checks that
 * an entry's bytes lie inside the image, then decodes a GIF through giflib or expands a bitmap
 * record's plain or run-length values, from RGB565 or through its palette. RenderImageFile passes
 * a single file through BuildBinaryImage and InspectImage so it is shown as it would be stored.
 * Thumbnail and ContactSheet scale pictures and lay them out on a numbered grid, and WritePng and
 * ReadPng move RGBA pixels to and from PNG files with libpng's simplified API.
 */
#include "image/render.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "image/binary_image.h"
#include "image/builder.h"

namespace panelcast {
namespace {

// A GIF item read from memory by giflib.
struct GifSource {
    const uint8_t* data;
    size_t size;
    // Read position; ReadGifBytes never moves it past size.
    size_t at = 0;
};

// giflib's input callback: copies up to `wanted` bytes from the current position, fewer at the end
// and none for a negative request, and returns how many it gave.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(wanted > 0 ? wanted : 0), src->size - src->at);
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
    return static_cast<int>(n);
}

std::optional<RgbaImage> RenderGif(const uint8_t* data, size_t size, std::string* problem) {
    GifSource src{data, size};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, ReadGifBytes, &error);
    auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    if (!gif) return fail(std::string("the GIF cannot be read: ") + GifErrorString(error));
    // Closes the giflib handle on every return from here on, error paths included.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};

    RgbaImage out;
    // Negative screen sizes become 0 and are rejected just below.
    out.width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    out.height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    if (out.width == 0 || out.height == 0) return fail("the GIF's logical screen has no pixels");
    // A screen-sized canvas of zeros, so undrawn pixels are transparent black.
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);  // transparent until drawn

    // Records up to the first image: its graphic control block (for the
    // transparent index) comes before it.
    int transparent = NO_TRANSPARENT_COLOR;
    // Reads records up to the first image descriptor; the last graphic control block before it
    // sets the transparent index, and reaching the end of the stream first means there is no
    // image.
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return fail(std::string("the GIF cannot be read: ") + GifErrorString(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail("the GIF holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return fail(std::string("the GIF cannot be read: ") + GifErrorString(gif->Error));
            // The extension's data starts with its length, which must be at least 4 for
            // DGifExtensionToGCB to decode it.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // Every sub-block must be consumed before the next record type can be read; ext
            // becomes null after the last one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return fail(std::string("the GIF cannot be read: ") + GifErrorString(gif->Error));
            }
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return fail(std::string("the GIF cannot be read: ") + GifErrorString(gif->Error));
    const GifImageDesc& desc = gif->Image;
    // The frame's local colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return fail("the GIF's first frame has no colour table");
    // A frame with no area leaves the whole screen transparent without an error.
    if (desc.Width <= 0 || desc.Height <= 0) return out;

    // Rows in stored order (interlaced: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1). A stream that ends early, as
    // browsers take it, leaves the rest of the frame transparent.
    std::vector<int> order;
    // Example: a 10-row interlaced frame is stored as rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (desc.Interlace) {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < desc.Height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < desc.Height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    for (int y : order) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) break;
        // The frame is placed at its Left and Top offsets; parts outside the logical screen are
        // clipped, and transparent or out-of-table indices leave the canvas pixel as it was.
        const int sy = desc.Top + y;
        if (sy < 0 || sy >= gif->SHeight) continue;
        for (int x = 0; x < desc.Width; ++x) {
            const int sx = desc.Left + x;
            const int index = line[static_cast<size_t>(x)];
            if (sx < 0 || sx >= gif->SWidth || index == transparent || index >= map->ColorCount) continue;
            uint8_t* p = &out.pixels[(static_cast<size_t>(sy) * out.width + sx) * 4];
            p[0] = map->Colors[index].Red;
            p[1] = map->Colors[index].Green;
            p[2] = map->Colors[index].Blue;
            p[3] = 255;
        }
    }
    return out;
}

// The stored pixel values of a bitmap record: RGB565 words or palette
// indices, width x height of them, rows top-down.
bool StoredValues(const uint8_t* p, size_t bytes, const BitmapView& v, bool rle, std::vector<uint16_t>& out) {
    // The record must yield exactly width x height values; on success `out` holds that many.
    const size_t count = static_cast<size_t>(v.width) * v.height;
    // 16-bit records give two bytes per value, read little-endian; 8-bit records give one.
    const size_t valueBytes = v.bitsPerPixel / 8;
    auto value = [&](size_t at) {
        return static_cast<uint16_t>(valueBytes == 2 ? p[at] | (p[at + 1] << 8) : p[at]);
    };
    out.clear();
    out.reserve(count);
    if (!rle) {
        if (count * valueBytes > bytes) return false;
        for (size_t i = 0; i < count; ++i) out.push_back(value(i * valueBytes));
        return true;
    }
    // Runs (count, value) and literal blocks (0, count, values) until every
    // pixel is drawn.
    size_t pos = 0;
    // Example at 16 bits: bytes 03 34 12 give three values 0x1234, and bytes 00 02 34 12 78 56
    // give the literals 0x1234 and 0x5678. A run or block that reaches past the count is cut
    // short; false means the bytes ran out first.
    while (out.size() < count) {
        if (pos >= bytes) return false;
        const uint8_t n = p[pos++];
        if (n != 0) {
            // pos never exceeds bytes here, so comparing against bytes - pos cannot wrap.
            if (valueBytes > bytes - pos) return false;
            const uint16_t v16 = value(pos);
            pos += valueBytes;
            for (uint8_t i = 0; i < n && out.size() < count; ++i) out.push_back(v16);
            continue;
        }
        if (pos >= bytes) return false;
        const uint8_t literal = p[pos++];
        // A literal count of 0 yields no values, and decoding goes on with the next byte.
        if (literal * valueBytes > bytes - pos) return false;
        for (uint8_t i = 0; i < literal && out.size() < count; ++i) out.push_back(value(pos + i * valueBytes));
        pos += literal * valueBytes;
    }
    return true;
}

// Packs 5 bits of red, 6 of green and 5 of blue, as BMPfile::ConvertTo565 does.
uint16_t To565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Digits 0-9 in a 3 x 5 font, one row of three bits per entry.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Paints an opaque rectangle, clipped at the image's right and bottom edges.
void Fill(RgbaImage& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    for (uint32_t j = y; j < y + h && j < img.height; ++j)
        for (uint32_t i = x; i < x + w && i < img.width; ++i) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(j) * img.width + i) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
}

void DrawNumber(RgbaImage& img, uint32_t number, uint32_t centreX, uint32_t top, uint32_t scale) {
    const std::string text = std::to_string(number);
    const uint32_t advance = 4 * scale;
    // Centres the text on centreX: each digit takes three columns plus one of spacing, so "12" at
    // scale 2 is 16 pixels wide and starts 8 left of centre; the start stays at 0 when the text is
    // wider than that.
    uint32_t x = centreX - std::min(centreX, static_cast<uint32_t>(text.size()) * advance / 2);
    for (char c : text) {
        const auto& glyph = kDigits[c - '0'];
        for (uint32_t row = 0; row < 5; ++row)
            for (uint32_t col = 0; col < 3; ++col)
                if (glyph[row] & (4 >> col)) Fill(img, x + col * scale, top + row * scale, scale, scale, 32, 32, 32);
        x += advance;
    }
}

// Each pixel repeated `factor` times in both directions.
RgbaImage Enlarge(const RgbaImage& image, uint32_t factor) {
    // Nearest neighbour: output pixel (x, y) copies source pixel (x / factor, y / factor), so
    // factor must not be 0.
    RgbaImage out;
    out.width = image.width * factor;
    out.height = image.height * factor;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            std::memcpy(&out.pixels[(static_cast<size_t>(y) * out.width + x) * 4],
                        &image.pixels[(static_cast<size_t>(y / factor) * image.width + x / factor) * 4], 4);
    return out;
}

}  // namespace

// Widens each component by repeating its top bits in the low ones, so full intensity stays full:
// red 31 becomes 248 | 7 = 255, and 0 stays 0.
void Expand565(uint16_t colour, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint32_t r5 = (colour >> 11) & 31, g6 = (colour >> 5) & 63, b5 = colour & 31;
    r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
    b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

std::optional<RgbaImage> RenderEntry(const uint8_t* bytes, size_t length, const EntryView& entry,
                                     std::string* problem) {
    auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // Problems found while inspecting the entry are passed on, the first as the reason.
    if (!entry.problems.empty()) return fail(entry.problems.front());
    const auto type = static_cast<EntryType>(entry.typeByte);
    // Device addresses start at kDeviceBase; each check below rejects addresses under the base
    // first, then compares sizes with what remains after the offset, so no sum can wrap.
    const uint64_t offset = static_cast<uint64_t>(entry.address) - kDeviceBase;

    if (type == EntryType::Gif) {
        if (entry.address < kDeviceBase || offset > length || entry.size > length - offset)
            return fail("the GIF lies outside the image");
        return RenderGif(bytes + offset, entry.size, problem);
    }
    if (type != EntryType::Bitmap && type != EntryType::BitmapRle && type != EntryType::BitmapTransparent)
        return fail("a " + entry.typeName + " entry is not a picture");
    if (!entry.bitmap) return fail("the bitmap record could not be read");
    const BitmapView& v = *entry.bitmap;
    const uint64_t pixelAt = static_cast<uint64_t>(v.pixelAddress) - kDeviceBase;
    if (v.pixelAddress < kDeviceBase || pixelAt > length || v.pixelBytes > length - pixelAt)
        return fail("the pixel data lies outside the image");
    std::vector<uint16_t> values;
    if (!StoredValues(bytes + pixelAt, v.pixelBytes, v, type == EntryType::BitmapRle, values))
        return fail("the pixel data is shorter than " + std::to_string(v.width) + " x " + std::to_string(v.height) +
                    " pixels");

    // 8-bit records: the palette entries as stored (B, G, R, unused).
    const uint8_t* palette = nullptr;
    uint32_t paletteCount = 0;
    // Without a palette, paletteCount stays 0 and every 8-bit value takes the past-the-palette
    // branch below.
    if (v.bitsPerPixel == 8 && v.palette && v.palette->entryCount != 0) {
        const uint64_t at = static_cast<uint64_t>(v.palette->entriesAddress) - kDeviceBase;
        paletteCount = v.palette->entryCount;
        if (v.palette->entriesAddress < kDeviceBase || at > length || paletteCount * 4ull > length - at)
            return fail("the palette lies outside the image");
        palette = bytes + at;
    }
    // Only transparent-type records with a key colour get alpha 0; the key is compared in RGB565,
    // so palette colours are packed first.
    const bool keyed = type == EntryType::BitmapTransparent && v.transparentColour.has_value();

    RgbaImage out;
    out.width = v.width;
    out.height = v.height;
    out.pixels.resize(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint8_t* p = &out.pixels[i * 4];
        uint16_t colour565;
        if (v.bitsPerPixel == 16) {
            colour565 = values[i];
            Expand565(colour565, p[0], p[1], p[2]);
        } else if (values[i] < paletteCount) {
            const uint8_t* e = palette + values[i] * 4u;
            // Palette entries are B, G, R in memory; the output is R, G, B.
            p[0] = e[2], p[1] = e[1], p[2] = e[0];
            colour565 = To565(p[0], p[1], p[2]);
        } else {
            // An index past the palette: the controller has no colour for it.
            p[0] = p[1] = p[2] = 0;
            colour565 = 0;
        }
        p[3] = keyed && colour565 == *v.transparentColour ? 0 : 255;
    }
    return out;
}

std::optional<RgbaImage> RenderImageFile(const std::string& path, std::string* problem) {
    // Builds a complete image from this one file with no fonts, so it is rendered from the bytes
    // the program would store.
    BuildInputs inputs;
    inputs.rows = {path};
    FontList fonts;
    VirtualClock clock;
    // Silent: the reader's own messages are the caller's business.
    BuildResult built = BuildBinaryImage(inputs, fonts, clock, nullptr);
    if (!built.image) {
        if (problem) *problem = "the file cannot be stored as an image";
        return std::nullopt;
    }
    const ImageInspection inspection = InspectImage(built.image->Bytes(), built.image->size);
    // The file's item is taken from the second entry; with fewer than two, the build produced no
    // item.
    if (!inspection.valid || inspection.entries.size() < 2) {
        if (problem) *problem = inspection.valid ? "the file gave no item" : inspection.error;
        return std::nullopt;
    }
    return RenderEntry(built.image->Bytes(), built.image->size, inspection.entries[1], problem);
}

RgbaImage Thumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight) {
    RgbaImage out;
    if (image.width == 0 || image.height == 0) return out;
    // The scale never exceeds 1, so pictures are only shrunk: 320 x 240 into 160 x 120 gives 0.5,
    // and each output pixel samples source pixel (2x, 2y).
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / image.width,
                                   static_cast<double>(maxHeight) / image.height});
    // At least one pixel each way, however small the scale.
    out.width = std::max(1u, static_cast<uint32_t>(image.width * scale));
    out.height = std::max(1u, static_cast<uint32_t>(image.height * scale));
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        // min keeps rounding from stepping past the last source row or column.
        const uint32_t sy = std::min(image.height - 1, static_cast<uint32_t>(y / scale));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t sx = std::min(image.width - 1, static_cast<uint32_t>(x / scale));
            const uint8_t* s = &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4];
            uint8_t* d = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
            // Checkerboard of 8-pixel squares behind the pixel.
            const uint32_t back = ((x / 8 + y / 8) % 2) ? 204 : 255;
            // Alpha is blended over a light checkerboard, so transparent pixels show the pattern
            // and the thumbnail is fully opaque.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + back * (255 - s[3])) / 255);
            d[3] = 255;
        }
    }
    return out;
}

RgbaImage ContactSheet(const std::vector<std::pair<uint32_t, RgbaImage>>& items) {
    // Cells are 160 x 120 with an 18-pixel label band below, 10 pixels apart, at most five to a
    // row.
    constexpr uint32_t kCellW = 160, kCellH = 120, kLabel = 18, kGap = 10, kColumns = 5;
    const uint32_t n = static_cast<uint32_t>(items.size());
    // Example: 7 items give 5 columns and 2 rows, a sheet of 10 + 5 x 170 = 860 by 10 + 2 x 148 =
    // 306 pixels; no items still give one empty cell, 180 by 158.
    const uint32_t columns = std::max(1u, std::min(n, kColumns));
    const uint32_t rows = n ? (n + columns - 1) / columns : 1;
    RgbaImage sheet;
    sheet.width = kGap + columns * (kCellW + kGap);
    sheet.height = kGap + rows * (kCellH + kLabel + kGap);
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    Fill(sheet, 0, 0, sheet.width, sheet.height, 160, 160, 160);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t cellX = kGap + (k % columns) * (kCellW + kGap);
        const uint32_t cellY = kGap + (k / columns) * (kCellH + kLabel + kGap);
        // Small items are enlarged by whole steps, so their pixels stay sharp.
        const RgbaImage& item = items[k].second;
        // A 40 x 30 item gets factor min(4, 4) = 4 and fills the cell exactly; items larger than
        // the cell get 1 and are shrunk by Thumbnail.
        const uint32_t factor = item.width && item.height
                                    ? std::max(1u, std::min(kCellW / item.width, kCellH / item.height))
                                    : 1;
        const RgbaImage thumb = Thumbnail(factor > 1 ? Enlarge(item, factor) : item, kCellW, kCellH);
        // The thumbnail is centred in its cell; Thumbnail keeps it within the cell's size, so the
        // row copies stay inside the sheet.
        const uint32_t x0 = cellX + (kCellW - thumb.width) / 2, y0 = cellY + (kCellH - thumb.height) / 2;
        for (uint32_t y = 0; y < thumb.height; ++y)
            std::memcpy(&sheet.pixels[(static_cast<size_t>(y0 + y) * sheet.width + x0) * 4],
                        &thumb.pixels[static_cast<size_t>(y) * thumb.width * 4], thumb.width * 4);
        // The label digits are 10 pixels tall at scale 2, starting 4 pixels below the cell, inside
        // its label band.
        DrawNumber(sheet, items[k].first, cellX + kCellW / 2, cellY + kCellH + 4, 2);
    }
    return sheet;
}

// Writes 8-bit RGBA rows packed end to end; a row stride of 0 means width x 4.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        if (error) *error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

std::optional<RgbaImage> ReadPng(const std::string& path, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        if (error) *error = png.message;
        return std::nullopt;
    }
    // Setting the format after the header is read asks libpng to convert whatever the file holds
    // into 8-bit RGBA.
    png.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = png.width;
    out.height = png.height;
    // PNG_IMAGE_SIZE gives the buffer needed for that format, width x height x 4 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
        if (error) *error = png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    return out;
}

}  // namespace panelcast
