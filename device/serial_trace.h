// A record of the serial line: every line sent and received, with the time
// since the trace began, escaped as the simulator's --log escapes it. It sits
// between CSerial and the real port, so it sees exactly the bytes on the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/serial_io.h"

namespace panelcast {

// One trace line: "   12.345 > vers\x0A" for a line sent (its carriage
// return left out), "   12.395 < VistelM ..." for a line received (ended by
// a carriage return, or by the silence of a read time-out), and
// "   12.400 -- ..." for the port opening, closing or failing.
std::string TraceLine(uint32_t elapsedMs, const char* direction, const std::string& text);

class SerialTrace : public SerialIo {
public:
    // `sink` receives each trace line without its line end.
    SerialTrace(SerialIo& port, Clock& clock, std::function<void(const std::string&)> sink);
    ~SerialTrace() override;

    bool Open(const std::string& path) override;
    bool ReadSettings() override { return port_.ReadSettings(); }
    bool ApplyMode(const std::string& mode) override;
    bool WriteSettings() override { return port_.WriteSettings(); }
    bool ReadTimeouts() override { return port_.ReadTimeouts(); }
    bool SetReadTimeout(uint32_t ms) override { return port_.SetReadTimeout(ms); }
    SerialRead ReadByte(uint8_t& out) override;
    bool Write(const uint8_t* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override { return port_.IsOpen(); }
    std::string ErrorText() const override { return port_.ErrorText(); }
    std::string FailureHint() const override { return port_.FailureHint(); }

private:
    void Emit(const char* direction, const std::string& text);
    // Ends the line being received, if it has any bytes.
    void FlushReceived();

    SerialIo& port_;
    Clock& clock_;
    std::function<void(const std::string&)> sink_;
    uint32_t startMs_;
    std::string received_;
};

}  // namespace panelcast
