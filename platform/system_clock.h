// The real clock: steady time for waits, the system clock for dates.
#pragma once

#include "core/clock.h"

namespace panelcast {

class SystemClock : public Clock {
public:
    void SleepMs(uint32_t ms) override;
    uint32_t TickMs() override;
    int64_t WallSeconds() override;
    std::string LocalDateTimeText() override;
};

}  // namespace panelcast
