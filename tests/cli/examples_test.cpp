/*
 * Runs the example generator into a temporary folder and checks that each file it writes is
 * byte-for-byte the same as its committed copy under examples/images.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

// The committed example images are exactly what the generator writes.
TEST(Examples, CommittedImagesMatchTheGenerator) {
    testing::TempDir dir;
    // The generator's one argument is the output folder, and a nonzero exit stops the test before
    // any comparison.
    auto r = testing::RunProgram(PANELCAST_MAKE_EXAMPLES, {dir.Path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::filesystem::path committed = std::filesystem::path(PANELCAST_SOURCE_DIR) / "examples" / "images";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const auto name = entry.path().filename();
        EXPECT_EQ(testing::ReadFileBytes(entry.path().string()), testing::ReadFileBytes((committed / name).string()))
            << name << " differs: run make-examples examples/images and commit";
        ++compared;
    }
    // Fails if the generator wrote no files, since an empty folder would otherwise pass with
    // nothing compared.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace panelcast
