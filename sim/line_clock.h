// When bytes cross a serial line paced at a given rate: 10 bits per
// character, in nanoseconds of a monotonic clock.
#pragma once

#include <cstdint>

namespace panelcast::sim {

// One direction of the line at `baud` (0: unpaced). A byte is due once its
// 10 bits have crossed. Bytes sent back to back are due at exact multiples
// of the character time from the start of their burst, so rounding never
// accumulates; a byte put on an idle line starts a new burst.
class LineClock {
public:
    explicit LineClock(uint32_t baud) : baud_(baud) {}

    // Due time of a byte put on the line at `putNs`.
    int64_t Due(int64_t putNs) {
        if (baud_ == 0) return putNs;
        if (putNs > lastNs_) {
            startNs_ = putNs;
            count_ = 0;
        }
        ++count_;
        // count * 1e10 / baud, rounded up, split so that it cannot overflow.
        constexpr uint64_t k = 10ull * 1000000000;
        lastNs_ = startNs_ + static_cast<int64_t>(count_ / baud_ * k + (count_ % baud_ * k + baud_ - 1) / baud_);
        return lastNs_;
    }

private:
    uint64_t baud_;
    int64_t startNs_ = 0;
    int64_t lastNs_ = INT64_MIN;
    uint64_t count_ = 0;
};

}  // namespace panelcast::sim
