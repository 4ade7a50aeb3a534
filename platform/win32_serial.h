// The serial I/O seam on Windows: CreateFile on the port, its DCB read with
// GetCommState, changed by BuildCommDCB and written with SetCommState, its
// time-outs with GetCommTimeouts/SetCommTimeouts, and one-byte ReadFile
// calls that return at once when a byte is waiting. Close lets the output
// leave, discards the unread input and puts back the DCB and time-outs the
// port had when it was opened.
//
// BuildCommDCB leaves the flow control the port had: it is cleared here,
// with DTR and RTS held on, so the line runs without handshaking. A link
// whose other end went away is told apart from silence: a read that ends
// at once with no byte, again and again, or ClearCommError failing.
#pragma once

#include <cstdint>
#include <string>

#include "core/serial_io.h"

namespace panelcast {

// The longest Close waits for `queuedBytes` of output to leave a port at
// `baud` (0: rate unknown) before it drops what is left, in milliseconds.
uint32_t Win32CloseDrainBoundMs(uint64_t queuedBytes, uint32_t baud);

class Win32Serial : public SerialIo {
public:
    Win32Serial();
    ~Win32Serial() override;
    Win32Serial(const Win32Serial&) = delete;
    Win32Serial& operator=(const Win32Serial&) = delete;

    bool Open(const std::string& path) override;
    bool ReadSettings() override;
    bool ApplyMode(const std::string& mode) override;
    bool WriteSettings() override;
    bool ReadTimeouts() override;
    bool SetReadTimeout(uint32_t ms) override;
    SerialRead ReadByte(uint8_t& out) override;
    bool Write(const uint8_t* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override;
    std::string ErrorText() const override;
    std::string FailureHint() const override;

private:
    bool Fail();

    void* handle_;  // the port's HANDLE; INVALID_HANDLE_VALUE when closed
    std::string path_;
    uint32_t error_ = 0;
    // What FailureHint says about the last failure of Open or ReadSettings.
    std::string hint_;
    // The DCB between ReadSettings and WriteSettings (a DCB is 28 bytes).
    alignas(8) unsigned char dcb_[64] = {};
    // The DCB and COMMTIMEOUTS (20 bytes) the port had when it was opened,
    // restored on close once this port has changed its own.
    alignas(8) unsigned char foundDcb_[64] = {};
    alignas(8) unsigned char foundTimeouts_[32] = {};
    bool foundSaved_ = false;
    bool settingsChanged_ = false;
    uint32_t lineBaud_ = 0;
    uint32_t readTimeoutMs_ = 50;
    // Reads in a row that ended at once with no byte.
    int instantEmptyReads_ = 0;
};

}  // namespace panelcast
