/*
 * Runs a line-based serial dialogue with a controller through an injected SerialIo and Clock.
 * Lines go out with a carriage return, and each ReadLine returns one reply, ended by a carriage
 * return or a read time-out. Identify underlies every command: it walks the device to its ">"
 * prompt and reads its version. The query, erase, programming, checksum and load steps each run it
 * again before exchanging their own commands, reading replies into the shared replyBuffer_. Every
 * wait is bounded by a count or a clock, and it ends early once Stopped reports a lost link or a
 * cancel.
 */
#include "device/serial.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "device/escape.h"
#include "format/memory_layout.h"

namespace panelcast {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to `max` decimal integers separated by white space, the way the
// pattern "%d %d %d" does; returns how many were found. Values beyond the
// 32-bit range are clamped.
int ScanInts(const char* text, int32_t* out, int max) {
    int found = 0;
    const char* p = text;
    while (found < max) {
        while (IsSpace(*p)) ++p;
        bool negative = false;
        const char* q = p;
        if (*q == '+' || *q == '-') negative = (*q++ == '-');
        // A sign without a digit after it, or any other non-digit, ends the scan with the count so
        // far, so "12 x 7" gives 1.
        if (!IsDigit(*q)) break;
        int64_t value = 0;
        while (IsDigit(*q)) {
            // Once the value passes INT32_MAX it stops growing, so the 64-bit sum cannot overflow.
            // "99999999999" stops at 9999999999 and clamps to INT32_MAX, while "-2147483648"
            // negates to exactly INT32_MIN and is kept.
            if (value <= INT32_MAX) value = value * 10 + (*q - '0');
            ++q;
        }
        if (negative) value = -value;
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        out[found++] = static_cast<int32_t>(value);
        p = q;
    }
    return found;
}

// One unsigned decimal number at the start of the text, as "%u" reads it.
bool ScanUnsigned(const char* text, uint32_t& out) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    // A leading minus is accepted and wraps as unsigned, the way "%u" does: "-5" yields
    // 4294967291.
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!IsDigit(*p)) return false;
    uint64_t value = 0;
    while (IsDigit(*p)) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Any value past UINT32_MAX is pinned one above it, so later digits cannot overflow the
        // 64-bit sum, and the result saturates to UINT32_MAX below.
        if (value > UINT32_MAX) value = UINT32_MAX + uint64_t{1};
        ++p;
    }
    if (value > UINT32_MAX) {
        out = UINT32_MAX;
    } else {
        out = static_cast<uint32_t>(value);
        if (negative) out = 0u - out;
    }
    return true;
}

}  // namespace

// A function-local static, built on first use and shared by every CSerial constructed without its
// own MemoryInfo.
MemoryInfo& ProcessMemoryInfo() {
    static MemoryInfo info;
    return info;
}

bool IsPromptLine(const char* line) { return std::strcmp(line, kPromptLine) == 0; }

bool IsTransferPromptLine(const char* line) { return std::strcmp(line, kTransferPromptLine) == 0; }

bool AnswerToType(ControllerAnswer answer, ControllerType& type) {
    switch (answer) {
        case ControllerAnswer::VistelM: type = ControllerType::M; return true;
        case ControllerAnswer::VistelMPlus: type = ControllerType::MPlus; return true;
        case ControllerAnswer::VistelKL: type = ControllerType::KL; return true;
        case ControllerAnswer::Unknown: break;
    }
    return false;
}

const char* AnswerName(ControllerAnswer answer) {
    ControllerType type{};
    // Unknown maps to "unknown" because AnswerToType returns false for it.
    return AnswerToType(answer, type) ? ControllerTypeName(type) : "unknown";
}

void Tell(const NoticeSink& sink, const std::vector<Notice>& notices) {
    if (!sink) return;
    for (const Notice& notice : notices) sink(notice);
}

// Without a front end there is nothing to pump and no quit request, so the waits go on.
bool PumpMessages(Ui* ui) { return ui ? ui->Pump() : true; }

// A null memory pointer selects the process-wide figures, so all such instances write into one
// shared MemoryInfo.
CSerial::CSerial(SerialIo& io, Clock& clock, MemoryInfo* memory)
    : io_(io), clock_(clock), memory_(memory ? memory : &ProcessMemoryInfo()) {
    replyBuffer_[0] = '\0';
}

CSerial::~CSerial() { Close(); }

// ---------------------------------------------------------------- port layer

