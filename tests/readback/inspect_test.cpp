/*
 * Tests InspectImage and DescribeInspection on images built with ImageComposer, which lays items
 * out as the builder does. A sample holds one item of every kind, and its decoded fields and
 * addresses are checked against the offsets the composer returned; every address is kBase plus a
 * file offset. Other tests refuse malformed headers with exact texts and damage one field at a
 * time, expecting the problem on that entry while the rest decode unchanged. Further tests copy
 * one directory entry thousands of times to check that a shared item is decoded once, and inspect
 * images produced by ConvertOlderLayoutImage.
 */
#include "readback/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder/rle.h"
#include "readback/older_layout.h"
#include "tests/format/image_layout_fixture.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ImageComposer;

// Addresses in an inspection are this value plus the file offset, so the expectations add it to
// the offsets the composer returns.
constexpr uint32_t kBase = 0x30700000;

// One image with every kind of item, laid out as the builder does it.
struct Sample {
    Bytes bytes;
    uint32_t rec[11] = {};  // offset of each entry's item (0 for none)
    // Compressed length of entry 4's stream, compared with the pixelBytes the inspection reports.
    uint32_t rleBytes16 = 0;
    uint32_t rleBytes8 = 0;
};

// Builds a compressed stream of width x height 16-bit pixels of one colour. The output buffer is
// sized like the input and cut to the length Compress16 returns; for 100 x 100 pixels that length
// is 121.
Bytes Rle16Solid(uint16_t width, uint16_t height, uint16_t colour) {
    std::vector<uint8_t> in(2u * width * height);
    for (size_t i = 0; i < in.size(); i += 2) SetLE16(in.data() + i, colour);
    std::vector<uint8_t> out(in.size());
    const uint32_t n = RLEcompress().Compress16(16, in.data(), out.data(), static_cast<uint32_t>(in.size()));
    out.resize(n);
    return out;
}

// 8-bit pixels in runs of 30 alternating 0 and 1 bytes (i / 30 % 2), compressed and cut to the
// returned length like Rle16Solid.
Bytes Rle8Stripes(uint16_t width, uint16_t height) {
    std::vector<uint8_t> in(size_t{width} * height);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>((i / 30) % 2);
    std::vector<uint8_t> out(in.size());
    const uint32_t n = RLEcompress().Compress8(8, in.data(), out.data(), static_cast<uint32_t>(in.size()));
    out.resize(n);
    return out;
}

// Four bytes per entry, i, 2i, 3i and 0, each truncated to 8 bits.
Bytes Palette(uint32_t entries) {
    Bytes p;
    for (uint32_t i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0});
    return p;
}

Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// The composer is given 11 directory entries and fills every one except entry 2. Each call returns
// its record's file offset, which is kept in rec for the address checks.
Sample MakeSample() {
    Sample s;
    ImageComposer c(11);
    // The macro lines contain "//" so the test can check that lines come back exactly as stored.
    c.Macros({"START", "MENU", "EMPTY"}, {{"t \"hi // there\""}, {"m 1 //START", "text"}, {}});
    // Macros returns no offset. The macro record starts right after the 8-byte header and the
    // eleven 12-byte directory entries, at offset 140.
    s.rec[0] = kHeaderBytes + kEntryBytes * 11;
    s.rec[1] = c.Bitmap(1, EntryType::Bitmap, 10, 10, 16, Ramp(200));
    // entry 2: a skipped row stays Empty
    s.rec[3] = c.Bitmap(3, EntryType::Bitmap, 3, 2, 8, Ramp(6), Palette(4));
    const Bytes rle16 = Rle16Solid(100, 100, 0x1234);
    s.rleBytes16 = static_cast<uint32_t>(rle16.size());
    s.rec[4] = c.Bitmap(4, EntryType::BitmapRle, 100, 100, 16, rle16);
    const Bytes rle8 = Rle8Stripes(60, 40);
    s.rleBytes8 = static_cast<uint32_t>(rle8.size());
    s.rec[5] = c.Bitmap(5, EntryType::BitmapRle, 60, 40, 8, rle8, Palette(2));
    s.rec[6] = c.Bitmap(6, EntryType::BitmapTransparent, 4, 2, 16, Ramp(16), {}, 0xF800);
    s.rec[7] = c.Bitmap(7, EntryType::BitmapTransparent, 5, 1, 8, Ramp(5), Palette(3), 0x0007);
    s.rec[8] = c.Gif(8, imagegen::MakeGif(10, 20, 2));
    s.rec[9] = c.Font(9, "BIG", FontKind::Ext, Ramp(33));
    s.rec[10] = c.Font(10, "small", FontKind::Aa2, Ramp(8));
    s.bytes = c.Finish();
    return s;
}

