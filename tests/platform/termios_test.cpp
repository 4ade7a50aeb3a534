// The termios back end: mode strings, open failures, the latency timer of
// USB adapters, the ModemManager hint, the output written just before a
// close, and the port's own settings put back on close.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/connection.h"
#include "device/probe.h"
#include "device/serial.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"
#include "tests/support/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast::testing {
namespace {

TEST(ModeString, AcceptsOnlyEightNoneOneAtAKnownRate) {
    struct Case {
        const char* mode;
        bool ok;
        uint32_t baud;
    };
    // clang-format off
    const Case cases[] = {
        {"baud=460800 parity=N data=8 stop=1", true, 460800},
        {"baud=9600 parity=N data=8 stop=1", true, 9600},
        {"BAUD=115200 PARITY=n DATA=8 STOP=1", true, 115200},
        {"stop=1 data=8 parity=N baud=57600", true, 57600},
        {"baud=12345 parity=N data=8 stop=1", false, 0},
        {"baud= parity=N data=8 stop=1", false, 0},
        {"baud=9600 parity=E data=8 stop=1", false, 0},
        {"baud=9600 parity=N data=7 stop=1", false, 0},
        {"baud=9600 parity=N data=8 stop=2", false, 0},
        {"baud=9600 parity=N data=8", false, 0},
        {"baud=9600 parity=N data=8 stop=1 xon=on", false, 0},
        {"", false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        speed_t speed = B0;
        uint32_t baud = 0;
        EXPECT_EQ(ParseModeString(c.mode, speed, baud), c.ok) << c.mode;
        if (c.ok) {
            EXPECT_EQ(baud, c.baud);
        }
    }
}

struct Port {
    explicit Port(TermiosOptions options = {"/nonexistent-sys", "/nonexistent-proc", nullptr})
        : io(std::move(options)) {}
    SystemClock clock;
    TermiosSerial io;
    MemoryInfo memory;
    CSerial serial{io, clock, &memory};
    RecordingUi ui;
};

// The system's own lines stay; the hint after them says what is wrong for
// the cause, where the generic "(Port may be in use ...)" would mislead.
TEST(TermiosOpen, EachFailureHasItsMessage) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    TempDir dir;
    const std::string folder = dir.Path().string();
    const std::string file = dir.WriteText("notes.txt", "not a port");
    struct Case {
        std::string path, mode, text, caption, reason;
    };
    const Case cases[] = {
        {"/dev/no-such-port", ModeString("9600"),
         "Could not open '/dev/no-such-port'\nNo such file or directory\n(No such device: is the adapter plugged in?)",
         "CreateFile", "Could not open '/dev/no-such-port': No such file or directory"},
        {"/dev/null", ModeString("9600"),
         "Cannot read Serial Port settings\n(/dev/null is not a serial device: it is a device without serial port "
         "settings)",
         "GetCommState", "(/dev/null is not a serial device: it is a device without serial port settings)"},
        {file, ModeString("9600"),
         "Cannot read Serial Port settings\n(" + file + " is not a serial device: it is a regular file)",
         "GetCommState", "(" + file + " is not a serial device: it is a regular file)"},
        {folder, ModeString("9600"),
         "Could not open '" + folder + "'\nIs a directory\n(" + folder + " is not a serial device: it is a folder)",
         "CreateFile", "Could not open '" + folder + "': Is a directory"},
        {sim.Path(), "baud=12345 parity=N data=8 stop=1",
         "Could not create Serial Port DCB 'baud=12345 parity=N data=8 stop=1'", "BuildCommDCB",
         "Could not create Serial Port DCB 'baud=12345 parity=N data=8 stop=1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Port port;
        const StepResult opened = port.serial.Open(c.path, c.mode);
        EXPECT_FALSE(opened.Ok());
        for (const Notice& n : opened.notices) ShowError(&port.ui, n.text, n.caption);
        ASSERT_EQ(port.ui.boxes.size(), 1u);
        EXPECT_EQ(port.ui.boxes[0].text, c.text);
        EXPECT_EQ(port.ui.boxes[0].caption, c.caption);
        // The one line a store ends with.
        EXPECT_EQ(port.serial.OpenFailure(), c.reason);
    }
    Port port;
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("9600")).Ok());
    EXPECT_EQ(port.serial.OpenFailure(), "");
}