StepResult CSerial::Open(const std::string& path, const std::string& mode) {
    // Closing first lets Open be called again on a port left open by an earlier call or by a
    // later-step failure. The lost-link flag and the failure text start fresh for the new port.
    Close();
    linkLost_ = false;
    openFailure_.clear();
    // Each failure records its one-line reason in openFailure_ and returns NotOpened with a single
    // box whose caption names the failing system step.
    auto fail = [&](const std::string& text, const char* caption, const std::string& reason) {
        openFailure_ = reason;
        return StepResult{StepEnd::NotOpened, {{text, caption}}};
    };
    if (!io_.Open(path)) {
        // The system's own lines stay; the last one is the back end's
        // explanation when it knows the cause, else the generic hint.
        const std::string systemText = io_.ErrorText();
        const std::string hint = io_.FailureHint();
        return fail(Format("Could not open '%s'\n%s\n%s", path.c_str(), systemText.c_str(),
                           hint.empty() ? "(Port may be in use by another program)" : hint.c_str()),
                    "CreateFile", Format("Could not open '%s': %s", path.c_str(), systemText.c_str()));
    }
    // From here on a failure leaves the port open; the next Open or Close
    // releases it.
    if (!io_.ReadSettings()) {
        const std::string hint = io_.FailureHint();
        return fail(hint.empty() ? std::string("Cannot read Serial Port settings")
                                 : "Cannot read Serial Port settings\n" + hint,
                    "GetCommState", hint.empty() ? "Cannot read Serial Port settings of '" + path + "'" : hint);
    }
    if (!io_.ApplyMode(mode)) {
        const std::string text = Format("Could not create Serial Port DCB '%s'", mode.c_str());
        return fail(text, "BuildCommDCB", text);
    }
    if (!io_.WriteSettings()) {
        const std::string text = Format("Could not set Serial Port settings '%s'", mode.c_str());
        return fail(text, "SetCommState", text);
    }
    if (!io_.ReadTimeouts())
        return fail("Could not get Serial Port timeouts", "GetCommTimeouts", "Could not get Serial Port timeouts");
    if (!io_.SetReadTimeout(kReadTimeoutMs))
        return fail("Could not set Serial Port timeouts", "SetCommTimeouts", "Could not set Serial Port timeouts");
    // A default StepResult is Done with no notices.
    return {};
}

void CSerial::Close() {
    if (io_.IsOpen()) io_.Close();
}

bool CSerial::IsOpen() const { return io_.IsOpen(); }

bool CSerial::SendLine(const char* text, int length) {
    if (!io_.IsOpen()) return false;
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // The two extra bytes hold the carriage return and a NUL, but only n + 1 bytes are written, so
    // "vers" goes out as five bytes.
    std::vector<uint8_t> line(n + 2);
    if (n) std::memcpy(line.data(), text, n);
    line[n] = '\r';
    line[n + 1] = '\0';
    bool ok = io_.Write(line.data(), n + 1);
    // A failed write marks the link lost, which ends every later wait through Stopped.
    if (!ok) linkLost_ = true;
    return ok;
}

