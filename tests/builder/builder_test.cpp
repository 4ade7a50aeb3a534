/*
 * Checks the image builder end to end: each test writes input files into a temporary folder, runs
 * a build through Project::Build with a recording UI, then reads the resulting bytes back. The
 * image starts with a 16-bit magic, an entry count and a 32-bit total size, followed by 12-byte
 * directory entries from offset 8. Entry 0 holds the macro section and later entries hold rows and
 * then fonts. Each entry's address is a device address whose offset into the image comes from
 * Offset. The UI records statuses, boxes and pumps, and it answers questions from a queue so that
 * skip and cancel paths can be driven.
 */
#include "builder/builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "builder/macro_section.h"
#include "builder/rle.h"
#include "readback/inspect.h"
#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RecordingUi;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Owns the recording UI next to the image, so a test can inspect both after BuildBinaryImage
// returns; the UI lives in the heap object because the builder was handed its address.
struct Built {
    std::optional<BinaryImage> image;
    RecordingUi ui;
};

// One build's inputs: files go into dir, rows are added in the order they should appear in the
// image, and the clock is fixed so generated header text is the same on every run.
struct Project {
    TempDir dir;
    BuildInputs inputs;
    MacroTable macros;
    FontList fonts;
    VirtualClock clock{0, "Wed Dec 16 10:20:30 2026"};

    // Writes the bytes to a file in the temporary folder and appends its path as the next row.
    void Row(const std::string& name, const Bytes& bytes) { inputs.rows.push_back(dir.Write(name, bytes)); }
    // Queued answers are consumed by the UI's questions in order; quitOnPump makes the UI report a
    // quit on that pump, and 0 leaves it off.
    std::unique_ptr<Built> Build(std::deque<MsgAnswer> answers = {}, int quitOnPump = 0) {
        auto b = std::make_unique<Built>();
        b->ui.answers = std::move(answers);
        b->ui.quitOnPump = quitOnPump;
        BuildResult r = BuildBinaryImage(inputs, fonts, clock, &b->ui);
        // Every build must report the same maximum-size text, whether or not it produces an image,
        // so this check runs inside each test.
        EXPECT_EQ(r.maxFileSizeText, "59768832");
        b->image = std::move(r.image);
        return b;
    }
};

// The three fields of a directory entry that the tests read; byte 2 is not examined.
struct EntryView {
    uint8_t type;
    uint32_t address;
    uint32_t size;
};

// Entries start after the 8-byte image header and are 12 bytes apart; bytes 1 and 3 of every entry
// must be 0xFF, so a misplaced index fails here before any field is trusted.
EntryView EntryAt(const BinaryImage& img, uint32_t i) {
    const uint8_t* e = img.Bytes() + 8 + 12 * i;
    EXPECT_EQ(e[1], 0xFF);
    EXPECT_EQ(e[3], 0xFF);
    return {e[0], GetLE32(e + 4), GetLE32(e + 8)};
}

// Turns a device address from the directory into an offset in the image bytes; an address below
// the base would wrap around.
uint32_t Offset(uint32_t address) { return address - 0x30700000u; }

// Starts from a small valid GIF and pads it to exactly the requested size, which lets the
// alignment test place the next record at a chosen offset.
Bytes GifOfSize(size_t size) {
    Bytes gif = imagegen::MakeGif(8, 8, 2);
    gif.resize(size, 0x3B);
    return gif;
}

// With no rows, no fonts and no macros there is nothing to store: no image is produced, and the
// only status shown is Done.
TEST(Builder, NothingToBuildGivesNoImage) {
    Project p;
    auto b = p.Build();
    EXPECT_FALSE(b->image);
    EXPECT_EQ(b->ui.statuses, (std::vector<std::string>{"Done"}));
}

