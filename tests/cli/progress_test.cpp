// The store's progress on the console: the line's figures and the bar.
#include <gtest/gtest.h>

#include <string>

#include "cli/store_console.h"

namespace panelcast::cli {
namespace {

TEST(ProgressText, FiguresOfEachStage) {
    struct Case {
        ProgressStage stage;
        uint64_t done, total;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {ProgressStage::Transfer, 0, 1048576, 0.0, "transfer   0% 0/1048576 bytes"},
        {ProgressStage::Transfer, 262144, 1048576, 6.0, "transfer  25% 262144/1048576 bytes  43.7KB/s  18 s left"},
        // At its end the transfer's rate is left to the store's summary.
        {ProgressStage::Transfer, 1048576, 1048576, 24.0, "transfer 100% 1048576/1048576 bytes"},
        {ProgressStage::Transfer, 1000, 1000000, 10.0, "transfer   0% 1000/1000000 bytes  0.1KB/s  2 h 46 min left"},
        {ProgressStage::Transfer, 0, 0, 0.0, "transfer 100% 0/0 bytes"},
        {ProgressStage::Erase, 3, 10, 90.0, "erase  30% 3/10 blocks  3 min 30 s left"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressText(c.stage, c.done, c.total, c.seconds), c.text);
}

TEST(ProgressBar, FillsWithTheShareAndFitsTheTerminal) {
    const std::string half = ProgressBar(ProgressStage::Transfer, 50, 100, 1.0, 80);
    EXPECT_EQ(half.substr(0, 18), "[########........]");
    EXPECT_EQ(ProgressBar(ProgressStage::Transfer, 100, 100, 1.0, 80).substr(0, 18), "[################]");
    // Narrow terminals get the text alone, cut to the width.
    const std::string narrow = ProgressBar(ProgressStage::Transfer, 50, 100, 1.0, 30);
    EXPECT_EQ(narrow, std::string("transfer  50% 50/100 bytes  0.1").substr(0, 29));
    for (int width : {20, 40, 80, 120, 200})
        EXPECT_LT(ProgressBar(ProgressStage::Erase, 1, 3, 2.0, width).size(), static_cast<size_t>(width));
}

}  // namespace
}  // namespace panelcast::cli
