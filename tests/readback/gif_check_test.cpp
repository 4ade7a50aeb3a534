#include "readback/gif_check.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <optional>

#include "readback/inspect.h"
#include "tests/format/image_layout_fixture.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using Bytes = std::vector<uint8_t>;

int Collect(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A whole GIF written by giflib's own encoder: `frames` frames of
// width x height pixels of a 4-colour screen.
Bytes EncodedGif(int width, int height, int frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Collect, &error);
    const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int f = 0; f < frames; ++f) {
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + f) % 4);
            EGifPutLine(gif, row.data(), width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// The offset of the first image descriptor (',') after the screen and its
// 4-colour table.
constexpr size_t kImageDescriptor = 13 + 12;

TEST(CheckGif, DecodesWhatGiflibDecodesAndNamesWhatItCannot) {
    const Bytes good = EncodedGif(10, 6, 2);
    ASSERT_EQ(good.at(kImageDescriptor), ',');
    struct Case {
        const char* label;
        Bytes file;
        std::optional<std::string> problemStart;  // nothing: no problem
        std::vector<std::string> notes;
    };
    Bytes wideFrame = good;  // the first frame claims 65535 x 65535 pixels
    SetLE16(wideFrame.data() + kImageDescriptor + 5, 0xFFFF);
    SetLE16(wideFrame.data() + kImageDescriptor + 7, 0xFFFF);
    Bytes badCodeSize = good;  // an LZW code size no decoder takes
    badCodeSize.at(kImageDescriptor + 10) = 12;
    Bytes screenOnly(good.begin(), good.begin() + kImageDescriptor);
    screenOnly.push_back(0x3B);
    const Case cases[] = {
        {"two whole frames", good, std::nullopt, {}},
        // The test writer's GIF codes one pixel and ends its data: it
        // decodes, the rest of the frame empty (as the rendering shows it).
        {"data ending early",
         imagegen::MakeGif(10, 20, 1),
         std::nullopt,
         {"frame 1's pixel data end in row 1 of 20; the rest shows empty"}},
        {"cut to 20 bytes", Bytes(good.begin(), good.begin() + 20), "giflib cannot read its header: ", {}},
        {"cut in a frame's descriptor",
         Bytes(good.begin(), good.begin() + kImageDescriptor + 4),
         "giflib cannot read frame 1's descriptor: ",
         {}},
        {"no trailer", Bytes(good.begin(), good.end() - 1), "giflib cannot decode it after 2 frames: ", {}},
        {"cut in the pixel data",
         Bytes(good.begin(), good.begin() + kImageDescriptor + 14),
         "giflib cannot decode frame 1 at row ",
         {}},
        {"bad code size", badCodeSize, "giflib cannot read frame 1's descriptor: ", {}},
        {"no picture", screenOnly, "it holds no picture", {}},
        {"too large", wideFrame, "its frames hold more than 67108864 pixels: too large to check", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GifCheck check = CheckGif(c.file.data(), c.file.size());
        if (c.problemStart) {
            ASSERT_TRUE(check.problem);
            EXPECT_EQ(check.problem->rfind(*c.problemStart, 0), 0u) << *check.problem;
        } else {
            EXPECT_FALSE(check.problem) << *check.problem;
        }
        EXPECT_EQ(check.notes, c.notes);
    }
}

// inspect: the decode problem of a GIF item counts as a problem of that
// item; an item whose signature is already wrong is not decoded again.
TEST(CheckGif, AddsToTheInspectionOfGifItems) {
    const Bytes good = EncodedGif(4, 4, 1);
    Bytes badSignature = good;
    badSignature[3] = 'X';
    testing::ImageComposer c(4);
    c.Gif(1, good);
    c.Gif(2, Bytes(good.begin(), good.begin() + 20));
    c.Gif(3, badSignature);
    const Bytes image = c.Finish();
    ImageInspection inspection = InspectImage(image.data(), image.size());
    ASSERT_TRUE(inspection.valid);
    const size_t before = inspection.ProblemCount();
    AddGifDecodeChecks(image.data(), image.size(), inspection);
    EXPECT_EQ(inspection.ProblemCount(), before + 1);
    EXPECT_TRUE(inspection.entries[1].problems.empty());
    ASSERT_EQ(inspection.entries[2].problems.size(), 1u);
    EXPECT_EQ(inspection.entries[2].problems[0].rfind("the GIF cannot be decoded: giflib cannot read its header", 0),
              0u);
    EXPECT_EQ(inspection.entries[3].problems.size(), 1u);  // the signature only
}

}  // namespace
}  // namespace panelcast
