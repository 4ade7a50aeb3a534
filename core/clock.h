// The clock seam: every wait and time stamp in the core goes through it, so
// protocol code can run in virtual time under test.
#pragma once

#include <cstdint>
#include <string>

namespace panelcast {

class Clock {
public:
    virtual ~Clock() = default;

    virtual void SleepMs(uint32_t ms) = 0;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickMs() = 0;
    // Wall-clock time in whole seconds.
    virtual int64_t WallSeconds() = 0;
    // Local date and time as text, laid out as "%a %b %e %H:%M:%S %Y".
    virtual std::string LocalDateTimeText() = 0;
};

// A clock that only moves when told to: sleeping advances it at once.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 0, std::string dateText = "Tue Jan  5 09:04:03 2027")
        : nowMs_(startMs), dateText_(std::move(dateText)) {}

    void SleepMs(uint32_t ms) override { nowMs_ += ms; }
    uint32_t TickMs() override { return static_cast<uint32_t>(nowMs_); }
    int64_t WallSeconds() override { return static_cast<int64_t>(nowMs_ / 1000); }
    std::string LocalDateTimeText() override { return dateText_; }

    void Advance(uint64_t ms) { nowMs_ += ms; }
    uint64_t NowMs() const { return nowMs_; }
    void SetDateText(std::string text) { dateText_ = std::move(text); }

private:
    uint64_t nowMs_;
    std::string dateText_;
};

}  // namespace panelcast
