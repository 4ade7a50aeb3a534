// panelcast-cli detect against panelcast-sim on a real pseudo-terminal, and
// its failures on ports that are no controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace panelcast::testing {
namespace {

// One real-time run of the program over a pseudo-terminal; the answer for
// every model is proven in virtual time (Detect.SetsTheRadiosAndTheControllerType).
TEST(DetectCli, PrintsTheModel) {
    SimProcess sim({"--model", "MPlus"});
    ASSERT_TRUE(sim.Started());
    auto r = RunProgram(BuildPath("cli/panelcast-cli"), {"detect", "--port", sim.Path()}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "VistelM Plus\n");
    EXPECT_NE(r.err.find("Connected"), std::string::npos);
}

TEST(DetectCliFailures, ReportTheConnectionMessages) {
    struct Case {
        std::vector<std::string> simArgs;
        std::string expected;
    };
    const Case cases[] = {
        {{"--fault", "stuck-programming"}, "Failed to Connect: No Valid Vistelx device found\n"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.Started());
        auto r = RunProgram(BuildPath("cli/panelcast-cli"), {"detect", "--port", sim.Path(), "--baud", "9600"}, 60000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    auto r = RunProgram(BuildPath("cli/panelcast-cli"), {"detect", "--port", "/dev/null"}, 10000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("GetCommState: Cannot read Serial Port settings\n"), std::string::npos) << r.err;
    r = RunProgram(BuildPath("cli/panelcast-cli"), {"detect", "--port", "/dev/null", "--baud", "12345"}, 10000);
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace panelcast::testing