// Permission denied names the group the device belongs to and the command
// that adds the account to it; a device no group may use says so instead.
TEST(PortHints, PermissionHintNamesTheDevicesGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another owner and group";
    const group* uucp = ::getgrnam("uucp");
    if (!uucp) GTEST_SKIP() << "no group uucp on this machine";
    TempDir dir;
    const std::string device = dir.WriteText("ttyFAKE", "");
    struct Case {
        gid_t gid;
        mode_t mode;
        std::string hint;
    };
    const std::string need = "(Your account needs read and write access to " + device;
    const Case cases[] = {
        {uucp->gr_gid, 0660,
         need + ", which members of the group uucp have. Add it to that group with `sudo usermod -aG uucp $USER`, "
                "then log in again.)"},
        {uucp->gr_gid, 0640,
         need + ", which only its owner root has; a udev rule can give a group of users access to it.)"},
        {0, 0660, need + ", which only its owner root has; a udev rule can give a group of users access to it.)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(device.c_str(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        EXPECT_EQ(PermissionHint(device), c.hint);
    }
}

// The same, end to end: panelcast-cli run as an unprivileged account that
// cannot open the device.
TEST(PortHints, UnprivilegedDetectGetsThePermissionHint) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another account with setpriv";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    const group* uucp = ::getgrnam("uucp");
    const passwd* nobody = ::getpwnam("nobody");
    if (!uucp || !nobody) GTEST_SKIP() << "no group uucp or account nobody on this machine";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string device = dir.WriteText("ttyFAKE", "");
    ASSERT_EQ(::chown(device.c_str(), 0, uucp->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    const auto r = RunProgram("/usr/bin/setpriv",
                              {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                               "--clear-groups", BuildPath("cli/panelcast-cli"), "detect", "-p", device},
                              30000);
    if (r.exitCode != 1 && r.err.find("setpriv") != std::string::npos)
        GTEST_SKIP() << "setpriv may not change the account here: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("CreateFile: Could not open '" + device +
                         "'\nPermission denied\n(Your account needs read and "
                         "write access to " +
                         device +
                         ", which members of the group uucp have. Add it to that group "
                         "with `sudo usermod -aG uucp $USER`, then log in again.)\n"),
              std::string::npos)
        << r.err;
}

// Busy: the programs that hold the device, as /proc shows them, else the
// generic hint.
TEST(PortHints, BusyHintNamesTheHolders) {
    TempDir proc;
    TempDir dev;
    const std::string device = dev.WriteText("ttyUSB0", "");
    const std::string other = dev.WriteText("ttyUSB1", "");
    auto process = [&](const std::string& pid, const std::string& comm, const std::vector<std::string>& open) {
        std::filesystem::create_directories(proc.Path() / pid / "fd");
        proc.WriteText(pid + "/comm", comm + "\n");
        int fd = 3;
        for (const std::string& target : open)
            std::filesystem::create_symlink(target, proc.Path() / pid / "fd" / std::to_string(fd++));
    };
    process("120", "bash", {"/dev/pts/1"});
    process("4711", "minicom", {"/dev/pts/1", device});
    process("4712", "picocom", {other});
    std::filesystem::create_directories(proc.Path() / "self");  // not a process number
    EXPECT_EQ(BusyHint(device, proc.Path().string()), "(Port is in use by another program: minicom (process 4711))");
    EXPECT_EQ(PortHolders(other, proc.Path().string()), std::vector<std::string>{"picocom (process 4712)"});
    EXPECT_EQ(BusyHint(dev.WriteText("ttyUSB2", ""), proc.Path().string()), "");
}

TEST(PortHints, SecondOpenerIsToldWhoHoldsThePort) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    std::vector<std::string> notices;
    const TermiosOptions withProc{"/nonexistent-sys", "/proc", [&](const std::string& t) { notices.push_back(t); }};
    Port first(withProc);
    ASSERT_TRUE(first.serial.Open(sim.Path(), ModeString("9600")).Ok());
    Port second(withProc);
    const StepResult opened = second.serial.Open(sim.Path(), ModeString("9600"));
    EXPECT_FALSE(opened.Ok());
    for (const Notice& n : opened.notices) ShowError(&second.ui, n.text, n.caption);
    // The holders are this test program and the simulator, which keeps
    // its terminal side open itself.
    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    ASSERT_EQ(second.ui.boxes.size(), 1u);
    const std::string& text = second.ui.boxes[0].text;
    const std::string head =
        "Could not open '" + sim.Path() + "'\nDevice or resource busy\n(Port is in use by another program: ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(comm + " (process " + std::to_string(::getpid()) + ")"), std::string::npos) << text;
}

