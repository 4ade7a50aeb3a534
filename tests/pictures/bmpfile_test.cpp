/*
 * Checks how BMPfile loads BMP and GIF files, using byte images built by the fixtures, written to
 * a temporary directory and loaded back from disk. Each check looks at the load's 1 or 0 result,
 * the single message box RecordingUi captured (text, caption, icon, buttons) and what the
 * accessors report afterwards. Header fields are broken with PutLE32 at the standard BMP offsets:
 * 2 is bfSize, 10 the pixel offset, 18 the width and 30 the compression. Several tests reuse one
 * BMPfile across loads, so each load must fully replace the previous state. Pixel and palette
 * reads run after the load and go back to the file.
 */
#include "pictures/bmpfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using imagegen::BmpLayout;
using imagegen::MakeBmp;
using imagegen::PutLE16;
using imagegen::PutLE32;
using testing::RecordingUi;
using testing::TempDir;

// Shared expected text for every case where the palette or rows would run past the file's end.
const char kBounds[] = "This BMP's palette or pixel data lies beyond the end of the file!";

// One row of the refusal table: a name for SCOPED_TRACE, a generator for the file bytes and the
// expected box text.
struct LoadCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    std::string message;  // empty: the load succeeds
};

// The total line is bpl * height + 54, the two header sizes printed above it. For example,
// SizeMessage(300, 30, 10) gives "bytesPerLine: 30 * height  10 =   300" and a total of 354.
std::string SizeMessage(int fileSize, int bpl, int height) {
    // The gaps are spelt out: 25 blanks after "header:", 27 after "info:", 28 after "Total".
    char numbers[64];
    std::string m = "This BMP's size (" + std::to_string(fileSize) + ") does not match the BMP's header info:\n";
    std::snprintf(numbers, sizeof numbers, "%5d", 14);
    m += "header:" + std::string(25, ' ') + numbers + "\n";
    std::snprintf(numbers, sizeof numbers, "%5d", 40);
    m += "info:" + std::string(27, ' ') + numbers + "\n";
    // Printed as signed ints, so a height of -10 gives a product of -300 and a total of -246.
    std::snprintf(numbers, sizeof numbers, "bytesPerLine: %2d * height %3d = %5d\n", bpl, height, bpl * height);
    m += numbers;
    m += std::string(40, '-') + "\n";
    std::snprintf(numbers, sizeof numbers, "%6d", bpl * height + 54);
    m += "Total" + std::string(28, ' ') + numbers + "\n";
    return m;
}

// Takes the bytes by value so that each case's patch lambda edits its own copy, which is then
// returned.
std::vector<uint8_t> Patched(std::vector<uint8_t> b, std::function<void(std::vector<uint8_t>&)> patch) {
    patch(b);
    return b;
}

