// --project and --save-project: a project file gives the same image and the
// same store as the options it stands for, and the command line wins over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast::testing {
namespace {

namespace fs = std::filesystem;

ProgramResult Cli(const std::vector<std::string>& args) {
    return RunProgram(BuildPath("cli/panelcast-cli"), args, 120000);
}

std::string ReadText(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The example project copied into a temporary folder.
struct Examples {
    TempDir dir;
    Examples() {
        fs::copy(fs::path(PANELCAST_SOURCE_DIR) / "examples", dir.Path() / "examples", fs::copy_options::recursive);
    }
    std::string Path(const std::string& name) const { return (dir.Path() / "examples" / name).string(); }
    std::vector<std::string> Options() const {
        return {"--list", Path("project.lst"), "--macro", Path("macros.mac"), "--fonts", Path("fonts/fonts.qfl")};
    }
};

TEST(CliProject, SaveProjectThenProjectBuildsTheSameBytesAlsoAfterTheFolderMoved) {
    Examples ex;
    const std::string project = ex.Path("demo.pcproj");
    auto r = Cli(Concat({"build", "-o", ex.dir.File("options.bin"), "--save-project", project}, ex.Options()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Project " + project + "\n"), std::string::npos) << r.out;
    const auto expected = ReadFileBytes(ex.dir.File("options.bin"));
    ASSERT_FALSE(expected.empty());
    // Paths inside the project's folder are relative.
    EXPECT_NE(ReadText(project).find("\"macroFile\": \"macros.mac\""), std::string::npos) << ReadText(project);

    r = Cli({"build", "--project", project, "-o", ex.dir.File("project.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(ex.dir.File("project.bin")), expected);

    fs::rename(ex.dir.Path() / "examples", ex.dir.Path() / "moved");
    r = Cli({"build", "--project", (ex.dir.Path() / "moved" / "demo.pcproj").string(), "-o", ex.dir.File("moved.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(ex.dir.File("moved.bin")), expected);
    EXPECT_TRUE(fs::exists(ex.dir.Path() / "moved" / "macros.h"));  // the header beside the moved macro file
}

TEST(CliProject, TheCommandLineWinsOverTheProject) {
    Examples ex;
    const std::string project = ex.Path("demo.pcproj");
    ASSERT_EQ(Cli(Concat({"build", "-o", ex.dir.File("full.bin"), "--save-project", project}, ex.Options())).exitCode,
              0);
    fs::remove(ex.Path("macros.h"));
    // An image given replaces the project's rows; its macro file and fonts stay.
    const std::string image =
        ex.Path("images/" + fs::directory_iterator(ex.Path("images"))->path().filename().string());
    auto r = Cli({"build", "--project", project, "-o", ex.dir.File("a.bin"), image, "--no-header"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(ex.Path("macros.h")));  // --no-header won over the project's header
    r = Cli({"build", "-o", ex.dir.File("b.bin"), image, "--macro", ex.Path("macros.mac"), "--fonts",
             ex.Path("fonts/fonts.qfl"), "--no-header"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(ex.dir.File("a.bin")), ReadFileBytes(ex.dir.File("b.bin")));
    EXPECT_NE(ReadFileBytes(ex.dir.File("a.bin")), ReadFileBytes(ex.dir.File("full.bin")));

    r = Cli({"build", "--project", project, "-o", ex.dir.File("c.bin"), "--header", ex.dir.File("elsewhere.h")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(ex.dir.File("elsewhere.h")));
    EXPECT_FALSE(fs::exists(ex.Path("macros.h")));
    EXPECT_EQ(ReadFileBytes(ex.dir.File("c.bin")), ReadFileBytes(ex.dir.File("full.bin")));
}

TEST(CliProject, RefusedProjectFiles) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"damaged", "{\"format\": \"panelcast-project\", ", "it is damaged: parse error"},
        {"newer", R"({"format": "panelcast-project", "version": 2})",
         "it was written by a newer version of Panelcast (project format 2)"},
        {"a rate the Baud box lacks", R"({"format": "panelcast-project", "version": 1, "baud": "50"})",
         "\"baud\" must be one of 460800, 230400, 115200, 57600, 38400, 19200, 9600, or \"\", not \"50\""},
        // Refused before the parser builds a tree of it.
        {"nested deep",
         R"({"format": "panelcast-project", "version": 1, "images": )" + std::string(33, '[') + std::string(33, ']') +
             "}",
         "it nests lists and objects more than 32 levels deep"},
        {"large", R"({"format": "panelcast-project", "version": 1, "port": ")" + std::string(1 << 20, 'x') + "\"}",
         "it is too large to be a project file (more than 1 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.WriteText("p.pcproj", c.text);
        for (const std::string command : {"build", "store"}) {
            auto r = command == "build" ? Cli({"build", "--project", path, "-o", dir.File("x.bin")})
                                        : Cli({"store", "--project", path});
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find(command + ": Cannot open the project \"" + path + "\": " + c.why), std::string::npos)
                << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir.File("x.bin")));
    // A project without a port: the port is still required.
    const std::string noPort = dir.WriteText("n.pcproj", R"({"format": "panelcast-project", "version": 1})");
    auto r = Cli({"store", "--project", noPort});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--port is required"), std::string::npos) << r.err;
}

// A header path that a project file names is its own output: it is never
// written through a link at its name, into a device or FIFO, or outside the
// project's folder; the build then writes nothing. Typed with --header, the
// same path is the user's choice.
TEST(CliProject, AProjectsHeaderPathStaysInItsFolder) {
    TempDir outside, proj;
    const std::string victim = outside.WriteText("victim.h", "keep me\n");
    proj.WriteText("macros.mac", "#define START\n\"go\"\n#end\n");
    ASSERT_EQ(::symlink(victim.c_str(), proj.File("planted.h").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), proj.File("out").c_str()), 0);
    ASSERT_EQ(::mkfifo(proj.File("fifo.h").c_str(), 0600), 0);
    const std::string upward =
        fs::path(victim).lexically_relative(proj.Path()).generic_string();  // "../<outside>/victim.h"
    struct Case {
        std::string path;  // as the project file holds it
        std::string why;
    };
    const Case cases[] = {
        {"planted.h", ""},  // the link itself is replaced: nothing reaches the victim
        {"out/victim.h", "lies outside the project's folder"},
        {victim, "lies outside the project's folder"},
        {upward, "lies outside the project's folder"},
        {"/dev/null", "lies outside the project's folder"},
        {"fifo.h", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        nlohmann::json doc = {{"format", "panelcast-project"},
                              {"version", 1},
                              {"macroFile", "macros.mac"},
                              {"header", {{"write", true}, {"path", c.path}}}};
        const std::string project = proj.WriteText("p.pcproj", doc.dump());
        const std::string bin = proj.File("x.bin");
        auto r = Cli({"build", "--project", project, "-o", bin});
        EXPECT_EQ(ReadText(victim), "keep me\n");
        if (c.why.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            struct stat st {};
            ASSERT_EQ(::lstat(proj.File("planted.h").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            fs::remove(bin);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(bin));
        // The user's own --header is followed where it leads.
        if (c.path == victim) {
            r = Cli({"build", "--project", project, "--header", victim, "-o", bin});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(ReadText(victim).find("#define START 1"), std::string::npos);
            outside.WriteText("victim.h", "keep me\n");
            fs::remove(bin);
        }
    }
}

// --save-project is written once the build succeeded: a failed build leaves
// the file as it was and says so.
TEST(CliProject, AFailedBuildLeavesTheSavedProjectAsItWas) {
    TempDir dir;
    const std::string project = dir.WriteText("p.pcproj", R"({"format": "panelcast-project", "version": 1})");
    const auto before = ReadFileBytes(project);
    // A list naming a missing file is refused before the build; a file that
    // is no picture fails the build itself.
    const std::string list = dir.WriteText("l.lst", dir.File("missing.bmp") + "\n");
    const std::string notAPicture = dir.WriteText("n.bmp", "not a picture");
    for (const auto& source : std::vector<std::vector<std::string>>{{"--list", list}, {notAPicture}}) {
        SCOPED_TRACE(source[0]);
        auto args = Concat({"build", "-o", dir.File("x.bin"), "--save-project", project}, source);
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(ReadFileBytes(project), before);
        EXPECT_FALSE(fs::exists(dir.File("x.bin")));
        if (source.size() == 1) {
            EXPECT_NE(r.err.find("build: " + project + " was not written"), std::string::npos) << r.err;
        }
    }
}

// The port of a project is split as --port splits a list, and one port may
// be named once: two transfers cannot share it.
TEST(CliProject, APortListIsSplitAndAPortNamedTwiceIsRefused) {
    TempDir dir;
    const std::string bin = dir.Write("a.bin", std::vector<uint8_t>{0xEB, 0xFE, 0, 0});
    ASSERT_EQ(::symlink("/dev/null", dir.File("link").c_str()), 0);
    const std::string project = dir.WriteText(
        "p.pcproj", R"({"format": "panelcast-project", "version": 1, "port": "ttyS98,ttyS98", "controller": "M"})");
    const std::vector<std::vector<std::string>> runs = {
        {"store", "--project", project, "--bin", bin},
        {"store", "-p", "ttyS98", "-p", "ttyS98", "--controller", "M", "--bin", bin},
        {"verify", "--port", "ttyS98,ttyS97,ttyS98", "--controller", "M", "--bin", bin},
        {"store", "-p", dir.File("link"), "-p", "/dev/null", "--controller", "M", "--bin", bin},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("is given more than once"), std::string::npos) << r.err;
    }
}

// A setting value holding a byte the controller acts on (XOFF here, which
// would leave it deaf until powered off) stops the store before the port is
// opened, from a project as from the command line.
TEST(CliProject, AControlByteInASettingStopsTheStoreBeforeAnythingIsSent) {
    TempDir dir;
    const std::string image = dir.Write(
        "img.bmp", ReadFileBytes((fs::path(PANELCAST_SOURCE_DIR) / "examples" / "images" / "banner.bmp").string()));
    nlohmann::json doc = {{"format", "panelcast-project"},
                          {"version", 1},
                          {"images", {"img.bmp"}},
                          {"extraSettings", {{"splash", {{"ticked", true}, {"value", "1\x13"}}}}}};
    const std::string project = dir.WriteText("p.pcproj", doc.dump());
    SimProcess sim({"--model", "M", "--log", dir.File("sim.log")});
    ASSERT_TRUE(sim.Started());
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"store", "-p", sim.Path(), "--controller", "M", "--project", project},
             {"store", "-p", sim.Path(), "--controller", "M", image, "--splash", "1\x13"},
             {"store", "-p", sim.Path(), "--controller", "M", image, "--if-changed", "--power-on-macro", "\x1b"}}) {
        SCOPED_TRACE(args.back());
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.out.find("Store stopped before connecting: a setting's value holds a control byte"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("which the controller acts on"), std::string::npos) << r.err;
    }
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadText(dir.File("sim.log")), "");
}

// A store from a project file puts the same bytes and commands on the wire
// as the options it holds.
TEST(CliProject, StoreFromAProjectIsTheStoreOfItsOptions) {
    Examples ex;
    const std::string project = ex.Path("store.pcproj");
    ASSERT_EQ(Cli(Concat({"build", "-o", ex.dir.File("x.bin"), "--save-project", project}, ex.Options())).exitCode, 0);
    // The controller part of the project, as the dialog writes it.
    nlohmann::json doc = nlohmann::json::parse(ReadText(project));
    doc["controller"] = "MPlus";
    doc["baud"] = "115200";
    doc["extraSettings"] = {{"splash", {{"ticked", true}, {"value", "2"}}},
                            {"typematic", {{"ticked", true}, {"delay", "5"}, {"repeat", "3"}}},
                            {"debounce", {{"ticked", false}, {"value", "99"}}},
                            {"orientation", {{"ticked", true}, {"value", "flipped"}}},
                            {"auxEscape", {{"ticked", true}, {"value", "1B"}}}};
    ex.dir.WriteText("examples/store.pcproj", doc.dump(2));

    struct Run {
        std::string dump;
        std::string log;
    };
    auto store = [&](const std::string& name, const std::vector<std::string>& args) {
        SimProcess sim(
            {"--model", "MPlus", "--dump", ex.dir.File(name + ".dump"), "--log", ex.dir.File(name + ".log")});
        EXPECT_TRUE(sim.Started());
        auto r = Cli(Concat({"store", "--port", sim.Path(), "-q"}, args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(sim.Stop(), 0);
        return Run{ReadText(ex.dir.File(name + ".dump")), ReadText(ex.dir.File(name + ".log"))};
    };
    const Run fromOptions =
        store("options", Concat({"--controller", "MPlus", "--baud", "115200", "--splash", "2", "--typematic", "5", "3",
                                 "--orientation", "flipped", "--aux-escape", "1B"},
                                ex.Options()));
    const Run fromProject = store("project", {"--project", project});
    ASSERT_FALSE(fromOptions.dump.empty());
    EXPECT_EQ(fromProject.dump, fromOptions.dump);
    for (const char* command : {"*SPL 2", "typematic 5 3", "orient 1", "*auxEsc 1B"})
        EXPECT_NE(fromProject.log.find(command), std::string::npos) << command << "\n" << fromProject.log;
    EXPECT_EQ(fromProject.log.find("*debounce"), std::string::npos);  // unticked: not sent

    // An option given wins over the project's value: the wrong controller is refused.
    SimProcess sim({"--model", "MPlus"});
    ASSERT_TRUE(sim.Started());
    auto r = Cli({"store", "--port", sim.Path(), "--project", project, "--controller", "M"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Wrong Controller Type"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace panelcast::testing
