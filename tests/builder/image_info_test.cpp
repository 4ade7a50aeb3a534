#include "builder/image_info.h"

#include <gtest/gtest.h>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RecordingUi;
using testing::TempDir;

TEST(ImageInfo, TrueColourImageThatCompresses) {
    TempDir dir;
    const std::string path = dir.Write("solid.bmp", testing::Bmp24Solid(100, 100, 0xFF0000));
    auto panel = ComputeImageInfo(path, 0, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->image, "01: " + path);
    EXPECT_EQ(panel->size, "100x100");
    EXPECT_EQ(panel->bitsPerPixel, "24");
    EXPECT_EQ(panel->colors, "16777216");
    EXPECT_EQ(panel->bytesPerLine, "300");
    EXPECT_EQ(panel->totalBytes, "30029");
    // 39 runs of 254 and one of 94, 3 bytes each, and the end byte: 121 + 29.
    EXPECT_EQ(panel->compressed, "150");
    ASSERT_EQ(panel->notes.size(), 2u + 13u);
    EXPECT_EQ(panel->notes[0], "Bytes used for pixel data: 121");
    EXPECT_EQ(panel->notes[1], "Start of Pixel Data");
    EXPECT_EQ(panel->notes[2], "00000: 0xFE 0x00 0xF8 0xFE 0x00 0xF8 0xFE 0x00 ");
    EXPECT_EQ(panel->notes[3].substr(0, 7), "00008: ");
    EXPECT_EQ(panel->notes[14], "00096: 0xFE 0x00 0xF8 0xFE ");
}

TEST(ImageInfo, PaletteImageAndShortDump) {
    TempDir dir;
    // 256 colours, one index everywhere: compressed length + 4 x 256 + 36.
    const std::string path = dir.Write("pal.bmp", testing::Bmp8(100, 30, 256, [](int, int) { return 7u; }));
    auto panel = ComputeImageInfo(path, 11, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->image, "12: " + path);
    EXPECT_EQ(panel->colors, "256");
    EXPECT_EQ(panel->totalBytes, "3029");
    const uint32_t length = 3000 / 254 * 2 + 2 + 1;  // eleven full runs, one short run, end byte
    EXPECT_EQ(panel->compressed, std::to_string(length + 1060));
    // Fewer than 100 prepared bytes: the dump stops after the last one.
    ASSERT_EQ(panel->notes.size(), 2u + 4u);
    EXPECT_EQ(panel->notes.back(), "00024: 0x00 ");

    // Not compressed: "Not compressed", and the dump shows the raw indices.
    const std::string small = dir.Write("small.bmp", testing::Bmp8(3, 2, 4, [](int x, int) { return x * 1u; }));
    panel = ComputeImageInfo(small, 0, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->compressed, "Not compressed");
    EXPECT_EQ(panel->notes, (std::vector<std::string>{"Bytes used for pixel data: 6", "Start of Pixel Data",
                                                      "00000: 0x00 0x01 0x02 0x00 0x01 0x02 "}));
}

TEST(ImageInfo, GifShowsScreenValuesAndFileSize) {
    TempDir dir;
    const auto gif = imagegen::MakeGif(64, 48, 4);
    const std::string path = dir.Write("anim.gif", gif);
    auto panel = ComputeImageInfo(path, 0, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size, "64x48");
    EXPECT_EQ(panel->bitsPerPixel, "4");
    EXPECT_EQ(panel->colors, "16");
    EXPECT_EQ(panel->bytesPerLine, "N/A");
    EXPECT_EQ(panel->totalBytes, "N/A");
    EXPECT_EQ(panel->compressed, std::to_string(gif.size()));
    EXPECT_TRUE(panel->notes.empty());
}

TEST(ImageInfo, FailuresKeepThePanel) {
    TempDir dir;
    RecordingUi ui;
    // A BMP that cannot be read: the reader's message, then "Failed to load BMP".
    EXPECT_FALSE(ComputeImageInfo(dir.File("missing.bmp"), 0, &ui));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, "Failed to find BMP file!\n" + dir.File("missing.bmp") + ": No such file or directory");
    EXPECT_EQ(ui.boxes[1],
              (testing::ShownBox{"Failed to load BMP", dir.File("missing.bmp"), MsgIcon::Error, MsgButtons::Ok}));
    // A GIF that cannot be read: only the reader's message.
    ui.boxes.clear();
    EXPECT_FALSE(ComputeImageInfo(dir.WriteText("bad.gif", "GIF"), 0, &ui));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Could not read entire file!"}));

    // A preparation that fails (zero width): "Not compressed" and no dump.
    auto panel = ComputeImageInfo(dir.Write("empty.bmp", testing::Bmp24(0, 4)), 0, nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->compressed, "Not compressed");
    EXPECT_EQ(panel->totalBytes, "29");
    EXPECT_EQ(panel->notes, (std::vector<std::string>{"Start of Pixel Data"}));
}

}  // namespace
}  // namespace panelcast