// Problems of every entry, for failure messages.
std::string AllProblems(const ImageInspection& in) {
    // Lists image-level problems first, then each entry's problems prefixed by its index, one per
    // line.
    std::string out;
    for (const auto& p : in.problems) out += "image: " + p + "\n";
    for (const auto& e : in.entries)
        for (const auto& p : e.problems) out += "entry " + std::to_string(e.index) + ": " + p + "\n";
    return out;
}

TEST(Inspect, DecodesEveryKindOfItem) {
    const Sample s = MakeSample();
    const ImageInspection in = InspectImage(s.bytes.data(), s.bytes.size());
    ASSERT_TRUE(in.valid) << in.error;
    EXPECT_EQ(in.ProblemCount(), 0u) << AllProblems(in);
    EXPECT_EQ(in.mark, 0xFEEC);
    EXPECT_EQ(in.entryCount, 11);
    EXPECT_EQ(in.totalSize, s.bytes.size());
    ASSERT_EQ(in.entries.size(), 11u);

    const char* types[] = {
        "Macros", "Bitmap", "Empty", "Bitmap", "BitmapRle", "BitmapRle", "BitmapTransparent", "BitmapTransparent",
        "Gif",    "Font",   "Font"};
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(in.entries[i].typeName, types[i]) << i;
        // Entry 2 has no item and rec[2] stays 0, so its address is not compared.
        if (s.rec[i] || i == 0) {
            EXPECT_EQ(in.entries[i].address, kBase + s.rec[i]) << i;
        }
    }

    // Macros: number, name, line count and the stored lines.
    const auto& m = in.entries[0].macros;
    ASSERT_TRUE(m);
    // The names block follows the three 8-byte index entries, so it starts 24 bytes into the
    // record.
    EXPECT_EQ(m->namesAddress, kBase + s.rec[0] + 24);
    // One byte for the empty name 0, then "START", "MENU" and "EMPTY" each with a terminating NUL:
    // 1 + 6 + 5 + 6 = 18.
    EXPECT_EQ(m->namesLength, 1u + 6 + 5 + 6);
    ASSERT_EQ(m->macros.size(), 3u);
    EXPECT_EQ(m->macros[0].name, "START");
    EXPECT_EQ(m->macros[0].lines, std::vector<std::string>{"t \"hi // there\""});
    EXPECT_EQ(m->macros[1].number, 2u);
    EXPECT_EQ(m->macros[1].name, "MENU");
    EXPECT_EQ(m->macros[1].lineCount, 2);
    EXPECT_EQ(m->macros[1].lines, (std::vector<std::string>{"m 1 //START", "text"}));
    EXPECT_EQ(m->macros[2].name, "EMPTY");
    EXPECT_TRUE(m->macros[2].lines.empty());
    // Bodies are packed NUL-terminated lines. MENU's "m 1 //START" takes 12 bytes and "text" takes
    // 5, so the empty macro's body starts right where MENU's ends.
    EXPECT_EQ(m->macros[2].bodyAddress, m->macros[1].bodyAddress + 12 + 5);

    const auto& b16 = in.entries[1].bitmap;
    ASSERT_TRUE(b16);
    // 20-byte record header plus 10 x 10 pixels of 2 bytes each: 220.
    EXPECT_EQ(in.entries[1].size, 220u);
    EXPECT_EQ(b16->width, 10);
    EXPECT_EQ(b16->bytesPerRow, 20);
    EXPECT_EQ(b16->bitsPerPixel, 16);
    EXPECT_EQ(b16->pixelAddress, kBase + s.rec[1] + 20);
    EXPECT_EQ(b16->pixelBytes, 200u);
    EXPECT_FALSE(b16->palette);
    EXPECT_FALSE(b16->rlePixels);

    const auto& b8 = in.entries[3].bitmap;
    ASSERT_TRUE(b8 && b8->palette);
    // An 8-bit record keeps a palette header at offset 20 and the entries at 32. With 4 entries of
    // 4 bytes, the pixels start at 48, and 3 pixels of 8 bits take 3 bytes per row with no
    // padding.
    EXPECT_EQ(b8->palette->headerAddress, kBase + s.rec[3] + 20);
    EXPECT_EQ(b8->palette->entryCount, 4u);
    EXPECT_EQ(b8->palette->entriesAddress, kBase + s.rec[3] + 32);
    EXPECT_EQ(b8->pixelAddress, kBase + s.rec[3] + 48);
    EXPECT_EQ(b8->bytesPerRow, 3);

    const auto& rle16 = in.entries[4].bitmap;
    ASSERT_TRUE(rle16 && rle16->rlePixels);
    // 10000 solid pixels compress to 121 bytes; rleExact means the stream decoded to exactly width
    // x height.
    EXPECT_EQ(s.rleBytes16, 121u);
    EXPECT_EQ(rle16->pixelBytes, 121u);
    EXPECT_EQ(*rle16->rlePixels, 10000u);
    EXPECT_TRUE(rle16->rleExact);
    const auto& rle8 = in.entries[5].bitmap;
    ASSERT_TRUE(rle8 && rle8->rlePixels && rle8->palette);
    EXPECT_EQ(*rle8->rlePixels, 2400u);
    EXPECT_TRUE(rle8->rleExact);
    EXPECT_EQ(rle8->pixelBytes, s.rleBytes8);

    ASSERT_TRUE(in.entries[6].bitmap && in.entries[6].bitmap->transparentColour);
    EXPECT_EQ(*in.entries[6].bitmap->transparentColour, 0xF800);
    EXPECT_FALSE(in.entries[6].bitmap->palette);
    // An 8-bit transparent record keeps its palette header at offset 20.
    const auto& t8 = in.entries[7].bitmap;
    ASSERT_TRUE(t8 && t8->transparentColour && t8->palette);
    EXPECT_EQ(*t8->transparentColour, 0x0007);
    EXPECT_EQ(t8->palette->entryCount, 3u);
    EXPECT_EQ(t8->pixelBytes, 5u);

    ASSERT_TRUE(in.entries[8].gif);
    EXPECT_EQ(in.entries[8].gif->signature, "GIF89a");
    EXPECT_EQ(in.entries[8].gif->width, 10);
    EXPECT_EQ(in.entries[8].gif->height, 20);

    ASSERT_TRUE(in.entries[9].font && in.entries[10].font);
    EXPECT_EQ(in.entries[9].font->alias, "BIG");
    // FontKind::Ext is reported as 1 and FontKind::Aa2 as 2; the font data follow a 24-byte record
    // header.
    EXPECT_EQ(in.entries[9].font->kind, 1);
    EXPECT_EQ(in.entries[9].font->dataSize, 33u);
    EXPECT_EQ(in.entries[9].font->dataAddress, kBase + s.rec[9] + 24);
    EXPECT_EQ(in.entries[10].font->alias, "small");
    EXPECT_EQ(in.entries[10].font->kind, 2);
}

