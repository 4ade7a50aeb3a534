// Serial I/O for in-process tests: the host side of a line whose far end is
// a ControllerSim (and/or bytes a test injects), run in virtual time. A read
// that finds no byte waiting advances the clock up to the read time-out, so
// seconds of silence pass in microseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/serial_io.h"
#include "sim/controller_sim.h"

namespace panelcast::sim {

class LoopbackSerial : public SerialIo {
public:
    enum class Step { None, Open, ReadSettings, ApplyMode, WriteSettings, ReadTimeouts, SetReadTimeout };

    explicit LoopbackSerial(VirtualClock& clock, ControllerSim* sim = nullptr) : clock_(clock), sim_(sim) {}

    bool Open(const std::string& path) override;
    bool ReadSettings() override;
    bool ApplyMode(const std::string& mode) override;
    bool WriteSettings() override;
    bool ReadTimeouts() override;
    bool SetReadTimeout(uint32_t ms) override;
    SerialRead ReadByte(uint8_t& out) override;
    bool Write(const uint8_t* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    std::string ErrorText() const override { return errorText_; }

    // Bytes from the device side, due `delayMs` from now (after any bytes
    // injected earlier).
    void Inject(const std::string& bytes, uint64_t delayMs = 0);
    // Makes one step of opening fail with the given system text.
    void FailAt(Step step, std::string errorText) {
        failStep_ = step;
        failText_ = std::move(errorText);
    }
    // Makes every later read or write fail, as an unplugged adapter does.
    void Unplug() { unplugged_ = true; }
    // Makes each write of exactly these bytes fail.
    void FailWrite(std::string bytes) { failingWrites_.insert(std::move(bytes)); }
    // The controller gets what is written only while the port's mode names
    // this rate ("460800"), as a controller set to one rate.
    void AnswerOnlyAt(std::string baud) { onlyAt_ = std::move(baud); }

    // Each Write call, in order, and all of them joined.
    const std::vector<std::string>& Writes() const { return writes_; }
    std::string Wire() const;
    void ClearWrites() { writes_.clear(); }

    const std::string& Path() const { return path_; }
    const std::string& Mode() const { return mode_; }
    uint32_t ReadTimeoutMs() const { return readTimeoutMs_; }
    int Opens() const { return opens_; }
    int Closes() const { return closes_; }
    uint64_t Reads() const { return reads_; }

private:
    bool Passes(Step step);
    bool Dead() const { return unplugged_ || (sim_ && sim_->LinkDropped()); }

    VirtualClock& clock_;
    ControllerSim* sim_;
    bool open_ = false;
    bool unplugged_ = false;
    std::string path_, mode_;
    std::string onlyAt_;
    uint32_t readTimeoutMs_ = 0;
    Step failStep_ = Step::None;
    std::string failText_;
    std::string errorText_;
    struct Pending {
        uint64_t dueMs;
        uint8_t byte;
    };
    std::deque<Pending> injected_;
    std::set<std::string> failingWrites_;
    uint64_t lastInjectedMs_ = 0;
    std::vector<std::string> writes_;
    int opens_ = 0, closes_ = 0;
    uint64_t reads_ = 0;
};

}  // namespace panelcast::sim
