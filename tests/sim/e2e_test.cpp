// End to end on a real pseudo-terminal: the termios back end and the
// controller commands against panelcast-sim, and the simulator's own options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/connection.h"
#include "device/serial.h"
#include "format/crc.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"
#include "tests/support/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_dir.h"

namespace panelcast::testing {
namespace {

struct Link {
    explicit Link(const std::string& path) { opened = Open(path, "460800"); }
    // Opens the port as Connect does, showing its box on `ui`.
    bool Open(const std::string& path, const std::string& baud) {
        const StepResult result = serial.Open(path, ModeString(baud));
        for (const Notice& n : result.notices) ShowError(&ui, n.text, n.caption);
        return result.Ok();
    }
    SystemClock clock;
    TermiosSerial io{TermiosOptions{"/nonexistent-sys", "/nonexistent-proc", nullptr}};
    MemoryInfo memory;
    CSerial serial{io, clock, &memory};
    RecordingUi ui;
    bool opened = false;
};

TEST(EndToEnd, StoresAnImageThatTheSimulatorDumpsBack) {
    TempDir dir;
    SimProcess sim({"--model", "M", "--memory", "1048576", "--block", "32768", "--dump", dir.File("dump.bin"), "--log",
                    dir.File("sim.log"), "--link", dir.File("port")});
    ASSERT_TRUE(sim.Started());
    // The --link path reaches the same terminal.
    Link link(dir.File("port"));
    ASSERT_TRUE(link.opened) << (link.ui.boxes.empty() ? "" : link.ui.boxes[0].text);

    const auto image = MakeImage(40000);
    const uint32_t size = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(link.serial.EraseBlocks(&link.ui, size).Ok());
    ASSERT_TRUE(link.serial.ProgramData(image.data() + 2, size - 2, &link.ui, {}).Ok());
    EXPECT_EQ(link.ui.LastStatus().rfind("Sending data " + std::to_string(size - 2) + "/", 0), 0u);
    ASSERT_TRUE(link.serial.ProgramValidityWord(&link.ui, {}).Ok());
    EXPECT_EQ(link.serial.ReadDeviceChecksum(), FormatChecksum(ComputeImageCrc(image.data(), size)));
    EXPECT_TRUE(link.serial.LoadImage(&link.ui).Ok());
    EXPECT_TRUE(link.ui.boxes.empty());
    link.serial.Close();
    EXPECT_EQ(sim.Stop(), 0);

    auto dump = ReadFileBytes(dir.File("dump.bin"));
    ASSERT_EQ(dump.size(), image.size());
    EXPECT_EQ(dump[0], 0xEB);  // the VistelM validity word
    EXPECT_EQ(dump[1], 0xFE);
    EXPECT_TRUE(std::equal(image.begin() + 2, image.end(), dump.begin() + 2));

    std::ifstream log(dir.File("sim.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nvers\\x0A\n"), std::string::npos);
    EXPECT_NE(text.find("\nxmc 0xFEEB 1\n"), std::string::npos);
    EXPECT_NE(text.find("\n\\xEB\\xFE\n"), std::string::npos);
    EXPECT_NE(text.find("\n*LOAD\n"), std::string::npos);
    // The link is removed when the simulator stops.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("port"))));
}

// Each stop signal ends the simulator cleanly: exit 0, its link removed.
TEST(EndToEnd, SimulatorStopsCleanlyOnEachSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        SimProcess sim({"--link", dir.File("port")});
        ASSERT_TRUE(sim.Started());
        ASSERT_TRUE(std::filesystem::is_symlink(dir.File("port")));
        EXPECT_EQ(sim.Stop(signal), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("port"))));
    }
}

TEST(EndToEnd, WrongChecksumAndFailedLoadAreReported) {
    SimProcess sim({"--model", "MPlus", "--fault", "wrong-checksum", "--fault", "load-fails"});
    ASSERT_TRUE(sim.Started());
    Link link(sim.Path());
    ASSERT_TRUE(link.opened);
    const auto image = MakeImage(3000);
    const uint32_t size = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(link.serial.EraseBlocks(nullptr, size).Ok());
    ASSERT_TRUE(link.serial.ProgramData(image.data() + 2, size - 2, nullptr, {}).Ok());
    ASSERT_TRUE(link.serial.ProgramValidityWord(&link.ui, {}).Ok());
    const std::string reported = link.serial.ReadDeviceChecksum();
    EXPECT_EQ(reported.rfind("0x", 0), 0u);
    EXPECT_NE(reported, FormatChecksum(ComputeImageCrc(image.data(), size)));
    EXPECT_FALSE(link.serial.LoadImage(&link.ui).Ok());
    EXPECT_EQ(link.ui.LastStatus(), "!");
}