int CSerial::ReadLine(char* buffer, int capacity) {
    if (!io_.IsOpen() || buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = '\0';
    int count = 0;
    // At most capacity - 1 characters are stored, so the terminating NUL always fits; the rest of
    // a longer line is left for the next call.
    while (count < capacity - 1) {
        uint8_t byte = 0;
        SerialRead r = io_.ReadByte(byte);
        if (r == SerialRead::Failed) {
            // A read failure marks the link lost and reports an empty read.
            linkLost_ = true;
            return 0;
        }
        // A carriage return or a time-out ends the line and line feeds are dropped. "\r\n" endings
        // give one clean line, and a prompt without a carriage return is returned once the input
        // goes quiet.
        if (r == SerialRead::Timeout || byte == '\r') break;
        if (byte == '\n') continue;
        buffer[count++] = static_cast<char>(byte);
        buffer[count] = '\0';
    }
    return count;
}

void CSerial::DrainInput() {
    // The pause lets replies still in flight arrive before lines are discarded.
    clock_.SleepMs(250);
    // A device that never stops talking must not hold the drain forever.
    constexpr uint32_t kDrainLimitMs = 10000;
    const uint32_t start = clock_.TickMs();
    // Lines are thrown away until an empty read, which is a time-out with nothing received. The
    // unsigned tick difference holds across a tick wrap.
    while (!Stopped() && ReadLine(replyBuffer_, kReplyCapacity) != 0 && replyBuffer_[0] != '\0') {
        if (clock_.TickMs() - start >= kDrainLimitMs) break;
    }
    // Clearing the buffer keeps a discarded line from being taken as a reply by ReplyStarts.
    replyBuffer_[0] = '\0';
}

bool CSerial::Cancelled() const { return cancel_ && cancel_(); }

bool CSerial::Stopped() const { return linkLost_ || Cancelled(); }

bool CSerial::ReplyStarts(const char* prefix) const { return StartsWith(replyBuffer_, prefix); }

StepEnd CSerial::Unanswered(StepEnd otherwise) const { return Stopped() ? StepEnd::Stopped : otherwise; }

// ----------------------------------------------------------- identification

DeviceFamily CSerial::Identify() {
    // Empty lines are sent to provoke a prompt, up to 12 times. "p>" is answered with " Q" to
    // leave an open transfer, ">" ends the search, and anything else is drained before the next
    // try.
    replyBuffer_[0] = '\0';
    bool prompt = false;
    for (int attempt = 0; attempt < 12 && !Stopped(); ++attempt) {
        SendLine("", -1);
        clock_.SleepMs(10);
        ReadLine(replyBuffer_, kReplyCapacity);
        if (IsTransferPromptLine(replyBuffer_)) {
            SendLine(" Q");
            clock_.SleepMs(10);
            continue;
        }
        if (IsPromptLine(replyBuffer_)) {
            prompt = true;
            break;
        }
        DrainInput();
        clock_.SleepMs(250);
    }
    if (!prompt) {
        DrainInput();
        return DeviceFamily::NoPrompt;
    }
    DrainInput();
    // The second phase asks "vers" up to 12 times. K and L names are tested before M, and a reply
    // naming none leaves UnknownModel.
    DeviceFamily result = DeviceFamily::UnknownModel;
    for (int attempt = 0; attempt < 12 && !Stopped(); ++attempt) {
        SendLine("vers\n");
        clock_.SleepMs(10);
        ReadLine(replyBuffer_, kReplyCapacity);
        if (std::strstr(replyBuffer_, "VistelK") || std::strstr(replyBuffer_, "VistelL")) {
            result = DeviceFamily::FamilyKL;
            break;
        }
        if (std::strstr(replyBuffer_, "VistelM")) {
            result = DeviceFamily::FamilyM;
            break;
        }
        result = DeviceFamily::UnknownModel;
        DrainInput();
    }
    // Input is drained on every exit, so the next command starts from an empty line.
    DrainInput();
    return result;
}

bool CSerial::IsDeviceReady() {
    // Identify probes the device again on each call, so every step that checks readiness sends its
    // own empty lines and "vers".
    DeviceFamily family = Identify();
    return family == DeviceFamily::FamilyM || family == DeviceFamily::FamilyKL;
}

std::optional<MemoryInfo> CSerial::QueryMemory() {
    if (!IsDeviceReady()) return std::nullopt;
    SendLine("xma");
    replyBuffer_[0] = '\0';
    ReadLine(replyBuffer_, kReplyCapacity);
    // The first read may come back empty while the controller works; up to 100 more reads wait for
    // a line.
    for (int i = 0; i < 100 && replyBuffer_[0] == '\0'; ++i) {
        replyBuffer_[0] = '\0';
        ReadLine(replyBuffer_, kReplyCapacity);
    }
    int32_t v[3] = {0, 0, 0};
    // Missing figures take defaults: a reply of "1048576" alone gives a 65536-byte erase block and
    // a maximum file of 1048576. A reply with no number leaves memory_ untouched and returns
    // nothing.
    int n = ScanInts(replyBuffer_, v, 3);
    if (n == 0) return std::nullopt;
    memory_->memorySize = static_cast<uint32_t>(v[0]);
    memory_->eraseBlockSize = n >= 2 ? static_cast<uint32_t>(v[1]) : 65536u;
    memory_->maxFileSize = n >= 3 ? static_cast<uint32_t>(v[2]) : memory_->memorySize;
    return *memory_;
}

uint32_t CSerial::GetMemorySize() {
    const auto memory = QueryMemory();
    return memory ? memory->memorySize : 0;
}

uint32_t CSerial::GetMaxFileSize() {
    const auto memory = QueryMemory();
    return memory ? memory->maxFileSize : 0;
}

ControllerAnswer CSerial::QueryControllerType() {
    DeviceFamily family = Identify();
    if (family != DeviceFamily::FamilyM && family != DeviceFamily::FamilyKL) return ControllerAnswer::Unknown;
    char line[kReplyCapacity] = {};
    // Each family has its own type query, and its replies go to a local buffer.
    const char* command = family == DeviceFamily::FamilyM ? "*ctype" : "*IS16";
    SendLine(command);
    ReadLine(line, kReplyCapacity);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A "p>" reply is the transfer prompt: " Q" leaves it, Identify returns to ">", and the
        // query is sent again.
        if (StartsWith(line, "p>")) {
            SendLine(" Q");
            ReadLine(line, kReplyCapacity);
            (void)Identify();  // back at the prompt
            SendLine(command);
            continue;
        }
        // For an M device '!' or '0' means the plain model and '1' the Plus. For K/L, '>' or '1'
        // is the answer and '!' gives up at once; other replies are asked again, up to 20 times.
        if (family == DeviceFamily::FamilyM) {
            if (line[0] == '!' || line[0] == '0') return ControllerAnswer::VistelM;
            if (line[0] == '1') return ControllerAnswer::VistelMPlus;
        } else {
            if (line[0] == '>' || line[0] == '1') return ControllerAnswer::VistelKL;
            if (line[0] == '!') return ControllerAnswer::Unknown;
        }
        if (Stopped()) break;
        SendLine(command);
        ReadLine(line, kReplyCapacity);
    }
    return ControllerAnswer::Unknown;
}

