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

// One rule for every command: an option given twice, or one the command
// does not have, is a usage error that names it.
TEST(CliUsage, RepeatedAndUnknownOptionsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{"build", "a.bmp", "--out", "x.bin", "--out", "y.bin"}, "panelcast-cli build: option --out given more than once"},
        {{"convert", "old.bin", "--out", "x.bin", "--out", "y.bin"},
         "panelcast-cli convert: option --out given more than once"},
        {{"build", "--macro", "a.mac", "--macro", "b.mac", "--out", "x.bin"},
         "panelcast-cli build: option --macro given more than once"},
        {{"bmp-info", "a.bmp", "--row", "2", "--row", "3"}, "panelcast-cli bmp-info: option --row given more than once"},
        {{"detect", "--port", "a", "--port", "b"}, "panelcast-cli detect: option --port given more than once"},
        {{"store", "--port", "p", "--controller", "M", "--bin", "x", "--typematic", "1", "2", "--typematic", "3", "4"},
         "panelcast-cli store: option --typematic given more than once"},
        {{"inspect", "--all", "x.bin"}, "panelcast-cli inspect: unknown option --all"},
        {{"build", "a.bmp", "--out", "x.bin", "--port", "p"}, "panelcast-cli build: unknown option --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind(c.named + "\nusage: panelcast-cli " + c.args[0], 0), 0u) << r.err;
    }
}

TEST(CliUsage, HelpAndVersion) {
    auto r = Cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("panelcast-cli ", 0), 0u);
    r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* command : {"crc", "bmp-info", "check-macro", "fonts", "build", "inspect", "convert", "ports",
                                "detect", "store"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << r.out;
        const auto help = Cli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("panelcast-cli ") + command + ": ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(std::string("\nusage: panelcast-cli ") + command), std::string::npos);
    }
}

// Every usage error prints the command's usage, the one its help shows, and
// nothing of the parser's own; only an unknown or repeated option (and a
// baud rate the Baud box does not have) get a line before it.
TEST(CliUsage, UsageErrorsPrintTheCommandsUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::string baudRates = "460800 230400 115200 57600 38400 19200 9600";
    const Case cases[] = {
        {{"convert", "old.bin", "--out"}, ""},
        {{"detect"}, ""},
        {{"crc", "a", "b"}, ""},
        {{"crc", "a", "--", "b"}, ""},
        {{"ports", "x"}, ""},
        {{"inspect", ""}, ""},
        {{"build", "a.bmp", "--out", ""}, ""},
        // Numbers are decimal, and a choice is one of the names the usage shows.
        {{"bmp-info", "a.bmp", "--row", "0x10"}, ""},
        {{"bmp-info", "a.bmp", "--row", "1000001"}, ""},
        {{"build", "a.bmp", "--out", "x.bin", "--on-image-error", "1"}, ""},
        {{"store", "--port", "p", "--controller", "1", "--bin", "x"}, ""},
        {{"store", "--port", "p", "--controller", "M", "--bin", "x", "--orientation", "1"}, ""},
        {{"store", "--port", "p", "--controller", "M", "--bin", "x", "--control-port", "03"}, ""},
        {{"store", "--port", "p", "--controller", "M", "--bin", "x", "--typematic", "5"}, ""},
        {{"store", "--port", "p", "--controller", "M"}, ""},
        {{"detect", "--port", "p", "--baud", "1200"}, "panelcast-cli: baud rate must be one of " + baudRates},
        {{"crc", "-5"}, "panelcast-cli crc: unknown option -5"},
        {{"build", "a.bmp", "-5.bmp", "--out", "x.bin"}, "panelcast-cli build: unknown option -5.bmp"},
        {{"build", "a.bmp", "--bogus=1", "--out", "x.bin"}, "panelcast-cli build: unknown option --bogus=1"},
        {{"build", "a.bmp", "--out=x.bin", "--out", "y.bin"}, "panelcast-cli build: option --out given more than once"},
        {{"store", "--port", "p", "--controller", "M", "--bin", "x", "--typematic", "1", "2", "--typematic", "3"},
         "panelcast-cli store: option --typematic given more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::string help = Cli({c.args[0], "--help"}).out;
        ASSERT_NE(help.find("\nusage: "), std::string::npos) << help;
        const std::string usage = help.substr(help.find("\nusage: ") + 1);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, (c.named.empty() ? "" : c.named + "\n") + usage);
    }
}

// Arguments reach the command as written: images between options, a value
// after "=", a number in decimal, "-" and anything after "--" as file names.
TEST(CliUsage, ArgumentsReachTheCommandAsWritten) {
    TempDir dir;
    const std::string a = dir.Write("a.bmp", testing::Bmp24(2, 2));
    const std::string b = dir.Write("b.bmp", testing::Bmp24(3, 1));
    const std::string macro = dir.WriteText("m.mac", "#define A\n\"a\"\n#end\n");
    auto r = Cli({"build", a, b, "--macro", macro, "--out", dir.File("grouped.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"build", a, "--macro", macro, b, "--out=" + dir.File("mixed.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(dir.File("mixed.bin")), testing::ReadFileBytes(dir.File("grouped.bin")));

    r = Cli({"bmp-info", a, "--row", "010"});
    EXPECT_EQ(r.out.rfind("Image: 10: " + a + "\n", 0), 0u) << r.out;
    r = Cli({"bmp-info", "--row=2", a});
    EXPECT_EQ(r.out.rfind("Image: 02: " + a + "\n", 0), 0u) << r.out;

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"crc", "-"}, {"crc", "--", "-5"}, {"check-macro", "--", "--help"}}) {
        r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, args.back() + ": No such file or directory\n") << r.err;
    }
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
