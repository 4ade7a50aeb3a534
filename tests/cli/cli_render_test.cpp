// Rendering from the command line as an attacker and a user with a flaky
// terminal meet it: hostile GIFs, a .BIN of 60000 pictures under a memory
// limit, and a render cut short by a signal or a full disk, which keeps the
// PNGs that were there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "readback/render.h"
#include "tests/format/image_layout_fixture.h"
#include "tests/readback/hostile_gifs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

// The command line run by sh after `setup` (ulimit, trap).
testing::ProgramResult CliAfter(const std::string& setup, const std::vector<std::string>& args) {
    std::vector<std::string> shArgs = {"-c", setup + "; exec \"$0\" \"$@\"", PANELCAST_CLI};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shArgs, 300000);
}

// A binary image of `count` 1 x 1 16-bit bitmaps (entries 1 to count).
Bytes Dots(uint16_t count) {
    testing::ImageComposer c(static_cast<uint16_t>(count + 1));
    for (uint32_t i = 1; i <= count; ++i) c.Bitmap(i, EntryType::Bitmap, 1, 1, 16, {0x1F, 0x00});
    return c.Finish();
}

// A binary image of one 300 x 300 bitmap of noise: its PNG is large.
Bytes Noise() {
    std::mt19937 rng(7);
    Bytes pixels(300 * 300 * 2);
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
    testing::ImageComposer c(2);
    c.Bitmap(1, EntryType::Bitmap, 300, 300, 16, pixels);
    return c.Finish();
}

std::vector<std::string> TemporariesIn(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".panelcast-", 0) == 0) found.push_back(e.path().string());
    return found;
}