// -------------------------------------------------------------- programming

StepResult CSerial::EraseBlocks(Ui* status, uint32_t imageSize) {
    // Each of these calls probes the device again, and the memory query refreshes the memory_
    // figures the size checks below rely on.
    if (!IsDeviceReady() || !QueryMemory()) return {Unanswered(StepEnd::NotResponding), {}};
    ControllerAnswer answer = QueryControllerType();
    unsigned word = 0;
    switch (answer) {
        case ControllerAnswer::VistelM: word = kValidityWordM; break;
        case ControllerAnswer::VistelMPlus:
        case ControllerAnswer::VistelKL: word = kValidityWordDefault; break;
        case ControllerAnswer::Unknown: return {Unanswered(StepEnd::NotResponding), {}};
    }
    // A zero block size would divide by zero, and an image larger than the memory cannot fit, so
    // both are refused before anything is erased.
    if (imageSize > memory_->memorySize || memory_->eraseBlockSize == 0) return {StepEnd::Refused, {}};
    // One block more than the whole quotient is erased: 131072 bytes with 65536-byte blocks gives
    // 3 blocks, and 100 bytes gives 1.
    const uint32_t blocks = imageSize / memory_->eraseBlockSize + 1;
    ReadLine(replyBuffer_, kReplyCapacity);  // the prompt after the type reply
    bool quit = false;
    if (status) status->Progress(ProgressStage::Erase, 0, blocks);
    for (uint32_t n = 0; n < blocks && !quit && !Stopped(); ++n) {
        replyBuffer_[0] = '\0';
        // "%4X" pads the word to four hex digits with spaces, and the block number follows in
        // decimal.
        SendLine(Format("xmc 0x%4X %d", word, static_cast<int>(n)));
        // Each block waits up to 1200 reads for a reply starting ">". Lines starting ':' are
        // progress text, passed on without the colon.
        for (int i = 0; i < 1200 && !ReplyStarts(">"); ++i) {
            // A quit request from the front end ends all blocks and makes the result Stopped
            // rather than NotResponding.
            if (!PumpMessages(status)) {
                quit = true;
                break;
            }
            ReadLine(replyBuffer_, kReplyCapacity);
            if (replyBuffer_[0] == ':' && status) status->SetStatus(replyBuffer_ + 1);
            if (Stopped()) break;
        }
        if (status && ReplyStarts(">")) status->Progress(ProgressStage::Erase, n + 1, blocks);
    }
    // Only the reply to the last block sent decides success, and a quit outranks it.
    const bool erased = !quit && ReplyStarts(">");
    DrainInput();
    if (erased) return {};
    return {quit ? StepEnd::Stopped : Unanswered(StepEnd::NotResponding), {}};
}

void CSerial::AwaitPrompt(const NoticeSink& stray) {
    // Clearing first keeps a prompt already in the buffer from ending the wait at once.
    replyBuffer_[0] = '\0';
    for (int i = 0; i < 100 && !ReplyStarts("p>") && !ReplyStarts(">"); ++i) {
        // Only non-empty lines are reported, since empty reads are time-outs.
        if (replyBuffer_[0] != '\0' && stray)
            stray({Format("Bad programming response: '%s'", replyBuffer_), "Programming"});
        ReadLine(replyBuffer_, kReplyCapacity);
        if (Stopped()) break;
    }
}

