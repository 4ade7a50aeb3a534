// What the commands print and where: the JSON documents against the text,
// output that cannot be written, the macro header's place, GIFs that do not
// decode, and the messages of a store that cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/format/image_layout_fixture.h"
#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using nlohmann::json;
using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

// The command with its stdout sent to /dev/full.
testing::ProgramResult CliToFullDisk(const std::vector<std::string>& args) {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", PANELCAST_CLI};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell);
}

struct PipeRun {
    int status = 0;  // as waitpid reports it
    std::string err;
};

// The command writing into a pipe whose reader has already gone, with the
// pipe signal as the shell leaves it or ignored (as some parents do).
PipeRun CliIntoClosedPipe(const std::vector<std::string>& args, bool ignorePipeSignal) {
    PipeRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    ::close(out[0]);  // no reader
    std::vector<std::string> all = {PANELCAST_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

// A project of every kind of input, for the commands that read one.
struct Inputs {
    TempDir dir;
    std::string bmp = dir.Write("a.bmp", testing::Bmp8(3, 2, 4, [](int x, int) { return x * 1u; }));
    std::string macro = dir.WriteText("m.mac", "#define START\n\"go\"\n#end\n");
    std::string fonts = std::string(PANELCAST_SOURCE_DIR) + "/examples/fonts/fonts.qfl";
    std::string bin = dir.File("p.bin");
    // An older-layout file: an empty macro entry and one 16-bit bitmap.
    std::string older = [this] {
        testing::OlderComposer img(2, 24 + 20 + 2 * 8 * 8 + 68);
        img.Entry(0, 3, 0, 0);
        img.Bitmap16(1, 24, 8, 8);
        img.MarkAsOlderFile();
        return dir.Write("old.bin", img.bytes);
    }();
    Inputs() {
        const auto r = Cli({"build", bmp, "--macro", macro, "-o", bin});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
};

// A failed write of the output (a full disk) is a failure of the command,
// with the reason on stderr.
TEST(CliOutput, FullDiskFailsEveryCommandThatPrints) {
    Inputs in;
    const std::vector<std::vector<std::string>> commands = {
        {"crc", in.bmp},
        {"bmp-info", in.bmp},
        {"bmp-info", in.bmp, "--json"},
        {"check-macro", in.macro},
        {"fonts", in.fonts},
        {"build", in.bmp, "-o", in.dir.File("again.bin")},
        {"convert", in.older, "-o", in.dir.File("new.bin")},
        {"inspect", in.bin},
        {"inspect", in.bin, "--json"},
        {"ports", "--json"},
        {"--help"},
        {"--version"},
        {"build", "--help"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = CliToFullDisk(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
                  "panelcast-cli: cannot write the output: No space left on device\n")
            << r.err;
    }
}

// A reader that has gone away ends the command quietly: by the pipe signal,
// or, where that is ignored, with the status such a death would give.
TEST(CliOutput, ReaderGoneEndsQuietly) {
    Inputs in;
    PipeRun r = CliIntoClosedPipe({"crc", in.bmp}, false);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE) << r.status;
    EXPECT_EQ(r.err, "");
    r = CliIntoClosedPipe({"inspect", in.bin, "--json"}, true);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 128 + SIGPIPE) << r.status;
    EXPECT_EQ(r.err, "");
}

// The JSON document says what the text lines say.
TEST(CliOutput, BmpInfoJsonHoldsTheTextFields) {
    Inputs in;
    const auto text = Cli({"bmp-info", in.bmp, "--row", "3"});
    const auto doc = Cli({"bmp-info", in.bmp, "--row", "3", "--json"});
    ASSERT_EQ(text.exitCode, 0);
    ASSERT_EQ(doc.exitCode, 0);
    const json j = json::parse(doc.out);
    EXPECT_EQ(j["file"], in.bmp);
    EXPECT_EQ(j["row"], 3);
    // Counts are numbers (null where the field holds none), the size an object.
    auto count = [](const json& value, const char* none) {
        EXPECT_TRUE(value.is_null() || value.is_number_unsigned()) << value;
        return value.is_null() ? std::string(none) : std::to_string(value.get<uint64_t>());
    };
    ASSERT_TRUE(j["size"].is_object()) << j["size"];
    EXPECT_EQ(j["size"].size(), 2u);
    std::string rebuilt = "Image: " + j["image"].get<std::string>() + "\nSize: " + count(j["size"]["width"], "") + "x" +
                          count(j["size"]["height"], "") + "\nColors: " + count(j["colors"], "") +
                          "\nBits per Pixel: " + count(j["bitsPerPixel"], "") +
                          "\nBytes per Line: " + count(j["bytesPerLine"], "N/A") +
                          "\nTotal bytes: " + count(j["totalBytes"], "N/A") +
                          "\nCompressed: " + count(j["compressed"], "Not compressed") + "\nNotes:\n";
    for (const auto& note : j["notes"]) rebuilt += note.get<std::string>() + "\n";
    EXPECT_EQ(rebuilt, text.out);
    EXPECT_EQ(doc.err, text.err);
}

// A --json command that fails still prints one document on stdout, with the
// reason it also gives on stderr.
TEST(CliOutput, JsonFailureIsADocumentToo) {
    TempDir dir;
    const std::string missing = dir.File("missing.bin");
    const std::string folder = dir.Path().string();
    const std::string text = dir.WriteText("text.bin", "hello, world");
    struct Case {
        std::vector<std::string> args;
        json expected;  // "error" only checked to be a non-empty text also on stderr
    };
    const Case cases[] = {
        {{"inspect", missing, "--json"}, {{"file", missing}, {"valid", false}, {"error", ""}}},
        {{"inspect", folder, "--json"}, {{"file", folder}, {"valid", false}, {"error", ""}}},
        {{"inspect", text, "--json"}, {{"file", text}, {"valid", false}, {"error", ""}}},
        {{"bmp-info", missing, "--json"}, {{"file", missing}, {"error", ""}}},
        {{"detect", "-p", "/dev/null", "--json"}, {{"port", "/dev/null"}, {"error", ""}}},
        {{"detect", "-p", dir.File("no-such-tty"), "--json"}, {{"port", dir.File("no-such-tty")}, {"error", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        json j;
        ASSERT_NO_THROW(j = json::parse(r.out)) << r.out;
        ASSERT_TRUE(j.contains("error") && j["error"].is_string()) << j;
        const std::string error = j["error"];
        EXPECT_FALSE(error.empty());
        EXPECT_NE(r.err.find(error.substr(0, error.find('\n'))), std::string::npos) << r.err;
        j["error"] = "";
        EXPECT_EQ(j, c.expected);
    }
}

TEST(CliBuildHeader, WrittenWhereAskedOrNotAtAll) {
    TempDir dir;
    const std::string bmp = dir.Write("a.bmp", testing::Bmp24(2, 2));
    const std::string macro = dir.WriteText("m.mac", "#define START\n\"go\"\n#end\n");
    std::filesystem::create_directory(dir.Path() / "include");
    const std::string elsewhere = dir.File("include/panel_macros.h");

    auto r = Cli({"build", bmp, "--macro", macro, "-o", dir.File("a.bin"), "--header", elsewhere});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("\nHeader ") + 1), "Header " + elsewhere + "\n");
    const auto header = testing::ReadFileBytes(elsewhere);
    EXPECT_NE(std::string(header.begin(), header.end()).find("#define START 1\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("m.h")));

    r = Cli({"build", bmp, "--macro", macro, "-o", dir.File("b.bin"), "--no-header"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("Header"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("m.h")));
    // The same image either way.
    EXPECT_EQ(testing::ReadFileBytes(dir.File("a.bin")), testing::ReadFileBytes(dir.File("b.bin")));

    // Without macros there is no header, and nothing says there is.
    r = Cli({"build", bmp, "-o", dir.File("c.bin")});
    EXPECT_EQ(r.out.find("Header"), std::string::npos) << r.out;
    // A header path that cannot be written fails the build before it starts.
    r = Cli({"build", bmp, "--macro", macro, "-o", dir.File("d.bin"), "--header", dir.File("no/such/m.h")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dir.File("no/such/m.h") + ": Access denied!\nFile cannot be opened for Create/Write\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("d.bin")));
}

// A GIF the reader takes by its header but giflib cannot decode: stored as
// the format requires, with a warning; inspect counts it as a problem.
TEST(CliGif, UndecodableGifIsNamedByBuildAndInspect) {
    TempDir dir;
    const auto whole = imagegen::MakeGif(16, 16, 4);
    const std::string cut = dir.Write("cut.gif", std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
    const std::string bin = dir.File("p.bin");
    auto r = Cli({"build", cut, "-o", bin});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, cut +
                         ": warning: the GIF cannot be decoded: giflib cannot read its header: No screen "
                         "descriptor detected. It is stored as it is, but the controller may not show it.\n");
    r = Cli({"inspect", bin});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("  problem: the GIF cannot be decoded: giflib cannot read its header"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n1 problem found\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, bin + ": the image has 1 problem (see above)\n");
}

// A store that cannot begin says why in its last line: the file's layout
// mark is for another type, or the port would not open.
TEST(CliStore, EndsWithTheReasonItCouldNotStart) {
    Inputs in;
    auto r = Cli({"store", "-p", "/dev/null", "--controller", "M", "--bin", in.bin});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "BIN File Format: Wrong BIN file format for selected controller type\n"
              "The file's layout mark 0xFEEC is for VistelM Plus: select VistelM Plus, or, for a VistelM controller, "
              "store from the image list, macro file and font list instead of this file.\n");

    r = Cli({"store", "-p", "ttyNOPE", "--controller", "MPlus", "--bin", in.bin});
    EXPECT_EQ(r.exitCode, 1);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last, "store: the port could not be opened: Could not open '/dev/ttyNOPE': No such file or directory\n")
        << r.err;
    EXPECT_NE(r.err.find("(No such device: is the adapter plugged in?)"), std::string::npos) << r.err;
    // A path with a "/" is taken as it is, from the current folder.
    r = RunProgram("/bin/sh",
                   {"-c", "cd \"$1\" && exec \"$0\" detect -p ./no-such-port", PANELCAST_CLI, in.dir.Path().string()});
    EXPECT_NE(r.err.find("Could not open './no-such-port'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace panelcast
