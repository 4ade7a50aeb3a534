// panelcast-cli watch as a user runs it: the inputs saved while it runs
// (written in place, renamed over, deleted and made again), each save one
// rebuild line, a broken input an error line and the watch going on, a
// store into panelcast-sim after each rebuild that erases nothing when the
// controller holds the image, and Ctrl-C ending it with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "format/crc.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The time a rebuild line may take after a save: the 200 ms the watch lets
// a burst settle, then a build of a few small files.
constexpr auto kRebuildLimit = 1s;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// panelcast-cli watch kept running while the test saves files, read line by
// line as it prints.
class WatchProcess {
public:
    explicit WatchProcess(const std::vector<std::string>& args) {
        const std::string program = BuildPath("cli/panelcast-cli");
        std::vector<std::string> all = {program, "watch"};
        all.insert(all.end(), args.begin(), args.end());
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~WatchProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;

    // The complete lines on stdout so far.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = out_text_.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out_text_.substr(start, end - start));
        return lines;
    }
    const std::string& Err() const { return err_text_; }

    // Reads until stdout holds `count` lines; false when `limit` passed first.
    bool WaitForLines(size_t count, std::chrono::milliseconds limit) {
        const auto deadline = SteadyClock::now() + limit;
        while (Lines().size() < count) {
            if (!ReadSome(deadline)) return false;
        }
        return true;
    }
    // Reads until stderr holds `text`; false when `limit` passed first.
    bool WaitForErr(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = SteadyClock::now() + limit;
        while (!Has(err_text_, text)) {
            if (!ReadSome(deadline)) return false;
        }
        return true;
    }
    // Reads until stderr, from byte `from` on, holds one of `texts`; false
    // when `limit` passed first.
    bool WaitForErrAfter(size_t from, const std::vector<std::string>& texts, std::chrono::milliseconds limit) {
        const auto deadline = SteadyClock::now() + limit;
        const auto told = [&] {
            const std::string since = err_text_.substr(std::min(from, err_text_.size()));
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return Has(since, t); });
        };
        while (!told()) {
            if (!ReadSome(deadline)) return false;
        }
        return true;
    }
    // Sends `signal` and waits for the program to end: its exit status, -1
    // when it did not end within `limit` (it is then killed).
    int Stop(int signal, std::chrono::milliseconds limit) {
        kill(pid_, signal);
        const auto deadline = SteadyClock::now() + limit;
        while (out_ >= 0 || err_ >= 0) {
            if (!ReadSome(deadline)) break;
        }
        int status = 0;
        if (out_ >= 0 || err_ >= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // One read of what is there; false at the deadline or once both pipes
    // have closed.
    bool ReadSome(SteadyClock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= 0ms || (out_ < 0 && err_ < 0)) return false;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            int& fd = i == 0 ? out_ : err_;
            if (n > 0) {
                (i == 0 ? out_text_ : err_text_).append(buf, static_cast<size_t>(n));
            } else {
                close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

std::vector<uint8_t> Bmp(int size, uint32_t seed) {
    imagegen::BmpLayout layout;
    layout.width = layout.height = size;
    layout.pixel = [seed](int x, int y) { return static_cast<uint32_t>(x * 40 + y * 7) ^ seed; };
    return imagegen::MakeBmp(layout);
}

// A project of every kind of input: two images through a list, a macro
// file, and a font list with one glyph file in a folder of its own.
struct Inputs {
    TempDir dir;
    std::string a = dir.Write("images/a.bmp", Bmp(6, 0));
    std::string b = dir.Write("images/b.bmp", Bmp(4, 0x123456));
    std::string list = dir.WriteText("images/project.lst", "a.bmp\nb.bmp\n");
    std::string macro = dir.WriteText("m.mac", "#define A\n\"a\"\n#end\n");
    std::string glyph = dir.WriteText("fonts/one.gly", "GUIP\x05\x07 first glyphs");
    std::string fonts = dir.WriteText("fonts/f.qfl", "ONE one.gly\n");
    std::string out = dir.File("out/screens.bin");

    Inputs() { fs::create_directory(dir.File("out")); }
    std::vector<std::string> Args() const {
        return {"--list", list, "--macro", macro, "--fonts", fonts, "--no-header", "-o", out};
    }
    // "0x1A2B": the checksum of the .BIN file written.
    std::string OutCrc() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(out);
        return FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()));
    }
};