// A bitmap record moved to the next page by the 4096-byte rule and the
// largest macro number are normal and must not be reported.
TEST(Inspect, PageRuleAndMacro256AreNotProblems) {
    // 256 macros, the largest count a macro file may hold, so the last one is numbered 256.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> bodies;
    for (int i = 1; i <= 256; ++i) {
        names.push_back("M" + std::to_string(i));
        bodies.push_back({"line of macro " + std::to_string(i)});
    }
    ImageComposer c(3);
    c.Macros(names, bodies);
    // A GIF that ends where the bitmap's aligned start falls at 4080 of a page.
    uint32_t pad = (4080 + 4096 - (c.Position() + 3) / 4 * 4 % 4096) % 4096;
    // Keeps the GIF at least 16 bytes long. Adding a whole page leaves the place where it ends
    // within the page unchanged.
    if (pad < 16) pad += 4096;
    Bytes gif = imagegen::MakeGif(3, 3, 1);
    // Pads with 0x3B, the GIF trailer byte, or cuts the encoded GIF to exactly pad bytes.
    gif.resize(pad, 0x3B);
    c.Gif(1, gif);
    const uint32_t rec = c.Bitmap(2, EntryType::Bitmap, 2, 2, 16, Ramp(8));
    // The record did not start at 4080 but was moved to the start of the next page, and the
    // inspection must accept that.
    EXPECT_EQ(rec % 4096, 0u);
    const Bytes image = c.Finish();

    const ImageInspection in = InspectImage(image.data(), image.size());
    ASSERT_TRUE(in.valid) << in.error;
    EXPECT_EQ(in.ProblemCount(), 0u) << AllProblems(in);
    const auto& macros = in.entries[0].macros->macros;
    ASSERT_EQ(macros.size(), 256u);
    EXPECT_EQ(macros[255].number, 256u);
    EXPECT_EQ(macros[255].name, "M256");
    EXPECT_EQ(macros[255].lines, std::vector<std::string>{"line of macro 256"});
    EXPECT_EQ(in.entries[2].address, kBase + rec);
}