TEST(Builder, OneTrueColourImage) {
    Project p;
    p.Row("a.bmp", testing::Bmp24(10, 10));
    auto b = p.Build();
    ASSERT_TRUE(b->image);
    const BinaryImage& img = *b->image;
    // 8 bytes of header + 2 entries × 12 = 32 bytes of directory, then a 220-byte record (20-byte
    // bitmap record + 10 × 10 pixels × 2 bytes), giving 252.
    EXPECT_EQ(img.size, 252u);
    EXPECT_EQ(GetLE16(img.Bytes()), 0xFEEC);
    EXPECT_EQ(GetLE16(img.Bytes() + 2), 2);
    EXPECT_EQ(GetLE32(img.Bytes() + 4), 252u);
    const EntryView e0 = EntryAt(img, 0);
    // Without a macro file, entry 0 stays a zeroed placeholder and the bitmap takes entry 1.
    EXPECT_EQ(e0.type, 0);
    EXPECT_EQ(e0.address, 0u);
    EXPECT_EQ(e0.size, 0u);
    const EntryView e1 = EntryAt(img, 1);
    EXPECT_EQ(e1.type, 1);
    EXPECT_EQ(e1.address, 0x30700020u);
    EXPECT_EQ(e1.size, 220u);
    // Bitmap record: width, height, bytes per row (10 × 2 = 20), bits per pixel (24-bit input is
    // stored as 16), then a pointer to the pixels just after the 20-byte record; the two zero
    // words are the palette fields of a true-colour image.
    const uint8_t* rec = img.Bytes() + 32;
    EXPECT_EQ(GetLE16(rec), 10);
    EXPECT_EQ(GetLE16(rec + 2), 10);
    EXPECT_EQ(GetLE16(rec + 4), 20);
    EXPECT_EQ(GetLE16(rec + 6), 16);
    EXPECT_EQ(GetLE32(rec + 8), 0x30700020u + 20);
    EXPECT_EQ(GetLE32(rec + 12), 0u);
    EXPECT_EQ(GetLE32(rec + 16), 0u);
    // The image holds its own bytes and nothing past them.
    EXPECT_EQ(img.data.size(), img.size);
    EXPECT_EQ(b->ui.statuses, (std::vector<std::string>{"Compressing BMP 1/1...", "Done"}));
}

// A ".tr" part followed by exactly four hex digits selects type 5 and puts that value at record
// offset 12; a bad digit or too few digits leaves a plain type 1 with 0 there.
TEST(Builder, TransparentColourFromTheName) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t offset12;
    } cases[] = {{"logo.trF800.x.bmp", 5, 0xF800},
                 {"logo.trF80G.bmp", 1, 0},
                 {"logo.tr1.bmp", 1, 0},
                 {"logo.tr00ff.bmp", 5, 0x00FF}};
    for (const auto& c : cases) {
        Project p;
        // Large and of one colour: it would compress, but ".tr" forbids it.
        p.Row(c.name, testing::Bmp24Solid(50, 50, 0x123456));
        auto b = p.Build();
        ASSERT_TRUE(b->image) << c.name;
        const EntryView e = EntryAt(*b->image, 1);
        EXPECT_EQ(e.type, c.type) << c.name;
        // Uncompressed in every case: 20-byte record + 50 × 50 × 2 = 5000 bytes of pixels.
        EXPECT_EQ(e.size, 20u + 5000u) << c.name;
        EXPECT_EQ(GetLE32(b->image->Bytes() + Offset(e.address) + 12), c.offset12) << c.name;
    }
}

// A 256-entry palette image of one index gives type 2: the record is followed by 12 palette-header
// bytes, a 1024-byte palette and the coded pixels.
TEST(Builder, PaletteRecordAndCompression) {
    Project p;
    p.Row("pal.bmp", testing::Bmp8(100, 30, 256, [](int, int) { return 9u; }));
    auto b = p.Build();
    ASSERT_TRUE(b->image);
    const EntryView e = EntryAt(*b->image, 1);
    EXPECT_EQ(e.type, 2);  // BitmapRle
    // 3000 equal bytes code as 11 full runs of 254 (22 bytes), one run for the remaining 206 (2
    // bytes) and one closing byte: 25 in all.
    const uint32_t length = 3000 / 254 * 2 + 2 + 1;
    EXPECT_EQ(e.size, 20u + 12u + 1024u + length);
    const uint8_t* rec = b->image->Bytes() + Offset(e.address);
    EXPECT_EQ(GetLE16(rec + 4), 100);
    EXPECT_EQ(GetLE16(rec + 6), 8);
    // The two pointers cross over: offset 12 points at the palette header just after the record,
    // and offset 8 points past the palette at the coded pixels.
    EXPECT_EQ(GetLE32(rec + 12), e.address + 20);
    EXPECT_EQ(GetLE32(rec + 8), e.address + 20 + 12 + 1024);
    // Palette header: entry count 256, then bytes 0 and 0xFF, then a pointer to the 1024 palette
    // bytes at record + 32.
    EXPECT_EQ(GetLE32(rec + 20), 256u);
    EXPECT_EQ(rec[24], 0);
    EXPECT_EQ(rec[25], 0xFF);
    EXPECT_EQ(GetLE32(rec + 28), e.address + 32);
    // A run byte of 0xFE (254) followed by the repeated index 9.
    EXPECT_EQ(rec[32 + 1024], 0xFE);  // the first run
    EXPECT_EQ(rec[32 + 1024 + 1], 9);
}

