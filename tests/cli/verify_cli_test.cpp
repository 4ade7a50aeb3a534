// panelcast-cli verify and store --if-changed against panelcast-sim on a real
// pseudo-terminal: what the controller holds is checked from its checksum,
// and a store into a controller that already holds the image writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "format/crc.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

ProgramResult Cli(const std::vector<std::string>& args) {
    return RunProgram(BuildPath("cli/panelcast-cli"), args, 120000);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two small images that differ, each as a BMP and as the .BIN a build makes
// of it, in a folder with a simulated VistelM Plus that logs what it gets.
struct Bench {
    TempDir dir;
    std::string bmpA, bmpB, binA, binB;
    SimProcess sim{{"--model", "MPlus", "--log", dir.File("sim.log"), "--dump", dir.File("dump.bin")}};

    Bench() {
        imagegen::BmpLayout layout;
        layout.width = layout.height = 6;
        layout.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 40 + y * 7); };
        bmpA = dir.Write("a.bmp", imagegen::MakeBmp(layout));
        layout.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 3 + y * 90 + 1); };
        bmpB = dir.Write("b.bmp", imagegen::MakeBmp(layout));
        binA = dir.File("a.bin");
        binB = dir.File("b.bin");
        for (const auto& [bmp, bin] : {std::pair{bmpA, binA}, std::pair{bmpB, binB}}) {
            const ProgramResult r = Cli({"build", bmp, "-o", bin});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
    }
    // The log from `from` on: what the controller received since.
    std::string LogSince(size_t from) const { return ReadText(dir.File("sim.log")).substr(from); }
    size_t LogSize() const { return ReadText(dir.File("sim.log")).size(); }
    // The log since `from` once it holds `text`, or after 5 s without it:
    // the last lines a program sends before it exits reach the simulator's
    // log a moment later.
    std::string LogSinceOnceItHas(size_t from, const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string log = LogSince(from);
        while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = LogSince(from);
        }
        return log;
    }
    static std::string Crc(const std::string& bin) {
        const std::vector<uint8_t> bytes = ReadFileBytes(bin);
        return FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()));
    }
    std::vector<std::string> Verify(std::vector<std::string> more) const {
        std::vector<std::string> args = {"verify", "-p", sim.Path(), "--controller", "MPlus"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(VerifyCli, TellsWhetherTheControllerHoldsTheImage) {
    Bench bench;
    ASSERT_TRUE(bench.sim.Started());
    ASSERT_NE(Bench::Crc(bench.binA), Bench::Crc(bench.binB));
    ProgramResult r = Cli({"store", "-p", bench.sim.Path(), "--controller", "MPlus", "--bin", bench.binA});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The store's last line reaches the log a moment after it exits.
    ASSERT_TRUE(Has(bench.LogSinceOnceItHas(0, "*prevCons\n"), "*prevCons\n"));
    const size_t afterStore = bench.LogSize();

    // The same image, from the .BIN file and from a fresh build of its BMP.
    for (const std::string& source : {std::string("--bin"), std::string("build")}) {
        SCOPED_TRACE(source);
        r = Cli(bench.Verify(source == "--bin" ? std::vector<std::string>{"--bin", bench.binA}
                                               : std::vector<std::string>{bench.bmpA}));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "The controller holds this image (CRC " + Bench::Crc(bench.binA) + ")\n");
    }
    // Another image: exit 1 with both checksums.
    r = Cli(bench.Verify({"--bin", bench.binB}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "The controller's checksum " + Bench::Crc(bench.binA) + " differs from the image's " +
                         Bench::Crc(bench.binB) + "\n");

    // Nothing was erased, programmed or loaded by the checks; no header file
    // was written for the build.
    const std::string log = bench.LogSince(afterStore);
    EXPECT_TRUE(Has(log, "*CEXT\n")) << log;
    for (const char* command : {"xmc", "xmp", "*LOAD", "*prevCons"}) EXPECT_FALSE(Has(log, command)) << command;
    EXPECT_FALSE(std::filesystem::exists(bench.dir.File("a.h")));
}

TEST(VerifyCli, JsonGivesTheChecksumsAsNumbers) {
    Bench bench;
    ASSERT_TRUE(bench.sim.Started());
    ASSERT_EQ(Cli({"store", "-p", bench.sim.Path(), "--controller", "MPlus", "--bin", bench.binA}).exitCode, 0);
    const auto value = [](const std::string& bin) {
        const std::vector<uint8_t> bytes = ReadFileBytes(bin);
        return ComputeImageCrc(bytes.data(), bytes.size());
    };
    struct Case {
        std::string bin;
        int exitCode;
        bool matches;
    };
    for (const Case& c : {Case{bench.binA, 0, true}, Case{bench.binB, 1, false}}) {
        const ProgramResult r = Cli(bench.Verify({"--bin", c.bin, "--json", "-q"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const auto doc = nlohmann::ordered_json::parse(r.out);
        std::vector<std::string> keys;
        for (const auto& item : doc.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"port", "controller", "expected", "reported", "matches"}));
        EXPECT_EQ(doc["port"], bench.sim.Path());
        EXPECT_EQ(doc["controller"], "VistelM Plus");
        EXPECT_EQ(doc["expected"], value(c.bin));
        EXPECT_EQ(doc["reported"], value(bench.binA));
        EXPECT_EQ(doc["matches"], c.matches);
    }
    // No comparison made: the reason, and no numbers.
    const ProgramResult r = Cli({"verify", "-p", bench.sim.Path(), "--controller", "KL", bench.bmpA, "--json"});
    EXPECT_EQ(r.exitCode, 1);
    const auto doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(doc["expected"], nullptr);
    EXPECT_EQ(doc["reported"], nullptr);
    EXPECT_EQ(doc["matches"], false);
    EXPECT_EQ(doc["error"], "Verify stopped: the controller is a VistelM Plus, not the VistelK/L selected");
}

TEST(VerifyCli, AnotherControllerTypeIsRefusedBeforeTheChecksum) {
    Bench bench;
    ASSERT_TRUE(bench.sim.Started());
    const ProgramResult r = Cli({"verify", "-p", bench.sim.Path(), "--controller", "KL", bench.bmpA});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "Controller Type: Wrong Controller Type selected\n")) << r.err;
    EXPECT_EQ(r.out, "Verify stopped: the controller is a VistelM Plus, not the VistelK/L selected\n");
    EXPECT_FALSE(Has(bench.LogSince(0), "*CEXT"));
}

TEST(VerifyCli, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"verify", "--controller", "M", "--bin", "x.bin"},                                  // no port
        {"verify", "-p", "/dev/null", "--bin", "x.bin"},                                    // no controller
        {"verify", "-p", "/dev/null", "--controller", "M"},                                 // no image
        {"verify", "-p", "/dev/null", "--controller", "M", "--bin", "x", "a.bmp"},          // both
        {"verify", "-p", "/dev/null", "--controller", "M", "--bin", "x", "--splash", "2"},  // a store option
    };
    for (const auto& args : cases) {
        const ProgramResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
    }
}

