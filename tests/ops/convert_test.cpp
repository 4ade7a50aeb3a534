// Converting an older-layout .BIN file: each way it can end, as the outcome
// the command line reports from.
#include "ops/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/binary_image.h"
#include "tests/format/image_layout_fixture.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::OlderComposer;
using testing::RecordingUi;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// A 2 x 2 16-bit bitmap in the older layout: 60 bytes once converted.
Bytes OlderFile() {
    OlderComposer older(2, 120);
    older.Bitmap16(1, 24, 2, 2);
    older.MarkAsOlderFile();
    return older.bytes;
}

TEST(ConvertBinFile, EachOutcomeWithWhatItReports) {
    Bytes current = OlderFile();
    // Writing 0xFEEC into the first two bytes makes the file read as already in the current
    // layout. This is reported in a box, and nothing is converted.
    SetLE16(current.data(), 0xFEEC);
    Bytes notOlder = OlderFile();
    // This zeroes the four bytes 68 from the end, where the older-layout mark is looked for. The
    // file still loads but is reported as not older.
    SetLE32(notOlder.data() + notOlder.size() - 68, 0);
    Bytes outside = OlderFile();
    SetLE32(outside.data() + 4 + 9 + 5, 500);  // the bitmap reaches past the file
    // This file is marked as older but has no item added, so conversion finds nothing to write.
    OlderComposer nothing(1, 100);
    nothing.MarkAsOlderFile();
    Bytes damaged = OlderFile();
    SetLE16(damaged.data() + 24 + 6, 0);  // the bitmap's bits per pixel

    struct Case {
        const char* name;
        Bytes bytes;
        bool writableOut;
        ConvertResult result;
        std::string status;
        std::vector<std::string> captions;  // of the boxes shown, in order
        size_t problems;
    };
    // Only a converted file and one that cannot be loaded set a status. The four-byte file is too
    // short to hold the older layout's tail, so it never loads.
    const Case cases[] = {
        {"older layout", OlderFile(), true, ConvertResult::Converted, "Saved \"out.bin\" (60 bytes)", {}, 0},
        {"current layout", current, true, ConvertResult::AlreadyCurrent, "", {"BIN File Format"}, 0},
        {"shorter than the older layout's tail",
         {0xEB, 0xFE, 1, 0},
         true,
         ConvertResult::NotLoaded,
         "File not loaded - \"in.bin\"",
         {},
         0},
        {"no older-layout mark", notOlder, true, ConvertResult::NotOlderLayout, "", {}, 0},
        {"item outside the file", outside, true, ConvertResult::Refused, "", {"BIN File Format"}, 0},
        {"nothing in it", nothing.bytes, true, ConvertResult::Empty, "", {}, 0},
        {"damaged item", damaged, true, ConvertResult::Damaged, "", {}, 1},
        {"output that cannot be written", OlderFile(), false, ConvertResult::Refused, "", {"{out}"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RecordingUi ui;
        const std::string in = dir.Write("in.bin", c.bytes);
        // The missing folders make the output path unwritable while the input itself would still
        // convert.
        const std::string out = c.writableOut ? dir.File("out.bin") : dir.File("no/such/folder/out.bin");
        const ConvertOutcome outcome = ConvertBinFile(in, out, &ui);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.problems.size(), c.problems);
        std::vector<std::string> captions;
        for (const auto& b : ui.boxes) captions.push_back(b.caption);
        std::vector<std::string> expected = c.captions;
        // "{out}" stands for the output path, which is known only inside the loop. That case's box
        // is captioned with it.
        for (auto& e : expected)
            if (e == "{out}") e = out;
        EXPECT_EQ(captions, expected);
        // Every outcome except Converted leaves no output file behind.
        EXPECT_EQ(std::filesystem::exists(out), c.result == ConvertResult::Converted);
    }
}

}  // namespace
}  // namespace panelcast
