// BMP variants beyond the classic 40-byte header: other header sizes, colour
// masks, RLE8/RLE4 streams, and files saved by everyday image tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "builder/builder.h"
#include "builder/image_info.h"
#include "builder/pixels.h"
#include "core/clock.h"
#include "pictures/bmpfile.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using imagegen::BmpLayout;
using imagegen::MakeBmp;
using imagegen::PutLE32;
using imagegen::RleStream;
using testing::RecordingUi;
using testing::TempDir;

using Bytes = std::vector<uint8_t>;
using Pixel = std::function<uint32_t(int, int)>;

// What PrepareImagePixels hands to the builder, uncompressed (the images are
// small); the palette as 0xRRGGBB.
struct Prepared {
    // The bits per pixel reported for the output: 8 fills `indices` and `palette`, 16 fills
    // `words`.
    uint32_t bits = 0;
    Bytes indices;
    std::vector<uint16_t> words;
    std::vector<uint32_t> palette;
};

// Loads the file and prepares its pixels as a build would, then unpacks the result into a
// Prepared. It returns nullopt if either step fails, putting the first box's text into `message`
// when one was shown.
std::optional<Prepared> Prepare(const std::string& path, std::string* message = nullptr) {
    RecordingUi ui;
    BMPfile bmp;
    if (!bmp.LoadBMP(path, &ui)) {
        if (message && !ui.boxes.empty()) *message = ui.boxes[0].text;
        return std::nullopt;
    }
    Bytes palette, pixels;
    uint32_t count = 0, length = 0, bits = 0;
    int compressed = 0;
    // A zero return means the preparation failed.
    if (PrepareImagePixels(&bmp, &palette, &count, &pixels, &length, &bits, &compressed, path + ".unc") == 0)
        return std::nullopt;
    Prepared p;
    p.bits = bits;
    if (bits == 8) {
        // Only the first `length` bytes of `pixels` are indices.
        p.indices.assign(pixels.begin(), pixels.begin() + length);
        for (uint32_t i = 0; i < count; ++i) {
            // Each palette entry is 4 bytes in blue, green, red, zero order; the fourth byte must
            // be 0.
            EXPECT_EQ(palette[4 * i + 3], 0) << "entry " << i;
            // Packs the entry as 0xRRGGBB, so bytes {0x10, 0x20, 0x30, 0} give 0x302010.
            p.palette.push_back(palette[4 * i + 2] << 16 | palette[4 * i + 1] << 8 | palette[4 * i]);
        }
    } else {
        // Anything but 8 bits is read as little-endian 16-bit words: bytes {0x1F, 0xF8} give
        // 0xF81F. An odd trailing byte is dropped.
        for (uint32_t i = 0; i + 1 < length; i += 2)
            p.words.push_back(static_cast<uint16_t>(pixels[i] | pixels[i + 1] << 8));
    }
    return p;
}

// Distinct palette colours, none of them zero, so header bytes read as a
// palette cannot pass for them.
std::vector<uint32_t> Colours(uint32_t n) {
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < n; ++i)
        c.push_back(((0x40 + i) & 0xFF) << 16 | (0x80 + (i * 3 & 0x7F)) << 8 | (0xF0 - (i & 0x7F)));
    return c;
}

BmpLayout PaletteLayout(uint32_t infoSize, uint16_t bits, int width, int height, uint32_t entries, uint32_t clrUsed,
                        Pixel pixel) {
    BmpLayout s;
    s.infoSize = infoSize;
    s.bitCount = bits;
    s.width = width;
    s.height = height;
    s.clrUsed = clrUsed;
    s.palette = Colours(entries);
    s.pixel = std::move(pixel);
    return s;
}

// Builds a one-row image whose width is the number of raw pixels. Pixel x is stored exactly as
// given, so masks and bit depth decide how it reads.
BmpLayout TrueColour(uint32_t infoSize, uint16_t bits, uint32_t compression, std::array<uint32_t, 4> masks,
                     std::vector<uint32_t> rawPixels) {
    BmpLayout s;
    s.infoSize = infoSize;
    s.bitCount = bits;
    s.compression = compression;
    s.masks = masks;
    s.width = static_cast<int>(rawPixels.size());
    s.height = 1;
    // The lambda holds its own copy of the pixel values, so the layout outlives the caller's
    // vector.
    s.pixel = [rawPixels](int x, int) { return rawPixels[static_cast<size_t>(x)]; };
    return s;
}

BmpLayout RleLayout(uint32_t infoSize, uint16_t bits, int width, int height, const RleStream& stream) {
    // Every RLE fixture has a 16-entry palette with biClrUsed 16 and no pixel function; the pixel
    // bytes come from the stream.
    BmpLayout s = PaletteLayout(infoSize, bits, width, height, 16, 16, nullptr);
    // 1 is BI_RLE8 and 2 is BI_RLE4.
    s.compression = bits == 8 ? 1 : 2;
    s.pixelData = stream.Bytes();
    return s;
}

