// Connect, Disconnect, the Connect button and Detect Controller.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

TEST(PortDevicePath, NamesGoUnderDevAndPathsStay) {
    EXPECT_EQ(PortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath("/dev/pts/3"), "/dev/pts/3");
    // Anything with a "/" is a path from the current folder.
    EXPECT_EQ(PortDevicePath("./sim-tty"), "./sim-tty");
    EXPECT_EQ(PortDevicePath("serial/by-id/usb-FTDI-if00"), "serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(ModeString("9600"), "baud=9600 parity=N data=8 stop=1");
}

TEST(Connect, FillsTheFieldsFromTheController) {
    sim::SimConfig config;
    config.memorySize = 4194304;
    config.maxFileSize = 1048576;
    Rig rig(config);
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB0", "115200", &rig.ui);
    EXPECT_EQ(rig.io.Path(), "/dev/ttyUSB0");
    EXPECT_EQ(rig.io.Mode(), "baud=115200 parity=N data=8 stop=1");
    EXPECT_EQ(rig.ui.statuses, (std::vector<std::string>{"Connecting", "Connected"}));
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.memorySize, 4194304u);
    EXPECT_EQ(state.downloadableSizeText, "4194304");
    EXPECT_EQ(state.maxFileSizeText, "1048576");
    EXPECT_EQ(state.connectCaption, "Disconnect");

    // Already connected: nothing happens.
    const size_t writes = rig.io.Writes().size();
    Connect(rig.serial, state, "ttyUSB0", "115200", &rig.ui);
    EXPECT_EQ(rig.io.Writes().size(), writes);
}

TEST(Connect, PortThatWillNotOpen) {
    Rig rig;
    rig.io.FailAt(sim::LoopbackSerial::Step::Open, "No such file or directory");
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB7", "460800", &rig.ui);
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(rig.ui.statuses, std::vector<std::string>{"Error Connecting"});
    EXPECT_EQ(state.downloadableSizeText, " ");
    EXPECT_EQ(state.maxFileSizeText, " ");
    EXPECT_EQ(state.connectCaption, "Connect");
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].caption, "CreateFile");
}