TEST(BMPfileLoad, MessagesForEachRefusal) {
    const LoadCase cases[] = {
        {"valid24", [] { return testing::Bmp24(10, 10); }, ""},
        {"53 bytes", [] { return std::vector<uint8_t>(53, 'B'); }, "Could not read entire file!"},
        {"empty file", [] { return std::vector<uint8_t>(); }, "Could not read entire file!"},
        {"no BM", [] { return Patched(testing::Bmp24(4, 4), [](auto& b) { b[1] = 'X'; }); },
         "Does not appear to be a BMP file! (no \"BM\" at start of file)"},
        {"bfSize past end",
         [] {
             // Claiming one byte more than the file holds is refused as a bad header.
             return Patched(testing::Bmp24(4, 4), [](auto& b) { PutLE32(b, 2, static_cast<uint32_t>(b.size() + 1)); });
         },
         "Does not appear to be a BMP file! (Bad Header)"},
        {"compressed", [] { return Patched(testing::Bmp24(4, 4), [](auto& b) { PutLE32(b, 30, 1); }); },
         "This BMP is compressed and will be skipped."},
        {"bitfields", [] { return Patched(testing::Bmp24(4, 4), [](auto& b) { PutLE32(b, 30, 3); }); },
         "This BMP is compressed and will be skipped."},
        // bfSize 300 < 30 * 10 + 54: the size test counts neither padding nor the palette.
        {"size test", [] { return Patched(testing::Bmp24(10, 10), [](auto& b) { PutLE32(b, 2, 300); }); },
         SizeMessage(300, 30, 10)},
        // Top-down storage: the product with a negative height is a huge unsigned value.
        {"negative height",
         [] {
             // 10 pixels at 3 bytes give 30 bytes per row, padded to 32, so 10 rows take 320 bytes
             // plus 54 for the headers: the 374 in the expected text.
             BmpLayout s;
             s.width = 10;
             s.height = -10;
             return MakeBmp(s);
         },
         SizeMessage(374, 30, -10)},
        {"pixel offset past end", [] { return Patched(testing::Bmp24(10, 10), [](auto& b) { PutLE32(b, 10, 100); }); },
         kBounds},
        {"palette past end",
         [] {
             return testing::Bmp8(
                 4, 4, 2, [](int, int) { return 0u; }, 200);
         },
         kBounds},
        {"padded last row missing",
         [] {
             // Removing 3 bytes takes away only the last row's padding. Rewriting bfSize to the
             // new length keeps the header check from refusing first, so only the bounds check can
             // catch it.
             auto b = testing::Bmp24(3, 2);  // rows of 9 bytes padded to 12
             b.resize(b.size() - 3);
             PutLE32(b, 2, static_cast<uint32_t>(b.size()));
             return b;
         },
         kBounds},
        {"2 bits per pixel",
         [] {
             // Four palette entries make a well-formed file whose only fault is the unsupported
             // depth.
             BmpLayout s;
             s.width = 8;
             s.height = 2;
             s.bitCount = 2;
             s.palette = {0, 1, 2, 3};
             return MakeBmp(s);
         },
         "This BMP has 2 bits per pixel and will be skipped. Only 1, 4, 8, 16, 24 and 32 bits are supported."},
        // A width so large that bits x width wraps 32 bits: the row length is nonsense.
        {"wrapping width", [] { return Patched(testing::Bmp24(1, 1), [](auto& b) { PutLE32(b, 18, 0x0AAAAAABu); }); },
         kBounds},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after the case.
        const std::string path = dir.Write(std::string(c.name) + ".bmp", c.bytes());
        RecordingUi ui;
        BMPfile bmp;
        const int ok = bmp.LoadBMP(path, &ui);
        if (c.message.empty()) {
            EXPECT_EQ(ok, 1);
            EXPECT_TRUE(ui.boxes.empty());
            continue;
        }
        // A refusal must produce exactly one error box, with the file's path as its caption.
        EXPECT_EQ(ok, 0);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.message);
        EXPECT_EQ(ui.boxes[0].caption, path);
        EXPECT_EQ(ui.boxes[0].icon, MsgIcon::Error);
        EXPECT_EQ(ui.boxes[0].buttons, MsgButtons::Ok);
        // A failed load leaves the object empty.
        EXPECT_EQ(bmp.GetWidth(), 0u);
        EXPECT_EQ(bmp.GetFileSize(), 0u);
        EXPECT_EQ(bmp.GetFileBytes(), nullptr);
        // With nothing loaded, conversion returns 0 even with a null output.
        EXPECT_EQ(bmp.ConvertTo565(nullptr), 0);
    }
}

// Covers open failures and a null UI owner.
TEST(BMPfileLoad, MissingFileAndSilentOwner) {
    TempDir dir;
    RecordingUi ui;
    BMPfile bmp;
    EXPECT_EQ(bmp.LoadBMP(dir.File("nope.bmp"), &ui), 0);
    EXPECT_EQ(bmp.LoadGIF(dir.File("nope.gif"), &ui), 0);
    // Opening a directory also fails, with the system's "Is a directory" reason.
    EXPECT_EQ(bmp.LoadBMP(dir.Path().string(), &ui), 0);  // a folder is not a file
    // The message, then the file and the system's reason.
    const std::string noEntry = ": No such file or directory";
    // Each text is the loader's message, a newline, then the path and the system error string
    // joined by ": ".
    ASSERT_EQ(ui.Texts(),
              (std::vector<std::string>{"Failed to find BMP file!\n" + dir.File("nope.bmp") + noEntry,
                                        "Failed to find GIF file!\n" + dir.File("nope.gif") + noEntry,
                                        "Failed to find BMP file!\n" + dir.Path().string() + ": Is a directory"}));
    EXPECT_EQ(ui.boxes[0].caption, dir.File("nope.bmp"));
    // Without an owner every failure is silent.
    EXPECT_EQ(bmp.LoadBMP(dir.File("nope.bmp"), nullptr), 0);
}

