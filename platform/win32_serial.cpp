#include "platform/win32_serial.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32_text.h"

namespace panelcast {
namespace {

static_assert(sizeof(DCB) <= 64);
static_assert(sizeof(COMMTIMEOUTS) <= 32);

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// Empty reads in a row that each ended well before the time-out before the
// link counts as lost: one can be the driver's, three cannot.
constexpr int kLostAfterInstantReads = 3;

}  // namespace

uint32_t Win32CloseDrainBoundMs(uint64_t queuedBytes, uint32_t baud) {
    // Ten bits a byte, twice the time the line needs, and half a second more.
    if (baud == 0) return 2000;
    const uint64_t ms = queuedBytes * 10 * 1000 / baud * 2 + 500;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, 30000));
}

Win32Serial::Win32Serial() : handle_(INVALID_HANDLE_VALUE) {}

Win32Serial::~Win32Serial() { Close(); }

bool Win32Serial::IsOpen() const { return H(handle_) != INVALID_HANDLE_VALUE; }

bool Win32Serial::Fail() {
    error_ = GetLastError();
    return false;
}

bool Win32Serial::Open(const std::string& path) {
    Close();
    hint_.clear();
    path_ = path;
    instantEmptyReads_ = 0;
    lineBaud_ = 0;
    handle_ = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H(handle_) == INVALID_HANDLE_VALUE) {
        Fail();
        if (error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND) {
            hint_ = "(No such device: is the adapter plugged in?)";
        } else if (error_ == ERROR_ACCESS_DENIED) {
            // A folder cannot be opened as a file and says "access denied",
            // as a port held by another program does: tell them apart.
            const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                hint_ = "(" + path_ + " is not a serial device: it is a folder)";
        }
        return false;
    }
    // The settings and time-outs the port had, put back on close: a port
    // probed at other rates, or one that is no controller, is left as it
    // was found. Not a port: nothing to keep (ReadSettings says why).
    DCB& found = *reinterpret_cast<DCB*>(foundDcb_);
    std::memset(&found, 0, sizeof found);
    found.DCBlength = sizeof found;
    COMMTIMEOUTS& foundTimeouts = *reinterpret_cast<COMMTIMEOUTS*>(foundTimeouts_);
    foundSaved_ = GetCommState(H(handle_), &found) && GetCommTimeouts(H(handle_), &foundTimeouts);
    settingsChanged_ = false;
    return true;
}

bool Win32Serial::ReadSettings() {
    DCB& dcb = *reinterpret_cast<DCB*>(dcb_);
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(H(handle_), &dcb)) return true;
    Fail();
    const DWORD type = GetFileType(H(handle_));
    if (type == FILE_TYPE_DISK) {
        hint_ = "(" + path_ + " is not a serial device: it is a regular file)";
    } else if (type == FILE_TYPE_PIPE) {
        hint_ = "(" + path_ + " is not a serial device: it is a pipe)";
    } else if (type != FILE_TYPE_CHAR) {
        hint_ = "(" + path_ + " is not a serial device)";
    }
    return false;
}

bool Win32Serial::ApplyMode(const std::string& mode) {
    DCB& dcb = *reinterpret_cast<DCB*>(dcb_);
    if (!BuildCommDCBA(mode.c_str(), &dcb)) return Fail();
    // Only 8N1 is asked for; anything else is refused as the mode string's fault.
    if (dcb.ByteSize != 8 || dcb.Parity != NOPARITY || dcb.StopBits != ONESTOPBIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return Fail();
    }
    // No handshaking: BuildCommDCB keeps whatever flow control the port had.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    return true;
}

bool Win32Serial::WriteSettings() {
    DCB& dcb = *reinterpret_cast<DCB*>(dcb_);
    settingsChanged_ = true;
    if (!SetCommState(H(handle_), &dcb)) return Fail();
    lineBaud_ = dcb.BaudRate;
    return true;
}

bool Win32Serial::ReadTimeouts() {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(H(handle_), &timeouts)) return Fail();
    return true;
}

bool Win32Serial::SetReadTimeout(uint32_t ms) {
    // A read returns at once with a byte that is waiting, else waits up to
    // `ms` for the first one. Writes wait until the bytes are handed over.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ms == 0 ? 1 : ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    settingsChanged_ = true;
    if (!SetCommTimeouts(H(handle_), &timeouts)) return Fail();
    readTimeoutMs_ = ms;
    return true;
}

SerialRead Win32Serial::ReadByte(uint8_t& out) {
    const ULONGLONG start = GetTickCount64();
    DWORD got = 0;
    if (!ReadFile(H(handle_), &out, 1, &got, nullptr)) {
        Fail();
        return SerialRead::Failed;
    }
    if (got == 1) {
        instantEmptyReads_ = 0;
        return SerialRead::Byte;
    }
    // An empty read that did not wait: the port's other end is gone (a
    // removed adapter, a closed pseudo-terminal under wine).
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(H(handle_), &errors, &status)) {
        Fail();
        return SerialRead::Failed;
    }
    if (readTimeoutMs_ >= 10 && GetTickCount64() - start < readTimeoutMs_ / 2) {
        if (++instantEmptyReads_ >= kLostAfterInstantReads) {
            error_ = ERROR_DEVICE_NOT_CONNECTED;
            return SerialRead::Failed;
        }
    } else {
        instantEmptyReads_ = 0;
    }
    return SerialRead::Timeout;
}

bool Win32Serial::Write(const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(H(handle_), data + done, chunk, &wrote, nullptr)) return Fail();
        if (wrote == 0) {
            error_ = ERROR_WRITE_FAULT;
            return false;
        }
        done += wrote;
    }
    return true;
}

void Win32Serial::Close() {
    if (H(handle_) == INVALID_HANDLE_VALUE) return;
    // The output already written leaves the port first, within a bound: a
    // port whose line is stuck must not hold the program.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(H(handle_), &errors, &status) && status.cbOutQue > 0) {
        const ULONGLONG until = GetTickCount64() + Win32CloseDrainBoundMs(status.cbOutQue, lineBaud_);
        while (status.cbOutQue > 0 && GetTickCount64() < until) {
            Sleep(5);
            if (!ClearCommError(H(handle_), &errors, &status)) break;
        }
        PurgeComm(H(handle_), PURGE_TXABORT | PURGE_TXCLEAR);
    }
    // What came in and was not read goes too, as on Linux: a stale byte
    // must not reach the next program that opens the port.
    PurgeComm(H(handle_), PURGE_RXABORT | PURGE_RXCLEAR);
    if (foundSaved_ && settingsChanged_) {
        SetCommState(H(handle_), reinterpret_cast<DCB*>(foundDcb_));
        SetCommTimeouts(H(handle_), reinterpret_cast<COMMTIMEOUTS*>(foundTimeouts_));
    }
    foundSaved_ = false;
    settingsChanged_ = false;
    CloseHandle(H(handle_));
    handle_ = INVALID_HANDLE_VALUE;
}

std::string Win32Serial::ErrorText() const { return SystemErrorText(error_); }

std::string Win32Serial::FailureHint() const { return hint_; }

}  // namespace panelcast
