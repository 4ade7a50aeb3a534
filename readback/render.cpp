/*
 * Turns stored pictures into RGBA pixels and writes and reads them as PNG files. RenderEntry
 * decodes one directory entry of a built image: a GIF's first frame through giflib, or a plain,
 * RLE or keyed bitmap record in RGB565 or 8-bit palette form. RenderImageFile first builds a lone
 * BMP or GIF into an image and then renders its item along the same path. Every picture is checked
 * against kMaxRenderPixels and charged to an optional RenderBudget before a buffer of its size is
 * allocated, and bad_alloc is caught at both public entry points. Thumbnails are composited over a
 * checkerboard, and ContactSheetMaker lays the scaled cells out with labels drawn in a small
 * built-in font.
 */
#include "readback/render.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "builder/builder.h"
#include "builder/file_limits.h"
#include "core/clock.h"
#include "format/binary_image.h"
#include "pictures/bmpfile.h"
#include "pictures/gif_reader.h"
#include "platform/file_writer.h"

namespace panelcast {
namespace {

// Text such as "320 x 240 pixels", used in the refusal messages.
std::string Dimensions(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why `width` x `height` pixels are not rendered, or nothing.
std::optional<std::string> TooLargeToRender(const std::string& what, uint64_t width, uint64_t height) {
    // A picture of exactly kMaxRenderPixels, such as 4096 x 4096, still renders; 4097 x 4096 is
    // refused.
    if (width * height <= kMaxRenderPixels) return std::nullopt;
    return what + " is " + Dimensions(width, height) + ", more than the " + std::to_string(kMaxRenderPixels) +
           " pixels a picture may have to be rendered";
}

// Reads the records up to the first image's descriptor, taking the
// transparent index from a graphic control block before it. Returns why it
// could not, or nothing.
std::optional<std::string> SkipToFirstImage(GifFileType* gif, int& transparent) {
    // The lambda reads gif->Error when it is called, so it reports giflib's latest error.
    auto giflibFailed = [&] { return "the GIF cannot be read: " + GifErrorText(gif->Error); };
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return giflibFailed();
        if (record == TERMINATE_RECORD_TYPE) return "the GIF holds no image";
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return giflibFailed();
            // ext[0] is the block's length byte, and a graphic control block needs at least 4 data
            // bytes. When several such blocks come before the image, the last one decoded sets the
            // transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be consumed so the next record type is read from the
            // right place; giflib sets ext to null after the last one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return giflibFailed();
            }
            continue;
        }
        // Any other record type is passed over by reading the next record type.
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    // This fills gif->Image and leaves the stream at the frame's pixel data, which DrawFrame then
    // reads line by line.
    if (DGifGetImageDesc(gif) == GIF_ERROR) return giflibFailed();
    return std::nullopt;
}

// A frame's rows in stored order (interlaced: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1).
std::vector<int> StoredRowOrder(const GifImageDesc& desc) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(desc.Height));
    // Example: an interlaced frame 10 rows high is stored as rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (desc.Interlace) {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < desc.Height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < desc.Height; ++y) order.push_back(y);
    }
    return order;
}

// Decodes the frame onto the screen image `out`. A stream that ends early,
// as browsers take it, leaves the rest of the frame transparent.
void DrawFrame(GifFileType* gif, const ColorMapObject& map, int transparent, RgbaImage& out) {
    const GifImageDesc& desc = gif->Image;
    // One row buffer, the frame's width, is reused for every line.
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    for (int y : StoredRowOrder(desc)) {
        // The first failed line ends decoding; undrawn pixels keep the alpha 0 that RenderGif
        // filled in.
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) break;
        const int sy = desc.Top + y;
        // A row off the logical screen has already been read, which keeps the stream in step for
        // the next row, but it is not drawn.
        if (sy < 0 || sy >= gif->SHeight) continue;
        for (int x = 0; x < desc.Width; ++x) {
            const int sx = desc.Left + x;
            const int index = line[static_cast<size_t>(x)];
            // A pixel is left transparent when it is off the screen horizontally, carries the
            // transparent index, or indexes past the colour table.
            if (sx < 0 || sx >= gif->SWidth || index == transparent || index >= map.ColorCount) continue;
            // Four bytes per pixel at (sy * width + sx) * 4 in the screen-sized buffer.
            uint8_t* p = &out.pixels[(static_cast<size_t>(sy) * out.width + sx) * 4];
            p[0] = map.Colors[index].Red;
            p[1] = map.Colors[index].Green;
            p[2] = map.Colors[index].Blue;
            p[3] = 255;
        }
    }
}