TEST(Inspect, RefusesWhatIsNotAnImage) {
    // Builds a buffer of 0xFF bytes with a layout mark at offset 0 and, only when 8 bytes fit, the
    // entry count at 2 and the total size at 4, so short buffers carry a partial header.
    auto header = [](uint16_t mark, uint16_t entries, uint32_t total, size_t length) {
        Bytes b(length, 0xFF);
        if (length >= 2) SetLE16(b.data(), mark);
        if (length >= 8) {
            SetLE16(b.data() + 2, entries);
            SetLE32(b.data() + 4, total);
        }
        return b;
    };
    // An older-layout image with no older-layout mark. olderFile adds the mark 68 bytes before its
    // end, so the two rows differ only in that word.
    Bytes older = testing::OlderComposer(2, 200).bytes;
    Bytes olderFile = older;
    SetLE32(olderFile.data() + 200 - 68, 0x00005AA5);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;  // empty: a valid image
    };
    // The rows imply an 8-byte header and 12-byte entries: 3 entries end at 8 + 36 = 44 and one
    // entry at 20. A total of 17 is accepted for a 20-byte file but 20 is refused for 24, which
    // matches a file rounded up to 4 bytes.
    const Case cases[] = {
        {"empty", {}, "The file is too short for a binary image: 0 bytes, and its header alone has 8."},
        {"one byte", {0xEC}, "The file is too short for a binary image: 1 byte, and its header alone has 8."},
        {"short header", header(0xFEEC, 1, 20, 6),
         "The file is too short for a binary image: 6 bytes, and its header alone has 8."},
        {"a BMP", header(0x4D42, 1, 20, 20), "Not a binary image: the layout mark is 0x4D42, not 0xFEEC."},
        {"older layout", olderFile,
         "This file is in the older layout (layout mark 0xFEEB, and the older-layout mark 68 bytes before its end). "
         "Convert it to the current layout first: panelcast-cli convert OLD.bin --out NEW.bin"},
        {"0xFEEB without the older mark", older,
         "The layout mark is 0xFEEB, not 0xFEEC: this file was not made in the current layout (and it is not in the "
         "older layout either: it has no older-layout mark 68 bytes before its end)."},
        {"directory past the end", header(0xFEEC, 3, 40, 40),
         "The directory of 3 entries ends at offset 44, past the end of the file (40 bytes)."},
        {"total larger than the file", header(0xFEEC, 1, 24, 20),
         "The header's total size (24 bytes) disagrees with the file's length (20 bytes)."},
        {"bytes after the total", header(0xFEEC, 1, 20, 24),
         "The header's total size (20 bytes) disagrees with the file's length (24 bytes)."},
        {"smallest image", header(0xFEEC, 1, 20, 20), ""},
        // A converted image: the total is the unrounded end, the file is rounded.
        {"unrounded total", header(0xFEEC, 1, 17, 20), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageInspection in = InspectImage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(in.valid, c.error.empty());
        EXPECT_EQ(in.error, c.error);
        // A refused image has no entries, and its description is the error line alone.
        if (!in.valid) {
            EXPECT_TRUE(in.entries.empty());
            EXPECT_EQ(DescribeInspection(in), std::vector<std::string>{c.error});
        }
    }
    // A null pointer with a nonzero length is refused rather than read.
    EXPECT_FALSE(InspectImage(nullptr, 100).valid);
}

// Points at directory entry i. The tests write the type at byte 0, the address at 4 and the size
// at 8.
uint8_t* DirEntry(Bytes& b, uint32_t i) { return b.data() + kHeaderBytes + kEntryBytes * i; }