// Lists the pixel function's indices row by row from y = 0, the top-down order that Prepare
// returns.
Bytes IndicesOf(int width, int height, const Pixel& pixel) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(static_cast<uint8_t>(pixel(x, y)));
    return out;
}

struct VariantCase {
    const char* name;
    BmpLayout layout;
    Bytes indices;                  // 8-bit output, rows top-down
    std::vector<uint16_t> words;    // 16-bit output otherwise
    std::vector<uint32_t> palette;  // the stored palette
};

TEST(BMPfileVariants, PreparedPixelsAndPalette) {
    // The values here are 0 to 2, so a 3-entry palette covers them.
    const Pixel diagonal = [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 3); };
    const Pixel ramp4 = [](int x, int y) { return static_cast<uint32_t>((x + 5 * y) % 16); };
    // On 6 x 2 the largest value is 5 * 40 + 1 = 201, within an 8-bit index.
    const Pixel ramp8 = [](int x, int y) { return static_cast<uint32_t>(x * 40 + y); };
    const Pixel bits1 = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };

    // RLE8 on 6 x 4 (stored rows bottom-up): a run and an odd absolute block
    // with its padding, end of line, a run then a delta over a gap, end of
    // line, then an absolute block and end of bitmap.
    const RleStream rle8 = RleStream()
                               .Run(3, 7)
                               .Absolute({1, 2, 3})
                               .EndOfLine()
                               .Run(2, 9)
                               .Delta(1, 1)
                               .Run(1, 4)
                               .Run(2, 5)
                               .EndOfLine()
                               .Absolute({10, 11, 12, 13, 14})
                               .Run(1, 15)
                               .EndOfBitmap();
    // Traced from the bottom: row 3 gets 7,7,7 then 1,2,3. Row 2 gets 9,9, and Delta(1,1) leaves x
    // 2 to 5 at 0 and moves to x 3 of row 1. There Run(1,4) and Run(2,5) give 0,0,0,4,5,5. Row 0
    // is 10 to 14, then 15.
    const Bytes rle8Out = {10, 11, 12, 13, 14, 15,  //
                           0,  0,  0,  4,  5,  5,   //
                           9,  9,  0,  0,  0,  0,   //
                           7,  7,  7,  1,  2,  3};
    // RLE4 on 7 x 3: runs alternate their two nibbles; an absolute block of 5
    // nibbles takes 3 bytes and a padding byte.
    const RleStream rle4 = RleStream(true)
                               .Run(5, 0x12)
                               .Run(2, 0x34)
                               .EndOfLine()
                               .Absolute({5, 6, 7, 8, 9})
                               .Delta(1, 1)
                               .Run(1, 0xB0)
                               .EndOfBitmap();
    // Traced from the bottom: Run(5,0x12) gives 1,2,1,2,1 and Run(2,0x34) gives 3,4. The next row
    // gets 5 to 9, and Delta(1,1) from x 5 leaves x 5 and 6 at 0. The top row is skipped up to x
    // 6, where 0xB0's high nibble gives 11.
    const Bytes rle4Out = {0, 0, 0, 0, 0, 0, 11,  //
                           5, 6, 7, 8, 9, 0, 0,   //
                           1, 2, 1, 2, 1, 3, 4};

    const std::vector<uint32_t> words555 = {0x7FFF, 0x03E0, 0x0200, 0x7C00, 0x001F};
    // 5-6-5 green is the 5-bit green shifted left once with its top bit appended: 0x0200 holds
    // green 16, giving 16 * 2 + 1 = 33. Full green 31 gives 63, so 0x7FFF becomes 0xFFFF.
    const std::vector<uint16_t> as565 = {0xFFFF, 0x07E0, 33 << 5, 0xF800, 0x001F};

    const VariantCase cases[] = {
        {"V4 1-bit", PaletteLayout(108, 1, 9, 2, 2, 0, bits1), IndicesOf(9, 2, bits1), {}, Colours(2)},
        {"V5 1-bit, biClrUsed 2", PaletteLayout(124, 1, 9, 2, 2, 2, bits1), IndicesOf(9, 2, bits1), {}, Colours(2)},
        {"V4 4-bit, biClrUsed 3",
         PaletteLayout(108, 4, 5, 3, 3, 3, diagonal),
         IndicesOf(5, 3, diagonal),
         {},
         Colours(3)},
        {"V5 4-bit, full palette", PaletteLayout(124, 4, 7, 3, 16, 0, ramp4), IndicesOf(7, 3, ramp4), {}, Colours(16)},
        {"V5 8-bit, biClrUsed 5",
         PaletteLayout(124, 8, 3, 3, 5, 5, diagonal),
         IndicesOf(3, 3, diagonal),
         {},
         Colours(5)},
        {"V4 8-bit, full palette",
         PaletteLayout(108, 8, 6, 2, 256, 0, ramp8),
         IndicesOf(6, 2, ramp8),
         {},
         Colours(256)},
        {"V3 (56) 8-bit", PaletteLayout(56, 8, 3, 3, 4, 4, diagonal), IndicesOf(3, 3, diagonal), {}, Colours(4)},
        {"OS/2 2.x (64) 8-bit", PaletteLayout(64, 8, 3, 3, 4, 4, diagonal), IndicesOf(3, 3, diagonal), {}, Colours(4)},
        {"OS/2 1-bit", PaletteLayout(12, 1, 9, 2, 2, 0, bits1), IndicesOf(9, 2, bits1), {}, Colours(2)},
        {"OS/2 4-bit", PaletteLayout(12, 4, 7, 3, 16, 0, ramp4), IndicesOf(7, 3, ramp4), {}, Colours(16)},
        {"OS/2 8-bit", PaletteLayout(12, 8, 6, 2, 256, 0, ramp8), IndicesOf(6, 2, ramp8), {}, Colours(256)},
        {"OS/2 24-bit",
         [] {
             // Each 24-bit pixel keeps the top 5, 6 and 5 bits of red, green and blue: 0x808080
             // gives 16 << 11 | 32 << 5 | 16 = 0x8410.
             BmpLayout s = TrueColour(12, 24, 0, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080});
             return s;
         }(),
         {},
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410},
         {}},
        {"RLE8, V5 header", RleLayout(124, 8, 6, 4, rle8), rle8Out, {}, Colours(16)},
        {"RLE8, 40-byte header", RleLayout(40, 8, 6, 4, rle8), rle8Out, {}, Colours(16)},
        {"RLE4, 40-byte header", RleLayout(40, 4, 7, 3, rle4), rle4Out, {}, Colours(16)},
        {"RLE4, V4 header", RleLayout(108, 4, 7, 3, rle4), rle4Out, {}, Colours(16)},
        // True colour: 5-5-5 widens green with its top bit, so white stays white.
        {"16-bit BI_RGB 5-5-5", TrueColour(40, 16, 0, {}, words555), {}, as565, {}},
        {"16-bit BI_RGB 5-5-5, V5 header", TrueColour(124, 16, 0, {}, words555), {}, as565, {}},
        {"16-bit bitfields 5-5-5", TrueColour(40, 16, 3, {0x7C00, 0x03E0, 0x001F, 0}, words555), {}, as565, {}},
        {"16-bit bitfields 5-5-5, V3 header",
         TrueColour(56, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, words555),
         {},
         as565,
         {}},
        {"16-bit bitfields 5-6-5 passes through",
         TrueColour(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234}),
         {},
         {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234},
         {}},
        {"16-bit bitfields 5-6-5, V2 header",
         TrueColour(52, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0x0841}),
         {},
         {0xFFFF, 0x0841},
         {}},
        {"16-bit 4-4-4-4 with alpha, V5 header",
         TrueColour(124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0xF8C3, 0x0FFF, 0xF000}),
         {},
         {(17 << 11) | (51 << 5) | 6, 0xFFFF, 0x0000},
         {}},
        {"32-bit bitfields 8-8-8, blue high",
         TrueColour(40, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, {0x00FF0000, 0x000000FF, 0x0080C0FF}),
         {},
         {0x001F, 0xF800, (31 << 11) | (48 << 5) | 16},
         {}},
        {"32-bit alpha bitfields, alpha ignored",
         TrueColour(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x80FF0000, 0x0000FF00, 0xFF0000FF}),
         {},
         {0xF800, 0x07E0, 0x001F},
         {}},
        {"32-bit bitfields with alpha mask, V5 header",
         TrueColour(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x00FFFFFF, 0xFF123456}),
         {},
         {0xFFFF, (2 << 11) | (13 << 5) | 10},
         {}},
        {"32-bit 10-10-10, V2 header",
         TrueColour(52, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, {0x3FF8001F, 0x3FFFFFFF}),
         {},
         {0xFC00, 0xFFFF},
         {}},
    };
    // One file name is rewritten for each case.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // On a load failure the message names the refusal, which ASSERT prints.
        const auto p = Prepare(dir.Write("v.bmp", MakeBmp(c.layout)), &message);
        ASSERT_TRUE(p) << message;
        if (!c.indices.empty()) {
            // Palette images of 1, 4 and 8 bits, RLE ones included, come out as 8-bit indices.
            EXPECT_EQ(p->bits, 8u);
            EXPECT_EQ(p->indices, c.indices);
            EXPECT_EQ(p->palette, c.palette);
        } else {
            // Every true-colour layout, from 16 to 32 bits and under any masks, comes out as
            // 16-bit words.
            EXPECT_EQ(p->bits, 16u);
            EXPECT_EQ(p->words, c.words);
        }
    }
}