// Order: open, check the screen size, skip to the first frame, check the frame size, charge the
// budget, and only then allocate and decode.
std::optional<RgbaImage> RenderGif(const uint8_t* data, size_t size, std::string* problem, RenderBudget* budget) {
    auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const GifMemoryReader reader(data, size);
    GifFileType* gif = reader.Gif();
    // The reader yields a null handle when giflib cannot open the data, and OpenError gives
    // giflib's code.
    if (!gif) return fail("the GIF cannot be read: " + GifErrorText(reader.OpenError()));

    // This is checked before anything is allocated, as is the size check that follows.
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return fail("the GIF's logical screen has no pixels");
    if (const auto tooLarge = TooLargeToRender("the GIF's logical screen", static_cast<uint64_t>(gif->SWidth),
                                               static_cast<uint64_t>(gif->SHeight)))
        return fail(*tooLarge);

    int transparent = NO_TRANSPARENT_COLOR;
    if (const auto why = SkipToFirstImage(gif, transparent)) return fail(*why);
    const GifImageDesc& desc = gif->Image;
    // A frame's local colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return fail("the GIF's first frame has no colour table");
    // Every row of the frame is decoded, also those off the screen.
    if (const auto tooLarge = TooLargeToRender("the GIF's first frame", static_cast<uint64_t>(std::max(desc.Width, 0)),
                                               static_cast<uint64_t>(std::max(desc.Height, 0))))
        return fail(*tooLarge);
    // Both the screen buffer and the decoded frame are charged. For example, a 100 x 100 screen
    // with a 50 x 50 frame costs 12500 pixels. A negative frame size counts as 0.
    if (budget) {
        const uint64_t screen = static_cast<uint64_t>(gif->SWidth) * static_cast<uint64_t>(gif->SHeight);
        const uint64_t frame =
            static_cast<uint64_t>(std::max(desc.Width, 0)) * static_cast<uint64_t>(std::max(desc.Height, 0));
        if (const auto spent = budget->Charge(screen + frame)) return fail(*spent);
    }

    RgbaImage out;
    out.width = static_cast<uint32_t>(gif->SWidth);
    out.height = static_cast<uint32_t>(gif->SHeight);
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);  // transparent until drawn
    // A frame with no pixels leaves the whole screen transparent.
    if (desc.Width > 0 && desc.Height > 0) DrawFrame(gif, *map, transparent, out);
    return out;
}

// The stored pixel values of a bitmap record: RGB565 words or palette
// indices, width x height of them, rows top-down.
bool StoredValues(const uint8_t* p, size_t bytes, const BitmapView& v, bool rle, std::vector<uint16_t>& out) {
    // valueBytes is 2 for 16-bit records and 1 for 8-bit ones.
    const size_t count = static_cast<size_t>(v.width) * v.height;
    const size_t valueBytes = v.bitsPerPixel / 8;
    // 16-bit values are little-endian: the bytes 0x1F, 0xF8 give 0xF81F.
    auto value = [&](size_t at) { return static_cast<uint16_t>(valueBytes == 2 ? p[at] | (p[at + 1] << 8) : p[at]); };
    out.clear();
    out.reserve(count);
    if (!rle) {
        // A plain record needs count * valueBytes bytes; any bytes beyond those are ignored.
        if (count * valueBytes > bytes) return false;
        for (size_t i = 0; i < count; ++i) out.push_back(value(i * valueBytes));
        return true;
    }
    // Runs (count, value) and literal blocks (0, count, values) until every
    // pixel is drawn.
    size_t pos = 0;
    // Example with 8-bit values: the bytes 03 07 00 02 05 06 give 7, 7, 7, 5, 6. A run or literal
    // block that goes past count is cut off at count.
    while (out.size() < count) {
        if (pos >= bytes) return false;
        const uint8_t n = p[pos++];
        if (n != 0) {
            // The test is written against bytes - pos, which cannot wrap because pos <= bytes
            // here, instead of pos + valueBytes.
            if (valueBytes > bytes - pos) return false;
            const uint16_t v16 = value(pos);
            pos += valueBytes;
            // The count byte limits a run to 255 pixels.
            for (uint8_t i = 0; i < n && out.size() < count; ++i) out.push_back(v16);
            continue;
        }
        if (pos >= bytes) return false;
        const uint8_t literal = p[pos++];
        // A literal block of length 0 adds nothing, and the loop goes on to the next byte.
        if (literal * valueBytes > bytes - pos) return false;
        for (uint8_t i = 0; i < literal && out.size() < count; ++i) out.push_back(value(pos + i * valueBytes));
        pos += literal * valueBytes;
    }
    // Bytes after the last pixel are ignored.
    return true;
}

