// The text reader: CR LF pairs become LF wherever they fall in its 16 KiB
// reading buffer, including a pair split across two reads; a byte-order mark
// opening the file is skipped.
#include "sources/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

TEST(TextFile, CrLfSplitAcrossTheBufferIsOneLineEnd) {
    // The CR is the last byte of the first read, of the one before, or the
    // first of the second read.
    for (const size_t before : {size_t{16382}, size_t{16383}, size_t{16384}}) {
        SCOPED_TRACE(before);
        testing::TempDir dir;
        const std::string first(before, 'a');
        const std::string path = dir.WriteText("t.txt", first + "\r\nnext\r\rlast");
        {
            TextFile file;
            ASSERT_TRUE(file.Open(path));
            std::string line;
            ASSERT_TRUE(file.ReadLine(line));
            EXPECT_EQ(line, first);
            ASSERT_TRUE(file.ReadLine(line));
            EXPECT_EQ(line, "next\r\rlast");  // a CR without LF stays
            EXPECT_FALSE(file.ReadLine(line));
        }
        {
            TextFile file;
            ASSERT_TRUE(file.Open(path));
            std::string text, piece;
            while (file.ReadPiece(piece, 127)) text += piece;
            EXPECT_EQ(text, first + "\nnext\r\rlast");
        }
    }
}

TEST(TextFile, ByteOrderMarkSkippedAtTheStartOnly) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {bom + "SMALL small.gly\r\nTITLE t.gly", {"SMALL small.gly", "TITLE t.gly"}},
        {bom, {}},
        {bom + "\n", {""}},
        {"first\n" + bom + "second", {"first", bom + "second"}},  // inside the file it is text
        {bom.substr(0, 2) + "x", {bom.substr(0, 2) + "x"}},       // not a whole mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        const std::string path = dir.WriteText("t.txt", c.text);
        TextFile file;
        ASSERT_TRUE(file.Open(path));
        std::vector<std::string> lines;
        for (std::string line; file.ReadLine(line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        ASSERT_TRUE(file.Open(path));
        std::string text, piece;
        while (file.ReadPiece(piece, 5)) text += piece;
        EXPECT_NE(text.rfind(bom, 0), 0u) << "the pieces begin with the mark";
    }
}

}  // namespace
}  // namespace panelcast