// Large images are read and coded a stretch of rows at a time, straight into
// the image: their blocks must be what the whole image gives, converted and
// coded in one piece, whether the code pays or not.
TEST(Builder, LargeImagesGiveTheBlocksOfTheWholeImage) {
    struct Case {
        const char* name;
        int width;
        int height;
        bool palette;
        std::function<uint32_t(int, int)> pixel;
        bool compressed;
    };
    // Fixed seed, so the noise cases are the same on every run and reliably fail to compress.
    std::mt19937 rng(3);
    std::vector<uint32_t> noise(800 * 500);
    for (auto& v : noise) v = rng();
    const Case cases[] = {
        {"bands24.bmp", 800, 500, false, [](int x, int y) { return y < 250 ? 0x2040A0u : (x / 64) * 0x010101u; }, true},
        {"noise24.bmp", 800, 500, false,
         [&](int x, int y) { return noise[static_cast<size_t>(y * 800 + x)] & 0xFFFFFF; }, false},
        {"bands24.unc.bmp", 800, 500, false, [](int x, int) { return (x / 64) * 0x010101u; }, false},
        {"ui8.bmp", 1500, 400, true, [](int x, int y) { return static_cast<uint32_t>((x / 100 + y / 50) % 5); }, true},
        {"noise8.bmp", 1500, 400, true,
         [&](int x, int y) { return noise[static_cast<size_t>(y * 750 + x / 2)] & 0xFF; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        p.Row(
            c.name, c.palette ? testing::Bmp8(c.width, c.height, 256, c.pixel) : [&] {
                imagegen::BmpLayout s;
                s.width = c.width;
                s.height = c.height;
                s.pixel = c.pixel;
                return imagegen::MakeBmp(s);
            }());
        // The whole image's block, computed here in one piece.
        Bytes plain;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t v = c.pixel(x, y);
                if (c.palette) {
                    plain.push_back(static_cast<uint8_t>(v));
                    continue;
                }
                // 24-bit colour to 16-bit 5-6-5: top 5 bits of red, top 6 of green and top 5 of
                // blue, stored low byte first. For example, 0x2040A0 gives 0x2214.
                const uint32_t w = (v >> 19 & 0x1F) << 11 | (v >> 10 & 0x3F) << 5 | (v >> 3 & 0x1F);
                plain.push_back(static_cast<uint8_t>(w));
                plain.push_back(static_cast<uint8_t>(w >> 8));
            }
        Bytes coded(plain.size());
        // The coder returns 0 when the coded form would not be smaller, so n is the coded length
        // or 0.
        const uint32_t n =
            c.palette ? RLEcompress().Compress8(8, plain.data(), coded.data(), static_cast<uint32_t>(plain.size()))
                      : RLEcompress().Compress16(16, plain.data(), coded.data(), static_cast<uint32_t>(plain.size()));
        coded.resize(n);
        // The ".unc" name forces an uncompressed block even though coding pays for that image;
        // every other case must compress exactly when it is marked compressed.
        ASSERT_EQ(n != 0, c.compressed || std::string(c.name).find(".unc") != std::string::npos);
        const Bytes& expected = c.compressed ? coded : plain;

        auto b = p.Build();
        ASSERT_TRUE(b->image);
        const EntryView e = EntryAt(*b->image, 1);
        EXPECT_EQ(e.type, c.compressed ? 2 : 1);
        // Only palette images carry the 12-byte palette header and the 1024-byte palette between
        // the record and the pixels.
        const uint32_t header = 20 + (c.palette ? 12 + 1024 : 0);
        ASSERT_EQ(e.size, header + expected.size());
        const uint8_t* block = b->image->Bytes() + Offset(e.address) + header;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block));
        // The image ends at the last entry's end rounded up to 4, so no stray bytes follow the
        // streamed block.
        EXPECT_EQ(b->image->size, RoundUp4(Offset(e.address) + e.size));
    }
}

// Directory is 8 + 3 × 12 = 44 bytes, so the GIF starts at 44. 44 + 4036 = 4080 lies past 4076, so
// the record moves to 4096; 44 + 4032 = 4076 lets a 20-byte record end exactly at the page
// boundary, so it stays.
TEST(Builder, RecordsNeverStartInTheLastTwentyBytesOfAPage) {
    // Two rows: a GIF sized so that the bitmap's 4-aligned start lands at 4080
    // (moved to 4096) or at 4076 (kept). Directory: 3 entries, items from 44.
    for (const auto& [gifSize, expected] : {std::pair<size_t, uint32_t>{4036, 4096}, {4032, 4076}}) {
        Project p;
        p.Row("pad.gif", GifOfSize(gifSize));
        p.Row("a.bmp", testing::Bmp24(3, 3));
        auto b = p.Build();
        ASSERT_TRUE(b->image);
        // GIFs are stored as type 6, and their entry size is the file size with no record added.
        EXPECT_EQ(EntryAt(*b->image, 1).type, 6);
        EXPECT_EQ(EntryAt(*b->image, 1).address, 0x30700000u + 44);
        EXPECT_EQ(EntryAt(*b->image, 1).size, gifSize);
        EXPECT_EQ(EntryAt(*b->image, 2).address, 0x30700000u + expected) << gifSize;
    }
}