void Save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    Save(path, std::string(bytes.begin(), bytes.end()));
}
void SaveByRename(const std::string& path, const std::string& text) {
    Save(path + ".new", text);
    fs::rename(path + ".new", path);
}

// The rebuild line's CRC: "12:03:04 CRC 0x1A2B, 1234 bytes -> ..." gives "0x1A2B".
std::string LineCrc(const std::string& line) {
    const size_t at = line.find(" CRC ");
    return at == std::string::npos ? std::string() : line.substr(at + 5, 6);
}

TEST(WatchCli, EverySaveOfAnInputRebuildsOnce) {
    Inputs in;
    WatchProcess watch(in.Args());
    ASSERT_TRUE(watch.WaitForLines(1, 10s)) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines()[0], "(first build)")) << watch.Lines()[0];
    EXPECT_EQ(LineCrc(watch.Lines()[0]), in.OutCrc());
    ASSERT_TRUE(watch.WaitForErr("Watching ", 5s)) << watch.Err();

    struct Case {
        const char* what;
        std::function<void()> save;
        std::string changed;  // as the line names it
    };
    const std::vector<Case> cases = {
        {"an image written in place", [&] { Save(in.a, Bmp(6, 0xFF)); }, in.a},
        {"the macro file renamed over", [&] { SaveByRename(in.macro, "#define A\n\"b\"\n#end\n"); }, in.macro},
        {"a glyph file written in place", [&] { Save(in.glyph, std::string("GUIP\x05\x07 other glyphs")); }, in.glyph},
        {"an image deleted and made again",
         [&] {
             fs::remove(in.b);
             Save(in.b, Bmp(4, 0x654321));
         },
         in.b},
        {"the list edited", [&] { Save(in.list, "b.bmp\na.bmp\n"); }, in.list},
    };
    size_t lines = 1;
    std::string crc = in.OutCrc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto saved = SteadyClock::now();
        c.save();
        ASSERT_TRUE(watch.WaitForLines(++lines, kRebuildLimit)) << watch.Err();
        const std::string line = watch.Lines().back();
        EXPECT_TRUE(Has(line, "(changed: " + c.changed + ")")) << line;
        EXPECT_LT(SteadyClock::now() - saved, kRebuildLimit);
        // The .BIN file is the new image, and the line tells its checksum.
        EXPECT_EQ(LineCrc(line), in.OutCrc()) << line;
        EXPECT_NE(LineCrc(line), crc) << line;
        crc = LineCrc(line);
    }
    // One line per save: nothing follows once the saves have settled.
    EXPECT_FALSE(watch.WaitForLines(lines + 1, 600ms)) << watch.Lines().back();
    EXPECT_EQ(watch.Stop(SIGINT, 5s), 0) << watch.Err();
    EXPECT_TRUE(Has(watch.Err(), "watch: stopped")) << watch.Err();
}

// An input that cannot be built gives an error line and leaves the .BIN file
// as it was; the watch goes on, and fixing the input rebuilds. A file the
// inputs name that is not there yet is watched for its creation.
TEST(WatchCli, ABrokenInputIsAnErrorLineAndTheWatchGoesOn) {
    Inputs in;
    WatchProcess watch(in.Args());
    ASSERT_TRUE(watch.WaitForLines(1, 10s)) << watch.Err();
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::string error;  // in the error line
        std::function<void()> fix;
    };
    const std::string c = in.dir.File("images/c.bmp");
    const std::string two = in.dir.File("fonts/two.gly");
    const std::vector<Case> cases = {
        {"a macro file the check refuses", [&] { Save(in.macro, "no macro here\n"); },
         "No macro numbers found inside macro file", [&] { Save(in.macro, "#define B\n\"b\"\n#end\n"); }},
        {"a list line naming an image not made yet", [&] { Save(in.list, "a.bmp\nb.bmp\nc.bmp\n"); },
         "Aborting list load", [&] { Save(c, Bmp(3, 0x777)); }},
        {"a font naming a glyph file not made yet", [&] { Save(in.fonts, "ONE one.gly\nTWO two.gly\n"); }, "two.gly",
         [&] { Save(two, std::string("GUIP\x01\x02 second")); }},
        {"an image that is no BMP", [&] { Save(in.a, "not a picture"); }, "Could not read entire file!",
         [&] { Save(in.a, Bmp(5, 9)); }},
    };
    size_t lines = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<uint8_t> before = ReadFileBytes(in.out);
        k.breakIt();
        ASSERT_TRUE(watch.WaitForLines(++lines, 5s)) << watch.Err();
        const std::string broken = watch.Lines().back();
        EXPECT_TRUE(Has(broken, " not built (changed: ")) << broken;
        EXPECT_TRUE(Has(broken, k.error)) << broken;
        EXPECT_EQ(ReadFileBytes(in.out), before);
        k.fix();
        ASSERT_TRUE(watch.WaitForLines(++lines, 5s)) << watch.Err();
        const std::string fixed = watch.Lines().back();
        EXPECT_EQ(LineCrc(fixed), in.OutCrc()) << fixed;
    }
    EXPECT_EQ(watch.Stop(SIGINT, 5s), 0) << watch.Err();
}

