// panelcast-cli store end to end: the example project stored into
// panelcast-sim over a real pseudo-terminal, for each controller type and
// image source, and a store interrupted by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/format/image_layout_fixture.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

ProgramResult Cli(const std::vector<std::string>& args,
                  const std::function<void(pid_t, const ProgramResult&)>& watch = {}) {
    return RunProgram(BuildPath("cli/panelcast-cli"), args, 120000, watch);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of the example project, so the header file a build writes lands in
// the temporary folder.
struct Project {
    TempDir dir;
    Project() {
        std::filesystem::copy(std::filesystem::path(PANELCAST_SOURCE_DIR) / "examples", dir.Path() / "examples",
                              std::filesystem::copy_options::recursive);
    }
    std::vector<std::string> BuildArgs() const {
        const auto ex = dir.Path() / "examples";
        return {"--list",  (ex / "project.lst").string(),        "--macro", (ex / "macros.mac").string(),
                "--fonts", (ex / "fonts" / "fonts.qfl").string()};
    }
};

// A .BIN file in the older layout: an empty macro entry and one 16-bit
// bitmap, with the older-layout mark and trailer.
std::vector<uint8_t> OlderLayoutFile() {
    OlderComposer img(2, 24 + 20 + 2 * 8 * 8 + 68);
    img.Entry(0, 3, 0, 0);
    img.Bitmap16(1, 24, 8, 8);
    img.MarkAsOlderFile();
    return img.bytes;
}

enum class Source { Build, SavedBin, OlderLayout };

struct StoreCase {
    const char* label;
    const char* model;
    const char* controller;
    Source source;
    uint16_t validityWord;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

class StoreCli : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreCli, LeavesTheImageWithItsValidityWordInTheController) {
    const StoreCase& c = GetParam();
    Project project;
    const TempDir& dir = project.dir;
    SimProcess sim({"--model", c.model, "--dump", dir.File("dump.bin"), "--log", dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());

    // The image the controller must end up with, and the store's source.
    std::vector<std::string> args = {"store",    "--port", sim.Path(),      "--controller", c.controller,
                                     "--splash", "2",      "--orientation", "flipped"};
    std::string expectedFile = dir.File("expected.bin");
    if (c.source == Source::OlderLayout) {
        const std::string old = dir.Write("old.bin", OlderLayoutFile());
        auto r = Cli({"convert", old, "--out", expectedFile});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        args.insert(args.end(), {"--bin", old});
    } else {
        std::vector<std::string> build = {"build"};
        for (const auto& a : project.BuildArgs()) build.push_back(a);
        build.insert(build.end(), {"--out", expectedFile});
        auto r = Cli(build);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (c.source == Source::SavedBin) {
            args.insert(args.end(), {"--bin", expectedFile});
        } else {
            for (const auto& a : project.BuildArgs()) args.push_back(a);
        }
    }
    auto expected = ReadFileBytes(expectedFile);
    ASSERT_GT(expected.size(), 8u);
    expected[0] = static_cast<uint8_t>(c.validityWord);
    expected[1] = static_cast<uint8_t>(c.validityWord >> 8);

    auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Programmed " + std::to_string(expected.size()) + " bytes in ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("Erasing..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("transfer 100% " + std::to_string(expected.size() - 2)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("External Memory:"), std::string::npos) << r.err;
    EXPECT_EQ(sim.Stop(), 0);

    EXPECT_EQ(ReadFileBytes(dir.File("dump.bin")), expected);
    const std::string log = ReadText(dir.File("sim.log"));
    EXPECT_NE(log.find("\n*LOAD\n*prevCons\n*SPL 2\\x0A\norient 1\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StoreCli,
    ::testing::Values(StoreCase{"VistelM_built", "M", "M", Source::Build, 0xFEEB},
                      StoreCase{"VistelK_built", "K", "KL", Source::Build, 0xFEEC},
                      StoreCase{"VistelMPlus_built", "MPlus", "MPlus", Source::Build, 0xFEEC},
                      StoreCase{"VistelMPlus_from_a_saved_bin", "MPlus", "MPlus", Source::SavedBin, 0xFEEC},
                      StoreCase{"VistelL_from_an_older_layout_file", "L", "KL", Source::OlderLayout, 0xFEEC}),
    [](const auto& param) { return std::string(param.param.label); });

// A checksum mismatch lets the store run to its summary, as the dialog does,
// but a script must not take it for success.
TEST(StoreCliFailures, ExitOneWithTheMessages) {
    struct Case {
        std::vector<std::string> simArgs;
        std::string controller;
        std::string expected;  // in stderr
    };
    const Case cases[] = {
        {{"--model", "M"}, "KL", "Controller Type: Wrong Controller Type selected\n"},
        {{"--model", "MPlus", "--fault", "wrong-checksum"}, "MPlus", "External Memory: CRC value check failed!\n"},
    };
    for (const auto& c : cases) {
        Project project;
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.Started());
        std::vector<std::string> args = {"store", "--port", sim.Path(), "--controller", c.controller};
        for (const auto& a : project.BuildArgs()) args.push_back(a);
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
}

TEST(StoreCliFailures, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"store", "--controller", "M", "--bin", "x.bin"},                              // no port
        {"store", "--port", "/dev/null", "--bin", "x.bin"},                            // no controller
        {"store", "--port", "/dev/null", "--controller", "X", "--bin", "x"},           // unknown controller
        {"store", "--port", "/dev/null", "--controller", "M"},                         // no image
        {"store", "--port", "/dev/null", "--controller", "M", "--bin", "x", "a.bmp"},  // both
        {"store", "--port", "/dev/null", "--controller", "M", "--bin", "x", "--orientation", "up"},
        {"store", "--port", "/dev/null", "--controller", "M", "--bin", "x", "--control-port", "4"},
        {"store", "--port", "/dev/null", "--controller", "M", "--bin", "x", "--typematic", "5"},
        {"store", "--port", "/dev/null", "--controller", "M", "--bin", "x", "--baud", "1200"},
    };
    for (const auto& args : cases) {
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
    }
}

// --controller takes its names in any letter case, each for the same type as
// its usual spelling: the controller of that type accepts the store, and one
// of the type the spelling is not does not.
TEST(StoreCliSettings, ControllerTypeInAnyLetterCase) {
    TempDir dir;
    imagegen::BmpLayout layout;
    layout.width = layout.height = 4;
    const std::string bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    struct Case {
        const char* model;
        const char* controller;
        int exitCode;
    };
    const Case cases[] = {{"MPlus", "mplus", 0}, {"MPlus", "Mplus", 0}, {"M", "m", 0},
                          {"K", "kl", 0},        {"M", "mPLUS", 1},     {"MPlus", "kL", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.controller);
        SimProcess sim({"--model", c.model});
        ASSERT_TRUE(sim.Started());
        auto r = Cli({"store", "--port", sim.Path(), "--controller", c.controller, bmp});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find("Wrong Controller Type selected"), std::string::npos) << r.err;
        }
    }
}

// Each extra-settings option ticks its box with its own value, an image may
// stand between the options, and the controller gets the settings in the
// dialog's order.
TEST(StoreCliSettings, EachOptionSendsItsValue) {
    TempDir dir;
    imagegen::BmpLayout layout;
    layout.width = layout.height = 4;
    const std::string bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    SimProcess sim({"--model", "M", "--log", dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());
    auto r = Cli({"store",  "--port",   sim.Path(), "--controller",     "M", "--aux-escape", "1B", "--typematic",
                  "30",     "5",        bmp,        "--control-port",   "2", "--debounce",   "7",  "--orientation",
                  "normal", "--splash", "3",        "--power-on-macro", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sim.Stop(), 0);
    const std::string log = ReadText(dir.File("sim.log"));
    EXPECT_NE(log.find("\n*prevCons\n*PONMAC 1\\x0A\n*SPL 3\\x0A\ntypematic 30 5\\x0A\n*debounce 7\\x0A\norient 0\n"
                       "*com2main\n*auxEsc 1B\\x0A\n"),
              std::string::npos)
        << log;
}

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal or ssh session closed)
// in the middle of the data: the transfer is closed with " Q", the port
// released, then exit 128 + the signal, as a death by it would show.
TEST(StoreCliInterrupt, SignalInTheDataClosesTheTransferAndExitsWithTheSignal) {
    TempDir dir;
    // Noise does not compress: about 80 KB of pixels, some seconds at 57600 baud.
    imagegen::BmpLayout layout;
    layout.width = layout.height = 200;
    layout.pixel = [](int x, int y) {
        uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return (h ^ (h >> 15)) & 0xFFFFFFu;
    };
    const std::string bmp = dir.Write("noise.bmp", imagegen::MakeBmp(layout));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string logPath = dir.File("sim-" + std::to_string(signal) + ".log");
        SimProcess sim({"--model", "M", "--baud-limit", "57600", "--log", logPath});
        ASSERT_TRUE(sim.Started());

        bool signalled = false;
        auto sentAt = std::chrono::steady_clock::now();
        auto r = Cli({"store", "--port", sim.Path(), "--controller", "M", "--power-on-macro", "1", bmp},
                     [&](pid_t pid, const ProgramResult& soFar) {
                         if (!signalled && soFar.err.find("transfer ") != std::string::npos) {
                             signalled = true;
                             sentAt = std::chrono::steady_clock::now();
                             kill(pid, signal);
                         }
                     });
        const auto took = std::chrono::steady_clock::now() - sentAt;
        ASSERT_TRUE(signalled) << r.err;
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        // The line is paced: the simulator takes the last bytes a moment
        // after the program ended.
        const std::string log = ReadFileOnceItHas(logPath, "\n Q\n Q\n", ReadText(logPath).find("\nxmp 0x0 0x2 0\n"));
        EXPECT_EQ(sim.Stop(), 0);
        const size_t transfer = log.find("\nxmp 0x0 0x2 0\n");
        ASSERT_NE(transfer, std::string::npos);
        EXPECT_NE(log.find("\n Q\n Q\n", transfer), std::string::npos) << log.substr(log.size() - 200);
        EXPECT_EQ(log.find("*LOAD"), std::string::npos);
        EXPECT_EQ(log.find("*PONMAC"), std::string::npos);
    }
}

}  // namespace
}  // namespace panelcast::testing