uint32_t CSerial::AskChunkSize(Ui* pump) {
    SendLine("xmpmax");
    transferActive_ = 1;
    replyBuffer_[0] = '\0';
    uint32_t chunk = 0;
    // Whole wall-clock seconds are compared, so the wait ends once the counter has moved on by
    // two, which can be just over one second of real time.
    const int64_t asked = clock_.WallSeconds();
    while (clock_.WallSeconds() - asked < 2 && !Stopped()) {
        if (!PumpMessages(pump)) break;
        ReadLine(replyBuffer_, kReplyCapacity);
        // A number, even a signed one, becomes the chunk. Any other non-empty line ends the wait
        // with 0, and empty reads keep waiting.
        if (ScanUnsigned(replyBuffer_, chunk)) break;
        if (replyBuffer_[0] == '!') {
            chunk = 64;  // a controller that refuses "xmpmax" gets chunks of 64
            break;
        }
        if (replyBuffer_[0] != '\0') break;
    }
    return chunk;
}

void CSerial::ReportSent(Ui& status, uint32_t sent, uint32_t length, uint32_t startTick, uint32_t& lastKiB) {
    const uint32_t kib = sent / 1024;
    // The Status text changes only at a new KiB or at the end, while progress goes out on every
    // call. For example, 5000 bytes after 2500 ms gives 2 s and 2500 B/s, and under one second
    // counts as one, so the division never sees zero.
    if (kib != lastKiB || sent == length) {
        uint32_t elapsed = (clock_.TickMs() - startTick) / 1000;
        if (elapsed < 1) elapsed = 1;
        const uint32_t rate = sent / elapsed;
        const double percent = length ? sent * 100.0 / length : 0.0;
        status.SetStatus(Format("Sending data %u/%u (%.1f%%: %uB/s)...", sent, length, percent, rate));
        lastKiB = kib;
    }
    status.Progress(ProgressStage::Transfer, sent, length);
}

namespace {
const Notice kNotResponding{"Device not responding", "Programming"};
}  // namespace

StepResult CSerial::ProgramData(const uint8_t* data, uint32_t length, Ui* status, const NoticeSink& stray) {
    StepResult result;
    if (!IsDeviceReady()) return {Unanswered(StepEnd::NotResponding), {kNotResponding}};
    const uint32_t chunk = AskChunkSize(status);
    // A chunk above kMaxChunk is treated like no answer, before any data is sent.
    if (chunk == 0 || chunk > kMaxChunk) {
        transferActive_ = 0;
        return {Unanswered(StepEnd::NotResponding), {kNotResponding}};
    }

    // Starts the transfer; each later "p>" asks for the next chunk.
    SendLine("xmp 0x0 0x2 0");
    const uint32_t startTick = clock_.TickMs();
    transferActive_ = 1;
    uint32_t remaining = length;
    uint32_t lastKiB = 0;
    bool promptSeen = false;
    bool done = false;
    result.end = StepEnd::Stopped;  // until the last prompt is seen or another end is known
    char encoded[kMaxEncodedChunk];
    if (status) status->Progress(ProgressStage::Transfer, 0, length);
    // With length 1000 and a chunk of 256, the data goes out as 256, 256, 256 and 232 bytes. The
    // fifth "p>" finds nothing left and ends Done.
    while (transferActive_ == 1) {
        if (!PumpMessages(status) || Cancelled()) break;
        AwaitPrompt(stray);
        if (Cancelled()) break;
        // Once the transfer has prompted, a missing "p>" is StoppedEarly at once. Before the first
        // prompt, the loop retries until kPromptWaitMs has passed since the start.
        if (!std::strstr(replyBuffer_, "p>")) {
            if (promptSeen) {
                transferActive_ = 0;
                result.end = StepEnd::StoppedEarly;
                result.notices.push_back({"Device stopped programming unexpectedly!", "Programming Timed Out"});
                break;
            }
            if (Stopped() || clock_.TickMs() - startTick >= kPromptWaitMs) {
                result.end = Unanswered(StepEnd::NotResponding);
                if (!Cancelled()) result.notices.push_back(kNotResponding);
                break;
            }
            continue;
        }
        promptSeen = true;
        if (remaining == 0) {
            done = true;
            break;
        }
        const uint32_t n = remaining < chunk ? remaining : chunk;
        // The offset is the count already sent, taken before remaining is reduced.
        const uint8_t* from = data + (length - remaining);
        remaining -= n;
        std::memset(encoded, 0, sizeof encoded);
        size_t encodedLength = EncodeChunk(from, n, encoded);
        // The explicit length lets the encoded line carry NUL bytes, which strlen would cut.
        SendLine(encoded, static_cast<int>(encodedLength));

        if (status) ReportSent(*status, length - remaining, length, startTick, lastKiB);
    }
    if (done && remaining == 0 && transferActive_ == 1) result.end = StepEnd::Done;
    transferActive_ = 0;
    // " Q" closes the transfer on every exit, also after a cancel, since lines can still be sent
    // while Cancelled.
    SendLine(" Q");
    SendLine(" Q");
    DrainInput();
    return result;
}

