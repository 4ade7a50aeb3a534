// The termios back end: mode strings, open failures, the latency timer of
// USB adapters and the ModemManager hint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/serial.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"
#include "tests/sim/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast::testing {
namespace {

// Each case runs ParseModeString on one mode string; keys may come in any order and letter case,
// while an unknown rate, an empty value, parity other than N, data other than 8, stop other than
// 1, a missing key or an extra key each make it return false. The baud is compared only when the
// parse succeeds.
TEST(ModeString, AcceptsOnlyEightNoneOneAtAKnownRate) {
    struct Case {
        const char* mode;
        bool ok;
        uint32_t baud;
    };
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
    for (const auto& c : cases) {
        // Both outputs start empty, so a parse that reports success without writing the baud fails
        // the comparison below.
        speed_t speed = B0;
        uint32_t baud = 0;
        EXPECT_EQ(ParseModeString(c.mode, speed, baud), c.ok) << c.mode;
        if (c.ok) {
            EXPECT_EQ(baud, c.baud);
        }
    }
}

// One serial stack per use: TermiosSerial, a clock, memory info, and a CSerial built on them, with
// a RecordingUi to catch boxes. The default options give sysfs and procfs roots that do not exist
// and no notice callback, so neither the latency timer nor the ModemManager check finds anything.
// CSerial is declared after io, clock and memory because it is built from them and members are
// constructed in declaration order.
struct Port {
    explicit Port(TermiosOptions options = {"/nonexistent-sys", "/nonexistent-proc", nullptr})
        : io(std::move(options)) {}
    SystemClock clock;
    TermiosSerial io;
    MemoryInfo memory;
    CSerial serial{io, clock, &memory};
    RecordingUi ui;
};

// Each case fails at a different stage: a missing path fails the open itself, with the system
// error and the in-use hint; /dev/null opens but its serial settings cannot be read; the
// simulator's device opens and reads settings, but the 12345 rate is refused by the mode parser.
// The caption names the stage that failed.
TEST(TermiosOpen, EachFailureHasItsMessage) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    struct Case {
        std::string path, mode, text, caption;
    };
    const Case cases[] = {
        {"/dev/no-such-port", ModeString("9600"),
         "Could not open '/dev/no-such-port'\nNo such file or directory\n(Port may be in use by another program)",
         "CreateFile"},
        {"/dev/null", ModeString("9600"), "Cannot read Serial Port settings", "GetCommState"},
        {sim.Path(), "baud=12345 parity=N data=8 stop=1",
         "Could not create Serial Port DCB 'baud=12345 parity=N data=8 stop=1'", "BuildCommDCB"},
    };
    for (const auto& c : cases) {
        // A new Port for each case, so its RecordingUi holds only that case's single box.
        Port port;
        EXPECT_FALSE(port.serial.Open(c.path, c.mode, &port.ui));
        ASSERT_EQ(port.ui.boxes.size(), 1u);
        EXPECT_EQ(port.ui.boxes[0].text, c.text);
        EXPECT_EQ(port.ui.boxes[0].caption, c.caption);
    }
}

// With the silent fault the simulator never answers, so ReadLine returns 0 only after its read
// timeout. The lower bound allows a millisecond of tick rounding below 50 ms, and the upper bound
// catches a read that blocks. A timeout must not count as a lost link.
TEST(TermiosOpen, ReadsTimeOutAfterFiftyMilliseconds) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.Started());
    Port port;
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800"), &port.ui));
    SystemClock clock;
    char buf[16];
    const uint32_t before = clock.TickMs();
    EXPECT_EQ(port.serial.ReadLine(buf, sizeof buf), 0);
    // Unsigned subtraction gives the right span even if TickMs wraps between the two reads.
    const uint32_t took = clock.TickMs() - before;
    EXPECT_GE(took, 49u);
    EXPECT_LT(took, 1000u);
    EXPECT_FALSE(port.serial.LinkLost());
}

// Returns only the first line, without its line end, so a file holding "16\n" reads back as "16".
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// Builds a fake sysfs tree at bus/usb-serial/devices/<device name>, where the name is the last
// path component of the simulator's device, with a latency_timer holding 16. Open must write 1
// there and Close must put 16 back. No notice is expected because the file could be written.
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
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800"), &port.ui));
    EXPECT_EQ(ReadText(timer), "1");
    port.serial.Close();
    EXPECT_EQ(ReadText(timer), "16");
    EXPECT_TRUE(notices.empty());
}

// The speed-up factor depends on the line rate: the same 16 ms timer gives about 3.2 times at
// 460800 baud but only about 1.1 times at 9600, where byte times outweigh the timer.
TEST(LatencyTimer, HintTellsHowMuchFasterAStoreWouldBe) {
    const std::string hint = LatencyTimerHint(16, 460800, "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
    EXPECT_EQ(hint,
              "the USB adapter's latency timer is 16 ms; a store would run about 3.2 times as fast with it at 1 ms. "
              "Allow your account to write /sys/bus/usb-serial/devices/ttyUSB0/latency_timer (for example with a "
              "udev rule) and it is lowered while the port is open.");
    // At a slow line the timer hardly matters.
    EXPECT_NE(LatencyTimerHint(16, 9600, "x").find("about 1.1 times"), std::string::npos);
}

// A fake /proc holds pid 1 as init and pid 4242 as ModemManager. Opening the same Port twice
// yields a single notice, so the hint is given once per port across Close and Open. A second tree
// with only init yields none, showing that the notice comes from the process names and not from
// the open itself.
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
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800"), &port.ui));
    port.serial.Close();
    ASSERT_TRUE(port.serial.Open(sim.Path(), ModeString("460800"), &port.ui));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("ModemManager is running", 0), 0u);

    TempDir quiet;
    std::filesystem::create_directories(quiet.Path() / "1");
    quiet.WriteText("1/comm", "init\n");
    std::vector<std::string> none;
    Port other({"/nonexistent-sys", quiet.Path().string(), [&](const std::string& t) { none.push_back(t); }});
    port.serial.Close();
    ASSERT_TRUE(other.serial.Open(sim.Path(), ModeString("460800"), &other.ui));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace panelcast::testing
