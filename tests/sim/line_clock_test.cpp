// When paced bytes cross the simulator's line.
#include "sim/line_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace panelcast::sim {
namespace {

TEST(LineClock, BytesAreDueTenBitTimesApartFromTheStartOfTheirBurst) {
    struct Case {
        const char* what;
        uint32_t baud;
        std::vector<int64_t> puts;
        std::vector<int64_t> dues;
    };
    const Case cases[] = {
        // 1e10 / 9600 = 1041666.67 ns a character, rounded up per byte from
        // the burst's start, not added up rounded.
        {"back to back", 9600, {0, 0, 0}, {1041667, 2083334, 3125000}},
        {"put while the line is busy", 9600, {100, 500000, 2000000}, {1041767, 2083434, 3125100}},
        {"put on an idle line", 9600, {0, 5000000, 5000001}, {1041667, 6041667, 7083334}},
        {"put as the line frees", 9600, {0, 1041667}, {1041667, 2083334}},
        {"unpaced", 0, {7, 7, 9}, {7, 7, 9}},
    };
    for (const auto& c : cases) {
        LineClock line(c.baud);
        std::vector<int64_t> dues;
        for (int64_t put : c.puts) dues.push_back(line.Due(put));
        EXPECT_EQ(dues, c.dues) << c.what;
    }
}

TEST(LineClock, ALongBurstEndsExactlyOnItsLineTime) {
    // 460800 characters at 460800 baud take 10 s to the nanosecond; a
    // character time rounded to 21.7 us would end 640 us early.
    LineClock line(460800);
    const int64_t start = 123456789;
    int64_t last = 0;
    for (int i = 0; i < 460800; ++i) last = line.Due(start + i);
    EXPECT_EQ(last, start + 10000000000);
}

}  // namespace
}  // namespace panelcast::sim