// Checks the values derived from the headers of loads that succeed.
TEST(BMPfileLoad, HeaderValuesAndAccessors) {
    TempDir dir;
    BMPfile bmp;
    // bfSize smaller than the file is accepted and becomes the file size.
    auto bytes = testing::Bmp24(3, 2);
    // The 10 extra bytes leave bfSize alone, so GetFileSize reports the header's value rather than
    // the length on disk.
    bytes.resize(bytes.size() + 10);
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a.bmp", bytes), nullptr), 1);
    EXPECT_EQ(bmp.GetFileSize(), bytes.size() - 10);
    EXPECT_EQ(bmp.GetWidth(), 3u);
    EXPECT_EQ(bmp.GetHeight(), 2u);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 24u);
    // Bytes per line is 3 pixels * 3 bytes = 9, without the padding to 12, and the image bytes are
    // 9 * 2 = 18.
    EXPECT_EQ(bmp.GetBytesPerLine(), 9u);
    EXPECT_EQ(bmp.GetImageBytes(), 18u);
    // A 24-bit image reports 2^24 colours, and the palette count repeats it.
    EXPECT_EQ(bmp.GetColorCount(), 16777216u);
    EXPECT_EQ(bmp.GetPaletteCount(), 16777216u);
    EXPECT_EQ(bmp.GetFileBytes(), nullptr);  // a BMP is read as needed, never held whole
    EXPECT_EQ(bmp.GetGifWidth(), 0u);

    // Fields: depth, biClrUsed, palette entries written, and the expected colour and palette
    // count. A 1-bit file without biClrUsed reports 1, not 2, and biClrUsed 16 overrides the 8-bit
    // default of 256.
    struct ColourCase {
        uint16_t bits;
        uint32_t clrUsed;
        uint32_t paletteEntries;
        uint32_t colours;
    } colourCases[] = {{1, 0, 2, 1}, {4, 0, 16, 16}, {8, 0, 256, 256}, {8, 16, 16, 16}, {32, 0, 0, 16777216}};
    for (const auto& c : colourCases) {
        BmpLayout s;
        s.width = 8;
        s.height = 2;
        s.bitCount = c.bits;
        s.clrUsed = c.clrUsed;
        s.palette.assign(c.paletteEntries, 0x123456);
        // The same object and file name are reused, so each load must overwrite the previous
        // counts.
        ASSERT_EQ(bmp.LoadBMP(dir.Write("c.bmp", MakeBmp(s)), nullptr), 1) << c.bits;
        EXPECT_EQ(bmp.GetColorCount(), c.colours) << c.bits;
        EXPECT_EQ(bmp.GetPaletteCount(), c.colours) << c.bits;
    }
}

// Checks the GIF signature and logical screen values.
TEST(BMPfileGif, SignatureAndScreenDescriptor) {
    TempDir dir;
    RecordingUi ui;
    BMPfile gif;
    auto bytes = imagegen::MakeGif(320, 200, 5);
    ASSERT_EQ(gif.LoadGIF(dir.Write("a.gif", bytes), &ui), 1);
    EXPECT_EQ(gif.GetGifWidth(), 320u);
    EXPECT_EQ(gif.GetGifHeight(), 200u);
    EXPECT_EQ(gif.GetGifBitsPerPixel(), 5u);
    // 5 bits per pixel give 2^5 = 32 colours.
    EXPECT_EQ(gif.GetGifColorCount(), 32u);
    EXPECT_EQ(gif.GetFileSize(), bytes.size());
    // A GIF load leaves the BMP fields at zero.
    EXPECT_EQ(gif.GetWidth(), 0u);

    // The version's middle character is not looked at.
    bytes[4] = '8';
    EXPECT_EQ(gif.LoadGIF(dir.Write("b.gif", bytes), &ui), 1);
    EXPECT_TRUE(ui.boxes.empty());

    const std::vector<uint8_t> fiveBytes = {'G', 'I', 'F', '8', '9'};
    // Five bytes are too short even for the signature, which gives the read failure.
    EXPECT_EQ(gif.LoadGIF(dir.Write("c.gif", fiveBytes), &ui), 0);
    // Changing the version's last character is refused as a bad header.
    bytes[5] = 'b';
    EXPECT_EQ(gif.LoadGIF(dir.Write("d.gif", bytes), &ui), 0);
    // A signature without the screen descriptor behind it is no usable GIF.
    const std::vector<uint8_t> signatureOnly = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    // Signature plus two bytes: the width is present, but the rest of the screen descriptor is
    // not.
    EXPECT_EQ(gif.LoadGIF(dir.Write("e.gif", signatureOnly), &ui), 0);
    EXPECT_EQ(ui.Texts(),
              (std::vector<std::string>{"Could not read entire file!", "Does not appear to be a GIF file! (Bad Header)",
                                        "Does not appear to be a GIF file! (Bad Header)"}));
    // The failed loads cleared the GIF values from the earlier success.
    EXPECT_EQ(gif.GetGifWidth(), 0u);
}

