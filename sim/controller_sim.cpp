/*
 * Runs the simulated controller as a byte-driven state machine: Receive gathers host bytes into
 * lines at each carriage return, and Line passes each to onLine. Line then routes it to DataLine
 * while a transfer is open, or to Command otherwise, and every handler queues its answer through
 * Reply or Raw with a due time in virtual milliseconds. The host drains answers with TakeByte or
 * TakeOutput, which hand out only bytes already due and only while no XOFF holds them. Memory, the
 * write address, the transfer counters and the fault set are shared state. StartProgramming opens
 * a transfer that DataLine writes into until " Q" or a rejected line ends it; EraseBlock sets the
 * bytes to 0xFF that programming can then store, and Load and the checksum query read back the
 * header the host wrote.
 */
#include "sim/controller_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/little_endian.h"
#include "core/text.h"
#include "format/crc.h"
#include "format/memory_layout.h"

namespace panelcast::sim {
namespace {

struct FaultEntry {
    Fault fault;
    const char* name;
};

// The one table that FaultName, ParseFault and FaultNames all scan, so its order is the order
// FaultNames lists.
constexpr FaultEntry kFaults[] = {
    {Fault::Silent, "silent"},
    {Fault::NoPrompt, "no-prompt"},
    {Fault::StuckProgramming, "stuck-programming"},
    {Fault::Garbage, "garbage"},
    {Fault::RefuseXmpmax, "refuse-xmpmax"},
    {Fault::StopPrompting, "stop-prompting"},
    {Fault::SlowErase, "slow-erase"},
    {Fault::WrongChecksum, "wrong-checksum"},
    {Fault::LoadFails, "load-fails"},
    {Fault::NoCarriageReturn, "no-carriage-return"},
    {Fault::DropLink, "drop-link"},
    {Fault::GoneAfterChecksum, "gone-after-checksum"},
};

// A longer line without a carriage return is thrown away.
constexpr size_t kMaxLine = 4096;
constexpr int kStopPromptingAfter = 4;
// With 2, the third data line of a transfer kills the link before it is written.
constexpr int kDropLinkAfter = 2;
// Six steps of 500 ms: five progress lines and the closing ">" put the prompt 3 s after the erase
// command.
constexpr uint64_t kSlowEraseStepMs = 500;
constexpr int kSlowEraseSteps = 6;
constexpr uint64_t kLoadMs = 200;
const char* const kGarbageLine = "?%&~ line noise ~&%?";

// Reads "0x" and hexadecimal digits, with spaces allowed before each part.
bool ParseHex(const char*& p, uint32_t& out) {
    while (*p == ' ') ++p;
    // A missing "0x" fails, with p left past the leading spaces; "  0x 1F" reads as 31 and leaves
    // p after the F.
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) return false;
    p += 2;
    while (*p == ' ') ++p;
    uint64_t v = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        v = v * 16 + static_cast<uint64_t>(d);
        // The check runs after every digit, so v cannot overflow, while leading zeros in any
        // number are accepted.
        if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    // "0x" with no digits after it fails.
    return digits > 0;
}

// Skips leading spaces, then reads digits up to the first other character; no digits, or a value
// above UINT32_MAX, fails. p stays after the digits, so calls chain across fields.
bool ParseDec(const char*& p, uint32_t& out) {
    while (*p == ' ') ++p;
    uint64_t v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    return digits > 0;
}

// Only spaces may follow the last field: in "xmc 0x1 2 x", ParseDec stops at the space and this
// check fails on the x.
bool AtEnd(const char* p) {
    while (*p == ' ') ++p;
    return *p == '\0';
}

// Bytes the controller's receiver acts on before a line is complete (a
// carriage return, ending the line, is the other).
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
constexpr char kLineFeed = 0x0A;
constexpr char kBackspace = 0x08;
constexpr char kEscape = 0x1B;

// The line as the command interpreter gets it: the flow control bytes never
// reach it.
std::string WithoutFlowControl(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    // Both bytes are removed wherever they sit, so "vers" with an XOFF between its letters still
    // reads as "vers".
    for (char c : line)
        if (c != kXon && c != kXoff) out.push_back(c);
    return out;
}

// Maps the letter after an escaping space to the byte it carries, so " R" carries a carriage
// return and two spaces carry one space; any other letter gives -1 and spoils the data line.
int Unescape(char letter) {
    switch (letter) {
        case '0': return 0x00;
        case 'B': return 0x08;
        case 'N': return 0x0A;
        case 'R': return 0x0D;
        case 'X': return 0x11;
        case 'Y': return 0x13;
        case '[': return 0x1B;
        case ' ': return 0x20;
        default: return -1;
    }
}

// Matched by prefix, so "*prevCons", with no space after it, takes any tail.
const char* const kSettingsPrefixes[] = {"*prevCons",  "*PONMAC ", "*SPL ",   "typematic ",
                                         "*debounce ", "orient ",  "*auxEsc "};

// Besides the prefixes, only exactly nine characters of "*com", one digit and "main" match, as
// "*com2main"; "*com12main" is refused.
bool IsSettingsCommand(const std::string& c) {
    for (const char* p : kSettingsPrefixes)
        if (StartsWith(c, p)) return true;
    // "*com%dmain"
    return c.size() == 9 && StartsWith(c, "*com") && c[4] >= '0' && c[4] <= '9' && c.compare(5, 4, "main") == 0;
}

}  // namespace

