// Finding the controller: detect --baud auto, ports --probe and store -p auto
// against simulators on real pseudo-terminals, each answering only at its
// own baud rate. The ports looked at are named with PANELCAST_PORTS.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

// panelcast-cli with PANELCAST_PORTS set to `ports` (unset when empty).
ProgramResult Cli(const std::vector<std::string>& args, const std::string& ports = "") {
    std::vector<std::string> all = {ports.empty() ? "-u" : "PANELCAST_PORTS=" + ports};
    if (ports.empty()) all.push_back("PANELCAST_PORTS");
    all.push_back(BuildPath("cli/panelcast-cli"));
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", all, 120000);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A simulator that is told to take a rate finds out whether the host set its
// line to that rate: a search through the rates is really searched.
TEST(DetectAutoBaud, FindsTheRateTheControllerAnswersAt) {
    struct Case {
        const char* model;
        const char* baud;
        std::string out;
    };
    const Case cases[] = {
        {"MPlus", "460800", "VistelM Plus at 460800 baud\n"},
        {"K", "57600", "VistelK/L at 57600 baud\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        SimProcess sim({"--model", c.model, "--baud", c.baud});
        ASSERT_TRUE(sim.Started());
        ProgramResult r = Cli({"detect", "-p", sim.Path(), "--baud", "auto"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(Has(r.err, std::string("A controller answers at ") + c.baud + " baud\n")) << r.err;
        r = Cli({"detect", "-p", sim.Path(), "-b", "auto", "--json", "-q"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["baud"], std::stoul(c.baud));
    }
}

TEST(PortsProbe, AddsTheModelAndRateOfEachPort) {
    TempDir dir;
    SimProcess plus({"--model", "MPlus", "--baud", "460800"});
    SimProcess k({"--model", "K", "--baud", "19200"});
    SimProcess silent({"--fault", "silent"});
    ASSERT_TRUE(plus.Started() && k.Started() && silent.Started());
    const std::string missing = dir.File("no-such-port");
    const std::string ports = plus.Path() + "," + k.Path() + "," + silent.Path() + "," + missing;

    ProgramResult r = Cli({"ports", "--probe"}, ports);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> expected = {
        plus.Path() + "\t" + plus.Path() + "\t\t-\tcontroller=VistelM Plus\tbaud=460800",
        k.Path() + "\t" + k.Path() + "\t\t-\tcontroller=VistelK/L\tbaud=19200",
        silent.Path() + "\t" + silent.Path() + "\t\t-\tcontroller=-\tbaud=-",
        missing + "\t" + missing + "\t\t-\tcontroller=-\tbaud=-",
    };
    std::string lines;
    for (const std::string& line : expected) lines += line + "\n";
    EXPECT_EQ(r.out, lines);

    r = Cli({"ports", "--probe", "--json"}, ports);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(doc["ports"].size(), 4u);
    EXPECT_EQ(doc["ports"][0]["controller"], "VistelM Plus");
    EXPECT_EQ(doc["ports"][0]["baud"], 460800);
    EXPECT_EQ(doc["ports"][1]["controller"], "VistelK/L");
    EXPECT_EQ(doc["ports"][1]["baud"], 19200);
    EXPECT_EQ(doc["ports"][2]["controller"], nullptr);
    EXPECT_EQ(doc["ports"][3]["baud"], nullptr);

    // Without --probe nothing is sent and the rows are as before.
    r = Cli({"ports"}, ports);
    EXPECT_FALSE(Has(r.out, "controller="));
}

TEST(StoreAutoPort, UsesTheOnePortWhereAControllerAnswers) {
    TempDir dir;
    imagegen::BmpLayout layout;
    layout.width = layout.height = 4;
    const std::string bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    SimProcess answering({"--model", "M", "--baud", "460800", "--dump", dir.File("dump.bin")});
    SimProcess otherRate({"--model", "M", "--baud", "9600"});
    SimProcess second({"--model", "M"});
    ASSERT_TRUE(answering.Started() && otherRate.Started() && second.Started());
    const std::vector<std::string> store = {"store", "-p", "auto", "--controller", "M", bmp};

    ProgramResult r = Cli(store, answering.Path() + "," + otherRate.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "store: -p auto: a controller answers on " + answering.Path() + "\n")) << r.err;
    EXPECT_EQ(r.out.rfind("Programmed ", 0), 0u) << r.out;
    EXPECT_FALSE(ReadFileBytes(dir.File("dump.bin")).empty());

    // Two answer: refused, naming both.
    r = Cli(store, answering.Path() + "," + second.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "store: -p auto: controllers answered on several ports (" + answering.Path() + ", " +
                               second.Path() + "); name one with -p\n"))
        << r.err;
    // None answers at the rate asked for: refused, naming those tried.
    r = Cli({"store", "-p", "auto", "-b", "115200", "--controller", "M", bmp}, otherRate.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(
        r.err, "store: -p auto: no controller answered at 115200 baud on any port (tried: " + otherRate.Path() + ")\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace panelcast::testing
