// Files the user did not name are never overwritten, nothing waits forever,
// and every input is read within a bound: outputs that are inputs, links
// under the program's own file names, owners of replaced files, FIFOs named
// as traces and logs, pictures that declare far more pixels than they hold,
// and inputs of a million lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args, int timeoutMs = 30000) {
    return RunProgram(PANELCAST_CLI, args, timeoutMs);
}

std::string ReadText(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A 35-byte GIF whose logical screen and only frame are 4096 x 4096 pixels,
// with one pixel of data: what it declares, not what it holds, is the work of
// rendering it.
std::vector<uint8_t> GifBomb() {
    return {'G',  'I',  'F',  '8',  '9',  'a',  0x00, 0x10, 0x00, 0x10, 0x80, 0x00, 0x00,  // screen 4096 x 4096
            0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                                            // two colours
            0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00,                    // frame 4096 x 4096
            0x02, 0x02, 0x44, 0x01, 0x00,                                                  // clear, one pixel, end
            0x3B};
}

const std::string kSameFile = "are the same file; nothing was written";

// Every output compared with every input and every other output: each
// collision is refused before anything is written, naming both files.
TEST(CliOverwrite, OutputThatIsAnInputOrAnotherOutputIsRefused) {
    TempDir dir;
    const std::string macro = dir.WriteText("m.mac", "#define START\n\"go\"\n#end\n");
    const std::string image = dir.Write("img.bmp", testing::Bmp24(4, 2));
    const std::string list = dir.WriteText("l.lst", image + "\n");
    const std::string bin = dir.File("out.bin");
    const std::string hardLink = dir.File("hard.bin");
    ASSERT_EQ(::link(macro.c_str(), hardLink.c_str()), 0);
    const std::string softLink = dir.File("soft.bin");
    ASSERT_EQ(::symlink("img.bmp", softLink.c_str()), 0);
    // A font list whose glyph file sits in a folder of its own.
    std::filesystem::create_directory(dir.File("fonts"));
    const std::string glyphs = dir.WriteText("fonts/small.gly", "GUIP glyphs");
    const std::string fonts = dir.WriteText("fonts/fonts.qfl", "SMALL small.gly\n");
    const auto glyphsBefore = ReadFileBytes(glyphs);
    // --trace is refused before the port is looked at.
    const std::vector<std::string> store = {"store", "-p", "ttyS99", "--controller", "M"};
    auto storeWith = [&store](std::vector<std::string> more) {
        std::vector<std::string> args = store;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string named;  // what the message names first
    };
    const Case cases[] = {
        {{"build", "--macro", macro, "-o", macro}, macro + " (-o) and " + macro + " (--macro)"},
        {{"build", "--macro", macro, "--header", macro, "-o", bin}, macro + " (--header) and " + macro},
        {{"build", image, "-o", image}, image + " (-o) and " + image + " (an image)"},
        {{"build", "--list", list, "-o", list}, list + " (-o) and "},
        {{"build", "--macro", macro, "--header", bin, "-o", bin}, bin + " (--header) and " + bin + " (-o)"},
        {{"build", "--macro", macro, "-o", hardLink}, hardLink + " (-o) and " + macro},
        {{"build", image, "-o", softLink}, softLink + " (-o) and " + image},
        {{"bmp-info", image, "--render", image}, image + " (--render) and " + image + " (FILE)"},
        // A glyph file the font list names is an input like the list itself.
        {{"build", "--fonts", fonts, "-o", glyphs}, glyphs + " (-o) and " + glyphs + " (a glyph file of --fonts)"},
        {{"build", "--fonts", fonts, "--macro", macro, "--header", glyphs, "-o", bin}, glyphs + " (--header) and "},
        {{"build", "--fonts", fonts, image, "--save-project", glyphs, "-o", bin}, glyphs + " (--save-project) and "},
        // The trace is appended to: never to an input.
        {storeWith({"--macro", macro, "--trace", macro}), macro + " (--trace) and " + macro + " (--macro)"},
        {storeWith({"--fonts", fonts, "--trace", glyphs}), glyphs + " (--trace) and "},
        {storeWith({"--list", list, "--trace", image}), image + " (--trace) and " + image + " (an image)"},
        {storeWith({"--bin", hardLink, "--trace", macro}), macro + " (--trace) and " + hardLink + " (--bin)"},
        {{"verify", "-p", "ttyS99", "--controller", "M", image, "--trace", softLink}, softLink + " (--trace) and "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto before = ReadFileBytes(macro), imageBefore = ReadFileBytes(image), listBefore = ReadFileBytes(list);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(kSameFile), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(macro), before);
        EXPECT_EQ(ReadFileBytes(image), imageBefore);
        EXPECT_EQ(ReadFileBytes(list), listBefore);
        EXPECT_EQ(ReadFileBytes(glyphs), glyphsBefore);
        EXPECT_FALSE(std::filesystem::exists(bin));
        EXPECT_FALSE(std::filesystem::exists(dir.File("m.h")));
    }
    // Distinct files still build.
    const auto r = Cli({"build", "--macro", macro, image, "-o", bin});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A link planted under a name the program makes up (the header beside the
// macro file, a rendered PNG) is replaced itself; the file outside the
// folder it points to is untouched. A link the user names is followed.
TEST(CliOverwrite, DerivedNamesNeverFollowALinkOutOfTheirFolder) {
    TempDir outside, proj;
    const std::string victim = outside.WriteText("victim.txt", "keep me\n");
    const std::string macro = proj.WriteText("macros.mac", "#define START\n\"go\"\n#end\n");
    const std::string header = proj.File("macros.h");
    ASSERT_EQ(::symlink(victim.c_str(), header.c_str()), 0);
    auto r = Cli({"build", "--macro", macro, "-o", proj.File("out.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(victim), "keep me\n");
    struct stat st {};
    ASSERT_EQ(::lstat(header.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(ReadText(header).find("#define START 1"), std::string::npos);

    // inspect --render: entry-NNN.png and sheet.png alike.
    const std::string bin = proj.File("pic.bin");
    ASSERT_EQ(Cli({"build", proj.Write("a.bmp", testing::Bmp24(4, 2)), "-o", bin}).exitCode, 0);
    const std::string render = proj.File("render");
    std::filesystem::create_directory(render);
    ASSERT_EQ(::symlink(victim.c_str(), (render + "/entry-001.png").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (render + "/sheet.png").c_str()), 0);
    r = Cli({"inspect", bin, "--render", render, "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(victim), "keep me\n");
    for (const char* name : {"/entry-001.png", "/sheet.png"}) {
        ASSERT_EQ(::lstat((render + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }

    // The image file itself among the rendered names is refused.
    const std::string inside = render + "/entry-001.png";
    std::filesystem::remove(inside);
    std::filesystem::copy_file(bin, inside);
    r = Cli({"inspect", inside, "--render", render, "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kSameFile), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(inside), ReadFileBytes(bin));

    // --header typed by the user: the link is followed, as cp does.
    const std::string typed = proj.File("typed.h");
    ASSERT_EQ(::symlink(victim.c_str(), typed.c_str()), 0);
    r = Cli({"build", "--macro", macro, "--header", typed, "-o", proj.File("out2.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadText(victim).find("#define START 1"), std::string::npos);
    ASSERT_EQ(::lstat(typed.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Replacing another user's file keeps its owner, group and mode (the tests
// run as root, who may give the new file to its owner).
TEST(CliOverwrite, ReplacedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string theirs = dir.WriteText("theirs.bin", "old");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);
    const std::string hard = dir.File("hard.bin");
    ASSERT_EQ(::link(theirs.c_str(), hard.c_str()), 0);
    const auto r = Cli({"build", dir.Write("a.bmp", testing::Bmp24(4, 2)), "-o", theirs});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadText(theirs), "old");
    // A hard link to the old file keeps the old contents.
    EXPECT_EQ(ReadText(hard), "old");
}

// A trace or log naming a FIFO that nobody reads is refused at once, before
// the port is touched; so is any file that is neither regular, a terminal
// nor standard error.
TEST(CliOverwrite, TraceAndLogFifoWithoutReaderIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.File("trace");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {PANELCAST_CLI, {"detect", "-p", dir.File("no-port"), "--trace", fifo}, fifo + ": a FIFO that no program"},
        {PANELCAST_CLI, {"detect", "-p", dir.File("no-port"), "--trace", "/dev/null"}, "/dev/null: not a regular file"},
        {PANELCAST_SIM, {"--log", fifo}, fifo + ": a FIFO that no program"},
    };
    // The simulator refuses the log before it makes its --link.
    const std::string link = dir.File("sim-link");
    for (auto c : cases) {
        if (c.program == PANELCAST_SIM) c.args.insert(c.args.end(), {"--link", link});
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        // Bounded: a program that blocks is killed after 5 s and shows -1.
        const auto r = RunProgram(c.program, c.args, 5000);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
    // Standard error and a regular file are taken.
    auto r = Cli({"detect", "-p", dir.File("no-port"), "--trace", "/dev/stderr"});
    EXPECT_EQ(r.err.find("/dev/stderr:"), std::string::npos) << r.err;
    r = Cli({"detect", "-p", dir.File("no-port"), "--trace", dir.File("trace.txt")});
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("trace.txt"))) << r.err;
}

// Ten pictures that each declare 4096 x 4096 pixels from 35 bytes: the run
// renders within its pixel budget and says why the rest were not rendered.
TEST(CliOverwrite, RenderingIsBoundedByPixelsPerRun) {
    TempDir dir;
    const std::string gif = dir.Write("bomb.gif", GifBomb());
    std::vector<std::string> args = {"build"};
    for (int i = 0; i < 10; ++i) args.push_back(gif);
    args.insert(args.end(), {"-o", dir.File("bombs.bin")});
    ASSERT_EQ(Cli(args).exitCode, 0);
    const auto r = Cli({"inspect", dir.File("bombs.bin"), "--render", dir.File("out"), "-q"});
    EXPECT_EQ(r.exitCode, 1);
    size_t budgetLines = 0;
    for (size_t at = 0; (at = r.err.find("not rendered: the run has rendered", at)) != std::string::npos; ++at)
        ++budgetLines;
    EXPECT_EQ(budgetLines, 9u) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/entry-001.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/entry-002.png")));
    EXPECT_NE(r.err.find("9 pictures were not rendered"), std::string::npos) << r.err;
}

// Inputs read whole have a bound checked before or while they are read.
TEST(CliOverwrite, InputsAreBoundedAsTheyAreRead) {
    TempDir dir;
    // A sparse macro file larger than any that could be stored.
    const std::string big = dir.WriteText("big.mac", "#define A\n");
    ASSERT_EQ(::truncate(big.c_str(), 65ll << 20), 0);
    auto r = Cli({"check-macro", big});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The file is 68157440 bytes; a macro file is read only up to 67108864 bytes"),
              std::string::npos)
        << r.err;

    // A list longer than the directory: refused at the line past the limit.
    const std::string image = dir.Write("a.bmp", testing::Bmp24(1, 1));
    std::string lines;
    for (int i = 0; i < 70000; ++i) lines += "a.bmp\n";
    const std::string list = dir.WriteText("long.lst", lines);
    r = Cli({"build", "--list", list, "-o", dir.File("out.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Too many images and fonts: the directory holds at most 65534 of them.\nAborting list load"),
              std::string::npos)
        << r.err;

    // 150 lines that each warn: the first 100 shown, the rest counted.
    std::string text = "#define A\n";
    for (int i = 0; i < 150; ++i) text += "\"open\n";
    text += "#end\n";
    r = Cli({"check-macro", dir.WriteText("warn.mac", text)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t shown = 0;
    for (size_t at = 0; (at = r.err.find("Parenthesis mismatch", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, 100u);
    EXPECT_NE(r.err.find("Macro format warning: 50 more warnings were not shown (150 in all)"), std::string::npos)
        << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
}

}  // namespace
}  // namespace panelcast
