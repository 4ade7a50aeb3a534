// The text reader: CR LF pairs become LF wherever they fall in its 16 KiB
// reading buffer, including a pair split across two reads.
#include "sources/text_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace panelcast