// Builds the size refusal text with the sum the loader expects: bytesPerLine times height, plus
// 14, plus the info header size. The OS/2 case gives 12 * 1 + 14 + 12 = 38 against a declared 30.
std::string SizeMessage(int fileSize, int info, int bpl, int height) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "This BMP's size (%d) does not match the BMP's header info:\n"
                  "header:%25s%5d\ninfo:%27s%5d\nbytesPerLine: %2d * height %3d = %5d\n%s\nTotal%28s%6d\n",
                  fileSize, "", 14, "", info, bpl, height, bpl * height, std::string(40, '-').c_str(), "",
                  bpl * height + 14 + info);
    return text;
}

// Takes the bytes by value, so each case patches its own copy.
Bytes Patched(Bytes b, const std::function<void(Bytes&)>& patch) {
    patch(b);
    return b;
}

std::string MaskMessage(const char* masks) {
    return std::string("This BMP's colour masks (") + masks +
           ") are not supported and it will be skipped. Each mask must be one unbroken run of bits inside the "
           "pixel, and no two may overlap.";
}

TEST(BMPfileVariants, DamagedVariantsRefused) {
    const std::string outside = "This BMP's RLE data reaches outside the image and will be skipped.";
    const std::string unended = "This BMP's RLE data ends before its end-of-bitmap code and will be skipped.";
    const std::string compressed = "This BMP is compressed and will be skipped.";
    const auto rle8 = [](int w, int h, const RleStream& s) { return MakeBmp(RleLayout(40, 8, w, h, s)); };
    const auto rle4 = [](int w, int h, const RleStream& s) { return MakeBmp(RleLayout(40, 4, w, h, s)); };
    // A 16-bit bitfields image two pixels wide, with the masks under test.
    const auto masked16 = [](std::array<uint32_t, 4> m) { return MakeBmp(TrueColour(40, 16, 3, m, {0, 0})); };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    const Case cases[] = {
        {"mask with a gap", masked16({0x7C00, 0x03A0, 0x001F, 0}),
         MaskMessage("red 0x00007C00, green 0x000003A0, blue 0x0000001F")},
        {"overlapping masks", masked16({0xFC00, 0x07E0, 0x001F, 0}),
         MaskMessage("red 0x0000FC00, green 0x000007E0, blue 0x0000001F")},
        {"mask beyond 16 bits", masked16({0x1F0000, 0x07E0, 0x001F, 0}),
         MaskMessage("red 0x001F0000, green 0x000007E0, blue 0x0000001F")},
        {"empty mask", MakeBmp(TrueColour(124, 32, 3, {0xFF0000, 0xFF00, 0, 0}, {0})),
         MaskMessage("red 0x00FF0000, green 0x0000FF00, blue 0x00000000")},
        {"masks cut off by the end of the file",
         Patched(MakeBmp(TrueColour(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {0, 0})),
                 [](Bytes& b) {
                     // 14 + 40 = 54 bytes of headers; three 4-byte masks would need bytes 54 to
                     // 65, so 60 bytes cut them off.
                     b.resize(60);
                     // Offset 2 is the declared file size; it is set to the truncated length so
                     // the size test is not what refuses the file.
                     PutLE32(b, 2, 60);
                     // Offset 10 is the pixel data offset; it points at the end of the headers,
                     // where the masks would begin.
                     PutLE32(b, 10, 54);
                 }),
         "This BMP's colour masks lie beyond the end of the file!"},
        // Rows of 4 (RLE8) or 5 (RLE4) pixels are stored as 4 bytes: runs may fill
        // the padding but not go past it.
        {"RLE delta past the right edge", rle8(4, 2, RleStream().Run(2, 1).Delta(3, 0).EndOfBitmap()), outside},
        {"RLE delta past the top", rle8(4, 2, RleStream().Delta(0, 3).EndOfBitmap()), outside},
        {"RLE8 run past the right edge", rle8(4, 2, RleStream().Run(5, 1).EndOfBitmap()), outside},
        {"RLE8 absolute block past the right edge", rle8(4, 2, RleStream().Run(2, 1).Absolute({1, 2, 3}).EndOfBitmap()),
         outside},
        {"RLE4 run past the padded row", rle4(5, 1, RleStream(true).Run(9, 0x12).EndOfBitmap()), outside},
        {"RLE4 absolute block past the padded row",
         rle4(5, 1, RleStream(true).Run(4, 0x11).Absolute({1, 2, 3, 4, 5}).EndOfBitmap()), outside},
        {"RLE run above the top row",
         rle8(4, 2, RleStream().Run(4, 1).EndOfLine().Run(4, 1).EndOfLine().Run(1, 1).EndOfBitmap()), outside},
        {"RLE end of line above the top row", rle8(4, 1, RleStream().Run(4, 1).EndOfLine().EndOfLine().EndOfBitmap()),
         outside},
        {"RLE stream without end", rle8(4, 2, RleStream().Run(4, 1).EndOfLine().Run(4, 1).EndOfLine()), unended},
        {"RLE stream ending inside an absolute block", rle8(8, 1, RleStream().Raw({0, 6, 1, 2})), unended},
        {"RLE4 absolute block without its padding", rle4(8, 1, RleStream(true).Raw({0, 5, 0x12, 0x34, 0x50})), unended},
        {"RLE stream ending inside a delta", rle8(8, 2, RleStream().Raw({0, 2, 1})), unended},
        {"RLE stream of one byte", rle8(8, 2, RleStream().Raw({4})), unended},
        {"RLE stored top-down", rle8(4, -2, RleStream().EndOfBitmap()),
         "This BMP's RLE data is stored top-down (negative height), which the format does not allow; it will be "
         "skipped."},
        {"RLE image larger than the memory", rle8(60000, 60000, RleStream().EndOfBitmap()),
         "This BMP's RLE data describes 60000 x 60000 pixels, more than the controller's memory holds; it will be "
         "skipped."},
        {"palette running into the pixel data",
         Patched(MakeBmp(PaletteLayout(124, 8, 4, 2, 8, 8, [](int, int) { return 1u; })),
                 [](Bytes& b) { PutLE32(b, 10, 138 + 7 * 4); }),
         "This BMP's palette runs into its pixel data and will be skipped."},
        // A V5 file that says nothing of its palette size but stores 16 entries:
        // the 256 entries that biClrUsed 0 means would cover the pixels.
        {"V5 palette shorter than 256 entries",
         MakeBmp(PaletteLayout(124, 8, 40, 40, 16, 0, [](int, int) { return 1u; })),
         "This BMP's palette runs into its pixel data and will be skipped."},
        {"OS/2 palette past the end of the file",
         Patched(MakeBmp(PaletteLayout(12, 8, 2, 1, 3, 0, [](int, int) { return 1u; })),
                 [](Bytes& b) { PutLE32(b, 10, 26); }),
         "This BMP's palette or pixel data lies beyond the end of the file!"},
        {"OS/2 size test counts a 12-byte header",
         Patched(MakeBmp(TrueColour(12, 24, 0, {}, {1, 2, 3, 4})), [](Bytes& b) { PutLE32(b, 2, 30); }),
         SizeMessage(30, 12, 12, 1)},
        {"OS/2 file shorter than its headers",
         Patched(MakeBmp(TrueColour(12, 24, 0, {}, {1})),
                 [](Bytes& b) {
                     // 25 bytes end before the 14 + 12 = 26 bytes of headers.
                     b.resize(25);
                     PutLE32(b, 2, 25);
                 }),
         "Could not read entire file!"},
        {"V5 file shorter than its header",
         Patched(MakeBmp(TrueColour(124, 24, 0, {}, {1})),
                 [](Bytes& b) {
                     // 100 bytes end before the 14 + 124 = 138 bytes of headers.
                     b.resize(100);
                     PutLE32(b, 2, 100);
                 }),
         "Could not read entire file!"},
        {"unknown header size", Patched(MakeBmp(TrueColour(40, 24, 0, {}, {1})), [](Bytes& b) { PutLE32(b, 14, 20); }),
         "This BMP's info header is 20 bytes long and will be skipped. Only headers of 12, 40, 52, 56, 64, 108 and "
         "124 bytes are supported."},
        {"JPEG inside", MakeBmp([] {
             // Compression 4 is BI_JPEG; the pixel bytes are only JPEG's start and end markers.
             BmpLayout s = TrueColour(124, 24, 4, {}, {1});
             s.pixelData = {0xFF, 0xD8, 0xFF, 0xD9};
             return s;
         }()),
         compressed},
        {"PNG inside", Patched(MakeBmp(TrueColour(124, 24, 0, {}, {1})), [](Bytes& b) { PutLE32(b, 30, 5); }),
         compressed},
        {"RLE8 on a 24-bit image",
         Patched(MakeBmp(TrueColour(40, 24, 0, {}, {1})), [](Bytes& b) { PutLE32(b, 30, 1); }), compressed},
        {"RLE4 on an 8-bit image", Patched(rle8(4, 1, RleStream().EndOfBitmap()), [](Bytes& b) { PutLE32(b, 30, 2); }),
         compressed},
        // OS/2 2.x gives compression 3 another meaning.
        {"bitfields in an OS/2 2.x header", MakeBmp(TrueColour(64, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {1})),
         compressed},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("bad.bmp", c.bytes);
        RecordingUi ui;
        BMPfile bmp;
        // Each case must fail and show one box, captioned with the file's path, and leave the
        // BMPfile with no width and no file bytes.
        EXPECT_EQ(bmp.LoadBMP(path, &ui), 0);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.message);
        EXPECT_EQ(ui.boxes[0].caption, path);
        EXPECT_EQ(bmp.GetWidth(), 0u);
        EXPECT_EQ(bmp.GetFileBytes(), nullptr);
    }
}