// The images' folder deleted, renamed away or replaced by another of the
// same name: the watch says so, rebuilds once the inputs are back and sees
// the next edit; an edit in the folder renamed away rebuilds nothing.
TEST(WatchCli, AFolderDeletedOrReplacedIsWatchedAgain) {
    Inputs in;
    const std::string images = in.dir.File("images");
    // A whole folder of inputs put in place at once, as a restore does. The
    // seeds differ in the high bits of a colour, which the 16-bit pixels keep.
    const auto folderAt = [&](const std::string& name, uint32_t seed) {
        const std::string folder = in.dir.File(name);
        fs::create_directory(folder);
        Save(folder + "/a.bmp", Bmp(6, seed));
        Save(folder + "/b.bmp", Bmp(4, seed ^ 0x0F0F0F));
        Save(folder + "/project.lst", "a.bmp\nb.bmp\n");
        return folder;
    };
    WatchProcess watch(in.Args());
    ASSERT_TRUE(watch.WaitForLines(1, 10s)) << watch.Err();
    ASSERT_TRUE(watch.WaitForErr("Watching ", 5s)) << watch.Err();

    struct Case {
        const char* what;
        std::function<void()> act;
        bool built;                     // a rebuild line with a new image; otherwise "not built"
        std::vector<std::string> told;  // what the watch tells of the folder: one of these
    };
    const std::vector<Case> cases = {
        {"the folder deleted",
         [&] { fs::remove_all(images); },
         false,
         {images + " is gone; watching " + in.dir.Path().string() + " for it"}},
        {"a folder of the same name put in its place",
         [&] { fs::rename(folderAt("restored", 0x800000), images); },
         true,
         {images + " is back; watching it again"}},
        {"an image edited in it", [&] { Save(in.a, Bmp(6, 0x008000)); }, true, {}},
        {"the folder renamed away and another put in its place",
         [&] {
             const std::string next = folderAt("next", 0x000080);
             fs::rename(images, in.dir.File("images.old"));
             fs::rename(next, images);
         },
         // Seen between the two renames or after both.
         true,
         {images + " was replaced; watching the new one", images + " is back; watching it again"}},
        {"an image edited in the new folder", [&] { Save(in.b, Bmp(4, 0xFFFFFF)); }, true, {}},
    };
    size_t lines = 1;
    std::string crc = in.OutCrc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t told = watch.Err().size();
        c.act();
        ASSERT_TRUE(watch.WaitForLines(++lines, 5s)) << watch.Err();
        const std::string line = watch.Lines().back();
        if (c.built) {
            EXPECT_EQ(LineCrc(line), in.OutCrc()) << line;
            EXPECT_NE(LineCrc(line), crc) << line;
            crc = LineCrc(line);
        } else {
            EXPECT_TRUE(Has(line, " not built (changed: ")) << line;
        }
        if (!c.told.empty()) {
            EXPECT_TRUE(watch.WaitForErrAfter(told, c.told, 5s)) << watch.Err();
        }
    }
    // The old folder is no input any more: an edit in it rebuilds nothing.
    Save(in.dir.File("images.old/a.bmp"), Bmp(6, 0x99));
    EXPECT_FALSE(watch.WaitForLines(lines + 1, 600ms)) << watch.Lines().back();
    EXPECT_EQ(watch.Stop(SIGINT, 5s), 0) << watch.Err();
}