// The table shows the rule: the name must end in "gif" or "GIF" exactly. Mixed case fails, no dot
// is needed ("agif", "gif"), and "if" is too short.
TEST(BMPfileGif, NameRule) {
    const std::pair<const char*, bool> cases[] = {
        {"a.gif", true}, {"a.GIF", true}, {"a.Gif", false}, {"a.gIF", false}, {"agif", true},
        {"gif", true},   {"if", false},   {"a.bmp", false}, {"", false},      {"a.gif.bmp", false},
    };
    for (const auto& [name, gif] : cases) EXPECT_EQ(BMPfile::IsGifName(name), gif) << name;
}

// Checks 565 packing and that output rows follow the fixture's y order with the padding dropped.
TEST(BMPfilePixels, ConvertTo565TopDownWithoutPadding) {
    TempDir dir;
    BMPfile bmp;
    // 3 pixels wide: 9 bytes per line, a stride of 12.
    BmpLayout s;
    s.width = 3;
    s.height = 2;
    s.pixel = [](int x, int y) -> uint32_t {
        const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
        return colours[y][x];
    };
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a.bmp", MakeBmp(s)), nullptr), 1);
    // The seventh word is a sentinel that proves no more than 6 pixels are written.
    std::vector<uint16_t> out(6 + 1, 0xABCD);
    ASSERT_EQ(bmp.ConvertTo565(out.data()), 1);
    // Grey 0x808080 packs as red 0x80>>3 = 16, green 0x80>>2 = 32 and blue 16, so
    // (16<<11)|(32<<5)|16 = 0x8410.
    EXPECT_EQ(out, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0xABCD}));
}

TEST(BMPfilePixels, OtherTrueColourDepthsConvertTo565) {
    TempDir dir;
    BMPfile bmp;
    const uint32_t rgb[3] = {0xFF0000, 0x00FF00, 0x1F3F7F};
    BmpLayout s32;
    s32.width = 3;
    s32.height = 1;
    s32.bitCount = 32;
    s32.pixel = [&](int x, int) { return 0xAA000000u | rgb[x]; };  // alpha ignored
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a32.bmp", MakeBmp(s32)), nullptr), 1);
    std::vector<uint16_t> out32(3);
    ASSERT_EQ(bmp.ConvertTo565(out32.data()), 1);

    BmpLayout s24 = s32;
    s24.bitCount = 24;
    s24.pixel = [&](int x, int) { return rgb[x]; };
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a24.bmp", MakeBmp(s24)), nullptr), 1);
    std::vector<uint16_t> out24(3);
    ASSERT_EQ(bmp.ConvertTo565(out24.data()), 1);
    // 32-bit pixels must pack just like the same colours stored in 24 bits.
    EXPECT_EQ(out32, out24);

    // 5-5-5 words: red 31, green 31, and a mixed one; green widens to 6 bits
    // with its top bit repeated, so full green stays full.
    BmpLayout s16 = s32;
    s16.bitCount = 16;
    const uint32_t words[3] = {31u << 10, 31u << 5, (3u << 10) | (7u << 5) | 15u};
    s16.pixel = [&](int x, int) { return words[x]; };
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a16.bmp", MakeBmp(s16)), nullptr), 1);
    std::vector<uint16_t> out16(3);
    ASSERT_EQ(bmp.ConvertTo565(out16.data()), 1);
    // Mixed word: red 3 and blue 15 keep their 5 bits, while green 7 (00111) widens to (7<<1)|0 =
    // 14.
    EXPECT_EQ(out16, (std::vector<uint16_t>{0xF800, 0x07E0, (3 << 11) | (14 << 5) | 15}));
}