// Pixels that an RLE stream skips read as index 0; a stream may end on an
// end of line after the top row, and runs may fill the row padding, as the
// common writers do.
TEST(BMPfileVariants, RleSkippedPixelsPaddingAndTrailingEndOfLine) {
    TempDir dir;
    const auto p = Prepare(dir.Write(
        "a.bmp", MakeBmp(RleLayout(
                     40, 8, 3, 2, RleStream().Run(1, 5).EndOfLine().Delta(2, 0).Run(1, 6).EndOfLine().EndOfBitmap()))));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->indices, (Bytes{0, 0, 6, 5, 0, 0}));
    // End of bitmap at once leaves the whole image at index 0.
    const auto empty = Prepare(dir.Write("b.bmp", MakeBmp(RleLayout(40, 4, 3, 2, RleStream(true).EndOfBitmap()))));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->indices, Bytes(6, 0));
    // 7-pixel rows stored as 8 bytes (RLE8) or 4 bytes of 8 nibbles (RLE4):
    // the pixel in the padding is dropped.
    const auto padded8 = Prepare(
        dir.Write("c.bmp", MakeBmp(RleLayout(40, 8, 7, 1, RleStream().Run(6, 2).Run(2, 3).EndOfLine().EndOfBitmap()))));
    ASSERT_TRUE(padded8);
    EXPECT_EQ(padded8->indices, (Bytes{2, 2, 2, 2, 2, 2, 3}));
    const auto padded4 = Prepare(dir.Write(
        "d.bmp", MakeBmp(RleLayout(40, 4, 7, 1, RleStream(true).Absolute({1, 2, 3, 4, 5, 6, 7, 8}).EndOfBitmap()))));
    ASSERT_TRUE(padded4);
    EXPECT_EQ(padded4->indices, (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

// A large RLE8 image goes through the usual preparation: its indices are
// compressed again with the device's coder, and the panel shows the same.
TEST(BMPfileVariants, RleImagesAreCompressedForTheDevice) {
    TempDir dir;
    RleStream s;
    // Rows are written bottom first, so the lower 25 rows are index 3 and the upper 25 are index
    // 4.
    for (int y = 0; y < 50; ++y) s.Run(100, static_cast<uint8_t>(y < 25 ? 3 : 4)).EndOfLine();
    s.EndOfBitmap();
    const std::string path = dir.Write("big.bmp", MakeBmp(RleLayout(124, 8, 100, 50, s)));
    BMPfile bmp;
    // Loads with a null UI, so any refusal would show no box here.
    ASSERT_EQ(bmp.LoadBMP(path, nullptr), 1);
    EXPECT_EQ(bmp.GetWidth(), 100u);
    EXPECT_EQ(bmp.GetHeight(), 50u);
    // 100 * 50 = 5000: after decoding, the image holds one byte per pixel.
    EXPECT_EQ(bmp.GetImageBytes(), 5000u);
    Bytes palette, pixels;
    uint32_t count = 0, length = 0, bits = 0;
    int compressed = 0;
    ASSERT_EQ(PrepareImagePixels(&bmp, &palette, &count, &pixels, &length, &bits, &compressed, path), 100u);
    // `compressed` is 1 and the palette keeps the 16 stored entries, as the RLE layout gives them.
    EXPECT_EQ(compressed, 1);
    EXPECT_EQ(count, 16u);
    // Rows top-down: 25 rows of 4 first, then 25 rows of 3, in runs of 254.
    ASSERT_GE(length, 4u);
    // A run of 254 is longer than a 100-pixel row, so a run in the device coding spans rows.
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{254, 4, 254, 4}));
    // The first byte of each 4-byte entry is blue, the low byte of the stored colour.
    EXPECT_EQ(palette[4 * 3], Colours(16)[3] & 0xFF);

    const auto panel = ComputeImageInfo(path, 0, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size, "100x50");
    EXPECT_EQ(panel->colors, "16");
    // The panel's compressed size is the coded pixel length, plus 4 bytes for each of the 16
    // palette entries, plus 36.
    EXPECT_EQ(panel->compressed, std::to_string(length + 4 * 16 + 36));
}