// A signal that comes after a save, while the watch waits for the saves to
// settle or while it builds, ends the watch with status 0 only once that
// save is built and written.
TEST(WatchCli, ASignalAfterASaveEndsTheWatchOnceTheSaveIsWritten) {
    struct Case {
        const char* what;
        bool duringBuild;  // the signal once the build reads the first image
    };
    for (const Case& c : {Case{"while the saves settle", false}, Case{"while the build runs", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Several rows, so that a build told to stop early would have rows left.
        std::string list;
        for (int i = 0; i < 6; ++i) {
            dir.Write("row" + std::to_string(i) + ".bmp", Bmp(300, static_cast<uint32_t>(i)));
            list += "row" + std::to_string(i) + ".bmp\n";
        }
        const std::string listFile = dir.WriteText("rows.lst", list);
        const std::string last = dir.File("row5.bmp");
        const std::string out = dir.File("rows.bin");
        WatchProcess watch({"--list", listFile, "-o", out});
        ASSERT_TRUE(watch.WaitForLines(1, 10s)) << watch.Err();
        ASSERT_TRUE(watch.WaitForErr("Watching ", 5s)) << watch.Err();
        const std::string before = LineCrc(watch.Lines()[0]);

        // The build opens the first row's image; nothing else does.
        const int opened = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(opened, 0);
        ASSERT_GE(inotify_add_watch(opened, dir.File("row0.bmp").c_str(), IN_OPEN), 0);
        const std::vector<uint8_t> saved = Bmp(300, 0x5A5A);
        SaveByRename(last, std::string(saved.begin(), saved.end()));
        if (c.duringBuild) {
            pollfd ready{opened, POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the rebuild never read its images";
        }
        close(opened);
        EXPECT_EQ(watch.Stop(SIGTERM, 10s), 0) << watch.Err();
        ASSERT_EQ(watch.Lines().size(), 2u) << watch.Err();
        const std::string line = watch.Lines()[1];
        EXPECT_TRUE(Has(line, "(changed: " + last + ")")) << line;
        const std::vector<uint8_t> bytes = ReadFileBytes(out);
        EXPECT_EQ(LineCrc(line), FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()))) << line;
        EXPECT_NE(LineCrc(line), before) << line;
        EXPECT_TRUE(Has(watch.Err(), "watch: stopped")) << watch.Err();
    }
}

// --store: each rebuild goes into the controller, as store --if-changed
// does: an image the controller already holds is not erased or programmed
// again.
TEST(WatchCli, StoresEachRebuildIntoTheController) {
    Inputs in;
    const std::string image = in.dir.Write("solo.bmp", Bmp(8, 0x10));
    SimProcess sim({"--model", "MPlus", "--log", in.dir.File("sim.log"), "--dump", in.dir.File("dump.bin")});
    ASSERT_TRUE(sim.Started());
    WatchProcess watch({image, "-o", in.out, "--store", "-p", sim.Path(), "--controller", "MPlus", "-q"});
    // The controller must hold what the .BIN file holds, with the validity
    // word in place of the layout mark.
    const auto expectStored = [&] {
        std::vector<uint8_t> expected = ReadFileBytes(in.out);
        ASSERT_GT(expected.size(), 2u);
        expected[0] = 0xEC;
        expected[1] = 0xFE;
        EXPECT_EQ(ReadFileBytes(in.dir.File("dump.bin")), expected);
    };

    ASSERT_TRUE(watch.WaitForLines(2, 60s)) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines()[1], sim.Path() + ": Programmed ")) << watch.Lines()[1];
    expectStored();

    // The same bytes saved again: a rebuild, but nothing erased.
    size_t logSize = ReadText(in.dir.File("sim.log")).size();
    Save(image, Bmp(8, 0x10));
    ASSERT_TRUE(watch.WaitForLines(4, 60s)) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines()[3], "The controller already holds this image")) << watch.Lines()[3];
    std::string log = ReadText(in.dir.File("sim.log")).substr(logSize);
    EXPECT_TRUE(Has(log, "*CEXT")) << log;
    EXPECT_FALSE(Has(log, "xmc")) << log;

    // Another image: stored.
    logSize = ReadText(in.dir.File("sim.log")).size();
    Save(image, Bmp(8, 0x20));
    ASSERT_TRUE(watch.WaitForLines(6, 60s)) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines()[5], ": Programmed ")) << watch.Lines()[5];
    log = ReadText(in.dir.File("sim.log")).substr(logSize);
    EXPECT_TRUE(Has(log, "xmc")) << log;
    expectStored();

    EXPECT_EQ(watch.Stop(SIGINT, 10s), 0) << watch.Err();
}