StepResult CSerial::ProgramValidityWord(Ui* status, const NoticeSink& stray) {
    if (!IsDeviceReady()) return {Unanswered(StepEnd::NotResponding), {kNotResponding}};
    // Any answer but VistelM, Unknown included, selects the default word.
    const unsigned word = QueryControllerType() == ControllerAnswer::VistelM ? kValidityWordM : kValidityWordDefault;
    SendLine("xmp 0x0 0x0 0");
    const uint32_t start = clock_.TickMs();
    StepResult result{StepEnd::Stopped, {}};
    // A cancel ends this loop through the Stopped check, giving Stopped with no box.
    for (;;) {
        if (!PumpMessages(status)) break;
        AwaitPrompt(stray);
        if (std::strstr(replyBuffer_, "p>")) {
            // The word goes low byte first: 0x1234 is sent as 0x34, 0x12 and SendLine's carriage
            // return.
            const char bytes[2] = {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
            result.end = SendLine(bytes, 2) ? StepEnd::Done : StepEnd::Stopped;
            break;
        }
        if (Stopped() || clock_.TickMs() - start >= kPromptWaitMs) {
            result.end = Unanswered(StepEnd::NotResponding);
            if (!Cancelled()) result.notices.push_back(kNotResponding);
            break;
        }
    }
    SendLine(" Q");
    DrainInput();
    return result;
}

std::string CSerial::ReadDeviceChecksum(Ui* waiting) {
    if (!IsDeviceReady()) return "???";
    char line[kReplyCapacity] = {};
    SendLine("*CEXT");
    ReadLine(line, kReplyCapacity);
    for (int attempt = 0; attempt < 20 && line[0] != '0' && line[1] != 'x' && !Stopped(); ++attempt) {
        if (waiting && attempt == 0)
            waiting->SetStatus(
                "Waiting for the controller's checksum: no answer yet; it is asked again once a second, for at "
                "most 20 s");
        clock_.SleepMs(1000);
        SendLine("*CEXT");
        ReadLine(line, kReplyCapacity);
        // A "p>" reply is left with " Q" and a new Identify before the question is repeated.
        if (StartsWith(line, "p>")) {
            SendLine(" Q");
            ReadLine(line, kReplyCapacity);
            (void)Identify();  // back at the prompt
            SendLine("*CEXT");
        }
    }
    return line;
}

StepResult CSerial::LoadImage(Ui* status) {
    // Old input is drained first, so a stale line is not taken for the answer.
    DrainInput();
    SendLine("*LOAD");
    // The reply may run on with progress lines; it ends at 60 s without a
    // line, and in any case after ten minutes.
    constexpr uint32_t kTotalLimitMs = 600000;
    const uint32_t start = clock_.TickMs();
    uint32_t lastLine = start;
    // Each non-empty line is shown as Status. "!" ends the wait with Refused and ">" with Done,
    // and any other line restarts the idle count.
    for (;;) {
        // A quit request returns Stopped at once, without draining.
        if (!PumpMessages(status)) return {StepEnd::Stopped, {}};
        ReadLine(replyBuffer_, kReplyCapacity);
        const uint32_t now = clock_.TickMs();
        if (replyBuffer_[0] != '\0') {
            if (status) status->SetStatus(replyBuffer_);
            if (ReplyStarts("!") || ReplyStarts(">")) break;
            lastLine = now;
        }
        // Unsigned tick differences keep both limits right across a tick wrap.
        if (Stopped() || now - lastLine >= kPromptWaitMs || now - start >= kTotalLimitMs)
            return {Unanswered(StepEnd::NotResponding), {}};
    }
    return {ReplyStarts(">") ? StepEnd::Done : StepEnd::Refused, {}};
}

}  // namespace panelcast