TEST(Inspect, DamageIsReportedForItsEntryAndTheRestStillDecodes) {
    const Sample sample = MakeSample();
    struct Case {
        const char* name;
        uint32_t entry;
        std::function<void(Bytes&, const Sample&)> damage;
        std::string problem;
        std::vector<uint32_t> alsoTold = {};  // other entries that share the problem
    };
    // Returns a damage step that overwrites entry i's address in the directory.
    auto setAddress = [](uint32_t i, uint32_t a) {
        return [=](Bytes& b, const Sample&) { SetLE32(DirEntry(b, i) + 4, a); };
    };
    // Returns a damage step that overwrites entry i's size in the directory.
    auto setSize = [](uint32_t i, uint32_t n) {
        return [=](Bytes& b, const Sample&) { SetLE32(DirEntry(b, i) + 8, n); };
    };
    // Points offset bytes into entry i's record within the copy being damaged, using the sample's
    // record offsets.
    auto at = [](Bytes& b, const Sample& s, uint32_t i, uint32_t offset) { return b.data() + s.rec[i] + offset; };
    const uint32_t end = static_cast<uint32_t>(sample.bytes.size());
    // Each expected text is looked for as a substring, so rows that end in "0x" leave the rest of
    // the address open. Sizes are worked from the 20-byte header: 218 leaves 198 pixel bytes of
    // the 200 needed, and 240 reaches into entry 3.
    const Case cases[] = {
        {"address below the base", 1, setAddress(1, 0x100020),
         "the bitmap record header at 0x00100020 (20 bytes) lies outside the image (0x30700000 to 0x"},
        {"address past the end", 8, setAddress(8, kBase + end), "the GIF file at 0x"},
        {"address in the directory", 1, setAddress(1, kBase + 8),
         "overlaps the header and directory, which end at 0x3070008C"},
        {"huge record size", 1, setSize(1, 0xFFFFFFF0u), "the record (4294967280 bytes at 0x"},
        {"record shorter than its header", 1, setSize(1, 12),
         "the entry's size 12 is smaller than the 20-byte record header"},
        {"24 bits per pixel", 1, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 1, 6), 24); },
         "24 bits per pixel; a bitmap record has 8 or 16"},
        {"bytes per row", 1, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 1, 4), 10); },
         "10 bytes per row; 10 pixels of 16 bits need 20"},
        {"no pixels", 1, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 1, 2), 0); },
         "the bitmap has no pixels (10 x 0)"},
        {"pixel address", 1, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 1, 8), kBase + 4); },
         "the pixel data address is 0x30700004, not 0x"},
        {"pixel data short", 1, setSize(1, 218),
         "the record holds 198 bytes of pixel data; 10 x 10 at 16 bits per pixel need 200"},
        {"16-bit record with a palette address", 1, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 1, 12), 5); },
         "offset 12 of a 16-bit record holds 0x00000005, not 0"},
        {"palette header address", 3, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 3, 12), kBase); },
         "the palette header address is 0x30700000, not 0x"},
        {"palette too large", 3, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 3, 20), 300); },
         "300 palette entries; an 8-bit palette has at most 256"},
        {"palette past its record", 3, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 3, 20), 6); },
         "the palette of 6 entries runs past the end of its record"},
        {"palette entry address", 3, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 3, 28), 0); },
         "the palette entry address is 0x00000000, not 0x"},
        {"RLE run too long", 4, [&](Bytes& b, const Sample& s) { *at(b, s, 4, 20) = 255; },
         "the RLE stream decodes to 10001 pixels, more than 100 x 100 = 10000 pixels"},
        {"RLE run too short", 4, [&](Bytes& b, const Sample& s) { *at(b, s, 4, 20) = 250; },
         "the RLE stream ends after 9996 of 100 x 100 = 10000 pixels"},
        {"RLE stream cut", 4, setSize(4, 20 + 100),
         "the RLE stream runs to the end of its record after 8382 of 100 x 100 = 10000 pixels"},
        {"RLE without its end byte", 4, [&](Bytes& b, const Sample& s) { *at(b, s, 4, 20 + 120) = 7; },
         "the RLE stream has no end byte after its 100 x 100 = 10000 pixels"},
        {"RLE end byte early", 4,
         [&](Bytes& b, const Sample& s) {
             *at(b, s, 4, 20 + 3) = 0;
             *at(b, s, 4, 20 + 4) = 0;
         },
         "the RLE stream ends after 254 of 100 x 100 = 10000 pixels"},
        {"RLE bytes after the end byte", 4, setSize(4, 20 + 121 + 2), "the RLE stream has 2 bytes after its end byte"},
        {"8-bit RLE literal past the record", 5,
         [&](Bytes& b, const Sample& s) {
             *at(b, s, 5, 32 + 8) = 0;
             *at(b, s, 5, 32 + 9) = 250;
         },
         "the RLE stream runs to the end of its record after 0 of 60 x 40 = 2400 pixels"},
        {"transparent colour above 16 bits", 6, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 6, 12), 0x1F800); },
         "the transparent colour field 0x0001F800 has bits above the low 16 set"},
        {"macro count past the end", 0, setSize(0, 100000), "100000 macros; a macro file holds at most 256"},
        {"names signature", 0, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 0, 24), 0x1234); },
         "the names block starts with 0x1234 0x0001, not 0xA5A5 0x0001"},
        {"names length", 0, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 0, 24 + 4), 0xFFFF); },
         "the names block (65535 bytes of names) runs past the end of the image"},
        {"too few names", 0, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 0, 24 + 4), 7); },
         "the names block holds 2 names; 3 macros need 4 (name 0 is empty)"},
        {"body address", 0, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 0, 8), GetLE32(at(b, s, 0, 8)) + 2); },
         "macro 2 (index entry 2): its lines start at 0x"},
        {"body outside", 0, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 0, 0), 7); },
         "macro 1 (index entry 1): its lines at 0x00000007 lie outside the image"},
        {"line count past the end", 0, [&](Bytes& b, const Sample& s) { SetLE16(at(b, s, 0, 16 + 4), 0xFFFF); },
         "macro 3 (index entry 3): line"},
        {"number without a name", 0, [&](Bytes& b, const Sample& s) { *at(b, s, 0, 6) = 9; },
         "macro 9 (index entry 1) has no name in the names block"},
        {"unfilled index entry", 0,
         [&](Bytes& b, const Sample& s) { std::fill(at(b, s, 0, 16), at(b, s, 0, 24), 0xFF); },
         "index entry 3 was never filled in"},
        {"font size differs", 9, setSize(9, 32), "the record says 33 bytes of font data, the entry 32"},
        {"font kind", 9, [&](Bytes& b, const Sample& s) { *at(b, s, 9, 18) = 7; }, "unknown font kind 7"},
        {"font alias address", 9, [&](Bytes& b, const Sample& s) { SetLE32(at(b, s, 9, 0), 0); },
         "the alias address is 0x00000000, not 0x"},
        {"font data past the end", 10,
         [&](Bytes& b, const Sample& s) {
             // The directory size and the record's own size are both set, so they still agree and
             // only the range check complains.
             SetLE32(DirEntry(b, 10) + 8, 0x7FFFFFFF);
             SetLE32(at(b, s, 10, 20), 0x7FFFFFFF);
         },
         "the font data (2147483647 bytes) run past the end of the image"},
        {"font data one byte past the end", 10,
         [&](Bytes& b, const Sample& s) {
             // Entry 10's 8 bytes of font data end the image, so claiming 9 in both places reaches
             // one byte past the end.
             SetLE32(DirEntry(b, 10) + 8, 9);
             SetLE32(at(b, s, 10, 20), 9);
         },
         "the font data (9 bytes) run past the end of the image"},
        {"not a GIF", 8, [&](Bytes& b, const Sample& s) { *at(b, s, 8, 0) = 'X'; },
         "the item does not start with GIF87a or GIF89a"},
        {"GIF too short", 8, setSize(8, 4), "the GIF file has 4 bytes, too few for its header and logical screen size"},
        {"GIF not aligned", 8,
         [&](Bytes& b, const Sample& s) {
             // The item is shifted one byte off its aligned record, and its size is cut to 20 so
             // it stays inside the image and the alignment is the problem named.
             SetLE32(DirEntry(b, 8) + 4, kBase + s.rec[8] + 1);
             SetLE32(DirEntry(b, 8) + 8, 20);
         },
         "the item does not start at a multiple of 4 bytes"},
        {"unknown type", 1, [&](Bytes& b, const Sample&) { *DirEntry(b, 1) = 9; }, "unknown entry type 9"},
        {"type with high bits", 1, [&](Bytes& b, const Sample&) { *DirEntry(b, 1) = 0x21; },
         "the type byte is 0x21; its low 4 bits give Bitmap"},
        {"macros outside entry 0", 2, [&](Bytes& b, const Sample&) { *DirEntry(b, 2) = 3; },
         "only entry 0 holds the macros"},
        {"entry 0 holds a GIF", 0, [&](Bytes& b, const Sample&) { *DirEntry(b, 0) = 6; },
         "entry 0 is for the macros, but it holds a Gif"},
        {"empty entry with an address", 2, setAddress(2, kBase + 64),
         "an empty entry should have address 0 and size 0"},
        {"two entries on one record",
         10,
         [&](Bytes& b, const Sample& s) {
             // Entry 10 is pointed at entry 9's font record with the same 33-byte size, so both
             // entries must report the overlap, which is why entry 9 is in alsoTold.
             SetLE32(DirEntry(b, 10) + 4, kBase + s.rec[9]);
             SetLE32(DirEntry(b, 10) + 8, 33);
         },
         "its bytes overlap those of entry 9",
         {9}},
        {"record runs into the next", 1, setSize(1, 240), "its bytes overlap those of entry 3", {3}},
    };
    // Inspection of the undamaged sample, the reference for what each untouched entry should still
    // decode to.
    const ImageInspection sound = InspectImage(sample.bytes.data(), sample.bytes.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so the damage from one row never carries into the next.
        Bytes bytes = sample.bytes;
        c.damage(bytes, sample);
        const ImageInspection in = InspectImage(bytes.data(), bytes.size());
        // Damage inside a record is reported against its entry and never makes the whole image
        // invalid.
        ASSERT_TRUE(in.valid) << in.error;
        bool found = false;
        for (const auto& p : in.entries[c.entry].problems) found |= p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(found) << "expected \"" << c.problem << "\" for entry " << c.entry << ", got:\n" << AllProblems(in);
        // Every other entry is decoded as if nothing had happened.
        for (const auto& e : in.entries) {
            if (e.index == c.entry) continue;
            // Only entries listed in alsoTold may report a problem besides the damaged one.
            const bool told = std::find(c.alsoTold.begin(), c.alsoTold.end(), e.index) != c.alsoTold.end();
            EXPECT_EQ(e.problems.empty(), !told) << "entry " << e.index << ":\n" << AllProblems(in);
            // Other entries must keep the same type and the same kinds of decoded view as in the
            // sound image.
            const EntryView& was = sound.entries[e.index];
            EXPECT_EQ(e.typeName, was.typeName);
            EXPECT_EQ(e.bitmap.has_value(), was.bitmap.has_value()) << e.index;
            EXPECT_EQ(e.font.has_value(), was.font.has_value()) << e.index;
            EXPECT_EQ(e.gif.has_value(), was.gif.has_value()) << e.index;
            EXPECT_EQ(e.macros.has_value(), was.macros.has_value()) << e.index;
        }
        const auto lines = DescribeInspection(in);
        // The description always ends with the problem count, singular for exactly 1.
        EXPECT_EQ(lines.back(),
                  std::to_string(in.ProblemCount()) + (in.ProblemCount() == 1 ? " problem" : " problems") + " found");
    }
}