// -p given twice: each rebuild goes into both controllers, one after the
// other, and neither port is left out.
TEST(WatchCli, StoresEachRebuildIntoEveryPortGiven) {
    Inputs in;
    const std::string image = in.dir.Write("solo.bmp", Bmp(8, 0x10));
    SimProcess a({"--model", "MPlus", "--dump", in.dir.File("a.bin")});
    SimProcess b({"--model", "MPlus", "--dump", in.dir.File("b.bin")});
    ASSERT_TRUE(a.Started() && b.Started());
    WatchProcess watch({image, "-o", in.out, "--store", "-p", a.Path(), "-p", b.Path(), "--controller", "MPlus", "-q"});
    ASSERT_TRUE(watch.WaitForLines(3, 120s)) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines()[1], a.Path() + ": Programmed ")) << watch.Lines()[1];
    EXPECT_TRUE(Has(watch.Lines()[2], b.Path() + ": Programmed ")) << watch.Lines()[2];
    std::vector<uint8_t> expected = ReadFileBytes(in.out);
    ASSERT_GT(expected.size(), 2u);
    expected[0] = 0xEC;
    expected[1] = 0xFE;
    EXPECT_EQ(ReadFileBytes(in.dir.File("a.bin")), expected);
    EXPECT_EQ(ReadFileBytes(in.dir.File("b.bin")), expected);
    EXPECT_EQ(watch.Stop(SIGINT, 10s), 0) << watch.Err();
}

// Ctrl-C during a store closes the transfer with " Q" and still ends the
// watch with status 0.
TEST(WatchCli, CtrlCDuringAStoreClosesTheTransfer) {
    Inputs in;
    const std::string image = in.dir.Write("big.bmp", Bmp(200, 0x33));
    SimProcess sim({"--model", "MPlus", "--baud-limit", "9600", "--log", in.dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());
    WatchProcess watch({image, "-o", in.out, "--store", "-p", sim.Path(), "--controller", "MPlus"});
    ASSERT_TRUE(watch.WaitForErr("Sending data", 60s)) << watch.Err();
    // The signal comes once the controller has taken "xmp": the transfer is
    // open, and the store must close it.
    const auto deadline = SteadyClock::now() + 10s;
    while (!Has(ReadText(in.dir.File("sim.log")), "xmp") && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(Has(ReadText(in.dir.File("sim.log")), "xmp")) << ReadText(in.dir.File("sim.log"));
    EXPECT_EQ(watch.Stop(SIGINT, 10s), 0) << watch.Err();
    EXPECT_TRUE(Has(watch.Lines().back(), "Cancelled")) << watch.Lines().back();
    EXPECT_TRUE(Has(ReadText(in.dir.File("sim.log")), " Q")) << ReadText(in.dir.File("sim.log"));
}

TEST(WatchCli, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"watch", "a.bmp"}, "--out is required"},
        {{"watch", "-o", "x.bin"}, "nothing to build from"},
        {{"watch", "a.bmp", "-o", "x.bin", "--controller", "M"}, "--controller requires --store"},
        {{"watch", "a.bmp", "-o", "x.bin", "--splash", "1"}, "--splash requires --store"},
        {{"watch", "a.bmp", "-o", "x.bin", "--bin", "y.bin"}, "unknown option --bin"},
        {{"watch", "a.bmp", "-o", "x.bin", "--store", "--controller", "M"}, "--port is required"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunProgram(BuildPath("cli/panelcast-cli"), c.args, 30000);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
    }
}

}  // namespace
}  // namespace panelcast::testing
