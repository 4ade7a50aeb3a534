// panelcast-cli detect and store against panelcast-sim on a real
// pseudo-terminal: the JSON answer, the wire trace, the quiet switch, the
// environment defaults, an interrupted detect and output that cannot be
// written.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::testing {
namespace {

ProgramResult Cli(const std::vector<std::string>& args,
                  const std::function<void(pid_t, const ProgramResult&)>& watch = {}) {
    return RunProgram(BuildPath("cli/panelcast-cli"), args, 60000, watch);
}

// `script` run by sh with $0 the command line program and $1... `args`.
ProgramResult CliInShell(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", script, BuildPath("cli/panelcast-cli")};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", all, 60000);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Trace {
    std::vector<std::string> all;   // the trace lines, in order
    std::vector<std::string> sent;  // what each "> " line carries
    std::vector<std::string> received;
};

// The trace lines among `text`'s lines: "   S.mmm", a direction (">",
// "<" or "--") and the line, each after one space.
Trace TraceIn(const std::string& text) {
    auto digits = [](const std::string& s, size_t from, size_t to) {
        return to > from && to <= s.size() &&
               std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    Trace t;
    for (const std::string& l : Lines(text)) {
        const size_t start = l.find_first_not_of(' ');
        const size_t dot = l.find('.');
        if (start == std::string::npos || dot == std::string::npos || !digits(l, start, dot) ||
            !digits(l, dot + 1, dot + 4) || l.compare(dot + 4, 1, " ") != 0)
            continue;
        const size_t space = l.find(' ', dot + 5);
        if (space == std::string::npos) continue;
        const std::string direction = l.substr(dot + 5, space - dot - 5);
        if (direction != ">" && direction != "<" && direction != "--") continue;
        t.all.push_back(l);
        if (direction == ">") t.sent.push_back(l.substr(space + 1));
        if (direction == "<") t.received.push_back(l.substr(space + 1));
    }
    return t;
}

TEST(DetectCli, JsonSaysWhatTheTextSays) {
    SimProcess sim({"--model", "MPlus"});
    ASSERT_TRUE(sim.Started());
    const auto text = Cli({"detect", "-p", sim.Path()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto doc = Cli({"detect", "-p", sim.Path(), "--json", "-q"});
    ASSERT_EQ(doc.exitCode, 0) << doc.err;
    EXPECT_EQ(doc.err, "");  // -q: no status lines
    const auto j = nlohmann::json::parse(doc.out);
    EXPECT_EQ(j["controller"].get<std::string>() + "\n", text.out);
    EXPECT_EQ(j["controllerType"], "MPlus");
    EXPECT_EQ(j["port"], sim.Path());
    EXPECT_EQ(j["devicePath"], sim.Path());
    EXPECT_EQ(j["baud"], 460800);
    EXPECT_EQ(j["memorySize"], 16777216);
    EXPECT_EQ(j["maxFileSize"], 16777216);
}

// -v writes the trace to stderr; the port and baud come from the
// environment, the port as a path from the current folder.
TEST(DetectCli, TraceOnStderrWithPortAndBaudFromTheEnvironment) {
    TempDir dir;
    SimProcess sim({"--model", "K", "--link", dir.File("port"), "--log", dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());
    const auto r = CliInShell("cd \"$1\" && PANELCAST_PORT=./port PANELCAST_BAUD=9600 exec \"$0\" detect -v",
                              {dir.Path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "VistelK/L\n");
    EXPECT_NE(r.err.find("Connected\n"), std::string::npos) << r.err;
    EXPECT_EQ(sim.Stop(), 0);
    const Trace t = TraceIn(r.err);
    ASSERT_GE(t.all.size(), 3u) << r.err;
    EXPECT_EQ(t.all[0].substr(t.all[0].find(" -- ")), " -- open ./port");
    EXPECT_EQ(t.all[1].substr(t.all[1].find(" -- ")), " -- mode baud=9600 parity=N data=8 stop=1");
    EXPECT_EQ(t.all.back().substr(t.all.back().find(" -- ")), " -- closed");
    // Every line the controller got, escaped as its log has it, and its answers.
    EXPECT_EQ(t.sent, Lines(ReadText(dir.File("sim.log"))));
    EXPECT_NE(std::find(t.sent.begin(), t.sent.end(), "vers\\x0A"), t.sent.end());
    EXPECT_NE(std::find_if(t.received.begin(), t.received.end(),
                           [](const std::string& l) { return l.find("VistelK") != std::string::npos; }),
              t.received.end());
}

// --trace FILE holds what the controller got, byte for byte as its own log;
// -q leaves only the summary.
TEST(StoreCli, TraceFileAndQuietStore) {
    TempDir dir;
    imagegen::BmpLayout layout;
    layout.width = layout.height = 6;
    const std::string bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    SimProcess sim({"--model", "M", "--log", dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());
    const auto r = Cli(
        {"store", "-p", sim.Path(), "--controller", "M", bmp, "--splash", "1", "-q", "--trace", dir.File("trace.log")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Programmed ", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u);
    EXPECT_EQ(sim.Stop(), 0);
    const Trace t = TraceIn(ReadText(dir.File("trace.log")));
    EXPECT_EQ(t.sent, Lines(ReadText(dir.File("sim.log"))));
    EXPECT_NE(std::find(t.sent.begin(), t.sent.end(), "*SPL 1\\x0A"), t.sent.end());
    EXPECT_NE(std::find(t.received.begin(), t.received.end(), "\\x0Ap>"), t.received.end())
        << ::testing::PrintToString(t.received);
}

// Ctrl-C while detect probes: it says it was interrupted, not that no
// controller or an unknown one answered, and exits 130.
TEST(DetectCli, InterruptedDetectSaysSo) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.Started());
    bool signalled = false;
    const auto r = Cli({"detect", "-p", sim.Path()}, [&](pid_t pid, const ProgramResult& soFar) {
        if (!signalled && soFar.err.find("Connecting") != std::string::npos) {
            signalled = true;
            kill(pid, SIGINT);
        }
    });
    ASSERT_TRUE(signalled) << r.err;
    EXPECT_EQ(r.exitCode, 128 + SIGINT);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("detect: interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No Valid Vistelx device found"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown controller"), std::string::npos) << r.err;
}

// The device commands fail too when their output cannot be written, after
// the store itself has run.
TEST(DeviceCliOutput, FullDiskFailsDetectAndStore) {
    TempDir dir;
    imagegen::BmpLayout layout;
    layout.width = layout.height = 4;
    const std::string bmp = dir.Write("small.bmp", imagegen::MakeBmp(layout));
    SimProcess sim({"--model", "M"});
    ASSERT_TRUE(sim.Started());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"detect", "-p", sim.Path()},
          std::vector<std::string>{"detect", "-p", sim.Path(), "--json"},
          std::vector<std::string>{"store", "-p", sim.Path(), "--controller", "M", bmp, "-q"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = CliInShell("exec \"$0\" \"$@\" >/dev/full", args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
                  "panelcast-cli: cannot write the output: No space left on device\n")
            << r.err;
    }
}

}  // namespace
}  // namespace panelcast::testing
