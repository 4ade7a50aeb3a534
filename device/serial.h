// CSerial: the one serial link to the controller. The port layer (open,
// close, line framing, draining) and the controller commands built on it:
// identification, memory and type queries, erase, programming, load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/serial_io.h"
#include "core/ui.h"

namespace panelcast {

// What the prompt and version probe found.
enum class DeviceFamily { NoPrompt, FamilyM, FamilyKL, UnknownModel };

// The controller's prompts, each a whole line: ">" when it waits for a
// command, "p>" inside a transfer. Only these exact lines count as the
// controller: a board's shell prompt such as "> " or ">>> " does not.
inline constexpr char kPromptLine[] = ">";
inline constexpr char kTransferPromptLine[] = "p>";
bool IsPromptLine(const char* line);
bool IsTransferPromptLine(const char* line);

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

// An error box a step leaves for its caller to show.
struct Notice {
    std::string text;
    std::string caption;
    bool operator==(const Notice&) const = default;
};

// How a step on the link ended.
enum class StepEnd {
    Done,           // it did its work
    NotOpened,      // the port could not be opened or set up (OpenFailure says why)
    NotResponding,  // no controller, no prompt, or no answer in time
    StoppedEarly,   // the controller stopped prompting in the middle of a transfer
    Refused,        // the controller answered, but not as the step needs
    Stopped,        // cancelled, asked to quit, or the link was lost
};

// The end of a step and the error boxes of its own end, in order (none when
// it did its work).
struct [[nodiscard]] StepResult {
    StepEnd end = StepEnd::Done;
    std::vector<Notice> notices;

    bool Ok() const { return end == StepEnd::Done; }
};

// Where the boxes of a longer operation (connect, detect, a store) go the
// moment they arise, so they keep their place among its Status texts. The
// front end shows them; the device layer shows none itself. Null: nowhere.
using NoticeSink = std::function<void(const Notice&)>;

// Passes each notice to `sink`, in order.
void Tell(const NoticeSink& sink, const std::vector<Notice>& notices);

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

    // Port layer. A failed Open carries its one box.
    StepResult Open(const std::string& path, const std::string& mode);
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
    [[nodiscard]] DeviceFamily Identify();
    [[nodiscard]] bool IsDeviceReady();
    // The figures of "xma", also kept in Memory(); nothing when the
    // controller is not ready or gave no number.
    [[nodiscard]] std::optional<MemoryInfo> QueryMemory();
    // 0 when the query fails.
    [[nodiscard]] uint32_t GetMemorySize();
    [[nodiscard]] uint32_t GetMaxFileSize();
    [[nodiscard]] ControllerAnswer QueryControllerType();

    // Programming. `status` receives progress and Status texts and is
    // pumped while the steps wait; it may be null. The steps show no boxes:
    // a step's own failure is in its result, and `stray` is told each reply
    // that is not the prompt the moment it arrives ("Bad programming
    // response"), as the transfer goes on.
    StepResult EraseBlocks(Ui* status, uint32_t imageSize);
    StepResult ProgramData(const uint8_t* data, uint32_t length, Ui* status, const NoticeSink& stray);
    StepResult ProgramValidityWord(Ui* status, const NoticeSink& stray);
    // The controller's "*CEXT" reply as it came, or "???" when it was not
    // ready to be asked. A reply that is no checksum is asked again, once a
    // second, up to 20 times; `waiting`, when given, is told so once.
    [[nodiscard]] std::string ReadDeviceChecksum(Ui* waiting = nullptr);
    StepResult LoadImage(Ui* status);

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
    // Reads lines until one begins "p>" or ">", at most 100 reads, telling
    // `stray` each other non-empty one.
    void AwaitPrompt(const NoticeSink& stray);
    // The end of a step that did not get its answer: Stopped when the link
    // is lost or the work was cancelled, else `otherwise`.
    StepEnd Unanswered(StepEnd otherwise) const;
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