// Each block drives one outcome of a row question by queueing the answer the UI will give.
TEST(Builder, RowQuestions) {
    {
        // OK skips the row; the following rows are built.
        Project p;
        // Listed as a row without writing the file, so the read fails.
        p.inputs.rows.push_back(p.dir.File("missing.bmp"));
        p.Row("b.bmp", testing::Bmp24(2, 2));
        auto b = p.Build({MsgAnswer::Ok});
        ASSERT_TRUE(b->image);
        EXPECT_EQ(b->ui.Texts(), (std::vector<std::string>{"Failed to find BMP file!\n" + p.dir.File("missing.bmp") +
                                                               ": No such file or directory",
                                                           "Failed to find image file!"}));
        // The first box reports the failure; the second asks OK/Cancel with the file path as
        // caption, and the single queued answer goes to that one.
        EXPECT_EQ(b->ui.boxes[1].buttons, MsgButtons::OkCancel);
        EXPECT_EQ(b->ui.boxes[1].caption, p.dir.File("missing.bmp"));
        EXPECT_EQ(EntryAt(*b->image, 1).type, 0);
        EXPECT_EQ(EntryAt(*b->image, 2).type, 1);
        // Three entries: the macro placeholder, the skipped row left as type 0, and the built row.
        EXPECT_EQ(GetLE16(b->image->Bytes() + 2), 3);
    }
    {
        // Cancel abandons the whole build.
        Project p;
        p.inputs.rows.push_back(p.dir.File("missing.bmp"));
        p.Row("b.bmp", testing::Bmp24(2, 2));
        auto b = p.Build({MsgAnswer::Cancel});
        EXPECT_FALSE(b->image);
        // Cancel on the first row stops before the second row's status is shown, and no image is
        // produced.
        EXPECT_EQ(b->ui.statuses, (std::vector<std::string>{"Compressing BMP 1/2...", "Done"}));
    }
    {
        // A preparation failure (zero width) asks its own question.
        Project p;
        // A zero-width bitmap reads fine but fails preparation, which shows one question rather
        // than the missing-file pair.
        p.Row("zero.bmp", testing::Bmp24(0, 3));
        p.Row("b.bmp", testing::Bmp24(2, 2));
        auto b = p.Build({MsgAnswer::Ok});
        ASSERT_TRUE(b->image);
        EXPECT_EQ(b->ui.Texts(), (std::vector<std::string>{"BMP Compression failed!  This BMP will be skipped."}));
    }
    {
        // A GIF that cannot be read is skipped after its own message, without a question.
        Project p;
        // Only the three signature bytes: the read fails, and the row is skipped with a single
        // message and no question, so no answer is queued.
        p.Row("bad.gif", Bytes{'G', 'I', 'F'});
        p.Row("b.bmp", testing::Bmp24(2, 2));
        auto b = p.Build();
        ASSERT_TRUE(b->image);
        EXPECT_EQ(b->ui.Texts(), (std::vector<std::string>{"Could not read entire file!"}));
        EXPECT_EQ(EntryAt(*b->image, 1).type, 0);
    }
}

// Images whose sizes or palette do not fit the bitmap record's fields ask
// the row question; skipped, they leave an image that inspects clean.
TEST(Builder, ImagesTheRecordCannotDescribeAreRefused) {
    // Builds a BMP of arbitrary size and bit depth with a pixel pattern that varies across the
    // image.
    auto bmp = [](int width, int height, uint16_t bits) {
        imagegen::BmpLayout s;
        s.width = width;
        s.height = height;
        s.bitCount = bits;
        s.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 31 + y * 17); };
        return imagegen::MakeBmp(s);
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string question;
    };
    const Case cases[] = {
        {"1000 palette entries", testing::Bmp8(4, 4, 1000, [](int x, int) { return static_cast<uint32_t>(x); }),
         "The image has 1000 palette entries; a bitmap record holds at most 256."},
        {"65536 wide", bmp(65536, 1, 16),
         "The image is 65536 x 1 pixels; a bitmap record holds at most 65535 x 65535."},
        {"65536 high", bmp(1, 65536, 24),
         "The image is 1 x 65536 pixels; a bitmap record holds at most 65535 x 65535."},
        {"no rows", bmp(5, 0, 24), "The image has no pixels (5 x 0)."},
        {"row of 80000 bytes", bmp(40000, 1, 16),
         "A row of 40000 pixels takes 80000 bytes; a bitmap record holds at most 65535 bytes per row."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice: Cancel must abandon the build, and OK must skip the row and still
        // produce a valid image.
        for (const MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Ok}) {
            Project p;
            p.Row("big.bmp", c.file);
            p.Row("b.bmp", testing::Bmp24(2, 2));
            auto b = p.Build({answer});
            ASSERT_EQ(b->ui.boxes.size(), 1u);
            EXPECT_EQ(b->ui.boxes[0].text, c.question + "  This BMP will be skipped.");
            EXPECT_EQ(b->ui.boxes[0].buttons, MsgButtons::OkCancel);
            if (answer == MsgAnswer::Cancel) {
                EXPECT_FALSE(b->image);
                continue;
            }
            ASSERT_TRUE(b->image);
            EXPECT_EQ(EntryAt(*b->image, 1).type, 0);
            const ImageInspection in = InspectImage(b->image->Bytes(), b->image->size);
            // On failure, the last line of the inspection description is printed to show what went
            // wrong.
            EXPECT_TRUE(in.valid && in.ProblemCount() == 0) << DescribeInspection(in).back();
        }
    }
}

