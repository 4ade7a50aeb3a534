/*
 * Tests the conversion of older-layout images into the current layout through
 * ConvertOlderLayoutImage. Each test builds an older image with OlderComposer and writes
 * little-endian fields at absolute offsets. It then converts the image and reads the result byte
 * by byte. The checks cover pointers moved from the kOld base to 0x30700000, records placed on
 * 4-byte boundaries, rewritten headers, and the exact error text for damaged input.
 */
#include "readback/older_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "format/binary_image.h"
#include "tests/format/image_layout_fixture.h"

namespace panelcast {
namespace {

using Bytes = std::vector<uint8_t>;
// Pointers inside an older image are kOld plus a byte offset into that image. For example, kOld +
// 44 points at byte 44.
constexpr uint32_t kOld = 0x100000;

// An older-layout image with helpers to poke values at explicit offsets.
struct OlderImage : testing::OlderComposer {
    using OlderComposer::OlderComposer;
    void Put32(size_t at, uint32_t v) { SetLE32(bytes.data() + at, v); }
    void Put16(size_t at, uint16_t v) { SetLE16(bytes.data() + at, v); }
};

// Callers may omit the error string, so a local string takes the message instead.
std::optional<BinaryImage> Convert(const OlderImage& img, std::string* error = nullptr) {
    std::string ignored;
    return ConvertOlderLayoutImage(img.bytes.data(), static_cast<uint32_t>(img.bytes.size()), error ? error : &ignored);
}

TEST(OlderLayout, BitmapWithoutMacrosIsRelocated) {
    OlderImage img(2, 64);
    img.Entry(0, 3, 0, 0);
    // A 16-bit 2x2 record at offset 24: header of 20 bytes and 8 pixel bytes.
    img.Entry(1, 1, 24, 28);
    // Record header: width 2, height 2, 4 bytes per row (two 2-byte pixels), 16 bits per pixel.
    // Then comes the pixel pointer to offset 44 (24 + 20), followed by two zero words.
    img.Put16(24, 2);
    img.Put16(26, 2);
    img.Put16(28, 4);
    img.Put16(30, 16);
    img.Put32(32, kOld + 24 + 20);
    img.Put32(36, 0);
    img.Put32(40, 0);
    for (int i = 0; i < 8; ++i) img.bytes[44 + i] = static_cast<uint8_t>(i + 1);

    auto out = Convert(img);
    ASSERT_TRUE(out);
    const uint8_t* d = out->Bytes();
    // The current header holds a 16-bit value at +0, the entry count at +2 and the used length at
    // +4. Directory entries of 12 bytes start at 8.
    EXPECT_EQ(GetLE16(d), 0xFEEC);
    EXPECT_EQ(GetLE16(d + 2), 2);
    // Entry 0 has size 0, so its slot is written as all 0xFF.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d[8 + i], 0xFF) << "entry 0 byte " << i;
    EXPECT_EQ(d[20], 1);
    // The record sits right after the 8-byte header and two 12-byte entries: 8 + 24 = 32 = 0x20.
    EXPECT_EQ(GetLE32(d + 24), 0x30700020u);
    EXPECT_EQ(GetLE32(d + 28), 28u);
    // The pixel pointer is moved to the new base and still points 20 bytes into the record.
    EXPECT_EQ(GetLE32(d + 32 + 8), 0x30700020u + 20);
    EXPECT_EQ(GetLE32(d + 32 + 12), 0u);
    EXPECT_EQ(d[32 + 20], 1);
    EXPECT_EQ(d[32 + 27], 8);
    // 32 + 28 record bytes = 60, with no padding needed.
    EXPECT_EQ(GetLE32(d + 4), 60u);
    EXPECT_EQ(out->size, 60u);
}

TEST(OlderLayout, PaletteAndTransparentRecords) {
    OlderImage img(3, 120);
    img.Entry(0, 3, 0, 0);
    // 8-bit record at 32: palette header at +20 with 2 entries at +32, pixels at +40.
    img.Entry(1, 2, 32, 44);
    // The pixel pointer goes to +40 and the palette pointer to +20. The palette header holds a
    // count of 2 and, at +8, a pointer to the entries at +32.
    img.Put32(32 + 8, kOld + 32 + 40);
    img.Put32(32 + 12, kOld + 32 + 20);
    img.Put32(32 + 20, 2);
    img.Put32(32 + 28, kOld + 32 + 32);
    // Transparent record at 76: offset 12 holds a colour and is kept.
    img.Entry(2, 0x15, 76, 24);
    img.Put32(76 + 8, kOld + 76 + 20);
    // This word is a colour, not an address, so conversion must leave it as it is.
    img.Put32(76 + 12, 0xF800);

    auto out = Convert(img);
    ASSERT_TRUE(out);
    const uint8_t* d = out->Bytes();
    const uint32_t a1 = GetLE32(d + 8 + 12 + 4);
    // Three 12-byte entries follow the 8-byte header: 8 + 36 = 44.
    EXPECT_EQ(a1, 0x30700000u + 8 + 36);
    const uint32_t r1 = a1 - 0x30700000u;
    EXPECT_EQ(GetLE32(d + r1 + 8), a1 + 40);
    EXPECT_EQ(GetLE32(d + r1 + 12), a1 + 20);
    EXPECT_EQ(GetLE32(d + r1 + 20 + 8), a1 + 32);
    EXPECT_EQ(d[8 + 24], 5);  // the type's high bits are dropped
    const uint32_t r2 = GetLE32(d + 8 + 24 + 4) - 0x30700000u;
    // The transparent record follows the 44-byte record on a 4-byte boundary.
    EXPECT_EQ(r2 % 4, 0u);
    EXPECT_EQ(GetLE32(d + r2 + 12), 0xF800u);
}

TEST(OlderLayout, FontRecordGetsTheCurrentHeader) {
    OlderImage img(2, 24 + 23 + 1000);
    img.Entry(0, 3, 0, 0);
    img.Entry(1, 4, 24, 1000);
    // The older font header is 23 bytes: a zero byte at +8, a 10-byte alias at +9 and the data
    // length at +19.
    const char alias[10] = {'P', 'L', 'A', 'I', 'N', 0, 0, 0, 0, 0};
    std::copy(alias, alias + 10, img.bytes.begin() + 24 + 9);
    img.bytes[24 + 8] = 0;
    img.Put32(24 + 19, 1000);
    for (int i = 0; i < 1000; ++i) img.bytes[24 + 23 + i] = static_cast<uint8_t>(i * 7);

    auto out = Convert(img);
    ASSERT_TRUE(out);
    const uint8_t* d = out->Bytes();
    // The font record follows the header and two entries: 8 + 24 = 32.
    const uint32_t r = 32;
    EXPECT_EQ(GetLE32(d + 8 + 12 + 4), 0x30700000u + r);
    EXPECT_EQ(GetLE32(d + 8 + 12 + 8), 1000u);
    // The new 24-byte header starts with pointers to the alias at +8 and to the data at +24.
    EXPECT_EQ(GetLE32(d + r), 0x30700000u + r + 8);
    EXPECT_EQ(GetLE32(d + r + 4), 0x30700000u + r + 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + r + 8)), "PLAIN");
    EXPECT_EQ(d[r + 18], 0);
    EXPECT_EQ(d[r + 19], 0xFF);
    EXPECT_EQ(GetLE32(d + r + 20), 1000u);
    EXPECT_EQ(Bytes(d + r + 24, d + r + 1024), Bytes(img.bytes.begin() + 47, img.bytes.end()));
    EXPECT_EQ(out->size, r + 1024);
}