TEST(EndToEnd, DroppedLinkIsAFailedReadNotSilence) {
    SimProcess sim({"--fault", "drop-link"});
    ASSERT_TRUE(sim.Started());
    Link link(sim.Path());
    ASSERT_TRUE(link.opened);
    ASSERT_TRUE(link.serial.EraseBlocks(nullptr, 4096).Ok());
    std::vector<uint8_t> data(4096, 0x42);
    const StepResult sent = link.serial.ProgramData(data.data(), 4096, nullptr, {});
    EXPECT_FALSE(sent.Ok());
    EXPECT_TRUE(link.serial.LinkLost());
    ASSERT_FALSE(sent.notices.empty());
    EXPECT_EQ(sent.notices[0].text, "Device stopped programming unexpectedly!");
    int status = -1;
    EXPECT_TRUE(sim.WaitExit(5000, status));
}

TEST(EndToEnd, SecondOpenerIsRefusedUntilTheFirstCloses) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    Link first(sim.Path());
    ASSERT_TRUE(first.opened);
    Link second(sim.Path());
    EXPECT_FALSE(second.opened);
    ASSERT_EQ(second.ui.boxes.size(), 1u);
    EXPECT_EQ(second.ui.boxes[0].text,
              "Could not open '" + sim.Path() + "'\nDevice or resource busy\n(Port may be in use by another program)");
    EXPECT_EQ(second.ui.boxes[0].caption, "CreateFile");
    first.serial.Close();
    EXPECT_TRUE(second.Open(sim.Path(), "9600"));
    EXPECT_TRUE(second.serial.IsDeviceReady());
}

// With --baud-limit a command and its answer cross the line at 10 bits a
// character: the whole answer cannot be in before both have had their time.
TEST(EndToEnd, PacedAnswerTakesItsLineTime) {
    SimProcess sim({"--model", "M", "--baud-limit", "9600"});
    ASSERT_TRUE(sim.Started());
    TermiosSerial io{TermiosOptions{"/nonexistent-sys", "/nonexistent-proc", nullptr}};
    ASSERT_TRUE(io.Open(sim.Path()) && io.ReadSettings() && io.ApplyMode(ModeString("9600")) && io.WriteSettings() &&
                io.SetReadTimeout(2000))
        << io.ErrorText();
    const std::string command = "vers\r";
    const std::string answer = "VistelM firmware 3.10 (panelcast-sim)\r\n>\r\n";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(io.Write(reinterpret_cast<const uint8_t*>(command.data()), command.size()));
    std::string got;
    uint8_t byte;
    while (got.size() < answer.size() && io.ReadByte(byte) == SerialRead::Byte) got.push_back(static_cast<char>(byte));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, answer);
    EXPECT_GE(took, std::chrono::nanoseconds((command.size() + answer.size()) * 10 * 1000000000 / 9600));
}

// Resident memory of a process, in KiB, from /proc.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// CPU time a process has used (user and system), in milliseconds.
long CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name: state is the third, utime the
    // 14th, stime the 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// CPU time the process uses over `ms` of wall time.