// The UI reports a quit on its first pump, which happens while the first row is in hand: that
// row's status is shown, the second row is never started, and no image is kept.
TEST(Builder, QuitWhilePumpingAbandonsAfterTheRowInHand) {
    Project p;
    p.Row("a.bmp", testing::Bmp24(2, 2));
    p.Row("b.bmp", testing::Bmp24(2, 2));
    auto b = p.Build({}, 1);
    EXPECT_FALSE(b->image);
    EXPECT_EQ(b->ui.pumps, 1);
    EXPECT_EQ(b->ui.statuses, (std::vector<std::string>{"Compressing BMP 1/2...", "Done"}));
}

// A glyph file is the four signature bytes followed by extra counting bytes, so its size is 4 +
// extra.
Bytes Glyph(size_t extra) {
    Bytes g = {'G', 'U', 'I', 'P'};
    for (size_t i = 0; i < extra; ++i) g.push_back(static_cast<uint8_t>(i));
    return g;
}

// Three fonts from a list file, resolved against the font folder, follow the one bitmap: 1 macro
// placeholder + 1 row + 3 fonts = 5 entries.
TEST(Builder, FontsAfterTheImages) {
    Project p;
    p.dir.Write("MYFONT_aa2.gly", Glyph(5));
    p.dir.Write("BIGEXT.GLY", Glyph(10));
    p.dir.Write("EXTRA/small.gly", Glyph(1));
    p.inputs.fontListField =
        p.dir.WriteText("fonts.qfl", "AA2 MYFONT_aa2.gly\nBIG BIGEXT.GLY\nSMALL EXTRA/small.gly\n");
    p.inputs.fontFolder = p.dir.Path().string();
    p.Row("a.bmp", testing::Bmp24(2, 2));
    auto b = p.Build();
    ASSERT_TRUE(b->image) << (b->ui.boxes.empty() ? "" : b->ui.boxes[0].text);
    EXPECT_EQ(GetLE16(b->image->Bytes() + 2), 5);
    const struct {
        const char* alias;
        uint8_t kind;
        uint32_t size;
    } expected[] = {{"AA2", 2, 9}, {"BIG", 1, 14}, {"SMALL", 0, 5}};
    // Each font must start after the previous one ends and on a multiple of 4, so the loop carries
    // the end forward.
    uint32_t previousEnd = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        const EntryView e = EntryAt(*b->image, 2 + j);
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.size, expected[j].size);
        EXPECT_EQ(e.address % 4, 0u);
        EXPECT_GT(e.address, previousEnd);
        const uint8_t* rec = b->image->Bytes() + Offset(e.address);
        // Font record: a pointer to the alias at +8, a pointer to the glyph data at +24, the
        // NUL-terminated alias from +8, the kind byte at 18 and 0xFF at 19, the size at 20, and
        // the glyph bytes from 24.
        EXPECT_EQ(GetLE32(rec), e.address + 8);
        EXPECT_EQ(GetLE32(rec + 4), e.address + 24);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 8)), expected[j].alias);
        EXPECT_EQ(rec[18], expected[j].kind);
        EXPECT_EQ(rec[19], 0xFF);
        EXPECT_EQ(GetLE32(rec + 20), expected[j].size);
        EXPECT_EQ(Bytes(rec + 24, rec + 28), (Bytes{'G', 'U', 'I', 'P'}));
        // Unlike bitmap entries, a font entry's size counts only the glyph bytes, so the end is
        // address + 24 + size.
        previousEnd = e.address + 24 + e.size;
    }
    // The fonts are the last entries, so the image ends at the last font's end rounded up to 4.
    EXPECT_EQ(b->image->size, RoundUp4(Offset(previousEnd)));
}