TEST(OlderLayout, MacroIndexKeepsBodyDistances) {
    // Two macros: index (14 bytes) at 24, names block at 38, bodies after it.
    OlderImage img(2, 200);
    // Slot 0 is the macro index at 24 for 2 macros. Each older index entry is 7 bytes: an id byte,
    // a 32-bit body pointer and a 16-bit value.
    img.Entry(0, 3, 24, 2);
    const uint32_t names = 38;
    img.Put16(names, 0xA5A5);
    img.Put16(names + 2, 1);
    img.Put16(names + 4, 8);  // "\0A\0BCD\0" + 1 spare byte
    // The names block is a 6-byte header plus 8 name bytes, so the first body lies at 38 + 14 =
    // 52.
    const uint32_t firstBody = names + 6 + 8;
    img.bytes[24] = 1;
    img.Put32(25, kOld + firstBody);
    img.Put16(29, 3);
    img.bytes[31] = 2;
    img.Put32(32, kOld + firstBody + 40);
    img.Put16(36, 1);
    img.Entry(1, 6, 120, 9);  // a GIF of 9 bytes ends the image at an odd offset

    auto out = Convert(img);
    ASSERT_TRUE(out);
    const uint8_t* d = out->Bytes();
    EXPECT_EQ(d[8], 3);
    // The new index entries are 8 bytes each, so the 2 entries take 16 bytes before the names
    // block.
    const uint32_t index = GetLE32(d + 12) - 0x30700000u;
    EXPECT_EQ(index, 8u + 24u);
    EXPECT_EQ(GetLE32(d + 16), 2u);
    const uint32_t newNames = index + 16;
    EXPECT_EQ(GetLE32(d + index), 0x30700000u + newNames + 6 + 8);
    // Bodies are copied as a block, so the 40-byte distance between them survives.
    EXPECT_EQ(GetLE32(d + index + 8) - GetLE32(d + index), 40u);
    EXPECT_EQ(GetLE16(d + index + 4), 3);
    EXPECT_EQ(d[index + 6], 1);
    EXPECT_EQ(d[index + 7], 0xFF);
    EXPECT_EQ(d[index + 14], 2);
    // Names and bodies (38..120 of the older image) are copied unchanged.
    EXPECT_EQ(Bytes(d + newNames, d + newNames + 82), Bytes(img.bytes.begin() + 38, img.bytes.begin() + 120));
    // The GIF follows at the next multiple of 4; the total size is not rounded.
    const uint32_t gif = GetLE32(d + 8 + 12 + 4) - 0x30700000u;
    // newNames is 48, and 48 + 82 = 130 rounds up to 132.
    EXPECT_EQ(gif, RoundUp4(newNames + 82));
    // The header length counts to the GIF's end (141), while size rounds up to 144.
    EXPECT_EQ(GetLE32(d + 4), gif + 9);
    EXPECT_EQ(out->size, RoundUp4(gif + 9));
    EXPECT_NE(GetLE32(d + 4), out->size);
}