// The low bits are truncated, so (255, 0, 255) gives 0xF81F. Used to compare palette colours with
// an RGB565 key.
uint16_t To565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The characters of the sheet's labels and caption in a 3 x 5 font, one row
// of three bits per entry.
struct Glyph {
    // Only digits, a few punctuation marks and the capitals in "NOT SHOWN" are defined; any other
    // character draws as a blank.
    char c;
    // Bit 4 of each row is the left column: '1' is 010, 110, 010, 010, 111.
    uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {',', {0, 0, 0, 2, 4}},
    {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}}, {'N', {5, 7, 7, 5, 5}}, {'O', {2, 5, 5, 5, 2}},
    {'T', {7, 2, 2, 2, 2}}, {'S', {3, 4, 2, 1, 6}}, {'H', {5, 5, 7, 5, 5}}, {'W', {5, 5, 5, 7, 5}},
};

// A linear search over the table.
const Glyph* GlyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;  // a blank
}

void Fill(RgbaImage& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    // Clipped to the image on the right and at the bottom.
    for (uint32_t j = y; j < y + h && j < img.height; ++j)
        for (uint32_t i = x; i < x + w && i < img.width; ++i) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(j) * img.width + i) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
}

// `text` in dark grey from (`left`, `top`), each font pixel `scale` pixels.
void DrawText(RgbaImage& img, const std::string& text, uint32_t left, uint32_t top, uint32_t scale) {
    uint32_t x = left;
    for (char c : text) {
        if (const Glyph* glyph = GlyphOf(c)) {
            // (4 >> col) picks the column's bit from the left.
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t col = 0; col < 3; ++col)
                    if (glyph->rows[row] & (4 >> col))
                        Fill(img, x + col * scale, top + row * scale, scale, scale, 32, 32, 32);
        }
        // Three font columns plus one blank column: 8 pixels per character at scale 2. Undefined
        // characters still take up this space.
        x += 4 * scale;
    }
}

