// The quick look for a controller, in virtual time: the rate it answers at is
// found in the Baud box's order, a silent port is given up quickly, and a
// controller left in a transfer is brought back.
#include "device/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/connection.h"
#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

// The rates opened, in order, from the loopback's mode strings.
struct ProbeRig : Rig {
    using Rig::Rig;
    ProbeResult Find(bool identify = true) {
        const ProbeResult r = FindController(serial, clock, "ttyUSB0", BaudBoxRates(), identify);
        return r;
    }
};

TEST(FindController, FindsTheRateTheControllerAnswersAt) {
    struct Case {
        sim::Model model;
        std::string rate;
        ControllerAnswer answer;
    };
    const Case cases[] = {
        {sim::Model::MPlus, "460800", ControllerAnswer::VistelMPlus},
        {sim::Model::M, "57600", ControllerAnswer::VistelM},
        {sim::Model::K, "9600", ControllerAnswer::VistelKL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ProbeRig rig(Model(c.model));
        rig.io.AnswerOnlyAt(c.rate);
        const uint64_t start = rig.clock.NowMs();
        const ProbeResult r = rig.Find();
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.baud, c.rate);
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_FALSE(rig.serial.IsOpen());
        // Every rate before it was tried once, each within the short wait.
        const std::vector<std::string> rates = BaudBoxRates();
        const auto tried = std::find(rates.begin(), rates.end(), c.rate) - rates.begin() + 1;
        EXPECT_EQ(rig.io.Opens(), tried);
        EXPECT_LE(rig.clock.NowMs() - start, static_cast<uint64_t>(tried - 1) * (kQuickProbeMs + 200) + 5000);
    }
}

// A silent port: every rate tried, far sooner than one full identification
// (a little over 7 s).
TEST(FindController, GivesUpASilentPortQuickly) {
    ProbeRig rig(WithFault({}, sim::Fault::Silent));
    const ProbeResult r = rig.Find();
    EXPECT_FALSE(r.found);
    EXPECT_EQ(rig.io.Opens(), 7);
    EXPECT_LT(rig.clock.NowMs(), 7u * (kQuickProbeMs + 200));
    EXPECT_FALSE(rig.serial.IsOpen());
}

TEST(FindController, APortThatDoesNotOpenEndsTheSearch) {
    ProbeRig rig;
    rig.io.FailAt(sim::LoopbackSerial::Step::Open, "No such file or directory");
    const ProbeResult r = rig.Find();
    EXPECT_FALSE(r.found);
    EXPECT_NE(r.openFailure.find("No such file or directory"), std::string::npos) << r.openFailure;
    EXPECT_EQ(rig.ui.boxes.size(), 0u);  // silent
}

// A controller still in a transfer prompts "p>": it gets " Q" and then
// answers the prompt probe.
TEST(AnswersPrompt, EndsATransferLeftOpen) {
    ProbeRig rig;
    rig.Open();
    rig.sim.Receive("xmp 0x0 0x2 0\r", rig.clock.NowMs());
    ASSERT_TRUE(rig.sim.InProgramming());
    rig.sim.TakeOutput(rig.clock.NowMs() + 1000);
    EXPECT_TRUE(AnswersPrompt(rig.serial, rig.clock));
    EXPECT_EQ(rig.CountSent(" Q"), 1);
}

// Only a line that is exactly the prompt is a controller, for the quick
// probe and for the full identification alike: a board's shell that answers
// the empty line with a prompt of its own is not one.
TEST(AnswersPrompt, OnlyTheExactPromptLineIsAController) {
    struct Case {
        const char* reply;  // the answer to an empty line
        bool controller;
        const char* quit = ">\r\n";  // the answer to " Q"
    };
    // clang-format off
    const Case cases[] = {
        {">\r\n", true},
        {">\n", true},                  // a line feed alone: the line ends at the pause
        {">>> ", false},                // a shell's prompt, with no line end after it
        {"\r\n>>> ", false},
        {"> ", false},
        {" >\r\n", false},
        {">>\r\n", false},
        {">ok\r\n", false},
        {"OK>\r\n", false},
        {"p>\r\n", false, "p>\r\n"},   // a transfer prompt that never comes back to ">"
        {"p> \r\n", false},             // no transfer prompt either: " Q" is not sent
        {"\r\n", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.reply)));
        const sim::SimConfig config = WithOverride(WithOverride({}, "", c.reply), " Q", c.quit);
        ProbeRig probe(config);
        probe.Open();
        EXPECT_EQ(AnswersPrompt(probe.serial, probe.clock), c.controller);
        ProbeRig identify(config);
        identify.Open();
        EXPECT_EQ(identify.serial.Identify() != DeviceFamily::NoPrompt, c.controller);
    }
}

}  // namespace
}  // namespace panelcast::testing