TEST(TermiosOpen, ReadsTimeOutAfterFiftyMilliseconds) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.Started());
    Port port;
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800")).Ok());
    SystemClock clock;
    char buf[16];
    const uint32_t before = clock.TickMs();
    EXPECT_EQ(port.serial.ReadLine(buf, sizeof buf), 0);
    const uint32_t took = clock.TickMs() - before;
    EXPECT_GE(took, 49u);
    EXPECT_LT(took, 1000u);
    EXPECT_FALSE(port.serial.LinkLost());
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

TEST(LatencyTimer, IsLoweredWhileThePortIsOpenAndRestoredOnClose) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    TempDir sys;
    const std::string name = sim.Path().substr(sim.Path().find_last_of('/') + 1);
    const auto dir = sys.Path() / "bus/usb-serial/devices" / name;
    std::filesystem::create_directories(dir);
    const std::string timer = (dir / "latency_timer").string();
    { std::ofstream(timer) << "16\n"; }

    std::vector<std::string> notices;
    Port port({sys.Path().string(), "/nonexistent-proc", [&](const std::string& t) { notices.push_back(t); }});
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800")).Ok());
    EXPECT_EQ(ReadText(timer), "1");
    port.serial.Close();
    EXPECT_EQ(ReadText(timer), "16");
    EXPECT_TRUE(notices.empty());
}

TEST(LatencyTimer, HintTellsHowMuchFasterAStoreWouldBe) {
    const std::string hint = LatencyTimerHint(16, 460800, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
    EXPECT_EQ(hint,
              "the USB adapter's latency timer is 16 ms; a store would run about 3.2 times as fast with it at 1 ms. "
              "Allow your account to write /sys/bus/usb-serial/devices/ttyUSB0/latency_timer (for example with a "
              "udev rule) and it is lowered while the port is open.");
    // At a slow line the timer hardly matters.
    EXPECT_NE(LatencyTimerHint(16, 9600, "x").find("about 1.1 times"), std::string::npos);
}

TEST(ModemManagerHint, IsGivenOnceWhenItRuns) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    TempDir proc;
    std::filesystem::create_directories(proc.Path() / "1");
    std::filesystem::create_directories(proc.Path() / "4242");
    std::filesystem::create_directories(proc.Path() / "self");
    proc.WriteText("1/comm", "init\n");
    proc.WriteText("4242/comm", "ModemManager\n");

    std::vector<std::string> notices;
    Port port({"/nonexistent-sys", proc.Path().string(), [&](const std::string& t) { notices.push_back(t); }});
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800")).Ok());
    port.serial.Close();
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800")).Ok());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("ModemManager is running", 0), 0u);

    TempDir quiet;
    std::filesystem::create_directories(quiet.Path() / "1");
    quiet.WriteText("1/comm", "init\n");
    std::vector<std::string> none;
    Port other({"/nonexistent-sys", quiet.Path().string(), [&](const std::string& t) { none.push_back(t); }});
    port.serial.Close();
    ASSERT_TRUE(other.serial.Open(sim.Path(), ModeString("460800")).Ok());
    EXPECT_TRUE(none.empty());
}

constexpr uint32_t kBaud = 460800;

bool OpenAtFullSpeed(TermiosSerial& io, const std::string& path) {
    return io.Open(path) && io.ReadSettings() && io.ApplyMode(ModeString(std::to_string(kBaud))) && io.WriteSettings();
}

// The lines of a file.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Where `got` first differs from `expected`, for a short failure message.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    if (i == got.size() && i == expected.size()) return "";
    return std::to_string(got.size()) + " of " + std::to_string(expected.size()) + " lines; line " +
           std::to_string(i + 1) + " is '" + (i < got.size() ? got[i] : "(none)") + "', expected '" +
           (i < expected.size() ? expected[i] : "(none)") + "'";
}

