#include <gtest/gtest.h>

#include <filesystem>

#include "tests/image/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RunProgram;
using testing::TempDir;

testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

// A copy of the example project in a temporary folder, so the header file
// that a build writes lands there.
struct ExampleCopy {
    TempDir dir;
    ExampleCopy() {
        std::filesystem::copy(std::filesystem::path(PANELCAST_SOURCE_DIR) / "examples", dir.Path() / "examples",
                              std::filesystem::copy_options::recursive);
    }
    std::string Path(const std::string& name) const { return (dir.Path() / "examples" / name).string(); }
};

TEST(CliBuild, BuildsTheExampleProject) {
    ExampleCopy ex;
    const std::string out = ex.dir.File("demo.bin");
    auto r = Cli({"build", "--list", ex.Path("project.lst"), "--macro", ex.Path("macros.mac"), "--fonts",
                  ex.Path("fonts/fonts.qfl"), "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = testing::ReadFileBytes(out);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes.size() % 4, 0u);
    auto crc = Cli({"crc", out});
    EXPECT_EQ(r.out, "CRC " + crc.out + "Saved \"demo.bin\" (" + std::to_string(bytes.size()) + " bytes)\n");
    // The macro header file is written beside the macro file.
    EXPECT_TRUE(std::filesystem::exists(ex.Path("macros.h")));
    // The same inputs give the same image.
    const std::string again = ex.dir.File("again.bin");
    ASSERT_EQ(Cli({"build", "--list", ex.Path("project.lst"), "--macro", ex.Path("macros.mac"), "--fonts",
                   ex.Path("fonts/fonts.qfl"), "--out", again})
                  .exitCode,
              0);
    EXPECT_EQ(testing::ReadFileBytes(again), bytes);
}

TEST(CliBuild, ImageErrorPolicy) {
    TempDir dir;
    const std::string good = dir.Write("good.bmp", testing::Bmp24(4, 4));
    const std::string missing = dir.File("missing.bmp");
    const std::string out = dir.WriteText("out.bin", "old contents");

    // abort (the default) answers the row question with Cancel: nothing is written.
    auto r = Cli({"build", missing, good, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, missing + ": Failed to find BMP file!\n" + missing + ": Failed to find image file!\nbuild: " + out +
                         " was not written\n");
    const auto old = testing::ReadFileBytes(out);
    EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");

    // skip answers OK: the row is skipped and the rest is built.
    r = Cli({"build", missing, good, "--out", out, "--on-image-error", "skip"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(out).size(), 8u + 36u + 20u + 32u);
}

TEST(CliBuild, RefusedInputsAndUsage) {
    TempDir dir;
    const std::string good = dir.Write("good.bmp", testing::Bmp24(4, 4));
    const std::string out = dir.File("out.bin");
    // A rejected macro file fails the build before anything is built.
    const std::string badMacro = dir.WriteText("bad.mac", "#define\n");
    auto r = Cli({"build", good, "--macro", badMacro, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
    // A list naming a missing file.
    const std::string list = dir.WriteText("l.lst", "good.bmp\nnope.bmp\n");
    r = Cli({"build", "--list", list, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, list + ": No such file or directory\nAborting list load\n");
    // Nothing to build: no image, exit 1.
    EXPECT_EQ(Cli({"build", "--out", out}).exitCode, 1);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"build", good}, {"build", good, "--out"}, {"build", good, "--out", out, "--on-image-error", "maybe"},
             {"build", good, "--bogus", "--out", out}}) {
        EXPECT_EQ(Cli(args).exitCode, 2) << args.back();
    }
}

}  // namespace
}  // namespace panelcast
