// End to end on a real pseudo-terminal: the termios back end and the
// controller commands against panelcast-sim, and the simulator's own options.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