TEST(Connect, NoControllerLeavesThePortOpen) {
    for (sim::Fault fault : {sim::Fault::Silent, sim::Fault::NoPrompt, sim::Fault::StuckProgramming}) {
        SCOPED_TRACE(sim::FaultName(fault));
        Rig rig(WithFault({}, fault));
        ConnectionState state;
        Connect(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
        EXPECT_FALSE(state.connected);
        EXPECT_EQ(rig.ui.boxes, (std::vector<ShownBox>{{"No Valid Vistelx device found", "Failed to Connect",
                                                        MsgIcon::Error, MsgButtons::Ok}}));
        EXPECT_EQ(rig.ui.statuses, (std::vector<std::string>{"Connecting", "Error Connecting"}));
        EXPECT_EQ(state.downloadableSizeText, " ");
        EXPECT_EQ(state.maxFileSizeText, "?");
        EXPECT_TRUE(rig.serial.IsOpen());
    }
}

TEST(Connect, FailedMemoryQueryStillConnectsWithZeroSizes) {
    Rig rig(WithOverride({}, "xma", ""));
    ConnectionState state;
    Connect(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.downloadableSizeText, "0");
    EXPECT_EQ(state.maxFileSizeText, "0");
    EXPECT_EQ(rig.ui.LastStatus(), "Connected");
}

TEST(ConnectButton, FailedAttemptEndsClosedAndDisconnected) {
    Rig rig(WithFault({}, sim::Fault::Silent));
    ConnectionState state;
    OnConnectButton(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(rig.serial.IsOpen());
    EXPECT_EQ(rig.ui.LastStatus(), "Disconnected");
    EXPECT_EQ(state.connectCaption, "Connect");
    EXPECT_EQ(state.downloadableSizeText, "?");
}

TEST(ConnectButton, SecondPressClosesWithoutSendingAnything) {
    Rig rig;
    ConnectionState state;
    OnConnectButton(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    ASSERT_TRUE(state.connected);
    EXPECT_EQ(state.connectCaption, "Disconnect");
    rig.io.ClearWrites();
    rig.ui.statuses.clear();
    OnConnectButton(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    EXPECT_TRUE(rig.io.Writes().empty());
    EXPECT_FALSE(rig.serial.IsOpen());
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.connectCaption, "Connect");
    EXPECT_EQ(rig.ui.statuses, (std::vector<std::string>{"Disconnecting", "Disconnected"}));
    EXPECT_EQ(state.downloadableSizeText, "?");
    EXPECT_EQ(state.maxFileSizeText, "?");
}

TEST(Detect, SetsTheRadiosAndTheControllerType) {
    struct Case {
        sim::SimConfig config;
        ControllerRadios radios;
        ControllerType type;
        ControllerAnswer answer;
    };
    const Case cases[] = {
        {Model(sim::Model::M), {false, true, false}, ControllerType::M, ControllerAnswer::VistelM},
        {Model(sim::Model::MPlus), {false, false, true}, ControllerType::MPlus, ControllerAnswer::VistelMPlus},
        {Model(sim::Model::K), {true, false, false}, ControllerType::KL, ControllerAnswer::VistelKL},
        {Model(sim::Model::L), {true, false, false}, ControllerType::KL, ControllerAnswer::VistelKL},
        {WithOverride(Model(sim::Model::K), "*IS16", "!\r\n"), {false, false, false}, ControllerType::M,
         ControllerAnswer::Unknown},
    };
    for (const auto& c : cases) {
        Rig rig(c.config);
        ConnectionState state;
        ControllerType type = ControllerType::MPlus;
        ControllerRadios radios{true, true, true};
        auto answer = DetectController(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(radios.kl, c.radios.kl);
        EXPECT_EQ(radios.m, c.radios.m);
        EXPECT_EQ(radios.mPlus, c.radios.mPlus);
        EXPECT_EQ(type, c.type);
        // Detect leaves the dialog connected.
        EXPECT_TRUE(state.connected);
        EXPECT_TRUE(rig.serial.IsOpen());
        EXPECT_EQ(state.connectCaption, "Disconnect");
        if (c.answer == ControllerAnswer::Unknown) {
            EXPECT_EQ(rig.ui.boxes, (std::vector<ShownBox>{{"Unknown controller", "Direct IO", MsgIcon::Error,
                                                            MsgButtons::Ok}}));
        } else {
            EXPECT_TRUE(rig.ui.boxes.empty());
        }
    }
}

// A link that dies during Detect is reported as lost: not "Connected"
// followed by "Unknown controller".
TEST(Detect, LinkLostIsToldAsSuch) {
    struct Case {
        const char* name;
        std::string failingWrite;
        std::string caption;
        bool connected;
    };
    const Case cases[] = {
        {"while the sizes are asked for", "xma\r", "Failed to Connect", false},
        {"at the type query", "*ctype\r", "Direct IO", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Model(sim::Model::M));
        rig.io.FailWrite(c.failingWrite);
        ConnectionState state;
        ControllerType type = ControllerType::MPlus;
        ControllerRadios radios{true, true, true};
        auto answer = DetectController(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios);
        EXPECT_FALSE(answer.has_value());
        EXPECT_EQ(rig.ui.boxes, (std::vector<ShownBox>{{"The serial link was lost: the controller stopped answering.",
                                                        c.caption, MsgIcon::Error, MsgButtons::Ok}}));
        EXPECT_EQ(state.connected, c.connected);
        const auto& statuses = rig.ui.statuses;
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Connected") != statuses.end(), c.connected);
    }
}

// Asked to stop (Ctrl-C on the command line) once connected: the type query
// ends without an answer and without a box about an unknown controller.
TEST(Detect, CancelledTypeQueryShowsNoBox) {
    Rig rig(Model(sim::Model::M));
    rig.serial.SetCancelCheck([&rig] { return rig.ui.LastStatus() == "Connected"; });
    ConnectionState state;
    ControllerType type = ControllerType::KL;
    ControllerRadios radios{true, false, false};
    EXPECT_FALSE(DetectController(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios).has_value());
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(rig.ui.boxes.empty()) << rig.ui.boxes[0].text;
    EXPECT_EQ(type, ControllerType::KL);
}

TEST(Detect, NoControllerLeavesTheRadiosAlone) {
    Rig rig(WithFault({}, sim::Fault::Silent));
    ConnectionState state;
    ControllerType type = ControllerType::KL;
    ControllerRadios radios{true, false, false};
    EXPECT_FALSE(DetectController(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios).has_value());
    EXPECT_TRUE(radios.kl);
    EXPECT_EQ(type, ControllerType::KL);
    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, "No Valid Vistelx device found");
}

}  // namespace
}  // namespace panelcast::testing