// Each pixel repeated `factor` times in both directions.
RgbaImage Enlarge(const RgbaImage& image, uint32_t factor) {
    // Each output pixel copies the source pixel at (x / factor, y / factor); with factor 3, output
    // columns 0 to 2 all come from source column 0.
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

// Example: red 31 becomes 255 and green 0 becomes 0; red 16 becomes 128 | 4 = 132.
void Expand565(uint16_t colour, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint32_t r5 = (colour >> 11) & 31, g6 = (colour >> 5) & 63, b5 = colour & 31;
    r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
    b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

namespace {

std::optional<RgbaImage> RenderItem(const uint8_t* bytes, size_t length, const EntryView& entry, std::string* problem,
                                    RenderBudget* budget) {
    auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // An entry that inspect found problems with is not rendered, and its first problem becomes the
    // reason.
    if (!entry.problems.empty()) return fail(entry.problems.front());
    const auto type = static_cast<EntryType>(entry.typeByte);
    // This wraps when the address is below kDeviceBase; the range tests below reject that case
    // before the offset is used.
    const uint64_t offset = static_cast<uint64_t>(entry.address) - kDeviceBase;

    if (type == EntryType::Gif) {
        // The size is compared with length - offset after offset <= length is established, so no
        // sum can overflow.
        if (entry.address < kDeviceBase || offset > length || entry.size > length - offset)
            return fail("the GIF lies outside the image");
        return RenderGif(bytes + offset, entry.size, problem, budget);
    }
    if (type != EntryType::Bitmap && type != EntryType::BitmapRle && type != EntryType::BitmapTransparent)
        return fail("a " + entry.typeName + " entry is not a picture");
    // There is no bitmap view when inspect could not read the record.
    if (!entry.bitmap) return fail("the bitmap record could not be read");
    const BitmapView& v = *entry.bitmap;
    // The size and the budget are checked before the values or the output buffer are allocated.
    if (const auto tooLarge = TooLargeToRender("the bitmap", v.width, v.height)) return fail(*tooLarge);
    if (budget)
        if (const auto spent = budget->Charge(static_cast<uint64_t>(v.width) * v.height)) return fail(*spent);
    const uint64_t pixelAt = static_cast<uint64_t>(v.pixelAddress) - kDeviceBase;
    if (v.pixelAddress < kDeviceBase || pixelAt > length || v.pixelBytes > length - pixelAt)
        return fail("the pixel data lies outside the image");
    std::vector<uint16_t> values;
    // Only BitmapRle records are decoded as runs; plain and transparent bitmaps are read as plain
    // values.
    if (!StoredValues(bytes + pixelAt, v.pixelBytes, v, type == EntryType::BitmapRle, values))
        return fail("the pixel data is shorter than " + std::to_string(v.width) + " x " + std::to_string(v.height) +
                    " pixels");

    // 8-bit records: the palette entries as stored (B, G, R, unused).
    const uint8_t* palette = nullptr;
    // This stays 0 without a palette, so every 8-bit index then takes the black branch below and
    // the null palette is never read.
    uint32_t paletteCount = 0;
    if (v.bitsPerPixel == 8 && v.palette && v.palette->entryCount != 0) {
        const uint64_t at = static_cast<uint64_t>(v.palette->entriesAddress) - kDeviceBase;
        paletteCount = v.palette->entryCount;
        // The entry count times 4 is taken in 64 bits before it is compared with the bytes left.
        if (v.palette->entriesAddress < kDeviceBase || at > length || paletteCount * 4ull > length - at)
            return fail("the palette lies outside the image");
        palette = bytes + at;
    }
    // Only a transparent-type record that carries a key colour gets alpha 0 anywhere.
    const bool keyed = type == EntryType::BitmapTransparent && v.transparentColour.has_value();

    RgbaImage out;
    out.width = v.width;
    out.height = v.height;
    // values.size() is width * height once StoredValues has succeeded.
    out.pixels.resize(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint8_t* p = &out.pixels[i * 4];
        uint16_t colour565;
        if (v.bitsPerPixel == 16) {
            colour565 = values[i];
            Expand565(colour565, p[0], p[1], p[2]);
        } else if (values[i] < paletteCount) {
            const uint8_t* e = palette + static_cast<size_t>(values[i]) * 4;
            p[0] = e[2], p[1] = e[1], p[2] = e[0];
            // Converted back to RGB565 so it can be compared with the key: palette entry R 255, G
            // 0, B 255 gives 0xF81F.
            colour565 = To565(p[0], p[1], p[2]);
        } else {
            // An index past the palette: the controller has no colour for it.
            p[0] = p[1] = p[2] = 0;
            colour565 = 0;
        }
        // Black from an index past the palette has value 0, so it matches a key of 0.
        p[3] = keyed && colour565 == *v.transparentColour ? 0 : 255;
    }
    return out;
}

// Keeps the first box a silent build would have shown: the reason a file
// cannot be stored. Questions are answered Cancel.
class FirstMessageUi : public Ui {
public:
    // Only the first text is kept, and every question is answered Cancel.
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgIcon, MsgButtons) override {
        if (first.empty()) first = text;
        return MsgAnswer::Cancel;
    }
    void SetStatus(const std::string&) override {}
    bool Pump() override { return true; }

    std::string first;
};

// The text on one line: line breaks and runs of blanks become one blank.
std::string OneLine(const std::string& text) {
    // Example: "a\n  b \n" becomes "a b"; leading and trailing blanks are dropped as well.
    std::string out;
    for (char c : text) {
        const bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Order: size from the headers, a load to check the real dimensions, a build with no fonts on a
// virtual clock, an inspection, and then rendering of entry 1.
std::optional<RgbaImage> RenderFile(const std::string& path, std::string* problem, RenderBudget* budget) {
    auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // Sizes first, from the headers alone: neither the build nor the render
    // may allocate for a size that is refused anyway.
    if (const auto tooLarge = ImageFileTooLarge(path)) return fail(OneLine(*tooLarge));
    {
        // The block scope destroys the loaded file and its ui before the build starts.
        BMPfile file;
        FirstMessageUi ui;
        // The choice between GIF and BMP is made from the name alone.
        if (BMPfile::IsGifName(path)) {
            // The first message box the loader raised, flattened to one line, becomes the reason
            // when there is one.
            if (!file.LoadGIF(path, &ui)) return fail(ui.first.empty() ? "the GIF cannot be read" : OneLine(ui.first));
            if (file.GetGifWidth() == 0 || file.GetGifHeight() == 0)
                return fail("the GIF's logical screen has no pixels");
            if (const auto tooLarge =
                    TooLargeToRender("the GIF's logical screen", file.GetGifWidth(), file.GetGifHeight()))
                return fail(*tooLarge);
        } else {
            if (!file.LoadBMP(path, &ui)) return fail(ui.first.empty() ? "the BMP cannot be read" : OneLine(ui.first));
            if (const auto tooLarge = TooLargeToRender("the BMP", file.PixelsPerRow(), file.RowCount()))
                return fail(*tooLarge);
        }
    }

    BuildInputs inputs;
    inputs.rows = {path};
    inputs.askOnUnreadableGif = true;
    FontList fonts;
    VirtualClock clock;
    FirstMessageUi ui;
    BuildResult built = BuildBinaryImage(inputs, fonts, clock, &ui);
    if (!built.image)
        return fail("the file cannot be stored as an image" + (ui.first.empty() ? "" : ": " + OneLine(ui.first)));
    // The built image is read back exactly as a stored file would be.
    const ImageInspection inspection = InspectImage(built.image->Bytes(), built.image->size);
    // The file's item is taken as entries[1], so with fewer than two entries the build stored no
    // item.
    if (!inspection.valid || inspection.entries.size() < 2)
        return fail(inspection.valid ? "the file gave no item" : inspection.error);
    return RenderItem(built.image->Bytes(), built.image->size, inspection.entries[1], problem, budget);
}

}  // namespace

// All or nothing. With total 100 and 30 left, Charge(40) is refused, 30 stays left, and the
// message reads "rendered 70 of the 100 ... needs 40 more".
std::optional<std::string> RenderBudget::Charge(uint64_t pixels) {
    if (pixels <= left_) {
        left_ -= pixels;
        return std::nullopt;
    }
    return "the run has rendered " + std::to_string(total_ - left_) + " of the " + std::to_string(total_) +
           " pixels it may render, and this picture needs " + std::to_string(pixels) + " more";
}

std::optional<RgbaImage> RenderEntry(const uint8_t* bytes, size_t length, const EntryView& entry, std::string* problem,
                                     RenderBudget* budget) {
    // A bad_alloc from any allocation while rendering becomes a reason; other exceptions pass
    // through.
    try {
        return RenderItem(bytes, length, entry, problem, budget);
    } catch (const std::bad_alloc&) {
        if (problem) *problem = "there is not enough memory to render it";
        return std::nullopt;
    }
}

std::optional<RgbaImage> RenderImageFile(const std::string& path, std::string* problem, RenderBudget* budget) {
    try {
        // This also covers the allocations made by the build inside RenderFile.
        return RenderFile(path, problem, budget);
    } catch (const std::bad_alloc&) {
        if (problem) *problem = "there is not enough memory to render it";
        return std::nullopt;
    }
}

RgbaImage Thumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight) {
    RgbaImage out;
    if (image.width == 0 || image.height == 0) return out;
    // Example: 320 x 240 into 160 x 120 gives scale 0.5; an image smaller than the box keeps scale
    // 1.
    const double scale =
        std::min({1.0, static_cast<double>(maxWidth) / image.width, static_cast<double>(maxHeight) / image.height});
    // Never less than one pixel: 1000 x 1 into 160 x 120 would otherwise get height 0.
    out.width = std::max(1u, static_cast<uint32_t>(image.width * scale));
    out.height = std::max(1u, static_cast<uint32_t>(image.height * scale));
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        // Nearest sampling, clamped so that floating-point rounding cannot read past the last row
        // or column.
        const uint32_t sy = std::min(image.height - 1, static_cast<uint32_t>(y / scale));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t sx = std::min(image.width - 1, static_cast<uint32_t>(x / scale));
            const uint8_t* s = &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4];
            uint8_t* d = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
            // Checkerboard of 8-pixel squares behind the pixel.
            const uint32_t back = ((x / 8 + y / 8) % 2) ? 204 : 255;
            // Alpha blending over the checkerboard: alpha 0 shows the background, and alpha 255
            // the source.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + back * (255 - s[3])) / 255);
            d[3] = 255;
        }
    }
    return out;
}

