// The serial I/O seam on a POSIX terminal device (termios): exclusive open,
// raw 8N1 without flow control, poll-based one-byte reads, and a close that
// lets the output already written leave the port first and then puts back
// the settings the port had when it was opened.
//
// On USB-serial adapters with a latency timer it lowers the timer to 1 ms
// while the port is open (restoring it on close); when it may not, and when
// ModemManager is running, it gives a one-line hint once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/serial_io.h"

namespace panelcast {

struct TermiosOptions {
    // Roots of the sysfs and proc trees (tests point them at fake trees).
    std::string sysfsRoot = "/sys";
    std::string procRoot = "/proc";
    // Receives the hints; null prints them to stderr.
    std::function<void(const std::string&)> notice;
};

// Reads a mode string "baud=B parity=N data=8 stop=1" (keys in any order,
// case-insensitive). Only 8N1 at a baud rate termios knows is accepted.
bool ParseModeString(const std::string& mode, speed_t& speed, uint32_t& baud);

// The hint for a latency timer of `ms` that may not be lowered: how much
// faster a store at `baud` would run with it at 1 ms, and which file to
// allow writing.
std::string LatencyTimerHint(int ms, uint32_t baud, const std::string& file);

// The longest Close waits for `queuedBytes` of output to leave a port at
// `baud` (0: rate unknown) before it drops what is left, in milliseconds.
uint32_t CloseDrainBoundMs(uint64_t queuedBytes, uint32_t baud);

// The line that replaces the generic "(Port may be in use by another
// program)" hint, by cause. Permission denied: the group that may use the
// device and the command that adds the account to it. Busy: the programs
// that hold the device open, as /proc shows them (empty when none is
// found: the generic hint then stays). Not a serial device: what is there
// instead.
std::string PermissionHint(const std::string& path);
std::string BusyHint(const std::string& devicePath, const std::string& procRoot);
std::string NotSerialHint(const std::string& path);
// "comm (process PID)" for each process that has `devicePath` open (at most
// three), as far as /proc under `procRoot` lets this account see.
std::vector<std::string> PortHolders(const std::string& devicePath, const std::string& procRoot);

class TermiosSerial : public SerialIo {
public:
    explicit TermiosSerial(TermiosOptions options = {});
    ~TermiosSerial() override;
    TermiosSerial(const TermiosSerial&) = delete;
    TermiosSerial& operator=(const TermiosSerial&) = delete;

    bool Open(const std::string& path) override;
    bool ReadSettings() override;
    bool ApplyMode(const std::string& mode) override;
    bool WriteSettings() override;
    bool ReadTimeouts() override;
    bool SetReadTimeout(uint32_t ms) override;
    SerialRead ReadByte(uint8_t& out) override;
    bool Write(const uint8_t* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    std::string ErrorText() const override;
    std::string FailureHint() const override;

    int Fd() const { return fd_; }

private:
    void Notice(const std::string& text);
    void LowerLatencyTimer(const std::string& path);
    void RestoreLatencyTimer();
    void CheckModemManager();
    void DrainOutput();
    void RestoreSettings();

    TermiosOptions options_;
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    termios settings_{};
    // The settings the port had when it was opened, restored on close once
    // this port has written its own.
    termios foundSettings_{};
    bool foundSettingsSaved_ = false;
    bool settingsChanged_ = false;
    // When the last byte was handed to the kernel (0: none since Open).
    int64_t lastWriteNs_ = 0;
    uint32_t baud_ = 0;
    // The rate last written to the port (0: none), for the drain in Close.
    uint32_t lineBaud_ = 0;
    uint32_t readTimeoutMs_ = 50;
    // The latency timer lowered by this port, with its old value.
    std::string latencyFile_;
    std::string oldLatency_;
    // A latency timer that could not be lowered, for the hint.
    int stuckLatencyMs_ = 0;
    std::string stuckLatencyFile_;
    bool latencyHintGiven_ = false;
    bool modemManagerHintGiven_ = false;
};

}  // namespace panelcast