TEST(CliRender, HostileGifsAreNotRendered) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string problem;
        std::string decodeProblem;  // what inspect counts; empty: giflib decodes it
    };
    const std::string over =
        " is 65535 x 65535 pixels, more than the 16777216 pixels a picture may have to be rendered";
    const Case cases[] = {
        {"error.gif", testing::GifWithoutErrorCode(), "the GIF cannot be read: the data is damaged or ends early",
         "the GIF cannot be decoded: giflib cannot read frame 1's descriptor: the data is damaged or ends early"},
        {"screen.gif", testing::HugeGif(true), "the GIF's logical screen" + over, ""},
        {"frame.gif", testing::HugeGif(false), "the GIF's first frame" + over,
         "the GIF cannot be decoded: its frames hold more than 67108864 pixels: too large to check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string gif = dir.Write(c.name, c.bytes);
        auto r = Cli({"bmp-info", gif, "--render", dir.File("gif.png")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, gif + ": not rendered: " + c.problem + "\n");
        EXPECT_FALSE(fs::exists(dir.File("gif.png")));

        // The build stores it as it is; inspect counts a GIF giflib cannot
        // decode as a problem of its item, renders the rest, says why this
        // one is not and fails.
        r = Cli({"build", gif, "--out", dir.File("gif.bin")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Cli({"inspect", dir.File("gif.bin"), "--render", dir.File("render")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::string notRendered = c.decodeProblem.empty() ? c.problem : c.decodeProblem;
        const std::string verdict = c.decodeProblem.empty() ? ": 1 picture was not rendered (see above)\n"
                                                            : ": the image has 1 problem (see above)\n";
        if (c.decodeProblem.empty())
            EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;
        else
            EXPECT_NE(r.out.find("  problem: " + c.decodeProblem + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "entry 1: not rendered: " + notRendered + "\nrendered 0 pictures to " + dir.File("render") +
                             " (sheet.png shows them all)\n" + dir.File("gif.bin") + verdict);
        EXPECT_TRUE(fs::exists(dir.File("render/sheet.png")));
        EXPECT_FALSE(fs::exists(dir.File("render/entry-001.png")));
    }
}

// A folder on tmpfs, where syncing a file costs nothing, so a render of
// tens of thousands of files is quick; the test's own folder elsewhere.
struct FastFolder {
    fs::path path;
    FastFolder() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string templ = (base / "panelcast-test-XXXXXX").string();
        if (mkdtemp(templ.data())) path = templ;
    }
    ~FastFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// 60000 pictures: each PNG is written as it is rendered, the sheet draws the
// first of them and lists the rest, and the whole run fits in 1 GB of
// address space (under AddressSanitizer, which reserves far more address
// space than that, in 1 GB of resident memory).
TEST(CliRender, SixtyThousandPicturesInBoundedMemory) {
    FastFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const Bytes image = Dots(60000);
    EXPECT_LT(image.size(), 2200000u);
    const std::string bin = (folder.path / "dots.bin").string();
    {
        std::ofstream file(bin, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const std::string out = (folder.path / "render").string();
#if defined(__SANITIZE_ADDRESS__)
    const auto r =
        RunProgram("/usr/bin/env",
                   {"ASAN_OPTIONS=hard_rss_limit_mb=1000", PANELCAST_CLI, "inspect", bin, "--render", out}, 600000);
#else
    const auto r = CliAfter("ulimit -v 1000000", {"inspect", bin, "--render", out});
#endif
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err,
              "rendered 60000 pictures to " + out + " (sheet.png shows the first 100; not on it: entries 101-60000)\n");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 60001u);
    const auto sheet = ReadPng(out + "/sheet.png", nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width, 10u + 5 * 170);
    EXPECT_EQ(sheet->height, 10u + 20 * 148 + 20);
}

// A render ended by a signal removes the temporary it was writing: every
// PNG in the folder is whole, and the sheet of the render before is kept.
TEST(CliRender, InterruptedRenderKeepsTheOldPngs) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string out = dir.File("render");
        ASSERT_EQ(Cli({"inspect", dir.Write("few.bin", Dots(3)), "--render", out}).exitCode, 0);
        const Bytes oldSheet = ReadFileBytes(out + "/sheet.png");
        ASSERT_FALSE(oldSheet.empty());
        // Enough pictures that the render is still going when the signal
        // comes: without a sync per file, a few thousand take a blink.
        const std::string many = dir.Write("many.bin", Dots(60000));

        const pid_t pid = fork();
        if (pid == 0) {
            execl(PANELCAST_CLI, PANELCAST_CLI, "inspect", many.c_str(), "--render", out.c_str(), nullptr);
            _exit(127);
        }
        // Once the hundredth PNG is there, the render is well under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(out + "/entry-100.png") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        EXPECT_EQ(TemporariesIn(out), std::vector<std::string>{});
        EXPECT_EQ(ReadFileBytes(out + "/sheet.png"), oldSheet);
        EXPECT_FALSE(fs::exists(out + "/entry-60000.png"));
        for (const auto& e : fs::directory_iterator(out)) {
            std::string error;
            EXPECT_TRUE(ReadPng(e.path().string(), &error)) << e.path() << ": " << error;
        }
    }
}

// A render that runs out of room: the PNGs of the render before are kept,
// the reason is the system's, and the output says what was written.
void ExpectFullDiskKeepsTheOldPngs(const TempDir& inputs, const std::string& out, const std::string& setup,
                                   const std::string& reason) {
    ASSERT_EQ(Cli({"inspect", inputs.Write("few.bin", Dots(3)), "--render", out}).exitCode, 0);
    const Bytes oldEntry = ReadFileBytes(out + "/entry-001.png");
    const Bytes oldSheet = ReadFileBytes(out + "/sheet.png");
    ASSERT_FALSE(oldEntry.empty());
    const auto r = CliAfter(setup, {"inspect", inputs.Write("noise.bin", Noise()), "--render", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, out + "/entry-001.png: " + reason + "\ninspect: 0 PNG files were written to " + out +
                         " before this; sheet.png was not\n");
    EXPECT_EQ(ReadFileBytes(out + "/entry-001.png"), oldEntry);
    EXPECT_EQ(ReadFileBytes(out + "/sheet.png"), oldSheet);
    EXPECT_EQ(TemporariesIn(out), std::vector<std::string>{});
}

TEST(CliRender, FullDiskKeepsTheOldPngs) {
    TempDir dir;
    const std::string small = dir.File("small");
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{small};
    ExpectFullDiskKeepsTheOldPngs(dir, small + "/render", "true", "No space left on device");
}

// The same with a limit on the file size, which any user may set.
TEST(CliRender, FileSizeLimitKeepsTheOldPngs) {
    TempDir dir;
    ExpectFullDiskKeepsTheOldPngs(dir, dir.File("render"), "trap '' XFSZ; ulimit -f 128", "File too large");
}

}  // namespace
}  // namespace panelcast
