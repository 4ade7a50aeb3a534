/*
 * Implements SerialIo over a ControllerSim and a queue of injected bytes, all timed by a shared
 * VirtualClock. Each setup step passes unless FailAt chose it. Write records the bytes and, at the
 * chosen rate, hands them to the simulator, while ReadByte returns the earliest due byte from
 * either source and advances the clock instead of waiting. Unplug or a dropped simulator link
 * makes every later read and write fail.
 */
#include "sim/loopback_serial.h"

#include <algorithm>
#include <optional>

namespace panelcast::sim {

// Only the chosen step fails, each time it is called, and it leaves its text for ErrorText.
bool LoopbackSerial::Passes(Step step) {
    if (failStep_ != step) return true;
    errorText_ = failText_;
    return false;
}

bool LoopbackSerial::Open(const std::string& path) {
    path_ = path;
    if (!Passes(Step::Open)) return false;
    open_ = true;
    ++opens_;
    return true;
}

bool LoopbackSerial::ReadSettings() { return Passes(Step::ReadSettings); }

bool LoopbackSerial::ApplyMode(const std::string& mode) {
    mode_ = mode;
    return Passes(Step::ApplyMode);
}

bool LoopbackSerial::WriteSettings() { return Passes(Step::WriteSettings); }

bool LoopbackSerial::ReadTimeouts() { return Passes(Step::ReadTimeouts); }

bool LoopbackSerial::SetReadTimeout(uint32_t ms) {
    if (!Passes(Step::SetReadTimeout)) return false;
    readTimeoutMs_ = ms;
    return true;
}

void LoopbackSerial::Inject(const std::string& bytes, uint64_t delayMs) {
    // As in ControllerSim::Raw, new bytes queue behind those injected earlier, so due times stay
    // in order.
    uint64_t due = std::max(clock_.NowMs(), lastInjectedMs_) + delayMs;
    lastInjectedMs_ = due;
    for (char c : bytes) injected_.push_back({due, static_cast<uint8_t>(c)});
}

SerialRead LoopbackSerial::ReadByte(uint8_t& out) {
    ++reads_;
    if (!open_ || Dead()) return SerialRead::Failed;
    auto take = [&](uint64_t now) {
        if (!injected_.empty() && injected_.front().dueMs <= now) {
            out = injected_.front().byte;
            injected_.pop_front();
            return true;
        }
        // An injected byte comes first when both sources have one due.
        return sim_ != nullptr && sim_->TakeByte(now, out);
    };
    const uint64_t now = clock_.NowMs();
    if (take(now)) return SerialRead::Byte;
    std::optional<uint64_t> next;
    if (!injected_.empty()) next = injected_.front().dueMs;
    if (sim_) {
        if (auto due = sim_->NextOutputMs()) next = next ? std::min(*next, *due) : *due;
    }
    // Example: now 1000, time-out 50: a byte due at 1030 moves the clock to 1030 and is returned;
    // one due at 1100 lets the read time out with the clock at 1050.
    if (next && *next <= now + readTimeoutMs_) {
        clock_.Advance(*next - now);
        if (take(clock_.NowMs())) return SerialRead::Byte;
    }
    clock_.Advance(now + readTimeoutMs_ - clock_.NowMs());
    return SerialRead::Timeout;
}

bool LoopbackSerial::Write(const uint8_t* data, size_t length) {
    if (!open_ || Dead() || failingWrites_.count(std::string(reinterpret_cast<const char*>(data), length))) {
        errorText_ = "Input/output error";
        return false;
    }
    writes_.emplace_back(reinterpret_cast<const char*>(data), length);
    // The mode must start with "baud=", the rate and a space; bytes the simulator does not take
    // are still recorded and reported as written.
    const bool atTheRate = onlyAt_.empty() || mode_.rfind("baud=" + onlyAt_ + " ", 0) == 0;
    if (sim_ && atTheRate) sim_->Receive(data, length, clock_.NowMs());
    return true;
}

void LoopbackSerial::Close() {
    if (open_) ++closes_;
    open_ = false;
}

std::string LoopbackSerial::Wire() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
}

}  // namespace panelcast::sim