// Both cases end without an image: the first because the list no longer checks, the second because
// the fonts exceed the device capacity.
TEST(Builder, FontFailuresAbandonTheBuild) {
    {
        Project p;
        p.dir.Write("f.gly", Glyph(3));
        p.inputs.fontListField = p.dir.WriteText("fonts.qfl", "F f.gly\n");
        p.inputs.fontFolder = p.dir.Path().string();
        p.Row("a.bmp", testing::Bmp24(2, 2));
        // The glyph file disappears between the list check and the font stage.
        std::filesystem::remove(p.dir.File("f.gly"));
        auto b = p.Build();
        EXPECT_FALSE(b->image);
        // The list is read again at the start of the build and refuses the file.
        ASSERT_FALSE(b->ui.boxes.empty());
        EXPECT_EQ(b->ui.LastStatus(), "Done");
    }
    {
        Project p;
        // A sparse glyph file larger than the whole device memory.
        const std::string big = p.dir.Write("big.gly", Glyph(0));
        // Extended to the device capacity without writing data; with the bitmap and the record
        // added, it cannot fit.
        ASSERT_EQ(truncate(big.c_str(), kImageCapacity), 0);
        p.inputs.fontListField = p.dir.WriteText("fonts.qfl", "BIG big.gly\n");
        p.inputs.fontFolder = p.dir.Path().string();
        p.Row("a.bmp", testing::Bmp24(2, 2));
        auto b = p.Build();
        EXPECT_FALSE(b->image);
        EXPECT_EQ(b->ui.boxes.back(),
                  (testing::ShownBox{"Font file(s) too large for device", "Error ", MsgIcon::Error, MsgButtons::Ok}));
        // Unlike the list failure, which still ends on Done, this path ends with an aborted-store
        // status.
        EXPECT_EQ(b->ui.LastStatus(), "Store operation aborted");
    }
}

// --- The macro stage ---

TEST(MacroSection, HeaderPathRule) {
    // The header path replaces the last extension of the file name with ".h", or appends ".h" when
    // there is none; backslashes do not split names here, so the dot in "v1.2" starts the
    // extension in both backslash cases.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/menus.txt", "/p/menus.h"},
        {"/p/menus.backup.mac", "/p/menus.backup.h"},
        {"/p/macros", "/p/macros.h"},
        {"/p/x.h", "/p/x.h.h"},
        {"/p/menus.", "/p/menus.h"},
        {"menus.mac", "menus.h"},
        // Without an extension the header goes beside the file, whatever
        // dots its folders hold; a leading dot is no extension.
        {"/a.b/macros", "/a.b/macros.h"},
        {"a.b/macros", "a.b/macros.h"},
        {"macros", "macros.h"},
        {"/a.b/.macros", "/a.b/.macros.h"},
        {"/a.b/c.mac", "/a.b/c.h"},
        // On Linux a '\' is part of the file name (Windows splits there too).
        {"/pc/v1.2\\macros", "/pc/v1.h"},
        {"C:\\pc\\v1.2\\macros", "C:\\pc\\v1.h"},
        {"/caf\xc3\xa9.d/\xe6\x97\xa5\xe6\x9c\xac.mac", "/caf\xc3\xa9.d/\xe6\x97\xa5\xe6\x9c\xac.h"},
    };
    // The input is printed on failure so the failing case is named.
    for (const auto& [in, out] : cases) EXPECT_EQ(MacroHeaderPath(in), out) << in;
}

TEST(MacroSection, CommentStripping) {
    // Surrounding spaces, tabs and the CR are trimmed; "//" starts a comment only outside double
    // quotes, and a backslash-escaped quote does not open a quoted stretch.
    const std::pair<const char*, const char*> cases[] = {
        {"   text   // comment\n", "text"},
        {"\t\"a // b\"\r\n", "\"a // b\""},
        {"\"x//y\" keep   // drop", "\"x//y\" keep"},
        {"text///more", "text"},
        {"say \\\"// not quoted", "say \\\""},
        {"no comment at all", "no comment at all"},
        {"a/b", "a/b"},
    };
    // The input is printed on failure so the failing case is named.
    for (const auto& [in, out] : cases) EXPECT_EQ(StripMacroComment(in), out) << in;
}

