/*
 * POSIX clock: steady clock for sleeps and ticks, system clock for seconds and local date text.
 */
#include "platform/system_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace panelcast {

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t SystemClock::TickMs() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Truncated to 32 bits, the tick wraps every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int64_t SystemClock::WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string SystemClock::LocalDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // %e pads a one-digit day with a space.
    size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    return std::string(text, n);
}

}  // namespace panelcast
