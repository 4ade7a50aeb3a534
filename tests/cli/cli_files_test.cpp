// Inputs that are not regular files, endless inputs and signals: every
// command ends promptly with a message instead of waiting or reading forever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RunProgram;
using testing::TempDir;

// A command that waited or read forever is killed here and shows exit -1.
testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args, 30000); }

TEST(CliFiles, InputThatIsNotARegularFileIsRefused) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir.File("out.bin");
    const std::string zero = "/dev/zero";
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of stderr
    };
    const Case cases[] = {
        {{"inspect", fifo}, fifo + ": not a regular file"},
        {{"crc", fifo}, fifo + ": not a regular file"},
        {{"crc", zero}, zero + ": not a regular file"},
        {{"bmp-info", fifo}, fifo + ": Failed to find BMP file!"},
        {{"build", fifo, "--out", out}, fifo + ": Failed to find BMP file!"},
        {{"convert", fifo, "--out", out}, "Access denied! File can not read"},
        {{"check-macro", zero}, zero + ": not a regular file"},
        {{"check-macro", fifo}, fifo + ": not a regular file"},
        {{"fonts", zero}, zero + ": not a regular file"},
        {{"build", "--list", zero, "--out", out}, zero + ": not a regular file"},
        {{"build", "--macro", fifo, "--out", out}, fifo + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A file that cannot be read keeps its message's text as it was, then names
// the file (and the list's line that named it) with the real cause.
TEST(CliFiles, FileMessagesNameTheFileAndTheCause) {
    TempDir dir;
    const std::string out = dir.File("out.bin");
    const std::string missingBin = dir.File("missing.bin");
    const std::string missingBmp = dir.File("missing.bmp");
    const std::string missingGif = dir.File("missing.gif");
    const std::string folder = dir.File("images");
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.Write("good.bmp", testing::Bmp24(2, 2));
    const std::string unreadableBmp = dir.Write("locked.bmp", testing::Bmp24(2, 2));
    const std::string unreadableBin = dir.WriteText("locked.bin", "x");
    ::chmod(unreadableBmp.c_str(), 0);
    ::chmod(unreadableBin.c_str(), 0);
    // The list itself is there: its second line names an image that is not.
    const std::string list = dir.WriteText("project.lst", "good.bmp\nmissing.bmp\ngood.bmp\n");
    const std::string blankLine = dir.WriteText("blank.lst", "good.bmp\n\n");
    const std::string noEntry = ": No such file or directory";
    const std::vector<std::string> storeBin = {"store", "-p", "/dev/null", "--controller", "M", "--bin"};
    auto with = [](std::vector<std::string> args, const std::string& more) {
        args.push_back(more);
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the text it always had, then the new line
        bool needsNonRoot = false;
    };
    const Case cases[] = {
        // Missing.
        {with(storeBin, missingBin), "Error : Access denied! File can not read\n" + missingBin + noEntry},
        {{"build", missingBmp, "-o", out}, missingBmp + ": Failed to find BMP file!\n" + missingBmp + noEntry},
        {{"bmp-info", missingGif}, missingGif + ": Failed to find GIF file!\n" + missingGif + noEntry},
        // A folder.
        {{"convert", folder, "-o", out}, "Error : Access denied! File can not read\n" + folder + ": Is a directory"},
        {{"build", folder, "-o", out}, folder + ": Failed to find BMP file!\n" + folder + ": Is a directory"},
        {{"bmp-info", folder}, folder + ": Failed to find BMP file!\n" + folder + ": Is a directory"},
        // Not a regular file.
        {with(storeBin, fifo), "Error : Access denied! File can not read\n" + fifo + ": not a regular file"},
        {{"build", fifo, "-o", out}, fifo + ": Failed to find BMP file!\n" + fifo + ": not a regular file"},
        // Unreadable.
        {with(storeBin, unreadableBin),
         "Error : Access denied! File can not read\n" + unreadableBin + ": Permission denied", true},
        {{"build", unreadableBmp, "-o", out},
         unreadableBmp + ": Failed to find BMP file!\n" + unreadableBmp + ": Permission denied",
         true},
        // A list entry: the list's line and the image it names.
        {{"build", "--list", list, "-o", out},
         list + noEntry + "\nAborting list load\n" + list + ":2: " + missingBmp + noEntry},
        {{"build", "--list", blankLine, "-o", out},
         blankLine + noEntry + "\nAborting list load\n" + blankLine + ":2: an empty line names no image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads any file
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Lines are read up to a bound: a list or font list of one endless line is
// refused, not read into memory.
TEST(CliFiles, OverlongLineIsRefused) {
    TempDir dir;
    const std::string line(70000, 'a');
    const std::string list = dir.WriteText("long.lst", line + "\n");
    const std::string fonts = dir.WriteText("long.qfl", "F1 " + line + "\n");
    const std::string out = dir.File("out.bin");
    const std::vector<std::string> cases[] = {{"build", "--list", list, "--out", out}, {"fonts", fonts}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("A line is longer than 65536 characters."), std::string::npos) << r.err;
    }
}

// Files larger than any image that fits the device memory are refused from
// their size, before they are read (sparse files: no disk space is used).
TEST(CliFiles, FileTooLargeForAnyImageIsRefusedUnread) {
    TempDir dir;
    const uint64_t size = 3ull << 30;
    auto sparse = [&](const std::string& name, const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
        const std::string path = dir.Write(name, head);
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        const int fd = ::open(path.c_str(), O_WRONLY);
        EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - 68)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
        return path;
    };
    const std::string bmp = sparse("big.bmp", testing::Bmp24(2, 2), {0});
    const std::string gif = sparse("big.gif", imagegen::MakeGif(2, 2, 1), {0});
    const std::string older = sparse("big.bin", {0xEB, 0xFE, 1, 0}, {0xA5, 0x5A, 0, 0});
    const std::string out = dir.File("out.bin");
    const std::string tooLarge = "The file is 3221225472 bytes; an image that fits the device memory";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"bmp-info", bmp}, tooLarge},
        {{"bmp-info", gif}, tooLarge},
        {{"build", bmp, "--out", out}, tooLarge},
        {{"build", gif, "--out", out}, tooLarge},
        {{"convert", older, "--out", out},
         "BIN File Format: This file is too large for a binary image: 3221225452 bytes, and the device memory holds "
         "59768832."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A build whose output FIFO is never read blocks in its write; SIGINT or
// SIGTERM still ends it at once, with no temporary file left and the FIFO
// still a FIFO.
TEST(CliFiles, SignalEndsACommandBlockedInAWrite) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // Noise does not compress: the image is larger than a pipe holds.
        imagegen::BmpLayout layout;
        layout.width = 300;
        layout.height = 300;
        layout.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 7919 + y * 104729) * 2654435761u); };
        const std::string image = dir.Write("noise.bmp", imagegen::MakeBmp(layout));
        const std::string fifo = dir.File("pipe");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);

        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(PANELCAST_CLI, PANELCAST_CLI, "build", image.c_str(), "--out", fifo.c_str(), nullptr);
            _exit(127);
        }
        // Once the pipe holds data the build is writing; it then blocks.
        pollfd p{reader, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1);
        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && done == 0; ++i) {
            done = waitpid(pid, &status, WNOHANG);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ::close(reader);
        ASSERT_EQ(done, pid) << "still running 5 s after the signal";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        struct stat st {};
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
                  2);
    }
}

}  // namespace
}  // namespace panelcast
