// The Connect button and Detect Controller with its radio buttons.
#include "ops/controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

// The simulated controller stays silent, so the open attempt fails. Every field the button drives
// returns to its disconnected value, including the size text "?".
TEST(ConnectButton, FailedAttemptEndsClosedAndDisconnected) {
    Rig rig(WithFault({}, sim::Fault::Silent));
    ConnectionState state;
    // The same call opens the port when state.connected is false and closes it when it is true.
    ToggleConnection(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(rig.serial.IsOpen());
    EXPECT_EQ(rig.ui.LastStatus(), "Disconnected");
    EXPECT_EQ(state.connectCaption, "Connect");
    EXPECT_EQ(state.downloadableSizeText, "?");
}

TEST(ConnectButton, SecondPressClosesWithoutSendingAnything) {
    Rig rig;
    ConnectionState state;
    ToggleConnection(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    ASSERT_TRUE(state.connected);
    EXPECT_EQ(state.connectCaption, "Disconnect");
    // Writes and statuses from the first press are cleared, so the checks below see only the
    // second press.
    rig.io.ClearWrites();
    rig.ui.statuses.clear();
    ToggleConnection(rig.serial, state, "ttyUSB0", "460800", &rig.ui);
    // Closing sends no bytes to the controller. It only closes the port, shows two statuses and
    // resets both size texts to "?".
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
    // K and L both select the single KL radio. The last case makes a K answer "!\r\n" to "*IS16",
    // which Detect reports as Unknown: it clears all three radios, sets the type to M and shows
    // one error box captioned "Direct IO".
    const Case cases[] = {
        {Model(sim::Model::M), {false, true, false}, ControllerType::M, ControllerAnswer::VistelM},
        {Model(sim::Model::MPlus), {false, false, true}, ControllerType::MPlus, ControllerAnswer::VistelMPlus},
        {Model(sim::Model::K), {true, false, false}, ControllerType::KL, ControllerAnswer::VistelKL},
        {Model(sim::Model::L), {true, false, false}, ControllerType::KL, ControllerAnswer::VistelKL},
        {WithOverride(Model(sim::Model::K), "*IS16", "!\r\n"),
         {false, false, false},
         ControllerType::M,
         ControllerAnswer::Unknown},
    };
    for (const auto& c : cases) {
        Rig rig(c.config);
        ConnectionState state;
        // Type and radios start at values that most expected results must overwrite, so a passing
        // case shows that Detect wrote them.
        ControllerType type = ControllerType::MPlus;
        ControllerRadios radios{true, true, true};
        auto answer = DetectControllerRadios(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios);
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
            EXPECT_EQ(rig.ui.boxes,
                      (std::vector<ShownBox>{{"Unknown controller", "Direct IO", MsgIcon::Error, MsgButtons::Ok}}));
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
    // A failed "xma\r" write comes before the connection is made, so the box is captioned "Failed
    // to Connect" and the dialog ends disconnected. A failed "*ctype\r" comes after it, so the
    // caption is "Direct IO" and the dialog stays connected.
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
        auto answer = DetectControllerRadios(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios);
        EXPECT_FALSE(answer.has_value());
        EXPECT_EQ(rig.ui.boxes, (std::vector<ShownBox>{{"The serial link was lost: the controller stopped answering.",
                                                        c.caption, MsgIcon::Error, MsgButtons::Ok}}));
        EXPECT_EQ(state.connected, c.connected);
        const auto& statuses = rig.ui.statuses;
        // The "Connected" status appears exactly in the case that ends connected.
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Connected") != statuses.end(), c.connected);
    }
}

// Asked to stop (Ctrl-C on the command line) once connected: the type query
// ends without an answer and without a box about an unknown controller.
TEST(Detect, CancelledTypeQueryShowsNoBox) {
    Rig rig(Model(sim::Model::M));
    // The check starts answering true once the last status is "Connected". Opening therefore
    // completes, and the cancel lands on the type query.
    rig.serial.SetCancelCheck([&rig] { return rig.ui.LastStatus() == "Connected"; });
    ConnectionState state;
    ControllerType type = ControllerType::KL;
    ControllerRadios radios{true, false, false};
    EXPECT_FALSE(DetectControllerRadios(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios).has_value());
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(rig.ui.boxes.empty()) << rig.ui.boxes[0].text;
    // When cancelled, Detect leaves the type as it found it.
    EXPECT_EQ(type, ControllerType::KL);
}

TEST(Detect, NoControllerLeavesTheRadiosAlone) {
    // With no answer at all, Detect returns nothing, leaves the radios and type untouched, and
    // shows exactly one box.
    Rig rig(WithFault({}, sim::Fault::Silent));
    ConnectionState state;
    ControllerType type = ControllerType::KL;
    ControllerRadios radios{true, false, false};
    EXPECT_FALSE(DetectControllerRadios(rig.serial, state, "ttyUSB0", "460800", &rig.ui, type, radios).has_value());
    EXPECT_TRUE(radios.kl);
    EXPECT_EQ(type, ControllerType::KL);
    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, "No Valid Vistelx device found");
}
}  // namespace
}  // namespace panelcast::testing