TEST(OlderLayout, RefusesWhatLiesOutsideTheFile) {
    struct Case {
        const char* name;
        std::function<void(OlderImage&)> damage;
        std::string error;
    };
    // This gives a valid bitmap record at 24..52 inside the 64 bytes, with its pixel pointer at 44
    // and no palette.
    auto base = [] {
        OlderImage img(2, 64);
        img.Entry(0, 3, 0, 0);
        img.Entry(1, 1, 24, 28);
        img.Put32(32, kOld + 44);
        img.Put32(36, 0);
        return img;
    };
    const std::string prefix = "Cannot convert the older-layout image: ";
    const Case cases[] = {
        {"directory", [](OlderImage& i) { i.Put16(2, 2000); }, prefix + "its directory lies outside the loaded file."},
        {"no entries", [](OlderImage& i) { i.Put16(2, 0); }, prefix + "it has no directory entries."},
        {"bitmap past end", [](OlderImage& i) { i.Entry(1, 1, 24, 41); },
         prefix + "item 1 lies outside the loaded file."},
        {"address below base", [](OlderImage& i) { SetLE32(i.bytes.data() + 4 + 9 + 1, 0x10); },
         prefix + "item 1 lies outside the loaded file."},
        {"short record", [](OlderImage& i) { i.Entry(1, 1, 24, 12); },
         prefix + "item 1 (a bitmap) is too short for its record header."},
        {"palette header outside record", [](OlderImage& i) { i.Put32(36, kOld + 50); },
         prefix + "item 1: its palette header lies outside its record."},
        {"font past end", [](OlderImage& i) { i.Entry(1, 4, 24, 30); },
         prefix + "item 1 (a font) lies outside the loaded file."},
        {"macro index past end", [](OlderImage& i) { i.Entry(0, 3, 24, 9); },
         prefix + "its macro index lies outside the loaded file."},
        {"huge size", [](OlderImage& i) { i.Entry(1, 6, 24, 0xFFFFFFF0u); },
         prefix + "item 1 lies outside the loaded file."},
    };
    for (const auto& c : cases) {
        OlderImage img = base();
        // The undamaged base must convert first, so any failure comes from the damage alone.
        ASSERT_TRUE(Convert(img)) << c.name;
        c.damage(img);
        std::string error;
        EXPECT_FALSE(Convert(img, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Nothing but a header and one empty entry: no image, and no error.
    OlderImage empty(1, 16);
    empty.Entry(0, 0, 0, 0);
    // The preset text shows that a failed conversion of an empty image clears the error.
    std::string error = "x";
    EXPECT_FALSE(Convert(empty, &error));
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace panelcast
