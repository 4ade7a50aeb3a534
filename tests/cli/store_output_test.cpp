// What a store into one controller prints: the statuses on stderr once, the
// result line on stdout once, piped or on a terminal, and one way of telling
// the transfer's rate.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

// Runs panelcast-cli with stdout and stderr on one pseudo-terminal, as in an
// interactive shell, with TERM set to `term` (unset when null); returns
// everything it wrote there and its exit status.
ProgramResult CliOnTerminal(const std::vector<std::string>& args, const char* term = "xterm") {
    ProgramResult result;
    const std::string program = BuildPath("cli/panelcast-cli");
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 1000) < 0 || std::chrono::steady_clock::now() > deadline) break;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        result.out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct SmallStore {
    TempDir dir;
    SimProcess sim{{"--model", "M", "--log", dir.File("sim.log")}};
    std::string bmp;
    SmallStore() {
        imagegen::BmpLayout layout;
        layout.width = layout.height = 16;
        layout.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 977 + y * 131071) & 0xFFFFFFu; };
        bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    }
    std::vector<std::string> Args() const {
        return {"store", "-p", sim.Path(), "-b", "460800", "--controller", "M", bmp};
    }
};

TEST(StoreOutput, PipedTheResultAloneGoesToStdoutAndTheStatusesOnceToStderr) {
    SmallStore s;
    ASSERT_TRUE(s.sim.Started());
    const ProgramResult r = RunProgram(BuildPath("cli/panelcast-cli"), s.Args(), 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One line: the store's summary, saying what its seconds count.
    EXPECT_EQ(r.out.rfind("Programmed ", 0), 0u) << r.out;
    EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("KB/s); the seconds count the data transfer, the whole store took "), std::string::npos)
        << r.out;
    EXPECT_EQ(Count(r.err, "Programmed"), 0u) << r.err;
    // Each status once, none of them the controller's bare prompt or the
    // transfer's own count with a rate of its own.
    for (const char* status : {"Connecting\n", "Erasing...\n", "Sending data...\n", "Loading image\n"})
        EXPECT_EQ(Count(r.err, status), 1u) << status << r.err;
    EXPECT_EQ(Count(r.err, "\n>\n"), 0u) << r.err;
    EXPECT_EQ(Count(r.err, "Sending data "), 0u) << r.err;
    EXPECT_EQ(Count(r.err, "B/s)"), 0u) << r.err;
    // The transfer's last line counts bytes; the rate of the whole
    // transfer is the summary's alone.
    const size_t last = r.err.find("\ntransfer 100% ");
    ASSERT_NE(last, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(last, r.err.find('\n', last + 1) - last).find("B/s"), std::string::npos) << r.err;
}

TEST(StoreOutput, OnATerminalTheSummaryAppearsOnce) {
    SmallStore s;
    ASSERT_TRUE(s.sim.Started());
    const ProgramResult r = CliOnTerminal(s.Args());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "Programmed "), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "Loading image"), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "\n>\r\n"), 0u) << r.out;
    EXPECT_EQ(Count(r.out, "B/s)"), 1u) << r.out;  // the summary's rate
    // The bar was drawn in place and left at its end.
    EXPECT_NE(r.out.find("\r["), std::string::npos) << r.out;
}

// A terminal that may not know escape codes gets the bar redrawn with a
// carriage return and spaces alone.
TEST(StoreOutput, EscapeCodesOnlyWhereTheTerminalNamesItself) {
    const struct {
        const char* term;
        bool escapes;
    } cases[] = {{"xterm-256color", true}, {"dumb", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "(unset)");
        SmallStore s;
        ASSERT_TRUE(s.sim.Started());
        const ProgramResult r = CliOnTerminal(s.Args(), c.term);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        if (c.escapes) {
            EXPECT_GT(Count(r.out, "\033[K"), 0u) << r.out;
            EXPECT_EQ(Count(r.out, "\033"), Count(r.out, "\033[K")) << r.out;
        } else {
            EXPECT_EQ(Count(r.out, "\033"), 0u) << r.out;
        }
        EXPECT_NE(r.out.find("\r["), std::string::npos) << r.out;
        EXPECT_EQ(Count(r.out, "Programmed "), 1u) << r.out;
    }
}

// A store that fails says how in its one result line, not with the last
// status it happened to show.
TEST(StoreOutput, AFailedStoreEndsWithItsStageAndReason) {
    TempDir dir;
    SimProcess sim({"--model", "M", "--fault", "stop-prompting"});
    ASSERT_TRUE(sim.Started());
    imagegen::BmpLayout layout;
    layout.width = layout.height = 64;
    layout.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 977 + y * 131071) & 0xFFFFFFu; };
    const std::string bmp = dir.Write("noise.bmp", imagegen::MakeBmp(layout));
    const ProgramResult r =
        RunProgram(BuildPath("cli/panelcast-cli"), {"store", "-p", sim.Path(), "--controller", "M", bmp}, 60000);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.rfind("Store failed while sending data (", 0), 0u) << r.out;
    EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
}

}  // namespace
}  // namespace panelcast::testing