// Files saved by everyday tools (tests/pictures/tool_bmps, written once by its
// generate.sh) hold three pictures; each must come out with its pictures'
// colours, through the stored palette for palette images.
uint32_t Three(int x, int y) {
    // Red everywhere except one blue pixel and one green pixel; the fixtures are 5 x 3, so both
    // fall inside.
    if (x == 1 && y == 1) return 0x0000FF;
    if (x == 4 && y == 2) return 0x00FF00;
    return 0xFF0000;
}
uint32_t Many(int x, int y) {
    // One pixel in three along the diagonals is white, the only colour that must match exactly
    // under a tolerance.
    if ((x + y) % 3 == 0) return 0xFFFFFF;
    return static_cast<uint32_t>((x * 37 % 256) << 16 | (y * 60 % 256) << 8 | (x * y * 20 % 256));
}
// Only black and white, for the 1-bit fixtures.
uint32_t BlackWhite(int x, int y) { return (x + 2 * y) % 3 == 0 ? 0xFFFFFF : 0x000000; }

uint16_t To565(uint32_t rgb) {
    // Keeps the top 5 bits of red (bits 19 to 23), 6 of green (bits 10 to 15) and 5 of blue (bits
    // 3 to 7): 0xFF0000 gives 0xF800.
    return static_cast<uint16_t>(((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31));
}

TEST(BMPfileVariants, FilesSavedByImageTools) {
    struct ToolFile {
        const char* name;
        uint32_t infoSize;  // the variant, as the writer's table covers it
        uint32_t bits;
        uint32_t compression;
        int width;
        int height;
        uint32_t (*picture)(int, int);
        int tolerance;  // in RGB565 steps of red and blue (green twice that), for 5-bit components
    };
    // clang-format off
    const ToolFile files[] = {
        {"im_v5_pal4.bmp", 124, 4, 0, 5, 3, Three, 0},
        {"im_v4_pal1.bmp", 108, 1, 0, 5, 3, BlackWhite, 0},
        {"im_v5_rle8.bmp", 124, 8, 1, 7, 4, Many, 0},
        {"im_v5_rgb24.bmp", 124, 24, 0, 7, 4, Many, 0},
        {"im_v5_argb32.bmp", 124, 32, 3, 7, 4, Many, 0},
        {"im_v5_rgb565.bmp", 124, 16, 3, 7, 4, Many, 1},
        {"im_v5_rgb555.bmp", 124, 16, 3, 7, 4, Many, 1},
        {"im_os2_pal4.bmp", 12, 4, 0, 5, 3, Three, 0},
        {"gm_v4_pal4.bmp", 108, 4, 0, 5, 3, Three, 0},
        {"gm_v4_rle8.bmp", 108, 8, 1, 7, 4, Many, 0},
        {"pil_pal1.bmp", 40, 1, 0, 5, 3, BlackWhite, 0},
        {"pil_rgba32.bmp", 40, 32, 0, 7, 4, Many, 0},
        {"netpbm_os2_pal1.bmp", 12, 1, 0, 5, 3, BlackWhite, 0},
        {"netpbm_os2_pal4.bmp", 12, 4, 0, 5, 3, Three, 0},
        {"netpbm_os2_pal8.bmp", 12, 8, 0, 7, 4, Many, 0},
        {"netpbm_os2_rgb24.bmp", 12, 24, 0, 5, 3, Three, 0},
    };
    // clang-format on
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // The fixtures are read from the source tree, not from the test's temporary folder.
        const std::string path = std::string(PANELCAST_SOURCE_DIR) + "/tests/pictures/tool_bmps/" + f.name;
        const Bytes raw = testing::ReadFileBytes(path);
        ASSERT_GE(raw.size(), 30u);
        // Offset 14 is the info header size; only its low two bytes are read, which covers the
        // supported sizes.
        const uint32_t infoSize = raw[14] | raw[15] << 8;
        // The 12-byte OS/2 header has 2-byte width and height, so its bit count sits at 24 rather
        // than 28.
        const uint32_t bits = f.infoSize == 12 ? raw[24] : raw[28];
        // A 12-byte header has no compression field; it counts as 0.
        const uint32_t compression = f.infoSize == 12 ? 0 : raw[30];
        EXPECT_EQ(infoSize, f.infoSize);
        EXPECT_EQ(bits, f.bits);
        EXPECT_EQ(compression, f.compression);

        BMPfile bmp;
        ASSERT_EQ(bmp.LoadBMP(path, nullptr), 1);
        EXPECT_EQ(bmp.GetWidth(), static_cast<uint32_t>(f.width));
        EXPECT_EQ(bmp.GetHeight(), static_cast<uint32_t>(f.height));
        std::string message;
        const auto p = Prepare(path, &message);
        ASSERT_TRUE(p) << message;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const size_t i = static_cast<size_t>(y * f.width + x);
                const uint32_t want = f.picture(x, y);
                if (p->bits == 8) {
                    // Palette images are checked through the stored palette: the index must lie
                    // inside it and its entry must be the picture's colour.
                    ASSERT_LT(p->indices[i], p->palette.size());
                    EXPECT_EQ(p->palette[p->indices[i]], want) << x << "," << y;
                    continue;
                }
                const uint16_t got = p->words[i];
                const uint16_t exact = To565(want);
                // White must be exact even with a tolerance, because widening a full 5-bit
                // component gives a full 6-bit one.
                if (f.tolerance == 0 || want == 0xFFFFFF) {
                    EXPECT_EQ(got, exact) << x << "," << y;
                    continue;
                }
                // Red and blue may be off by `tolerance` steps and green by twice that, since
                // green has one more bit.
                EXPECT_LE(std::abs((got >> 11) - (exact >> 11)), f.tolerance) << x << "," << y;
                EXPECT_LE(std::abs(((got >> 5) & 63) - ((exact >> 5) & 63)), 2 * f.tolerance) << x << "," << y;
                EXPECT_LE(std::abs((got & 31) - (exact & 31)), f.tolerance) << x << "," << y;
            }
        }
    }
}