RgbaImage FittedThumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight) {
    // Example: a 24 x 12 image in 160 x 120 gets min(6, 10) = 6 and becomes 144 x 72. An empty
    // image gets 1, and Thumbnail then returns an empty image.
    const uint32_t factor =
        image.width && image.height ? std::max(1u, std::min(maxWidth / image.width, maxHeight / image.height)) : 1;
    return Thumbnail(factor > 1 ? Enlarge(image, factor) : image, maxWidth, maxHeight);
}

namespace {

// Each cell is 160 x 120 for the picture plus 18 pixels for its label, with 10-pixel gaps and 5
// columns; text is drawn at scale 2.
constexpr uint32_t kCellW = 160, kCellH = 120, kLabel = 18, kGap = 10, kColumns = 5, kTextScale = 2;
// Left-out ranges kept for the caption; more are shown as "...".
constexpr size_t kListedRanges = 16;

// A picture as its cell shows it: small ones enlarged by whole steps, so
// their pixels stay sharp, large ones scaled down.
RgbaImage CellPicture(const RgbaImage& picture) { return FittedThumbnail(picture, kCellW, kCellH); }

}  // namespace

// The first kSheetTiles pictures are scaled and kept; every later one is only counted and recorded
// in the ranges.
void ContactSheetMaker::Add(uint32_t entry, const RgbaImage& picture) {
    if (cells_.size() < kSheetTiles) {
        cells_.emplace_back(entry, CellPicture(picture));
        return;
    }
    ++leftOut_;
    if (moreRanges_) return;
    // An entry extends the last range only when it directly follows it: 101, 102, 103, 110 give
    // 101-103 and 110. Entries that arrive out of order start new ranges.
    if (!leftOutRanges_.empty() && leftOutRanges_.back().second + 1 == entry) {
        leftOutRanges_.back().second = entry;
    } else if (leftOutRanges_.size() < kListedRanges) {
        leftOutRanges_.emplace_back(entry, entry);
    } else {
        // Once kListedRanges ranges are held and a new range would be needed, recording stops for
        // good; leftOut_ still counts.
        moreRanges_ = true;
    }
}