long CpuMsOver(pid_t pid, int ms) {
    const long before = CpuMs(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return CpuMs(pid) - before;
}

// A host on the terminal side, raw and non-blocking, driven byte by byte.
int OpenHost(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fd;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// What arrives on `fd` until `want` bytes are in or `ms` pass.
std::string ReadFor(int fd, size_t want, int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// A host that sends command after command and never reads the answers: the
// simulator stops taking its bytes once a bounded backlog waits, instead of
// growing, and then sleeps. When that host closes, the answers nobody read
// are dropped and the simulator sleeps until the next host, which it
// answers at once and only about its own line.
TEST(SimProgram, HostThatNeverReadsIsHeldBackAndThenTheSimulatorIdles) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    int host = OpenHost(sim.Path());
    ASSERT_GE(host, 0);
    ASSERT_EQ(::write(host, "\r", 1), 1);
    ASSERT_EQ(ReadFor(host, 3, 10000), ">\r\n");
    const long startKiB = ResidentKiB(sim.Pid());
    ASSERT_GT(startKiB, 0);

    // Each "vers" gets about 45 bytes of answer. Without a bound the
    // simulator took all of a megabyte of them and grew by hundreds of MB.
    const std::string line = "vers\r";
    std::string block;
    while (block.size() < 8192) block += line;
    constexpr size_t kFlood = 1 << 20;
    size_t written = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (written < kFlood && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(2)) {
        const size_t at = written % line.size();
        const ssize_t n = ::write(host, block.data() + at, block.size() - at - line.size());
        if (n > 0) {
            written += static_cast<size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{host, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else if (!(n < 0 && errno == EINTR)) {
            FAIL() << "write: " << std::strerror(errno);
        }
    }
    EXPECT_LT(written, kFlood / 2);
    EXPECT_LT(ResidentKiB(sim.Pid()) - startKiB, 32 * 1024);
    // Nothing can move: a tenth of the time would still be a busy loop.
    EXPECT_LT(CpuMsOver(sim.Pid(), 1000), 150);

    ::close(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(CpuMsOver(sim.Pid(), 1000), 150);
    EXPECT_LT(ResidentKiB(sim.Pid()) - startKiB, 32 * 1024);

    host = OpenHost(sim.Path());
    ASSERT_GE(host, 0);
    // What the kernel still held for the terminal from before the close.
    ::tcflush(host, TCIFLUSH);
    // The first carriage return may end a command the flood cut off ("!");
    // no answer of the old host's commands comes after it.
    ASSERT_EQ(::write(host, "\r", 1), 1);
    const std::string first = ReadFor(host, 256, 1000);
    EXPECT_TRUE(first == ">\r\n" || first == "!\r\n") << first;
    ASSERT_EQ(::write(host, "\r", 1), 1);
    EXPECT_EQ(ReadFor(host, 3, 10000), ">\r\n");
    EXPECT_EQ(ReadFor(host, 1, 300), "");
    ::close(host);
    EXPECT_EQ(sim.Stop(), 0);
}

// Until a host opens the terminal the simulator sleeps, as it does between
// hosts.
TEST(SimProgram, SleepsWhileNoHostHasTheTerminalOpen) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    EXPECT_LT(CpuMsOver(sim.Pid(), 1000), 150);
    Link link(sim.Path());
    ASSERT_TRUE(link.opened);
    EXPECT_TRUE(link.serial.IsDeviceReady());
    EXPECT_EQ(sim.Stop(), 0);
}

// The log is appended to line by line and the dump replaced at each "*LOAD":
// one file named for both, however it is named, is a usage error.
TEST(SimProgram, RefusesOneFileForTheDumpAndTheLog) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "sub");
    const std::string file = dir.File("sim.out");
    const struct {
        std::string dump, log;
    } cases[] = {
        {file, file}, {file, dir.File("sub/../sim.out")}, {dir.File("link"), file},  // a symbolic link to it
    };
    std::filesystem::create_symlink(file, dir.File("link"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump + " and " + c.log);
        const auto r = RunProgram(BuildPath("sim/panelcast-sim"), {"--dump", c.dump, "--log", c.log}, 10000);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;  // no terminal was made
    }
    // Two files are fine.
    SimProcess sim({"--dump", dir.File("dump.bin"), "--log", dir.File("sim.log")});
    EXPECT_TRUE(sim.Started());
}

TEST(SimProgram, RefusesUnknownOptionsAndFaults) {
    auto r = RunProgram(BuildPath("sim/panelcast-sim"), {"--fault", "bogus"}, 10000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("drop-link"), std::string::npos);
    r = RunProgram(BuildPath("sim/panelcast-sim"), {"--model", "X"}, 10000);
    EXPECT_EQ(r.exitCode, 2);
    r = RunProgram(BuildPath("sim/panelcast-sim"), {"--memory", "4"}, 10000);
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace panelcast::testing
