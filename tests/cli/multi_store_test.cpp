// store and verify into several simulators at once: every controller gets
// the same image, one that fails leaves the others alone, the table and the
// JSON array say how each port ended, and Ctrl-C closes every transfer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A BMP of noise (it does not compress), `side` pixels square.
std::string NoiseBmp(const TempDir& dir, int side) {
    imagegen::BmpLayout layout;
    layout.width = layout.height = side;
    layout.pixel = [](int x, int y) {
        uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return (h ^ (h >> 15)) & 0xFFFFFFu;
    };
    return dir.Write("noise" + std::to_string(side) + ".bmp", imagegen::MakeBmp(layout));
}

// `count` VistelM simulators, each dumping its memory and logging what it
// receives; those whose index is in `silent` answer nothing.
struct Sims {
    const TempDir& dir;
    std::vector<std::unique_ptr<SimProcess>> sims;
    Sims(const TempDir& d, int count, const std::vector<int>& silent = {}, const std::vector<std::string>& extra = {})
        : dir(d) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args = {"--model", "M", "--dump", Dump(i), "--log", Log(i)};
            if (std::find(silent.begin(), silent.end(), i) != silent.end())
                args.insert(args.end(), {"--fault", "silent"});
            args.insert(args.end(), extra.begin(), extra.end());
            sims.push_back(std::make_unique<SimProcess>(args));
        }
    }
    bool Started() const {
        return std::all_of(sims.begin(), sims.end(), [](const auto& s) { return s->Started(); });
    }
    std::string Dump(int i) const { return dir.File("dump" + std::to_string(i) + ".bin"); }
    std::string Log(int i) const { return dir.File("sim" + std::to_string(i) + ".log"); }
    const std::string& Path(int i) const { return sims[static_cast<size_t>(i)]->Path(); }
    // The ports as one --port list, "A,B,C".
    std::string List() const {
        std::string list;
        for (const auto& s : sims) list += (list.empty() ? "" : ",") + s->Path();
        return list;
    }
};

// What a VistelM holds after storing the image built into `bin`: the image
// with its validity word in place of the layout mark.
std::vector<uint8_t> StoredImage(const std::string& bin) {
    std::vector<uint8_t> bytes = ReadFileBytes(bin);
    if (bytes.size() >= 2) {
        bytes[0] = 0xEB;
        bytes[1] = 0xFE;
    }
    return bytes;
}

// The table's row for `port`: its cells split on runs of two spaces or more.
std::vector<std::string> Row(const std::string& out, const std::string& port) {
    for (const std::string& line : Lines(out)) {
        if (line.rfind(port + " ", 0) != 0) continue;
        std::vector<std::string> cells;
        size_t at = 0;
        while (at < line.size()) {
            const size_t gap = line.find("  ", at);
            cells.push_back(line.substr(at, gap - at));
            if (gap == std::string::npos) break;
            at = line.find_first_not_of(' ', gap);
        }
        return cells;
    }
    return {};
}

// How many of the piped status lines on `err` are `port`'s and, after the
// padding that lines the ports up, begin with `text`.
size_t StatusLines(const std::string& err, const std::string& port, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : Lines(err)) {
        if (line.rfind(port + " ", 0) != 0) continue;
        const size_t at = line.find_first_not_of(' ', port.size());
        if (at != std::string::npos && line.compare(at, text.size(), text) == 0) ++count;
    }
    return count;
}

TEST(MultiStore, FourControllersOneSilent) {
    TempDir dir;
    const std::string bmp = NoiseBmp(dir, 24);
    Sims sims(dir, 4, {2});
    ASSERT_TRUE(sims.Started());
    ASSERT_EQ(Cli({"build", bmp, "-o", dir.File("expected.bin")}).exitCode, 0);

    // -p given twice, the second time with a list.
    const auto r = Cli({"store", "-p", sims.Path(0), "--port", sims.Path(1) + "," + sims.Path(2) + "," + sims.Path(3),
                        "-b", "460800", "--controller", "M", bmp});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (const int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ReadFileBytes(sims.Dump(i)), StoredImage(dir.File("expected.bin")));
        const auto row = Row(r.out, sims.Path(i));
        ASSERT_EQ(row.size(), 5u) << r.out;
        EXPECT_EQ(row[1], "VistelM");
        EXPECT_EQ(row[2], "programmed");
    }
    const auto failed = Row(r.out, sims.Path(2));
    ASSERT_EQ(failed.size(), 6u) << r.out;
    EXPECT_EQ(failed[1], "-");
    EXPECT_EQ(failed[2], "failed");
    EXPECT_EQ(failed[5], "Store failed while connecting: no controller answered");
    // The table alone on stdout: a header and a row per port, in order.
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0].rfind("PORT ", 0), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[static_cast<size_t>(i) + 1].rfind(sims.Path(i), 0), 0u) << r.out;
    // Piped, each port's stages are lines of their own on stderr, the port
    // padded to the longest name (pty numbers differ in width).
    for (const int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(StatusLines(r.err, sims.Path(i), "Sending data...  transfer 100% "), 1u) << r.err;
    }
}