// Adds a macro file and the table it was checked into; names are stored from slot 1, so macro k+1
// carries names[k].
struct MacroProject : Project {
    void Macros(const std::string& text, int version, std::vector<std::string> names) {
        inputs.macroField = dir.WriteText("macros.mac", text);
        macros.fileVersion = version;
        for (size_t k = 0; k < names.size(); ++k) macros.macroNames[k + 1] = names[k];
        inputs.macros = &macros;
    }
    // Follows index entry macro (8 bytes each: a line address and a line count at +4), then reads
    // that many NUL-terminated lines stored back to back.
    std::vector<std::string> StoredLines(const BinaryImage& img, uint32_t macro) const {
        const EntryView e0 = EntryAt(img, 0);
        const uint8_t* index = img.Bytes() + Offset(e0.address) + 8 * macro;
        uint32_t at = Offset(GetLE32(index));
        std::vector<std::string> lines;
        for (int i = 0; i < GetLE16(index + 4); ++i) {
            lines.emplace_back(reinterpret_cast<const char*>(img.Bytes() + at));
            at += static_cast<uint32_t>(lines.back().size()) + 1;
        }
        return lines;
    }
};

// Two macros in version 2 form; the second refers to the first by name and carries a trailing
// comment.
TEST(MacroSection, StartAndMenuExample) {
    MacroProject p;
    p.Macros("#define START\n\"Hello\"\n#end\n\n#define MENU\nm START\n  \"Menu\"   // the title\n#end\n", 2,
             {"START", "MENU"});
    p.Row("a.bmp", testing::Bmp24(2, 2));
    auto b = p.Build();
    ASSERT_TRUE(b->image);
    const BinaryImage& img = *b->image;
    const EntryView e0 = EntryAt(img, 0);
    EXPECT_EQ(e0.type, 3);
    // The section starts right after the two-entry directory (8 + 24), and its entry size is the
    // number of macros, not bytes.
    EXPECT_EQ(e0.address, 0x30700000u + 8 + 24);
    EXPECT_EQ(e0.size, 2u);
    const uint8_t* index = img.Bytes() + Offset(e0.address);
    // Byte 6 of each index entry holds the macro number (1, then 2), and byte 7 is 0xFF.
    EXPECT_EQ(index[6], 1);
    EXPECT_EQ(index[8 + 6], 2);
    EXPECT_EQ(GetLE16(index + 8 + 4), 2);
    EXPECT_EQ(index[7], 0xFF);
    // Names block: A5A5, 1, length of "\0START\0MENU\0".
    const uint8_t* names = index + 16;
    // The names block follows the two 8-byte index entries: marker, 1, then the length 12 of the
    // NUL-separated names.
    EXPECT_EQ(GetLE16(names), 0xA5A5);
    EXPECT_EQ(GetLE16(names + 2), 1);
    EXPECT_EQ(GetLE16(names + 4), 12);
    EXPECT_EQ(Bytes(names + 6, names + 18), (Bytes{0, 'S', 'T', 'A', 'R', 'T', 0, 'M', 'E', 'N', 'U', 0}));
    // 16 index bytes + 6 bytes of names-block header + 12 name bytes = 18 past the names start.
    EXPECT_EQ(GetLE32(index), e0.address + 16 + 18);  // the first body follows the names
    EXPECT_EQ(p.StoredLines(img, 0), (std::vector<std::string>{"\"Hello\""}));
    // A macro name used in a body is stored as its number followed by a "//" and the name; the
    // body's own comment and indentation are stripped.
    EXPECT_EQ(p.StoredLines(img, 1), (std::vector<std::string>{"m 1 //START", "\"Menu\""}));
    // The bitmap follows the macro section at the next multiple of 4.
    EXPECT_EQ(EntryAt(img, 1).address % 4, 0u);

    // Writes the header text built with the image; lines end in CRLF, and the fixed clock's text
    // appears in the first comment line.
    ASSERT_TRUE(WriteMacroHeader(img, &b->ui));
    const auto header = testing::ReadFileBytes(p.dir.File("macros.h"));
    const std::string expected =
        "/*\r\nThis file was generated by Panelcast.exe from Quillon Systems on Wed Dec 16 10:20:30 2026\r\n"
        " from the file " +
        p.inputs.macroField +
        "\r\n\r\nThis file displays each macro name with its assigned macro number.\r\n\r\n"
        "Include this file in the host control program.\r\n*/\r\n\r\n#define START 1\r\n#define MENU 2\r\n";
    EXPECT_EQ(std::string(header.begin(), header.end()), expected);
}

// Version 1 form, where each definition line carries a number.
TEST(MacroSection, EdgeCases) {
    {
        // Empty bodies, blank and comment-only lines, a long line read in two pieces.
        MacroProject p;
        const std::string longLine(130, 'x');
        // B's body has a blank line, a comment-only line and a 130-character line; only the long
        // line is stored, split as 127 + 3.
        p.Macros("#define A 1\n#end\n#define B 2\n\n   // only a comment\n" + longLine + "\n#end\n", 1, {"A", "B"});
        auto b = p.Build();
        ASSERT_TRUE(b->image);
        const uint8_t* index = b->image->Bytes() + Offset(EntryAt(*b->image, 0).address);
        EXPECT_EQ(GetLE16(index + 4), 0);
        // An empty body stores no lines, and its address is the one the next macro's first line
        // starts at.
        EXPECT_EQ(GetLE32(index), GetLE32(index + 8));  // the address of the next stored line
        EXPECT_EQ(p.StoredLines(*b->image, 1), (std::vector<std::string>{std::string(127, 'x'), "xxx"}));
    }
}