// Lines written just before Close reach the controller: write() returns
// while the kernel still holds them, and Close must not throw them away.
// With --baud-limit the simulator is still pacing them in when it stops.
class CloseDelivers : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CloseDelivers, EveryLineWrittenJustBefore) {
    TempDir dir;
    std::vector<std::string> args = {"--log", dir.File("sim.log")};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    SimProcess sim(args);
    ASSERT_TRUE(sim.Started());

    // Many rounds: a close that discards output loses only what the kernel
    // has not yet passed on to the other side, and whether anything is left
    // at that moment varies from round to round.
    constexpr int kRounds = 500;
    constexpr int kLines = 8;
    std::vector<std::string> expected;
    TermiosSerial io{TermiosOptions{"/nonexistent-sys", "/nonexistent-proc", nullptr}};
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(OpenAtFullSpeed(io, sim.Path())) << io.ErrorText();
        for (int i = 0; i < kLines; ++i) {
            const std::string line = "*PONMAC " + std::to_string(round * kLines + i);
            const std::string wire = line + "\n\r";
            ASSERT_TRUE(io.Write(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()));
            expected.push_back(line + "\\x0A");  // as the log escapes it
        }
        io.Close();
    }
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(FirstDifference(ReadLines(dir.File("sim.log")), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Pacing, CloseDelivers,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--baud-limit", "9600"}),
                         [](const auto& param) { return param.param.empty() ? "Unpaced" : "At9600Baud"; });

// A pseudo-terminal pair whose master nobody reads.
struct DeafPeer {
    DeafPeer() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            const char* name = ::ptsname(master);
            if (name) path = name;
        }
    }
    ~DeafPeer() {
        if (master >= 0) ::close(master);
    }
    DeafPeer(const DeafPeer&) = delete;
    DeafPeer& operator=(const DeafPeer&) = delete;

    // Reads what is waiting on the master, without blocking.
    size_t Drain() const {
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        size_t total = 0;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return total;
            total += static_cast<size_t>(n);
        }
    }

    int master = -1;
    std::string path;
};

TEST(TermiosClose, ReturnsInTimeAndDropsNothingWhenThePeerNeverReads) {
    DeafPeer peer;
    ASSERT_FALSE(peer.path.empty());
    TermiosSerial io{TermiosOptions{"/nonexistent-sys", "/nonexistent-proc", nullptr}};
    ASSERT_TRUE(OpenAtFullSpeed(io, peer.path)) << io.ErrorText();

    // Fill the line until the kernel takes no more (Write would stall for
    // its ten seconds first).
    const std::vector<char> block(1024, 'x');
    size_t written = 0;
    int lastError = 0;
    for (;;) {
        const ssize_t n = ::write(io.Fd(), block.data(), block.size());
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        lastError = n < 0 ? errno : 0;
        if (lastError != EINTR) break;
    }
    ASSERT_EQ(lastError, EAGAIN);
    ASSERT_GT(written, 0u);

    const auto start = std::chrono::steady_clock::now();
    io.Close();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(tookMs, static_cast<int64_t>(CloseDrainBoundMs(written, kBaud)) + 2000);
    EXPECT_FALSE(io.IsOpen());
    // A pseudo-terminal reports no output queued: the bytes wait on the
    // other side, and a peer that reads at last still gets every one.
    EXPECT_EQ(peer.Drain(), written);
}

