// Items rendered as the controller shows them: built from fixtures in code,
// inspected, rendered, and read back from PNG pixel for pixel.
#include "readback/render.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "core/clock.h"
#include "format/binary_image.h"
#include "readback/inspect.h"
#include "tests/format/image_layout_fixture.h"
#include "tests/readback/hostile_gifs.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using testing::TempDir;

struct Built {
    std::vector<uint8_t> bytes;
    ImageInspection inspection;
};

// Builds the files (written into `dir` under their names) and inspects the result.
Built Build(const TempDir& dir, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    BuildInputs inputs;
    for (const auto& [name, bytes] : files) inputs.rows.push_back(dir.Write(name, bytes));
    FontList fonts;
    VirtualClock clock;
    testing::RecordingUi ui;
    BuildResult r = BuildBinaryImage(inputs, fonts, clock, &ui);
    Built b;
    if (!r.image) {
        ADD_FAILURE() << "build failed";
        return b;
    }
    b.bytes.assign(r.image->data.begin(), r.image->data.begin() + r.image->size);
    b.inspection = InspectImage(b.bytes.data(), b.bytes.size());
    EXPECT_TRUE(b.inspection.valid);
    EXPECT_EQ(b.inspection.ProblemCount(), 0u);
    return b;
}

RgbaImage Render(const Built& b, size_t entry) {
    std::string problem;
    auto image = RenderEntry(b.bytes.data(), b.bytes.size(), b.inspection.entries.at(entry), &problem);
    EXPECT_TRUE(image) << problem;
    return image ? *image : RgbaImage{};
}

std::vector<uint8_t> Pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The expansion every 16-bit pixel goes through, written out per channel.
std::vector<uint8_t> Via565(uint32_t rgb) {
    const uint32_t r5 = (rgb >> 16 & 0xFF) >> 3, g6 = (rgb >> 8 & 0xFF) >> 2, b5 = (rgb & 0xFF) >> 3;
    return {static_cast<uint8_t>((r5 << 3) | (r5 >> 2)), static_cast<uint8_t>((g6 << 2) | (g6 >> 4)),
            static_cast<uint8_t>((b5 << 3) | (b5 >> 2)), 255};
}

// Round trip through a PNG file.
void ExpectPngRoundTrip(const TempDir& dir, const RgbaImage& image) {
    const std::string path = dir.File("check.png");
    std::string error;
    ASSERT_TRUE(WritePng(path, image, &error)) << error;
    auto back = ReadPng(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, image);
}

TEST(Render, SixteenBitColoursOnTheEdgesOfRgb565) {
    TempDir dir;
    const std::vector<uint32_t> colours = {0x000000, 0xFFFFFF, 0xF8FCF8, 0x070307, 0xFF0000, 0x00FF00, 0x0000FF};
    imagegen::BmpLayout s;
    s.width = static_cast<int32_t>(colours.size());
    s.height = 2;
    s.pixel = [&](int x, int) { return colours[static_cast<size_t>(x)]; };
    const Built b = Build(dir, {{"edges.bmp", imagegen::MakeBmp(s)}});
    ASSERT_EQ(b.inspection.entries.at(1).typeName, "Bitmap");
    const RgbaImage img = Render(b, 1);
    ASSERT_EQ(img.width, colours.size());
    ASSERT_EQ(img.height, 2u);
    for (uint32_t x = 0; x < colours.size(); ++x)
        for (uint32_t y = 0; y < 2; ++y) EXPECT_EQ(Pixel(img, x, y), Via565(colours[x])) << std::hex << colours[x];
    EXPECT_EQ(Pixel(img, 1, 0), (std::vector<uint8_t>{255, 255, 255, 255}));  // white stays white
    EXPECT_EQ(Pixel(img, 3, 0), (std::vector<uint8_t>{0, 0, 0, 255}));        // below one step: black
    ExpectPngRoundTrip(dir, img);
}

TEST(Render, EightBitTakesTheStoredPaletteAsIs) {
    TempDir dir;
    imagegen::BmpLayout s;
    s.width = 4;
    s.height = 3;
    s.bitCount = 8;
    s.palette = {0x123456, 0xFEDCBA, 0x010203, 0x7F8081};
    s.clrUsed = 4;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>((x + y) % 4); };
    const Built b = Build(dir, {{"pal.bmp", imagegen::MakeBmp(s)}});
    const RgbaImage img = Render(b, 1);
    ASSERT_EQ(img.width, 4u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t c = s.palette[(x + y) % 4];
            EXPECT_EQ(Pixel(img, x, y),
                      (std::vector<uint8_t>{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                            static_cast<uint8_t>(c), 255}));
        }
    ExpectPngRoundTrip(dir, img);
}