// A build stores each tool-saved palette image as an 8-bit record whose
// palette and indices give back the picture.
TEST(BMPfileVariants, BuildStoresToolFilesWithTheirPalettes) {
    struct Row {
        const char* name;
        int width;
        int height;
        uint32_t (*picture)(int, int);
    };
    const Row rows[] = {
        {"im_v5_pal4.bmp", 5, 3, Three},
        {"gm_v4_rle8.bmp", 7, 4, Many},
        {"im_os2_pal4.bmp", 5, 3, Three},
        {"netpbm_os2_pal1.bmp", 5, 3, BlackWhite},
    };
    BuildInputs inputs;
    for (const auto& r : rows)
        inputs.rows.push_back(std::string(PANELCAST_SOURCE_DIR) + "/tests/pictures/tool_bmps/" + r.name);
    FontList fonts;
    VirtualClock clock{0, "Wed Dec 16 10:20:30 2026"};
    RecordingUi ui;
    // Builds all four tool files into one image; no box may appear.
    const BuildResult built = BuildBinaryImage(inputs, fonts, clock, &ui);
    ASSERT_TRUE(built.image);
    EXPECT_TRUE(ui.boxes.empty());
    const uint8_t* img = built.image->Bytes();
    for (uint32_t i = 0; i < 4; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        // Entry i + 1 after the header holds row i's bitmap.
        const uint8_t* entry = img + kHeaderBytes + kEntryBytes * (i + 1);
        ASSERT_EQ(entry[0], static_cast<uint8_t>(EntryType::Bitmap));
        // Addresses in the image are device addresses; subtracting kDeviceBase gives the offset
        // into the image's bytes.
        const uint8_t* rec = img + (GetLE32(entry + 4) - kDeviceBase);
        EXPECT_EQ(GetLE16(rec), r.width);
        EXPECT_EQ(GetLE16(rec + 2), r.height);
        // The record stores width at 0 and height at 2. The 8 at offset 6 shows that even the 1-
        // and 4-bit sources are stored as 8-bit.
        EXPECT_EQ(GetLE16(rec + 6), 8);
        // The record's word at 12 points to a palette header whose first word is the entry count
        // and whose word at 8 points to the entries.
        const uint8_t* paletteHeader = img + (GetLE32(rec + 12) - kDeviceBase);
        const uint32_t count = GetLE32(paletteHeader);
        const uint8_t* entries = img + (GetLE32(paletteHeader + 8) - kDeviceBase);
        const uint8_t* pixels = img + (GetLE32(rec + 8) - kDeviceBase);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                // Pixels are read as one byte per pixel, rows top-down, width bytes to a row.
                const uint8_t index = pixels[y * r.width + x];
                ASSERT_LT(index, count);
                const uint8_t* c = entries + 4 * index;
                EXPECT_EQ(static_cast<uint32_t>(c[2] << 16 | c[1] << 8 | c[0]), r.picture(x, y)) << x << "," << y;
                // Each stored entry's fourth byte is zero, as in the prepared palette.
                EXPECT_EQ(c[3], 0);
            }
        }
    }
}

}  // namespace
}  // namespace panelcast