// A device that is no controller, on a pseudo-terminal: its terminal side
// set up as another program left it (1200 baud, canonical with echo, XON and
// XOFF, hang-up on close), and on the master side a board that answers each
// carriage return with `reply`, as a shell prints its prompt.
class OtherDevice {
public:
    explicit OtherDevice(std::string reply) : reply_(std::move(reply)) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (!name) return;
        // Held open to look at the settings; opened before the port layer,
        // so its exclusive mode does not refuse it.
        terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0) return;
        termios t{};
        ::tcgetattr(terminal_, &t);
        t.c_iflag = ICRNL | IXON | IXOFF;
        t.c_oflag = OPOST | ONLCR;
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8 | CREAD | HUPCL | CSTOPB;
        t.c_lflag = ICANON | ECHO | ECHOE | ISIG;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 5;
        ::cfsetispeed(&t, B1200);
        ::cfsetospeed(&t, B1200);
        if (::tcsetattr(terminal_, TCSANOW, &t) != 0 || ::tcgetattr(terminal_, &found_) != 0) return;
        path_ = name;
        board_ = std::thread([this] { Answer(); });
    }
    ~OtherDevice() {
        stop_ = true;
        if (board_.joinable()) board_.join();
        if (terminal_ >= 0) ::close(terminal_);
        if (master_ >= 0) ::close(master_);
    }
    OtherDevice(const OtherDevice&) = delete;
    OtherDevice& operator=(const OtherDevice&) = delete;

    const std::string& Path() const { return path_; }
    // The settings as they were before the port layer opened the device.
    const termios& Found() const { return found_; }
    termios Now() const {
        termios t{};
        ::tcgetattr(terminal_, &t);
        return t;
    }

private:
    void Answer() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            for (ssize_t i = 0; i < n && !reply_.empty(); ++i)
                if (buf[i] == '\r' && ::write(master_, reply_.data(), reply_.size()) < 0) return;
        }
    }

    std::string reply_;
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
    termios found_{};
    std::atomic<bool> stop_{false};
    std::thread board_;
};

void ExpectSameSettings(const termios& now, const termios& found) {
    EXPECT_EQ(::cfgetispeed(&now), ::cfgetispeed(&found));
    EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&found));
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_TRUE(std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(found.c_cc)));
}

// Open, the controller's mode and a line written just before Close: the
// port is raw at the new rate while open, and as it was found after.
TEST(TermiosClose, PutsBackTheSettingsThePortHadWhenOpened) {
    OtherDevice device("");
    ASSERT_FALSE(device.Path().empty());
    TermiosSerial io{TermiosOptions{"/nonexistent-sys", "/nonexistent-proc", nullptr}};
    ASSERT_TRUE(OpenAtFullSpeed(io, device.Path())) << io.ErrorText();
    const termios open = device.Now();
    EXPECT_EQ(::cfgetospeed(&open), B460800);
    EXPECT_EQ(open.c_lflag & ICANON, 0u);
    const std::string line = "\r";
    ASSERT_TRUE(io.Write(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    io.Close();
    ExpectSameSettings(device.Now(), device.Found());

    // Opened and closed without a mode of its own: nothing to put back, and
    // nothing changed.
    ASSERT_TRUE(io.Open(device.Path()));
    io.Close();
    ExpectSameSettings(device.Now(), device.Found());
}

// What `ports --probe` and `-p auto` do to a port with a board's shell on it:
// the shell's prompts are no controller's, and after every rate has been
// tried the port is left as it was found.
TEST(TermiosClose, ProbingAShellFindsNoControllerAndLeavesItsPortAsFound) {
    for (const std::string reply : {"\r\n>>> ", "\r\n> "}) {
        SCOPED_TRACE(::testing::PrintToString(reply));
        OtherDevice device(reply);
        ASSERT_FALSE(device.Path().empty());
        Port port;
        const ProbeResult found = FindController(port.serial, port.clock, device.Path(), BaudBoxRates(), true);
        EXPECT_FALSE(found.found);
        EXPECT_TRUE(found.openFailure.empty()) << found.openFailure;
        EXPECT_FALSE(port.serial.IsOpen());
        ExpectSameSettings(device.Now(), device.Found());
    }
}

TEST(TermiosClose, DrainBoundIsTheLineTimePlusAMarginUpToACap) {
    struct Case {
        uint64_t bytes;
        uint32_t baud;
        uint32_t ms;
    };
    const Case cases[] = {
        {0, 9600, 0},                 // nothing queued: no wait
        {1152, 115200, 100 + 150},    // 10 bits a byte
        {1, 460800, 1 + 150},         // a part of a millisecond counts whole
        {96, 0, 100 + 150},           // no rate written: 9600 baud
        {4096, 9600, 3000},           // a full buffer at a slow rate: the cap
        {UINT64_MAX, 4000000, 3000},  // no overflow
    };
    for (const auto& c : cases) EXPECT_EQ(CloseDrainBoundMs(c.bytes, c.baud), c.ms) << c.bytes << " at " << c.baud;
}

}  // namespace
}  // namespace panelcast::testing
