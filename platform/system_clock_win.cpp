#include <windows.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/system_clock.h"

namespace panelcast {

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t SystemClock::TickMs() { return static_cast<uint32_t>(GetTickCount64()); }

int64_t SystemClock::WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string SystemClock::LocalDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char text[64];
    // %e is not known to every C runtime: the day is padded by hand.
    const size_t n = std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    std::string out(text, n);
    if (out.size() > 8 && out[8] == '0') out[8] = ' ';
    return out;
}

}  // namespace panelcast
