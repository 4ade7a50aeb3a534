// Connect and Disconnect.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

// PortDevicePath puts a bare name under /dev and leaves any name holding a "/" as it is, even a
// relative one. ModeString always builds the same line, with only the rate changing, parity N, 8
// data bits and 1 stop bit.
TEST(PortDevicePath, NamesGoUnderDevAndPathsStay) {
    EXPECT_EQ(PortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath("/dev/pts/3"), "/dev/pts/3");
    // Anything with a "/" is a path from the current folder.
    EXPECT_EQ(PortDevicePath("./sim-tty"), "./sim-tty");
    EXPECT_EQ(PortDevicePath("serial/by-id/usb-FTDI-if00"), "serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(ModeString("9600"), "baud=9600 parity=N data=8 stop=1");
}

// The simulated controller reports the memory and maximum file sizes set here, so the test can
// check that Connect copies each one into its own field of the state.
TEST(Connect, FillsTheFieldsFromTheController) {
    sim::SimConfig config;
    config.memorySize = 4194304;
    config.maxFileSize = 1048576;
    Rig rig(config);
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB0", "115200", &rig.ui, rig.ShowBoxes());
    EXPECT_EQ(rig.io.Path(), "/dev/ttyUSB0");
    EXPECT_EQ(rig.io.Mode(), "baud=115200 parity=N data=8 stop=1");
    EXPECT_EQ(rig.ui.statuses, (std::vector<std::string>{"Connecting", "Connected"}));
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.memorySize, 4194304u);
    // The downloadable size text is the controller's memory size, and the maximum file size text
    // comes from the separate maxFileSize figure.
    EXPECT_EQ(state.downloadableSizeText, "4194304");
    EXPECT_EQ(state.maxFileSizeText, "1048576");
    EXPECT_EQ(state.connectCaption, "Disconnect");

    // Already connected: nothing happens.
    const size_t writes = rig.io.Writes().size();
    // The port and rate are the same as the open ones, so Connect returns without writing anything
    // to the line.
    Connect(rig.serial, state, "ttyUSB0", "115200", &rig.ui, rig.ShowBoxes());
    EXPECT_EQ(rig.io.Writes().size(), writes);
}

// The boxes changed while connected: the open port is closed and the one
// they name is opened, so no operation talks to the controller of before.
TEST(Connect, AnotherPortOrRateWhileConnectedReopens) {
    // Only a change of port or of rate reopens. The first case repeats the open settings and must
    // leave the port and the status list untouched.
    const struct {
        const char* port;
        const char* baud;
        bool reopens;
    } cases[] = {
        {"ttyUSB0", "115200", false},
        {"ttyUSB1", "115200", true},
        {"ttyUSB0", "460800", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud);
        Rig rig;
        ConnectionState state;
        Connect(rig.serial, state, "ttyUSB0", "115200", &rig.ui, rig.ShowBoxes());
        ASSERT_TRUE(state.connected);
        // The statuses of the first Connect are cleared, so only those of the second one are
        // compared.
        rig.ui.statuses.clear();
        Connect(rig.serial, state, c.port, c.baud, &rig.ui, rig.ShowBoxes());
        EXPECT_TRUE(state.connected);
        EXPECT_EQ(rig.io.Path(), PortDevicePath(c.reopens ? c.port : "ttyUSB0"));
        EXPECT_EQ(rig.io.Mode(), ModeString(c.reopens ? c.baud : "115200"));
        EXPECT_EQ(rig.ui.statuses, c.reopens ? (std::vector<std::string>{"Disconnecting", "Connecting", "Connected"})
                                             : std::vector<std::string>{});
        // The state's port and rate texts follow the boxes whether or not the port was reopened.
        EXPECT_EQ(state.portText, c.port);
        EXPECT_EQ(state.baudText, c.baud);
    }
}

// A failed open skips the "Connecting" status entirely, shows a single box captioned "CreateFile",
// and leaves blank size texts and the "Connect" caption.
TEST(Connect, PortThatWillNotOpen) {
    Rig rig;
    rig.io.FailAt(sim::LoopbackSerial::Step::Open, "No such file or directory");
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB7", "460800", &rig.ui, rig.ShowBoxes());
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(rig.ui.statuses, std::vector<std::string>{"Error Connecting"});
    EXPECT_EQ(state.downloadableSizeText, " ");
    EXPECT_EQ(state.maxFileSizeText, " ");
    EXPECT_EQ(state.connectCaption, "Connect");
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].caption, "CreateFile");
}

TEST(Connect, NoControllerLeavesThePortOpen) {
    // Each fault leaves the line without a usable controller. Connect reports failure in one box
    // but does not close the port.
    for (sim::Fault fault : {sim::Fault::Silent, sim::Fault::NoPrompt, sim::Fault::StuckProgramming}) {
        SCOPED_TRACE(sim::FaultName(fault));
        Rig rig(WithFault({}, fault));
        ConnectionState state;
        Connect(rig.serial, state, "ttyUSB0", "460800", &rig.ui, rig.ShowBoxes());
        EXPECT_FALSE(state.connected);
        EXPECT_EQ(rig.ui.boxes, (std::vector<ShownBox>{{"No Valid Vistelx device found", "Failed to Connect",
                                                        MsgIcon::Error, MsgButtons::Ok}}));
        EXPECT_EQ(rig.ui.statuses, (std::vector<std::string>{"Connecting", "Error Connecting"}));
        EXPECT_EQ(state.downloadableSizeText, " ");
        // Here the maximum file size text is "?", while the downloadable size stays blank.
        EXPECT_EQ(state.maxFileSizeText, "?");
        EXPECT_TRUE(rig.serial.IsOpen());
    }
}

// An empty "xma" reply makes the memory query fail, yet the connection still stands and both size
// texts read "0".
TEST(Connect, FailedMemoryQueryStillConnectsWithZeroSizes) {
    Rig rig(WithOverride({}, "xma", ""));
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB0", "460800", &rig.ui, rig.ShowBoxes());
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.downloadableSizeText, "0");
    EXPECT_EQ(state.maxFileSizeText, "0");
    EXPECT_EQ(rig.ui.LastStatus(), "Connected");
}

}  // namespace
}  // namespace panelcast::testing