// Many entries pointing at one item: the item is decoded once and every
// other entry says whose it is, so the work and the output stay in
// proportion to the file, not to entries x item.
TEST(Inspect, EntriesSharingOneItemDecodeItOnce) {
    // 4000 entries, large enough that decoding the shared item once per entry would be far slower
    // and produce far more output than the file.
    constexpr uint16_t kEntries = 4000;
    struct Case {
        const char* name;
        std::function<void(ImageComposer&)> item;  // fills entry 1
        EntryType sharedType;
        std::string repeat;  // the problem every other entry gets
    };
    const Case cases[] = {
        {"one RLE stream",
         [](ImageComposer& c) { c.Bitmap(1, EntryType::BitmapRle, 1000, 1000, 16, Rle16Solid(1000, 1000, 7)); },
         EntryType::BitmapRle, "the RLE stream was not run: its bytes are those of entry 1's stream"},
        {"one macro section", [](ImageComposer&) {}, EntryType::Macros,
         "a second macro section, not decoded (entry 0's was)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageComposer composer(kEntries);
        // 200 macros of 50 lines of 20 characters each, a macro section large enough that decoding
        // it repeatedly would show in the output size.
        std::vector<std::vector<std::string>> bodies(200, std::vector<std::string>(50, std::string(20, 'x')));
        std::vector<std::string> names;
        for (int k = 0; k < 200; ++k) names.push_back(std::string("M").append(std::to_string(k)));
        composer.Macros(names, bodies);
        c.item(composer);
        Bytes bytes = composer.Finish();
        // The macro section lives in entry 0 and the RLE bitmap in entry 1. Copying that entry
        // into every later directory slot makes all of them point at one item.
        const uint32_t first = c.sharedType == EntryType::Macros ? 0 : 1;
        const uint8_t* source = DirEntry(bytes, first);
        for (uint32_t i = first + 1; i < kEntries; ++i) std::copy(source, source + kEntryBytes, DirEntry(bytes, i));

        const ImageInspection in = InspectImage(bytes.data(), bytes.size());
        ASSERT_TRUE(in.valid) << in.error;
        size_t storedLines = 0;
        for (const auto& e : in.entries)
            if (e.macros)
                for (const auto& m : e.macros->macros) storedLines += m.lines.size();
        // Exactly 10000 lines across all entries shows the macro section was decoded once, not
        // once per copy.
        EXPECT_EQ(storedLines, 200u * 50u);
        if (c.sharedType == EntryType::BitmapRle) {
            ASSERT_TRUE(in.entries[1].bitmap && in.entries[1].bitmap->rlePixels);
            EXPECT_TRUE(in.entries[1].bitmap->rleExact);
        }
        for (uint32_t i = first + 1; i < kEntries; ++i) {
            const auto& problems = in.entries[i].problems;
            // Every copy must carry the repeat text verbatim and must not have run the stream
            // itself.
            ASSERT_NE(std::find(problems.begin(), problems.end(), c.repeat), problems.end()) << "entry " << i << ":\n"
                                                                                             << AllProblems(in);
            ASSERT_FALSE(in.entries[i].bitmap && in.entries[i].bitmap->rlePixels) << i;
        }
        size_t characters = 0;
        for (const auto& line : DescribeInspection(in)) characters += line.size();
        // The description stays under about 4 characters per file byte plus 400 per entry, in
        // proportion to the file rather than to entries times item size.
        EXPECT_LT(characters, 4 * bytes.size() + 400u * kEntries);
    }
}

// What the conversion from the older layout produces is a sound image,
// including its quirks: entry 0 left all 0xFF without macros, and a total
// size that is not rounded.
TEST(Inspect, AcceptsConvertedImages) {
    testing::OlderComposer older(3, 200);
    // An older macro entry with address 0 and size 0. After conversion it becomes an Empty entry
    // with a note instead of a problem.
    older.Entry(0, 3, 0, 0);
    older.Bitmap16(1, 32, 3, 2);  // 32 bytes at 32
    older.Entry(2, 6, 64, 13);    // a 13-byte GIF at 64
    const Bytes gif = imagegen::MakeGif(7, 5, 1);
    // Only the first 13 bytes are copied, the GIF signature and logical screen descriptor, which
    // is what the inspection reads for width and height.
    std::copy(gif.begin(), gif.begin() + 13, older.bytes.begin() + 64);
    std::string error;
    const auto image = ConvertOlderLayoutImage(older.bytes.data(), static_cast<uint32_t>(older.bytes.size()), &error);
    ASSERT_TRUE(image) << error;
    // The converted header's total size is the unrounded end, not the image's rounded size, and
    // the inspection must still accept it.
    ASSERT_NE(GetLE32(image->Bytes() + 4), image->size);  // total size not rounded
    const Bytes bytes(image->Bytes(), image->Bytes() + image->size);

    const ImageInspection in = InspectImage(bytes.data(), bytes.size());
    ASSERT_TRUE(in.valid) << in.error;
    EXPECT_EQ(in.ProblemCount(), 0u) << AllProblems(in);
    EXPECT_EQ(in.entries[0].typeName, "Empty");
    ASSERT_EQ(in.entries[0].notes.size(), 1u);
    EXPECT_NE(in.entries[0].notes[0].find("converted from the older layout"), std::string::npos);
    ASSERT_TRUE(in.entries[1].bitmap);
    // The converted directory of 3 entries ends at 8 + 3 x 12 = 44, the bitmap record starts
    // there, and its pixels follow the 20-byte header.
    EXPECT_EQ(in.entries[1].bitmap->pixelAddress, kBase + 44 + 20);
    ASSERT_TRUE(in.entries[2].gif);
    EXPECT_EQ(in.entries[2].gif->width, 7);

    // With macros: the index is rebuilt, names and bodies are copied.
    testing::OlderComposer withMacros(2, 200);
    // An older macro entry at offset 24 whose size field holds 2, the macro count.
    withMacros.Entry(0, 3, 24, 2);
    // Placed at 38, after two 7-byte older index entries at 24 and 31. The length field 9 covers
    // the empty name 0, "ONE" and "TWO" with their NULs.
    const uint8_t names[] = {0xA5, 0xA5, 1, 0, 9, 0, 0, 'O', 'N', 'E', 0, 'T', 'W', 'O', 0};
    std::copy(std::begin(names), std::end(names), withMacros.bytes.begin() + 38);
    // The literal's own terminating NUL is copied too, so the bodies end as "x 1", "y" and "z",
    // each NUL-terminated, starting at 53.
    const char bodies[] = "x 1\0y\0z";
    std::copy(std::begin(bodies), std::end(bodies), withMacros.bytes.begin() + 53);
    uint8_t* ix = withMacros.bytes.data() + 24;
    // Each older index entry holds the number at byte 0, the body address (kOlderDeviceBase plus
    // the file offset) at 1 and the line count at 5. Body 1 is at 53, and body 2 at 57, 4 bytes
    // later, after "x 1" and its NUL.
    ix[0] = 1;
    SetLE32(ix + 1, kOlderDeviceBase + 53);
    SetLE16(ix + 5, 1);
    ix[7] = 2;
    SetLE32(ix + 8, kOlderDeviceBase + 57);
    SetLE16(ix + 12, 2);
    withMacros.Entry(1, 6, 64, 13);
    std::copy(gif.begin(), gif.begin() + 13, withMacros.bytes.begin() + 64);
    const auto converted =
        ConvertOlderLayoutImage(withMacros.bytes.data(), static_cast<uint32_t>(withMacros.bytes.size()), &error);
    ASSERT_TRUE(converted) << error;
    // The converted image is inspected in place through Bytes() and size, without a copy.
    const ImageInspection m = InspectImage(converted->Bytes(), converted->size);
    ASSERT_TRUE(m.valid) << m.error;
    EXPECT_EQ(m.ProblemCount(), 0u) << AllProblems(m);
    ASSERT_TRUE(m.entries[0].macros);
    const auto& macros = m.entries[0].macros->macros;
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].name, "ONE");
    EXPECT_EQ(macros[0].lines, std::vector<std::string>{"x 1"});
    EXPECT_EQ(macros[1].name, "TWO");
    EXPECT_EQ(macros[1].lines, (std::vector<std::string>{"y", "z"}));
}

}  // namespace
}  // namespace panelcast