TEST(Render, TransparentColourAndRleItems) {
    TempDir dir;
    imagegen::BmpLayout key;
    key.width = key.height = 4;
    key.pixel = [](int x, int y) { return x == y ? 0xFF0000u : 0x0000FFu; };
    // One colour over a large area: the builder stores it compressed.
    imagegen::BmpLayout flat;
    flat.width = 100;
    flat.height = 50;
    flat.pixel = [](int x, int) { return x < 50 ? 0x00FF00u : 0x808080u; };
    const Built b = Build(dir, {{"key.trF800.bmp", imagegen::MakeBmp(key)}, {"flat.bmp", imagegen::MakeBmp(flat)}});
    ASSERT_EQ(b.inspection.entries.at(1).typeName, "BitmapTransparent");
    ASSERT_EQ(b.inspection.entries.at(2).typeName, "BitmapRle");

    const RgbaImage keyed = Render(b, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(keyed, x, y)[3], x == y ? 0 : 255) << x << "," << y;
    EXPECT_EQ(Pixel(keyed, 1, 0), Via565(0x0000FF));
    ExpectPngRoundTrip(dir, keyed);

    const RgbaImage rle = Render(b, 2);
    ASSERT_EQ(rle.width, 100u);
    ASSERT_EQ(rle.height, 50u);
    EXPECT_EQ(Pixel(rle, 0, 0), Via565(0x00FF00));
    EXPECT_EQ(Pixel(rle, 99, 49), Via565(0x808080));
    EXPECT_EQ(Pixel(rle, 49, 20), Via565(0x00FF00));
    EXPECT_EQ(Pixel(rle, 50, 20), Via565(0x808080));
}

// A GIF of 4 x 2 whose only frame has a local colour table of four entries
// and a transparent index, written with giflib's encoder.
std::vector<uint8_t> LocalTableGif() {
    struct Sink {
        std::vector<uint8_t> bytes;
    } sink;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &sink,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* s = static_cast<Sink*>(g->UserData);
            s->bytes.insert(s->bytes.end(), data, data + n);
            return n;
        },
        &error);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 2, 2, 0, nullptr);  // no global colour table
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 1;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLen), ext);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutImageDesc(gif, 0, 0, 4, 2, false, map);
    GifPixelType row0[4] = {0, 1, 2, 3}, row1[4] = {3, 2, 1, 0};
    EGifPutLine(gif, row0, 4);
    EGifPutLine(gif, row1, 4);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return sink.bytes;
}

TEST(Render, GifFirstFrameWithLocalTableAndTransparency) {
    TempDir dir;
    const Built b = Build(dir, {{"local.gif", LocalTableGif()}});
    ASSERT_EQ(b.inspection.entries.at(1).typeName, "Gif");
    const RgbaImage img = Render(b, 1);
    ASSERT_EQ(img.width, 4u);
    ASSERT_EQ(img.height, 2u);
    EXPECT_EQ(Pixel(img, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(img, 1, 0)[3], 0);  // the transparent index
    EXPECT_EQ(Pixel(img, 2, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(img, 3, 0), (std::vector<uint8_t>{9, 8, 7, 255}));  // no rounding for GIF colours
    EXPECT_EQ(Pixel(img, 2, 1)[3], 0);
    ExpectPngRoundTrip(dir, img);
}

TEST(Render, GifWhoseStreamEndsEarlyShowsWhatItHolds) {
    // The writer's GIF codes one pixel and ends: as browsers do, what is not
    // coded stays empty (transparent) instead of the picture being refused.
    TempDir dir;
    const Built b = Build(dir, {{"short.gif", imagegen::MakeGif(6, 3, 2)}});
    const RgbaImage img = Render(b, 1);
    ASSERT_EQ(img.width, 6u);
    ASSERT_EQ(img.height, 3u);
    EXPECT_EQ(Pixel(img, 5, 2)[3], 0);
}

TEST(Render, FlaggedAndNonPictureEntriesAreRefused) {
    TempDir dir;
    imagegen::BmpLayout s;
    s.width = s.height = 8;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 30 << 8 | y * 30); };
    Built b = Build(dir, {{"a.bmp", imagegen::MakeBmp(s)}});
    std::string problem;
    // Entry 0 is the (empty) macro slot.
    EXPECT_FALSE(RenderEntry(b.bytes.data(), b.bytes.size(), b.inspection.entries.at(0), &problem));
    EXPECT_NE(problem.find("not a picture"), std::string::npos);
    // A record whose bytes per row disagree with its width: inspect flags it,
    // and the renderer says the same.
    b.bytes[b.inspection.entries.at(1).address - kDeviceBase + 4] ^= 0x02;
    const ImageInspection damaged = InspectImage(b.bytes.data(), b.bytes.size());
    ASSERT_TRUE(damaged.valid);
    ASSERT_FALSE(damaged.entries.at(1).problems.empty());
    EXPECT_FALSE(RenderEntry(b.bytes.data(), b.bytes.size(), damaged.entries.at(1), &problem));
    EXPECT_EQ(problem, damaged.entries.at(1).problems.front());
}