TEST(StoreIfChangedCli, SkipsTheEraseAndTransferWhenTheControllerHoldsTheImage) {
    Bench bench;
    ASSERT_TRUE(bench.sim.Started());
    const std::vector<std::string> store = {"store", "-p",           bench.sim.Path(), "--controller",
                                            "MPlus", "--if-changed", "--splash",       "3"};
    auto with = [&store](const std::string& bin) {
        std::vector<std::string> args = store;
        args.insert(args.end(), {"--bin", bin});
        return args;
    };
    // (An empty controller answers the checksum query only after its 20 s of
    // retries: that end is shown in virtual time.)
    ProgramResult r = Cli({"store", "-p", bench.sim.Path(), "--controller", "MPlus", "--bin", bench.binA});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The same image again: only the setting goes out.
    size_t from = bench.LogSize();
    r = Cli(with(bench.binA));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The controller already holds this image (CRC " + Bench::Crc(bench.binA) +
                         "): nothing erased or programmed\n");
    std::string log = bench.LogSinceOnceItHas(from, "*CEXT\n*SPL 3\\x0A\n");
    EXPECT_TRUE(Has(log, "*CEXT\n*SPL 3\\x0A\n")) << log;
    for (const char* command : {"xmc", "xmp", "*LOAD"}) EXPECT_FALSE(Has(log, command)) << command << log;

    // Another image: erased, programmed and loaded, the controller holding it.
    from = bench.LogSize();
    r = Cli(with(bench.binB));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    log = bench.LogSinceOnceItHas(from, "*LOAD\n*prevCons\n*SPL 3\\x0A\n");
    EXPECT_TRUE(Has(log, "xmc")) << log;
    EXPECT_TRUE(Has(log, "*LOAD\n*prevCons\n*SPL 3\\x0A\n")) << log;
    std::vector<uint8_t> expected = ReadFileBytes(bench.binB);
    std::vector<uint8_t> dump = ReadFileBytes(bench.dir.File("dump.bin"));
    ASSERT_EQ(dump.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + 2, expected.end(), dump.begin() + 2));
    EXPECT_EQ(bench.sim.Stop(), 0);
}

}  // namespace
}  // namespace panelcast::testing