// A value not in the table prints as "?".
const char* FaultName(Fault fault) {
    for (const auto& f : kFaults)
        if (f.fault == fault) return f.name;
    return "?";
}

// Exact, case-sensitive match; an unknown name gives nothing.
std::optional<Fault> ParseFault(const std::string& name) {
    for (const auto& f : kFaults)
        if (name == f.name) return f.fault;
    return std::nullopt;
}

std::vector<std::string> FaultNames() {
    std::vector<std::string> names;
    for (const auto& f : kFaults) names.emplace_back(f.name);
    return names;
}

// Case-sensitive: "m" or "Mplus" give nothing.
std::optional<Model> ParseModel(const std::string& name) {
    if (name == "K") return Model::K;
    if (name == "L") return Model::L;
    if (name == "M") return Model::M;
    if (name == "MPlus") return Model::MPlus;
    return std::nullopt;
}

// All-zero memory reads as an entry count of zero, so StoredImage and ChecksumText report nothing
// and Load fails until an image is written. Under "stuck-programming" the controller starts inside
// a transfer, so even "vers" is taken as a data line.
ControllerSim::ControllerSim(SimConfig config) : config_(std::move(config)), memory_(config_.memorySize, 0x00) {
    // Fresh flash holds no image: the host has to erase before it programs.
    programming_ = Has(Fault::StuckProgramming);
}

void ControllerSim::Receive(const uint8_t* data, size_t length, uint64_t nowMs) {
    // Once the link drops, the rest of this buffer is discarded as well.
    for (size_t i = 0; i < length && !linkDropped_; ++i) {
        char c = static_cast<char>(data[i]);
        // Software flow control: XOFF holds the answers until XON. The bytes
        // stay in the line for onLine, which sees what was on the wire.
        if (c == kXoff) outputHeld_ = true;
        if (c == kXon) outputHeld_ = false;
        // swap empties lineBuffer_ before Line runs, so the next byte starts a new line.
        if (c == '\r') {
            std::string line;
            line.swap(lineBuffer_);
            Line(line, nowMs);
        } else if (lineBuffer_.size() < kMaxLine) {
            lineBuffer_.push_back(c);
        } else {
            // This byte and the 4096 held are dropped with a "!", and the bytes after them start a
            // new line: the tail of a 5000-byte line arrives as a 903-byte line of its own.
            lineBuffer_.clear();
            Reply("!", nowMs);
        }
    }
}

std::optional<uint64_t> ControllerSim::NextOutputMs() const {
    // Due times never decrease along the queue, because Raw takes the later of now and the last
    // due time, so the front is the earliest.
    if (output_.empty() || linkDropped_ || outputHeld_) return std::nullopt;
    return output_.front().dueMs;
}

std::string ControllerSim::TakeOutput(uint64_t nowMs) {
    std::string out;
    uint8_t b;
    while (TakeByte(nowMs, b)) out.push_back(static_cast<char>(b));
    return out;
}

bool ControllerSim::TakeByte(uint64_t nowMs, uint8_t& out) {
    if (linkDropped_ || outputHeld_ || output_.empty() || output_.front().dueMs > nowMs) return false;
    out = static_cast<uint8_t>(output_.front().byte);
    output_.pop_front();
    return true;
}

void ControllerSim::Raw(const std::string& bytes, uint64_t nowMs, uint64_t delayMs) {
    // Example: last byte due at 120, now 50, delay 20: the new bytes are due at 140, behind the
    // earlier answer, not at 70.
    uint64_t due = std::max(nowMs, lastDueMs_) + delayMs;
    lastDueMs_ = due;
    for (char c : bytes) output_.push_back({due, c});
}