TEST(BMPfilePixels, PaletteImagesExpandToOneIndexPerByte) {
    TempDir dir;
    BMPfile bmp;
    // 4-bit, 5 wide (odd: the last byte holds one pixel), two rows.
    BmpLayout s4;
    s4.width = 5;
    s4.height = 2;
    s4.bitCount = 4;
    // Distinct entries, so the palette written is not uniform.
    for (uint32_t i = 0; i < 16; ++i) s4.palette.push_back(i * 0x010203);
    s4.pixel = [](int x, int y) { return static_cast<uint32_t>(x + 5 * y); };
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a4.bmp", MakeBmp(s4)), nullptr), 1);
    std::vector<uint8_t> rows(10);
    ASSERT_EQ(bmp.CopyRowsTopDown(rows.data()), 1);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // 1-bit without biClrUsed: a colour count of 1, but both entries are copied.
    BmpLayout s1;
    s1.width = 10;
    s1.height = 1;
    s1.bitCount = 1;
    s1.palette = {0x000000, 0xFFFFFF};
    // Pixels 0, 3, 6 and 9 use index 1.
    s1.pixel = [](int x, int) { return static_cast<uint32_t>(x % 3 == 0); };
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a1.bmp", MakeBmp(s1)), nullptr), 1);
    EXPECT_EQ(bmp.GetColorCount(), 1u);
    // Although the colour count is 1, both palette entries count as usable.
    EXPECT_EQ(bmp.UsablePaletteCount(), 2u);
    std::vector<uint8_t> bits(10);
    ASSERT_EQ(bmp.CopyRowsTopDown(bits.data()), 1);
    EXPECT_EQ(bits, (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // Filling with 0x77 shows that the fourth byte of each entry is overwritten with 0.
    std::vector<uint8_t> palette(8, 0x77);
    ASSERT_EQ(bmp.CopyPalette(palette.data()), 1);
    EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
}

TEST(BMPfilePixels, EightBitRowsAndPalette) {
    TempDir dir;
    BMPfile bmp;
    auto bytes = testing::Bmp8(3, 2, 4, [](int x, int y) { return static_cast<uint32_t>(x + 3 * y); });
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a8.bmp", bytes), nullptr), 1);
    std::vector<uint8_t> rows(6);
    ASSERT_EQ(bmp.CopyRowsTopDown(rows.data()), 1);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    // Four bytes per entry, sized from the count the loader reports.
    std::vector<uint8_t> palette(bmp.GetPaletteCount() * 4);
    ASSERT_EQ(bmp.CopyPalette(palette.data()), 1);
    // Blue, green, red as stored, the fourth byte forced to 0.
    for (uint32_t i = 0; i < bmp.GetPaletteCount(); ++i) {
        // The palette in the fixture's file starts right after the 54 header bytes.
        EXPECT_EQ(palette[4 * i], bytes[54 + 4 * i]);
        EXPECT_EQ(palette[4 * i + 3], 0);
    }
}

}  // namespace
// Rows and palette are read from the file when asked for: a file cut short
// after it was loaded gives no pixels at all, never a part of them.
TEST(BMPfilePixels, AFileCutShortAfterLoadingGivesNoPixels) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool palette;
    };
    const Case cases[] = {{"c24.bmp", testing::Bmp24(300, 200), false},
                          {"c8.bmp", testing::Bmp8(300, 200, 16, [](int x, int) { return x % 16u; }), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.bytes);
        BMPfile bmp;
        ASSERT_EQ(bmp.LoadBMP(path, nullptr), 1);
        // The 8-bit file is cut to 60 bytes, just past the 54 header bytes, which removes most of
        // its palette and all its rows. The 24-bit file loses the back half of its rows.
        ASSERT_EQ(::truncate(path.c_str(), c.palette ? 60 : static_cast<off_t>(c.bytes.size() / 2)), 0);
        // The buffers hold a whole image, so a 0 result comes from the short file, not from the
        // buffer size.
        std::vector<uint16_t> words(300 * 200);
        std::vector<uint8_t> indices(300 * 200), palette(16 * 4);
        if (c.palette) {
            EXPECT_EQ(bmp.CopyRowsTopDown(indices.data()), 0);
            EXPECT_EQ(bmp.CopyPalette(palette.data()), 0);
        } else {
            EXPECT_EQ(bmp.ConvertTo565(words.data()), 0);
        }
    }
}

}  // namespace panelcast