std::string ContactSheetMaker::LeftOutText() const {
    std::string text;
    for (const auto& [first, last] : leftOutRanges_) {
        if (!text.empty()) text += ",";
        text += std::to_string(first);
        if (last != first) {
            text += '-';
            text += std::to_string(last);
        }
    }
    if (moreRanges_) text += ",...";
    return text;
}

// Example: 7 cells give 5 columns and 2 rows, a width of 10 + 5 * 170 = 860 and a height of 10 + 2
// * 148 = 306, plus 20 for a caption. With no cells the sheet is one empty cell, 180 x 158.
RgbaImage ContactSheetMaker::Finish() const {
    const uint32_t n = Drawn();
    const uint32_t columns = std::max(1u, std::min(n, kColumns));
    const uint32_t rows = n ? (n + columns - 1) / columns : 1;
    const uint32_t captionH = leftOut_ ? 5 * kTextScale + kGap : 0;
    RgbaImage sheet;
    sheet.width = kGap + columns * (kCellW + kGap);
    sheet.height = kGap + rows * (kCellH + kLabel + kGap) + captionH;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    Fill(sheet, 0, 0, sheet.width, sheet.height, 160, 160, 160);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t cellX = kGap + (k % columns) * (kCellW + kGap);
        const uint32_t cellY = kGap + (k / columns) * (kCellH + kLabel + kGap);
        const RgbaImage& thumb = cells_[k].second;
        // Centred in the cell. CellPicture keeps each picture within 160 x 120, so whole rows are
        // copied without clipping.
        const uint32_t x0 = cellX + (kCellW - thumb.width) / 2, y0 = cellY + (kCellH - thumb.height) / 2;
        for (uint32_t y = 0; y < thumb.height; ++y)
            std::memcpy(&sheet.pixels[(static_cast<size_t>(y0 + y) * sheet.width + x0) * 4],
                        &thumb.pixels[static_cast<size_t>(y) * thumb.width * 4], static_cast<size_t>(thumb.width) * 4);
        const std::string label = std::to_string(cells_[k].first);
        const uint32_t labelW = static_cast<uint32_t>(label.size()) * 4 * kTextScale;
        // The label is centred 4 pixels below the picture area; the min keeps a label wider than
        // the cell from starting left of the cell.
        DrawText(sheet, label, cellX + kCellW / 2 - std::min(kCellW / 2, labelW / 2), cellY + kCellH + 4, kTextScale);
    }
    if (leftOut_) {
        // As much of the list as fits the sheet's width.
        std::string caption = "NOT SHOWN: " + LeftOutText();
        // Characters of 8 pixels each across the width inside the gaps: (860 - 20) / 8 = 105 for
        // five columns.
        const size_t fits = (sheet.width - 2 * kGap) / (4 * kTextScale);
        if (caption.size() > fits) caption = caption.substr(0, fits - 3) + "...";
        // Drawn in the band that captionH added at the bottom.
        DrawText(sheet, caption, kGap, sheet.height - captionH, kTextScale);
    }
    return sheet;
}

