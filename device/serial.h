// CSerial: the one serial link to the controller. The port layer (open,
// close, line framing, draining) and the controller commands built on it:
// identification, memory and type queries, erase, programming, load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/serial_io.h"
#include "core/ui.h"

namespace panelcast {

// What the prompt and version probe found.
enum class DeviceFamily { NoPrompt, FamilyM, FamilyKL, UnknownModel };

// Answer of QueryControllerType, with the internal codes of the dialog.
enum class ControllerAnswer { VistelM = 0, VistelMPlus = 1, VistelKL = 2, Unknown = 99 };

// The figures of the last successful memory query, process-wide.
struct MemoryInfo {
    uint32_t memorySize = 0;
    uint32_t eraseBlockSize = 0;
    uint32_t maxFileSize = 0;
};
MemoryInfo& ProcessMemoryInfo();

// The ControllerType an answer stands for; false for Unknown.
bool AnswerToType(ControllerAnswer answer, ControllerType& type);
// "VistelM", "VistelM Plus", "VistelK/L" or "unknown".
const char* AnswerName(ControllerAnswer answer);

// Dispatches pending events of the front end. Returns false once the
// application has been asked to quit.
bool PumpMessages(Ui* ui);

class CSerial {
public:
    static constexpr int kReplyCapacity = 1024;
    static constexpr uint32_t kReadTimeoutMs = 50;
    // Bound of the waits that otherwise repeat without a limit: the first
    // "p>" of a transfer and the end of the "*LOAD" reply.
    static constexpr uint32_t kPromptWaitMs = 60000;

    // `memory` receives the figures of each memory query; null means the
    // process-wide ones.
    CSerial(SerialIo& io, Clock& clock, MemoryInfo* memory = nullptr);
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Port layer.
    bool Open(const std::string& path, const std::string& mode, Ui* owner);
    void Close();
    bool IsOpen() const;
    // Why the last Open failed, in one line (the failing step's message with
    // the system's text); empty when it succeeded.
    const std::string& OpenFailure() const { return openFailure_; }
    // Sends `length` bytes (up to the NUL when negative) and a carriage
    // return in one write. Returns the write's success.
    bool SendLine(const char* text, int length = -1);
    bool SendLine(const std::string& text) { return SendLine(text.c_str(), -1); }
    // Reads one reply line into `buffer`; returns the characters stored.
    int ReadLine(char* buffer, int capacity);
    void DrainInput();

    // Identification and queries.
    DeviceFamily Identify();
    bool IsDeviceReady();
    int QueryMemory();  // 0 success, -1 failure
    uint32_t GetMemorySize();
    uint32_t GetMaxFileSize();
    ControllerAnswer QueryControllerType();

    // Programming. `status` receives progress texts, `owner` shows boxes;
    // either may be null.
    bool EraseBlocks(Ui* status, uint32_t imageSize);
    bool ProgramData(const uint8_t* data, uint32_t length, Ui* status, Ui* owner);
    bool ProgramValidityWord(Ui* owner);
    std::string ReadDeviceChecksum();
    bool LoadImage(Ui* status);

    const char* ReplyBuffer() const { return replyBuffer_; }
    const MemoryInfo& Memory() const { return *memory_; }
    // True once a read or write failed since the port was opened: the
    // device is gone, so the waits end at once instead of timing out.
    bool LinkLost() const { return linkLost_; }
    // A check asked between reads: once it returns true, every wait ends at
    // once as if the line were dead, while lines can still be sent (so a
    // transfer is still closed with " Q"). The front ends stop an operation
    // this way: the command line on Ctrl-C, the dialog on Cancel and when it
    // closes.
    void SetCancelCheck(std::function<bool()> cancelled) { cancel_ = std::move(cancelled); }
    bool Cancelled() const;
    // The link is lost or the work was cancelled.
    bool Stopped() const;

private:
    bool ReplyStarts(const char* prefix) const;
    void ShowBadResponse(Ui* owner);
    // Reads lines until one begins "p>" or ">", at most 100 reads, showing
    // the other non-empty ones.
    void AwaitPrompt(Ui* owner);
    // "xmpmax": the chunk size the controller takes (64 when it answers
    // "!"), or 0 when it gave none within two seconds.
    uint32_t AskChunkSize(Ui* pump);
    // The Status text (at each new KiB and at the end) and the progress of a
    // transfer that has sent `sent` of `length` bytes.
    void ReportSent(Ui& status, uint32_t sent, uint32_t length, uint32_t startTick, uint32_t& lastKiB);

    SerialIo& io_;
    Clock& clock_;
    MemoryInfo* memory_;
    char replyBuffer_[kReplyCapacity];
    int32_t transferActive_ = 0;
    bool linkLost_ = false;
    std::string openFailure_;
    std::function<bool()> cancel_;
};

}  // namespace panelcast