// The panel's thumbnail: large images shrink to fit, small ones grow by a
// whole factor with square pixels.
TEST(Render, FittedThumbnailScalesBothWays) {
    struct Case {
        uint32_t w, h, boxW, boxH, outW, outH;
    };
    const Case cases[] = {
        {24, 12, 100, 80, 96, 48},     // factor 4
        {100, 80, 100, 80, 100, 80},   // exactly fits
        {400, 100, 100, 80, 100, 25},  // shrunk
        {60, 50, 100, 80, 60, 50},     // a factor of 1.6 is no whole step
    };
    for (const Case& c : cases) {
        RgbaImage image;
        image.width = c.w;
        image.height = c.h;
        image.pixels.assign(static_cast<size_t>(c.w) * c.h * 4, 255);
        image.pixels[0] = 0;  // the top left pixel is cyan
        const RgbaImage out = FittedThumbnail(image, c.boxW, c.boxH);
        EXPECT_EQ(out.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(out.height, c.outH) << c.w << "x" << c.h;
        if (c.outW == c.w * 4) {
            // The pixel is a 4 x 4 block, with no blending at its edge.
            EXPECT_EQ(Pixel(out, 3, 3), (std::vector<uint8_t>{0, 255, 255, 255}));
            EXPECT_EQ(Pixel(out, 4, 3), (std::vector<uint8_t>{255, 255, 255, 255}));
        }
    }
}

TEST(Render, SheetAndThumbnailsFitTheirCells) {
    RgbaImage big;
    big.width = 800;
    big.height = 100;
    big.pixels.assign(800 * 100 * 4, 0);  // fully transparent: the checkerboard shows
    const RgbaImage thumb = Thumbnail(big, 160, 120);
    EXPECT_EQ(thumb.width, 160u);
    EXPECT_EQ(thumb.height, 20u);
    EXPECT_EQ(Pixel(thumb, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(thumb, 8, 0), (std::vector<uint8_t>{204, 204, 204, 255}));
    const RgbaImage sheet = ContactSheet({{1, big}, {2, big}, {12, big}});
    EXPECT_EQ(sheet.width, 10u + 3 * 170);
    // A small item is enlarged by whole steps to fill its cell.
    RgbaImage dot;
    dot.width = dot.height = 2;
    dot.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    const RgbaImage one = ContactSheet({{3, dot}});
    // The cell is 160 x 120: a factor of 60 gives 120 x 120, centred.
    const uint32_t left = 10 + 20, top = 10;
    EXPECT_EQ(Pixel(one, left, top), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(one, left + 119, top + 119), (std::vector<uint8_t>{9, 9, 9, 255}));
    EXPECT_EQ(Pixel(one, left + 60, top), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(sheet.pixels.size(), static_cast<size_t>(sheet.width) * sheet.height * 4);
}

// GIFs that once crashed the renderer or made it allocate 16 GiB: each gives
// a one-line reason, from the file (the dialog's thumbnail, bmp-info) and
// from the item a build stored (inspect --render).
TEST(Render, HostileGifsGiveAReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string problem;
    };
    const std::string over =
        " is 65535 x 65535 pixels, more than the 16777216 pixels a picture may have to be rendered";
    const Case cases[] = {
        {"error.gif", testing::GifWithoutErrorCode(), "the GIF cannot be read: the data is damaged or ends early"},
        {"screen.gif", testing::HugeGif(true), "the GIF's logical screen" + over},
        {"frame.gif", testing::HugeGif(false), "the GIF's first frame" + over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string problem;
        EXPECT_FALSE(RenderImageFile(dir.Write(c.name, c.bytes), &problem));
        EXPECT_EQ(problem, c.problem);
        // The build stores the file as it is; rendering the item says the same.
        const Built b = Build(dir, {{c.name, c.bytes}});
        problem.clear();
        EXPECT_FALSE(RenderEntry(b.bytes.data(), b.bytes.size(), b.inspection.entries.at(1), &problem));
        EXPECT_EQ(problem, c.problem);
    }
}

// Bitmap records up to the cap render; one pixel more is refused before
// anything of its size is allocated.
TEST(Render, BitmapSizeCap) {
    for (const uint16_t side : {4096, 4097}) {
        SCOPED_TRACE(side);
        // One colour: runs of 254 and one of the rest, then the end byte.
        const uint64_t pixels = uint64_t{side} * side;
        std::vector<uint8_t> stream;
        for (uint64_t left = pixels; left > 0; left -= std::min<uint64_t>(left, 254))
            stream.insert(stream.end(), {static_cast<uint8_t>(std::min<uint64_t>(left, 254)), 0x1F, 0x00});
        stream.push_back(0);
        testing::ImageComposer c(2);
        c.Bitmap(1, EntryType::BitmapRle, side, side, 16, stream);
        const std::vector<uint8_t> bytes = c.Finish();
        const ImageInspection in = InspectImage(bytes.data(), bytes.size());
        ASSERT_TRUE(in.valid);
        ASSERT_EQ(in.ProblemCount(), 0u);
        std::string problem;
        const auto image = RenderEntry(bytes.data(), bytes.size(), in.entries.at(1), &problem);
        if (pixels <= kMaxRenderPixels) {
            ASSERT_TRUE(image) << problem;
            EXPECT_EQ(image->width, side);
            EXPECT_EQ(Pixel(*image, side - 1, side - 1), Via565(0x0000FF));
        } else {
            EXPECT_FALSE(image);
            EXPECT_EQ(problem,
                      "the bitmap is 4097 x 4097 pixels, more than the 16777216 pixels a picture may have "
                      "to be rendered");
        }
    }
}

// A sheet draws its first pictures only, whatever their number, and lists
// the entries of the others in its caption.
TEST(Render, ContactSheetIsBoundedAndListsTheRest) {
    RgbaImage dot;
    dot.width = dot.height = 1;
    dot.pixels = {255, 0, 0, 255};
    ContactSheetMaker maker;
    // Entries 1 to 300 without 150 and 170 to 179: the left-out ones start at
    // 101 and make three ranges.
    for (uint32_t entry = 1; entry <= 300; ++entry)
        if (entry != 150 && (entry < 170 || entry > 179)) maker.Add(entry, dot);
    EXPECT_EQ(maker.Drawn(), kSheetTiles);
    EXPECT_EQ(maker.LeftOut(), 300u - 11 - kSheetTiles);
    EXPECT_EQ(maker.LeftOutText(), "101-149,151-169,180-300");
    const RgbaImage sheet = maker.Finish();
    // Five columns of 20 rows of cells, and the caption under them.
    EXPECT_EQ(sheet.width, 10u + 5 * 170);
    EXPECT_EQ(sheet.height, 10u + 20 * 148 + 20);
    bool captionDrawn = false;
    for (uint32_t x = 0; x < sheet.width; ++x)
        captionDrawn |= Pixel(sheet, x, sheet.height - 16) == std::vector<uint8_t>{32, 32, 32, 255};
    EXPECT_TRUE(captionDrawn);

    // Past the ranges it keeps, the list ends in dots.
    ContactSheetMaker scattered;
    for (uint32_t entry = 1; entry <= 200; ++entry) scattered.Add(entry * 2, dot);
    EXPECT_EQ(scattered.LeftOut(), 100u);
    const std::string text = scattered.LeftOutText();
    EXPECT_EQ(text.rfind("202,204,206,", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 4), ",...");
}

}  // namespace
}  // namespace panelcast