void ControllerSim::Reply(const std::string& text, uint64_t nowMs, uint64_t delayMs) {
    Raw(text + (Has(Fault::NoCarriageReturn) ? "\n" : "\r\n"), nowMs, delayMs);
}

uint16_t ControllerSim::ValidityWord() const {
    // Model M has its own validity word; K, L and MPlus share the default one.
    return config_.model == Model::M ? kValidityWordM : kValidityWordDefault;
}

bool ControllerSim::HeaderConsistent(uint32_t& totalSize) const {
    // Consistent means at least one entry, a total that covers the header and every entry, and a
    // total rounded by RoundUp4 that fits in memory. The sums run in 64 bits so that count times
    // kEntryBytes cannot wrap, and totalSize gets the rounded figure.
    if (memory_.size() < kHeaderBytes) return false;
    const uint32_t count = GetLE16(memory_.data() + HeaderField::kEntryCount);
    const uint64_t total = GetLE32(memory_.data() + HeaderField::kTotalSize);
    const uint64_t rounded = RoundUp4(total);
    if (count == 0 || total < kHeaderBytes + kEntryBytes * uint64_t{count} || rounded > memory_.size()) return false;
    totalSize = static_cast<uint32_t>(rounded);
    return true;
}

std::vector<uint8_t> ControllerSim::StoredImage() const {
    uint32_t total = 0;
    if (!HeaderConsistent(total)) return {};
    return std::vector<uint8_t>(memory_.begin(), memory_.begin() + total);
}

std::optional<std::string> ControllerSim::ChecksumText() const {
    uint32_t total = 0;
    if (!HeaderConsistent(total)) return std::nullopt;
    // Addresses 0 and 1 count as the layout mark that the validity word
    // replaced, so the figure matches the checksum of the host's image.
    const uint8_t mark[2] = {kMarkCurrent & 0xFF, kMarkCurrent >> 8};
    // Seeded with 0xFFFF, the CRC runs over the two mark bytes, low byte first, then over memory
    // from address 2 up to the rounded total.
    uint16_t crc = UpdateImageCrc(0xFFFF, mark, 2);
    crc = UpdateImageCrc(crc, memory_.data() + 2, total - 2);
    // XOR with 0x0101 flips the lowest bit of both bytes, so the reported figure never equals the
    // true one.
    if (Has(Fault::WrongChecksum)) crc ^= 0x0101;
    return FormatChecksum(crc);
}

void ControllerSim::Line(const std::string& raw, uint64_t nowMs) {
    // onLine sees every line before any fault or state is checked, so a silent or gone controller
    // still logs what it was sent.
    if (onLine) onLine(raw);
    if (Has(Fault::Silent) || gone_) return;
    const std::string line = WithoutFlowControl(raw);
    if (programming_) {
        // The test is made with line feeds kept: a " Q" followed by a line feed goes to DataLine,
        // where the line feed is dropped, 'Q' is no escape letter, and the transfer ends with "!".
        if (line == " Q" && !Has(Fault::StuckProgramming)) {
            programming_ = false;
            Reply(">", nowMs);
        } else {
            DataLine(line, nowMs);
        }
        return;
    }
    std::string command = line;
    while (!command.empty() && command.back() == '\n') command.pop_back();
    // Only trailing line feeds are stripped; one at the start, as from "vers\r\n" before the next
    // command, makes that next command unknown.
    Command(command, nowMs);
}