TEST(MultiStore, SixteenControllersAtOnce) {
    TempDir dir;
    const std::string bmp = NoiseBmp(dir, 16);
    Sims sims(dir, 16);
    ASSERT_TRUE(sims.Started());
    ASSERT_EQ(Cli({"build", bmp, "-o", dir.File("expected.bin")}).exitCode, 0);
    std::vector<std::string> args = {"store", "-b", "460800", "--controller", "M", "-q", bmp};
    for (int i = 0; i < 16; ++i) args.insert(args.end(), {"-p", sims.Path(i)});
    const auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto expected = StoredImage(dir.File("expected.bin"));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ReadFileBytes(sims.Dump(i)), expected) << i;
        const auto row = Row(r.out, sims.Path(i));
        ASSERT_GE(row.size(), 3u) << r.out;
        EXPECT_EQ(row[2], "programmed");
    }
    // Built once: one build, one image for every port.
    EXPECT_EQ(r.err, "") << r.err;
}

TEST(MultiVerify, JsonArrayOfTheOnePortDocuments) {
    TempDir dir;
    const std::string bmp = NoiseBmp(dir, 16);
    Sims sims(dir, 2);
    ASSERT_TRUE(sims.Started());
    ASSERT_EQ(Cli({"store", "-p", sims.Path(0), "-b", "460800", "--controller", "M", bmp}).exitCode, 0);

    const auto r = Cli({"verify", "-p", sims.List(), "-b", "460800", "--controller", "M", "--json", bmp});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_TRUE(doc.is_array()) << r.out;
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["port"], sims.Path(0));
    EXPECT_EQ(doc[0]["matches"], true);
    EXPECT_EQ(doc[1]["port"], sims.Path(1));
    EXPECT_EQ(doc[1]["matches"], false);
    EXPECT_EQ(doc[0]["expected"], doc[1]["expected"]);
    EXPECT_EQ(doc[0]["reported"], doc[0]["expected"]);
    // One port keeps its single document.
    const auto one = Cli({"verify", "-p", sims.Path(0), "-b", "460800", "--controller", "M", "--json", bmp});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(nlohmann::json::parse(one.out).is_object()) << one.out;
    // Nothing was written to either controller.
    EXPECT_EQ(ReadText(sims.Log(1)).find("xmc"), std::string::npos);
}

// A message of several lines names its port on each of them: the ports'
// messages come out interleaved.
TEST(MultiStore, EveryLineOfAPortsMessageNamesThePort) {
    TempDir dir;
    const std::string bmp = NoiseBmp(dir, 8);
    Sims sims(dir, 1);
    ASSERT_TRUE(sims.Started());
    const std::string missing = dir.File("no-such-tty");
    const auto r = Cli({"store", "-p", sims.Path(0), "-p", missing, "--controller", "M", bmp});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    size_t messageLines = 0;
    for (const std::string& line : Lines(r.err)) {
        if (line.find("Could not open") == std::string::npos && line.find("No such") == std::string::npos) continue;
        ++messageLines;
        EXPECT_EQ(line.rfind(missing + ": ", 0), 0u) << line;
    }
    EXPECT_GE(messageLines, 3u) << r.err;
}

TEST(MultiStore, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"store", "-p", "auto", "-p", "/dev/null", "--controller", "M", "--bin", "x.bin"},
        {"verify", "--port", "auto,/dev/null", "--controller", "M", "--bin", "x.bin"},
    };
    for (const auto& args : cases) {
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
    }
}

// Ctrl-C while every controller takes the data: each transfer is closed
// with " Q", nothing is loaded, and the status is 128 + SIGINT.
TEST(MultiStore, InterruptClosesEveryTransfer) {
    TempDir dir;
    const std::string bmp = NoiseBmp(dir, 200);  // some seconds at 57600 baud
    Sims sims(dir, 3, {}, {"--baud-limit", "57600"});
    ASSERT_TRUE(sims.Started());
    bool signalled = false;
    // -v: the lines each port sends, on stderr with the port's name in front.
    const auto r =
        Cli({"store", "-p", sims.List(), "--controller", "M", "-v", bmp}, [&](pid_t pid, const ProgramResult& so) {
            if (signalled) return;
            const auto lines = Lines(so.err);
            for (int i = 0; i < 3; ++i) {
                const bool sending = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.rfind(sims.Path(i) + " ", 0) == 0 && line.find("> xmp 0x0 0x2 0") != std::string::npos;
                });
                if (!sending) return;
            }
            // The data is flowing on every port.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            signalled = true;
            kill(pid, SIGINT);
        });
    ASSERT_TRUE(signalled) << r.err;
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.out << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    for (int i = 0; i < 3; ++i) {
        const auto row = Row(r.out, sims.Path(i));
        ASSERT_GE(row.size(), 3u) << r.out;
        EXPECT_EQ(row[2], "cancelled");
    }
    // The line is paced: the simulators take the last bytes a moment after
    // the program ended.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string log =
            ReadFileOnceItHas(sims.Log(i), "\n Q\n Q\n", ReadText(sims.Log(i)).find("\nxmp 0x0 0x2 0\n"));
        EXPECT_EQ(sims.sims[static_cast<size_t>(i)]->Stop(), 0);
        const size_t transfer = log.find("\nxmp 0x0 0x2 0\n");
        ASSERT_NE(transfer, std::string::npos) << r.err;
        EXPECT_NE(log.find("\n Q\n Q\n", transfer), std::string::npos) << log.substr(log.size() - 200);
        EXPECT_EQ(log.find("*LOAD"), std::string::npos);
    }
}

}  // namespace
}  // namespace panelcast::testing
