#include <gtest/gtest.h>

#include "tests/image/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

TEST(CliCrc, PrintsChecksumOfFileBytes) {
    TempDir dir;
    auto r = Cli({"crc", dir.WriteText("check.txt", "123456789")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0x4B37\n");
    r = Cli({"crc", dir.WriteText("empty", "")});
    EXPECT_EQ(r.out, "0xFFFF\n");
    r = Cli({"crc", dir.File("missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(Cli({"crc"}).exitCode, 2);
    EXPECT_EQ(Cli({"no-such-command"}).exitCode, 2);
}

TEST(CliBmpInfo, PrintsThePanelFieldsInOrder) {
    TempDir dir;
    const std::string path = dir.Write("small.bmp", testing::Bmp8(3, 2, 4, [](int x, int) { return x * 1u; }));
    auto r = Cli({"bmp-info", path, "--row", "3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Image: 03: " + path +
                         "\nSize: 3x2\nColors: 4\nBits per Pixel: 8\nBytes per Line: 3\nTotal bytes: 35\n"
                         "Compressed: Not compressed\nNotes:\nBytes used for pixel data: 6\nStart of Pixel Data\n"
                         "00000: 0x00 0x01 0x02 0x00 0x01 0x02 \n");
    EXPECT_EQ(r.err, "");
}

TEST(CliBmpInfo, ReaderFailurePrintsBoxesAndFails) {
    TempDir dir;
    const std::string path = dir.WriteText("bad.bmp", "not a bitmap at all, but long enough to pass the size test....");
    auto r = Cli({"bmp-info", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, path + ": Does not appear to be a BMP file! (no \"BM\" at start of file)\n" + path +
                         ": Failed to load BMP\n");
    EXPECT_EQ(Cli({"bmp-info", path, "--row", "0"}).exitCode, 2);
    EXPECT_EQ(Cli({"bmp-info"}).exitCode, 2);
}

}  // namespace
}  // namespace panelcast