void ControllerSim::DataLine(const std::string& line, uint64_t nowMs) {
    // dataLines_ counts every data line of the run; transferLines_ restarts at each "xmp" and
    // drives the per-transfer faults. Once prompting has stopped, later lines are neither written
    // nor answered.
    ++dataLines_;
    ++transferLines_;
    if (Has(Fault::StuckProgramming)) {
        Reply("p>", nowMs);
        return;
    }
    // The link drops before the third line is written, and the answers still queued are thrown
    // away.
    if (Has(Fault::DropLink) && transferLines_ > kDropLinkAfter) {
        linkDropped_ = true;
        output_.clear();
        return;
    }
    if (stoppedPrompting_) return;
    // The receiver edits the line as it arrives: a line feed is dropped and a
    // backspace takes back the byte before it; a NUL or an escape is no data
    // at all. Only their space-escaped forms carry these bytes.
    std::string received;
    received.reserve(line.size());
    bool bad = false;
    for (char c : line) {
        if (c == kLineFeed) continue;
        if (c == kBackspace) {
            if (!received.empty()) received.pop_back();
            continue;
        }
        // A NUL or escape spoils the line even when a later backspace takes it back.
        if (c == '\0' || c == kEscape) bad = true;
        received.push_back(c);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(received.size());
    for (size_t i = 0; i < received.size() && !bad; ++i) {
        if (received[i] != ' ') {
            bytes.push_back(static_cast<uint8_t>(received[i]));
            continue;
        }
        // A space needs a letter after it: " N" becomes 0x0A, while a space at the end of the
        // line, or before a letter Unescape does not know, spoils the line.
        int v = i + 1 < received.size() ? Unescape(received[i + 1]) : -1;
        if (v < 0) {
            bad = true;
            break;
        }
        bytes.push_back(static_cast<uint8_t>(v));
        ++i;
    }
    // writeAddress_ never exceeds memory_.size(): StartProgramming sets it below the size and this
    // check keeps every write inside, so the subtraction cannot wrap. With chunkSize 256, a line
    // decoding to 257 bytes ends the transfer.
    if (bad || bytes.size() > config_.chunkSize || bytes.size() > memory_.size() - writeAddress_) {
        // A line the controller cannot take ends the transfer.
        programming_ = false;
        Reply("!", nowMs);
        return;
    }
    // Flash: programming only clears bits, so unerased memory shows.
    for (uint8_t b : bytes) memory_[writeAddress_++] &= b;
    if (Has(Fault::StopPrompting) && transferLines_ >= kStopPromptingAfter) {
        stoppedPrompting_ = true;
        return;
    }
    Reply("p>", nowMs);
}

void ControllerSim::Command(const std::string& command, uint64_t nowMs) {
    // An override takes precedence over every command, the empty line included, and goes out
    // exactly as given, with no line end added.
    if (auto it = config_.overrides.find(command); it != config_.overrides.end()) {
        Raw(it->second, nowMs);
        return;
    }
    if (command.empty()) {
        // Under "no-prompt" the answer is an empty line, still ended by a line end.
        Reply(Has(Fault::NoPrompt) ? "" : ">", nowMs);
    } else if (command == "vers") {
        Version(nowMs);
    } else if (command == "xma") {
        MemoryQuery(nowMs);
    } else if (command == "*ctype") {
        TypeQuery(nowMs);
    } else if (command == "*IS16") {
        Is16Query(nowMs);
    } else if (StartsWith(command, "xmc ")) {
        EraseBlock(command.c_str() + 4, nowMs);
    } else if (command == "xmpmax") {
        ChunkSizeQuery(nowMs);
    } else if (StartsWith(command, "xmp ")) {
        StartProgramming(command.c_str() + 4, nowMs);
    } else if (command == " Q") {
        // Outside a transfer " Q" only prompts.
        Reply(">", nowMs);
    } else if (command == "*CEXT") {
        ChecksumQuery(nowMs);
    } else if (command == "*LOAD") {
        Load(nowMs);
    } else if (IsSettingsCommand(command)) {
        // Settings commands get no answer at all, not even ">".
        settings_.push_back(command);
    } else {
        Reply("!", nowMs);
    }
}

bool ControllerSim::FamilyM() const { return config_.model == Model::M || config_.model == Model::MPlus; }

void ControllerSim::Version(uint64_t nowMs) {
    const Model model = config_.model;
    const char* version = model == Model::K   ? "VistelK firmware 2.31 (panelcast-sim)"
                          : model == Model::L ? "VistelL firmware 2.31 (panelcast-sim)"
                          : model == Model::M ? "VistelM firmware 3.10 (panelcast-sim)"
                                              : "VistelM Plus firmware 3.20 (panelcast-sim)";
    Reply(version, nowMs);
    Reply(">", nowMs);
}

void ControllerSim::MemoryQuery(uint64_t nowMs) {
    char text[128];
    // One line of three decimal numbers: memory size, block size, largest file size.
    std::snprintf(text, sizeof text, "%u %u %u", config_.memorySize, config_.blockSize, config_.maxFileSize);
    Reply(text, nowMs);
    Reply(">", nowMs);
}

// Only the M family knows "*ctype"; "*IS16" only the others.
void ControllerSim::TypeQuery(uint64_t nowMs) {
    if (!FamilyM()) {
        Reply("!", nowMs);
        return;
    }
    // M answers "0" and MPlus "1".
    Reply(config_.model == Model::M ? "0" : "1", nowMs);
    Reply(">", nowMs);
}

void ControllerSim::Is16Query(uint64_t nowMs) {
    if (FamilyM()) {
        Reply("!", nowMs);
        return;
    }
    // K answers "1" before the prompt; L answers with the prompt alone.
    if (config_.model == Model::K) Reply("1", nowMs);
    Reply(">", nowMs);
}

// "xmc WORD BLOCK": erases one block when the word is this model's validity
// word and the block exists.
void ControllerSim::EraseBlock(const char* args, uint64_t nowMs) {
    const char* p = args;
    uint32_t word = 0, block = 0;
    // Rounding up keeps a partial last block: memory of 100000 with blocks of 65536 gives 2
    // blocks, and block 1 is erased from 65536 up to 100000. A block size of 0 gives no blocks, so
    // every erase is refused.
    const uint64_t blocks =
        config_.blockSize ? (uint64_t{config_.memorySize} + config_.blockSize - 1) / config_.blockSize : 0;
    // The form is "xmc 0xHHHH N", hexadecimal word and decimal block; a word other than
    // ValidityWord(), an extra field or a block past the end gets "!".
    if (!ParseHex(p, word) || !ParseDec(p, block) || !AtEnd(p) || word != ValidityWord() || block >= blocks) {
        Reply("!", nowMs);
        return;
    }
    const uint64_t from = uint64_t{block} * config_.blockSize;
    const uint64_t to = std::min<uint64_t>(from + config_.blockSize, memory_.size());
    // The erase happens at once; only the prompt is delayed.
    std::fill(memory_.begin() + static_cast<ptrdiff_t>(from), memory_.begin() + static_cast<ptrdiff_t>(to), 0xFF);
    if (Has(Fault::SlowErase)) {
        char text[128];
        for (int step = 1; step < kSlowEraseSteps; ++step) {
            // Integer division gives 16, 33, 50, 66 and 83 percent, each line due 500 ms after the
            // one before.
            std::snprintf(text, sizeof text, ":Erasing block %u: %d%%", block, step * 100 / kSlowEraseSteps);
            Reply(text, nowMs, kSlowEraseStepMs);
        }
        Reply(">", nowMs, kSlowEraseStepMs);
    } else {
        // The prompt comes eraseMs after the command, or after the answers already queued.
        Reply(">", nowMs, config_.eraseMs);
    }
}

void ControllerSim::ChunkSizeQuery(uint64_t nowMs) {
    if (Has(Fault::RefuseXmpmax)) {
        Reply("!", nowMs);
        return;
    }
    char text[128];
    // This figure is also the limit DataLine puts on each decoded line.
    std::snprintf(text, sizeof text, "%u", config_.chunkSize);
    Reply(text, nowMs);
    Reply(">", nowMs);
}

// "xmp BANK ADDRESS FLAGS": data lines follow, written from the address on.
void ControllerSim::StartProgramming(const char* args, uint64_t nowMs) {
    const char* p = args;
    uint32_t bank = 0, address = 0, flags = 0;
    // Bank and address are hexadecimal with "0x", flags decimal; the address must lie inside
    // memory, and each data line is then bounded by what is left.
    if (!ParseHex(p, bank) || !ParseHex(p, address) || !ParseDec(p, flags) || !AtEnd(p) || address >= memory_.size()) {
        Reply("!", nowMs);
        return;
    }
    // Each transfer counts its lines afresh and clears an earlier stop in prompting.
    programming_ = true;
    writeAddress_ = address;
    transferLines_ = 0;
    stoppedPrompting_ = false;
    if (Has(Fault::Garbage)) Reply(kGarbageLine, nowMs);
    Reply("p>", nowMs);
}

void ControllerSim::ChecksumQuery(uint64_t nowMs) {
    auto crc = ChecksumText();
    // A failed checksum gets "!" with no prompt after it.
    Reply(crc ? *crc : "!", nowMs);
    if (crc) Reply(">", nowMs);
    // Set whether or not the checksum succeeded, so under the fault every later line goes
    // unanswered.
    gone_ = Has(Fault::GoneAfterChecksum);
}

// "*LOAD" succeeds when the memory starts with the validity word and a
// consistent header.
void ControllerSim::Load(uint64_t nowMs) {
    ++loads_;
    // Emptied at each load, whatever its outcome, so it holds only settings sent after the latest
    // one.
    settings_.clear();
    // Read little-endian at address 0, where the host's image has its layout mark instead.
    const uint16_t word = GetLE16(memory_.data());
    uint32_t total = 0;
    const bool ok = !Has(Fault::LoadFails) && word == ValidityWord() && HeaderConsistent(total);
    Reply("Loading image", nowMs);
    // The verdict is due kLoadMs after the "Loading image" line.
    Reply(ok ? ">" : "!", nowMs, kLoadMs);
    // onLoad runs even when the load fails, with an empty image if the header is not consistent.
    if (onLoad) onLoad(StoredImage());
}

}  // namespace panelcast::sim
