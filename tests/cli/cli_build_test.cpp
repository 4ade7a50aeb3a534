#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

// A copy of the example project in a temporary folder, so the header file
// that a build writes lands there.
struct ExampleCopy {
    TempDir dir;
    ExampleCopy() {
        std::filesystem::copy(std::filesystem::path(PANELCAST_SOURCE_DIR) / "examples", dir.Path() / "examples",
                              std::filesystem::copy_options::recursive);
    }
    std::string Path(const std::string& name) const { return (dir.Path() / "examples" / name).string(); }
};

TEST(CliBuild, BuildsTheExampleProject) {
    ExampleCopy ex;
    const std::string out = ex.dir.File("demo.bin");
    auto r = Cli({"build", "--list", ex.Path("project.lst"), "--macro", ex.Path("macros.mac"), "--fonts",
                  ex.Path("fonts/fonts.qfl"), "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = testing::ReadFileBytes(out);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes.size() % 4, 0u);
    auto crc = Cli({"crc", out});
    // The macro header file is written beside the macro file, and stdout says so.
    EXPECT_EQ(r.out, "CRC " + crc.out + "Saved \"demo.bin\" (" + std::to_string(bytes.size()) + " bytes)\nHeader " +
                         ex.Path("macros.h") + "\n");
    EXPECT_TRUE(std::filesystem::exists(ex.Path("macros.h")));
    // The same inputs give the same image.
    const std::string again = ex.dir.File("again.bin");
    ASSERT_EQ(Cli({"build", "--list", ex.Path("project.lst"), "--macro", ex.Path("macros.mac"), "--fonts",
                   ex.Path("fonts/fonts.qfl"), "--out", again})
                  .exitCode,
              0);
    EXPECT_EQ(testing::ReadFileBytes(again), bytes);
}

TEST(CliBuild, TheExampleProjectRendersEveryPicture) {
    ExampleCopy ex;
    const std::string out = ex.dir.File("demo.bin");
    auto r = Cli({"build", "--list", ex.Path("project.lst"), "--macro", ex.Path("macros.mac"), "--fonts",
                  ex.Path("fonts/fonts.qfl"), "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"inspect", out, "--render", ex.dir.File("render")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Entry 0 holds the macros, 1 to 5 the five pictures of the list, then the fonts.
    for (const char* name :
         {"entry-001.png", "entry-002.png", "entry-003.png", "entry-004.png", "entry-005.png", "sheet.png"})
        EXPECT_TRUE(std::filesystem::exists(ex.dir.Path() / "render" / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(ex.dir.Path() / "render" / "entry-000.png"));
    EXPECT_FALSE(std::filesystem::exists(ex.dir.Path() / "render" / "entry-006.png"));
}

TEST(CliBuild, ImageErrorPolicy) {
    // The policy covers every kind of row: a BMP and a GIF that cannot be read.
    for (const char* name : {"missing.bmp", "missing.gif"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string good = dir.Write("good.bmp", testing::Bmp24(4, 4));
        const std::string missing = dir.File(name);
        const std::string out = dir.WriteText("out.bin", "old contents");

        // abort (the default) answers the row question with Cancel: nothing is written.
        auto r = Cli({"build", good, missing, "--out", out});
        EXPECT_EQ(r.exitCode, 1);
        const std::string tail = missing + ": Failed to find image file!\nbuild: " + out + " was not written\n";
        ASSERT_GE(r.err.size(), tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
        const auto old = testing::ReadFileBytes(out);
        EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");

        // skip answers OK: the row is skipped and the rest is built.
        r = Cli({"build", missing, good, "--out", out, "--on-image-error", "skip"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testing::ReadFileBytes(out).size(), 8u + 36u + 20u + 32u);
    }
}

// The build reads exactly the macro file the check read: a path longer than
// 260 characters, and one whose trailing blank tells it from another file.
TEST(CliBuild, BuildReadsTheMacroFileTheCheckRead) {
    TempDir dir;
    const std::string longName = dir.File(std::string(200, 'm'));
    std::filesystem::create_directory(longName);
    std::string longPath = longName + "/" + std::string(265 - longName.size() - 5, 'n') + ".mac";
    ASSERT_EQ(longPath.size(), 265u);
    const std::string text = "#define FIRST\n\"one\"\n#end\n#define SECOND\n\"two\"\n#end\n";
    std::filesystem::copy_file(dir.WriteText("src.mac", text), longPath);
    dir.WriteText("m.mac", "#define OTHER\n\"x\"\n#end\n");
    const std::string blank = dir.WriteText("m.mac ", text);
    for (const std::string& macro : {longPath, blank}) {
        SCOPED_TRACE(macro);
        const std::string out = dir.File("out.bin");
        auto check = Cli({"check-macro", macro});
        ASSERT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(check.out, "version 2\n1 FIRST\n2 SECOND\n");
        auto r = Cli({"build", dir.Write("a.bmp", testing::Bmp24(2, 2)), "--macro", macro, "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto inspect = Cli({"inspect", out});
        EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
        EXPECT_NE(inspect.out.find("macro 2 SECOND: 1 line"), std::string::npos) << inspect.out;
        const auto header = testing::ReadFileBytes(macro.substr(0, macro.rfind('.')) + ".h");
        EXPECT_NE(std::string(header.begin(), header.end()).find("#define SECOND 2\r\n"), std::string::npos);
    }
}

// The header file is written only once the image is: an abandoned build or a
// .BIN that could not be written leaves it as it was.
TEST(CliBuild, HeaderFileIsLeftAloneWhenTheImageIsNotWritten) {
    TempDir dir;
    const std::string macro = dir.WriteText("m.mac", "#define A\n\"a\"\n#end\n");
    const std::string header = dir.WriteText("m.h", "old header");
    const std::string good = dir.Write("good.bmp", testing::Bmp24(2, 2));
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> cases[] = {
        {"build", good, dir.File("missing.bmp"), "--macro", macro, "--out", dir.File("out.bin")},
        {"build", good, "--macro", macro, "--out", fifo},  // nobody reads the FIFO: the write fails
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const auto kept = testing::ReadFileBytes(header);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old header");
    }
}

// The header goes beside the macro file: a name without an extension gets
// ".h" appended even in a folder whose name holds a dot, a name with one has
// it replaced. Names as long as a file name may be (255 bytes), for the image
// and for the macro file, build too: the temporary files have short names.
TEST(CliBuild, HeaderBesideTheMacroFileAndLongestNames) {
    const std::string longMacro(251, 'm');
    struct Case {
        std::string macro;   // in the folder proj.v2
        std::string header;  // expected there
        std::string out;
    };
    const Case cases[] = {
        {"macros", "macros.h", "out.bin"},
        {"menus.mac", "menus.h", "out.bin"},
        {longMacro + ".mac", longMacro + ".h", std::string(251, 'o') + ".bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macro.substr(0, 20));
        TempDir dir;
        const std::string folder = dir.File("proj.v2");
        std::filesystem::create_directory(folder);
        const std::string macro = folder + "/" + c.macro;
        std::filesystem::copy_file(dir.WriteText("src.mac", "#define FIRST\n\"one\"\n#end\n"), macro);
        const std::string outside = dir.WriteText("proj.h", "not a header");
        const std::string out = folder + "/" + c.out;
        auto r = Cli({"build", dir.Write("a.bmp", testing::Bmp24(2, 2)), "--macro", macro, "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(out));
        const auto header = testing::ReadFileBytes(folder + "/" + c.header);
        EXPECT_NE(std::string(header.begin(), header.end()).find("#define FIRST 1\r\n"), std::string::npos);
        const auto untouched = testing::ReadFileBytes(outside);
        EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "not a header");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {c.out, c.macro, c.header};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// When the image file is in place and the header then cannot be written
// (here: a file size limit that the image fits and the header does not),
// the output says which file was written and which was not.
TEST(CliBuild, AFailureAfterTheImageSaysWhatWasWritten) {
    TempDir dir;
    // A long folder name lengthens the header's banner, which names the
    // macro file, but not the image.
    const std::string folder = dir.File(std::string(250, 'f'));
    std::filesystem::create_directory(folder);
    const std::string macro = folder + "/m.mac";
    std::filesystem::copy_file(dir.WriteText("src.mac", "#define A\n\"a\"\n#end\n#define B\n\"b\"\n#end\n"), macro);
    const std::string header = folder + "/m.h";
    const std::string out = dir.File("out.bin");
    const std::vector<std::string> shArgs = {"-c",
                                             "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                             PANELCAST_CLI,
                                             "build",
                                             dir.Write("a.bmp", testing::Bmp24(2, 2)),
                                             "--macro",
                                             macro,
                                             "--out",
                                             out};
    const auto r = RunProgram("/bin/sh", shArgs);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_LE(std::filesystem::file_size(out), 512u);
    EXPECT_FALSE(std::filesystem::exists(header));
    EXPECT_EQ(r.err, header + ": Access denied!\nFile cannot be opened for Create/Write\nFile too large\nbuild: " +
                         out + " was written\nbuild: " + header + " was not written\n");
}

TEST(CliBuild, RefusedInputsAndUsage) {
    TempDir dir;
    const std::string good = dir.Write("good.bmp", testing::Bmp24(4, 4));
    const std::string out = dir.File("out.bin");
    // A rejected macro file fails the build before anything is built.
    const std::string badMacro = dir.WriteText("bad.mac", "#define\n");
    auto r = Cli({"build", good, "--macro", badMacro, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
    // A list naming a missing file.
    const std::string list = dir.WriteText("l.lst", "good.bmp\nnope.bmp\n");
    r = Cli({"build", "--list", list, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, list + ": No such file or directory\nAborting list load\n" + list + ":2: " + dir.File("nope.bmp") +
                         ": No such file or directory\n");
    // Nothing to build from: a usage error.
    EXPECT_EQ(Cli({"build", "--out", out}).exitCode, 2);

    for (const auto& args :
         std::vector<std::vector<std::string>>{{"build", good},
                                               {"build", good, "--out"},
                                               {"build", good, "--out", out, "--on-image-error", "maybe"},
                                               {"build", good, "--bogus", "--out", out}}) {
        EXPECT_EQ(Cli(args).exitCode, 2) << args.back();
    }
}

}  // namespace
}  // namespace panelcast