RgbaImage ContactSheet(const std::vector<std::pair<uint32_t, RgbaImage>>& items) {
    ContactSheetMaker maker;
    for (const auto& [entry, picture] : items) maker.Add(entry, picture);
    return maker.Finish();
}

bool WritePng(const std::string& path, const RgbaImage& image, std::string* error, LinkRule links, bool sync) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // The encoded size first, then the encoding into a buffer of that size.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> encoded;
    // The first call, with no buffer, only reports the encoded size into `size`.
    bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) != 0;
    if (ok) {
        encoded.resize(size);
        ok = png_image_write_to_memory(&png, encoded.data(), &size, 0, image.pixels.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        // png.message holds libpng's text for the failure.
        if (error) *error = png.message;
        png_image_free(&png);
        return false;
    }
    // The encoded PNG is handed over whole, with the caller's link rule and sync setting.
    return WriteFileAtomically(path, encoded.data(), size, error, links, sync);
}

std::optional<RgbaImage> ReadPng(const std::string& path, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        if (error) *error = png.message;
        return std::nullopt;
    }
    // The format is set after the header is read, so libpng converts any stored PNG to 8-bit RGBA.
    png.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = png.width;
    out.height = png.height;
    // PNG_IMAGE_SIZE gives the buffer size for the requested format and dimensions.
    out.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
        if (error) *error = png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    return out;
}

}  // namespace panelcast
