// The serial I/O seam: the handful of operating-system serial operations the
// port layer needs. The real back end is termios (platform/); tests use a
// loopback to the controller simulator that runs in virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace panelcast {

enum class SerialRead { Byte, Timeout, Failed };

class SerialIo {
public:
    virtual ~SerialIo() = default;

    // Opens the device path for reading and writing, exclusively.
    virtual bool Open(const std::string& path) = 0;
    // Reads the port's current line settings.
    virtual bool ReadSettings() = 0;
    // Applies a mode string "baud=B parity=N data=8 stop=1" to the settings
    // read; fails when it names anything the port cannot do.
    virtual bool ApplyMode(const std::string& mode) = 0;
    // Writes the settings back to the port.
    virtual bool WriteSettings() = 0;
    // Reads the current time-outs.
    virtual bool ReadTimeouts() = 0;
    // Sets the read time-out: a one-byte read returns at once when a byte is
    // waiting, else waits up to `ms` for one.
    virtual bool SetReadTimeout(uint32_t ms) = 0;

    // Reads one byte within the read time-out. Failed means the link is
    // broken (device gone), not silence.
    virtual SerialRead ReadByte(uint8_t& out) = 0;
    // Writes all bytes synchronously.
    virtual bool Write(const uint8_t* data, size_t length) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // The system's text for the last failure.
    virtual std::string ErrorText() const = 0;
    // A line that explains the last failure of Open or ReadSettings by its
    // cause (no such device, not a serial device, no permission, held by
    // another program), in place of the generic hint; empty when the back
    // end knows nothing more.
    virtual std::string FailureHint() const { return {}; }
};

}  // namespace panelcast