// 256 macros fill every index slot; the number byte holds only the low 8 bits, so macro 256 stores
// 0 while macro 255 stores 255.
TEST(MacroSection, TwoHundredFiftySixMacros) {
    MacroProject p;
    std::string text;
    std::vector<std::string> names;
    for (int k = 1; k <= 256; ++k) {
        // Appended rather than "M" + std::to_string(k): GCC 12 at -O2 and
        // above warns falsely (-Wrestrict) about that concatenation.
        names.push_back(std::string("M").append(std::to_string(k)));
        text += "#define " + names.back() + "\nline\n#end\n";
    }
    p.Macros(text, 2, names);
    auto b = p.Build();
    ASSERT_TRUE(b->image);
    EXPECT_EQ(EntryAt(*b->image, 0).size, 256u);
    const uint8_t* index = b->image->Bytes() + Offset(EntryAt(*b->image, 0).address);
    EXPECT_EQ(index[8 * 254 + 6], 255);
    EXPECT_EQ(index[8 * 255 + 6], 0);
    // The header file travels with the image; it is written once the image is kept.
    EXPECT_EQ(b->image->headerPath, p.dir.File("macros.h"));
    // The header text is built with the image but not written, so the file must not exist until
    // WriteMacroHeader runs.
    EXPECT_NE(b->image->headerText.find("#define M256 256\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(p.dir.File("macros.h")));
    ASSERT_TRUE(WriteMacroHeader(*b->image, &b->ui));
    const auto header = testing::ReadFileBytes(p.dir.File("macros.h"));
    EXPECT_EQ(std::string(header.begin(), header.end()), b->image->headerText);
}

// A macro file that reads differently at build time than the table it was
// checked into says would leave index entries never filled in: refused.
TEST(MacroSection, FileThatDoesNotMatchItsCheckIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        int version;
        std::vector<std::string> checked;
        uint32_t found;
    };
    // Each case builds from a file that reads differently than the checked table: a long line
    // split after 127 characters turns its tail into a third definition, an unnamed definition is
    // not counted, a numbered definition is not found under version 2, and an emptied file finds
    // none.
    const Case cases[] = {
        {"a long line whose second piece is a definition",
         "#define A\n" + std::string(127, 'x') + "#define Z\n#end\n#define B\ny\n#end\n",
         2,
         {"A", "B"},
         3},
        {"a definition the table does not name", "#define A\nx\n#end\n#define C\ny\n#end\n", 2, {"A", "B"}, 1},
        {"definitions of the other version", "#define A 1\nx\n#end\n", 2, {"A"}, 0},
        {"a file emptied since", "", 2, {"A"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacroProject p;
        p.Macros(c.text, c.version, c.checked);
        p.Row("a.bmp", testing::Bmp24(2, 2));
        auto b = p.Build();
        // A mismatch refuses the whole build and writes no header, with the macro file path as the
        // box caption.
        EXPECT_FALSE(b->image);
        ASSERT_EQ(b->ui.boxes.size(), 1u);
        EXPECT_EQ(b->ui.boxes[0].text, "The macro file does not match its check: it was checked with " +
                                           std::to_string(c.checked.size()) + " macros, and the build finds " +
                                           std::to_string(c.found) + ". Add it again to check it.");
        EXPECT_EQ(b->ui.boxes[0].caption, p.inputs.macroField);
        EXPECT_FALSE(std::filesystem::exists(p.dir.File("macros.h")));
    }
}

// The header path is taken by a folder, so opening it for writing fails during the build: one box
// names the path, and no image is kept.
TEST(MacroSection, UnwritableHeaderAbandonsTheBuild) {
    MacroProject p;
    p.Macros("#define A\nx\n#end\n", 2, {"A"});
    std::filesystem::create_directory(p.dir.File("macros.h"));  // a folder where the header goes
    p.Row("a.bmp", testing::Bmp24(2, 2));
    auto b = p.Build();
    EXPECT_FALSE(b->image);
    ASSERT_EQ(b->ui.boxes.size(), 1u);
    // The box text ends with the system's reason for the failed open.
    EXPECT_EQ(b->ui.boxes[0].text, "Access denied!\nFile cannot be opened for Create/Write\nIs a directory");
    EXPECT_EQ(b->ui.boxes[0].caption, p.dir.File("macros.h"));
}

}  // namespace
}  // namespace panelcast
