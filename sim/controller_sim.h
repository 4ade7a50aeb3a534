// A simulated display controller: a pure state machine that takes the bytes
// the host sends and produces the bytes the controller answers, each answer
// due at a point of virtual time. No I/O, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace panelcast::sim {

enum class Model { K, L, M, MPlus };

// Named ways in which the controller misbehaves.
enum class Fault {
    Silent,             // "silent": answers nothing at all
    NoPrompt,           // "no-prompt": an empty line gets an empty line, never ">"
    StuckProgramming,   // "stuck-programming": prompts "p>" to everything, " Q" included
    Garbage,            // "garbage": a garbage line before the first "p>" of each transfer
    RefuseXmpmax,       // "refuse-xmpmax": "!" to "xmpmax"
    StopPrompting,      // "stop-prompting": stops prompting after the fourth data line
    SlowErase,          // "slow-erase": 3 s per block with ":" progress lines
    WrongChecksum,      // "wrong-checksum": "*CEXT" reports a checksum that is off
    LoadFails,          // "load-fails": "*LOAD" answers "!"
    NoCarriageReturn,   // "no-carriage-return": replies end in a line feed only
    DropLink,           // "drop-link": the line goes dead after the second data line
    GoneAfterChecksum,  // "gone-after-checksum": answers nothing after its "*CEXT" reply
};

// Name on the command line, and back.
const char* FaultName(Fault fault);
std::optional<Fault> ParseFault(const std::string& name);
std::vector<std::string> FaultNames();
std::optional<Model> ParseModel(const std::string& name);

struct SimConfig {
    Model model = Model::M;
    uint32_t memorySize = 16u << 20;
    uint32_t blockSize = 65536;
    uint32_t maxFileSize = 16u << 20;
    uint32_t chunkSize = 256;  // the "xmpmax" answer
    uint32_t eraseMs = 20;     // time to erase one block
    std::set<Fault> faults;
    // Replies that replace the normal answer to a command (the command line
    // without its carriage return and trailing line feeds). For tests.
    std::map<std::string, std::string> overrides;
};

class ControllerSim {
public:
    explicit ControllerSim(SimConfig config);

    // Bytes from the host, arriving at `nowMs`.
    void Receive(const uint8_t* data, size_t length, uint64_t nowMs);
    void Receive(const std::string& text, uint64_t nowMs) {
        Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nowMs);
    }

    // The time at which the next answer byte is due, if any is queued.
    std::optional<uint64_t> NextOutputMs() const;
    // Takes every answer byte due at or before `nowMs`.
    std::string TakeOutput(uint64_t nowMs);
    // Takes one answer byte due at or before `nowMs`.
    bool TakeByte(uint64_t nowMs, uint8_t& out);
    // The answer bytes queued, due or not, held back by an XOFF or not.
    size_t QueuedOutput() const { return output_.size(); }

    // The line went dead ("drop-link"): nothing more is read or sent.
    bool LinkDropped() const { return linkDropped_; }
    bool InProgramming() const { return programming_; }

    const SimConfig& Config() const { return config_; }
    const std::vector<uint8_t>& Memory() const { return memory_; }
    // The stored image, from address 0 to its total size, when the header
    // is consistent; empty otherwise.
    std::vector<uint8_t> StoredImage() const;
    // "0x%04X" of the memory checksum, or nothing when the header is not
    // consistent.
    std::optional<std::string> ChecksumText() const;
    // The settings commands received since the last "*LOAD" (a store sends
    // them after it). Only those are kept: a simulator serving store after
    // store must not grow with each.
    const std::vector<std::string>& Settings() const { return settings_; }
    int Loads() const { return loads_; }
    int DataLines() const { return dataLines_; }

    // Called with every line received, data lines included, raw.
    std::function<void(const std::string& line)> onLine;
    // Called after every "*LOAD" with the stored image (empty when the
    // header is not consistent).
    std::function<void(const std::vector<uint8_t>& image)> onLoad;

private:
    bool Has(Fault f) const { return config_.faults.count(f) != 0; }
    void Line(const std::string& raw, uint64_t nowMs);
    void Command(const std::string& command, uint64_t nowMs);
    // The commands, one function each; `args` follows the command word.
    void Version(uint64_t nowMs);
    void MemoryQuery(uint64_t nowMs);
    void TypeQuery(uint64_t nowMs);
    void Is16Query(uint64_t nowMs);
    void EraseBlock(const char* args, uint64_t nowMs);
    void ChunkSizeQuery(uint64_t nowMs);
    void StartProgramming(const char* args, uint64_t nowMs);
    void ChecksumQuery(uint64_t nowMs);
    void Load(uint64_t nowMs);
    bool FamilyM() const;
    void DataLine(const std::string& line, uint64_t nowMs);
    // Queues a reply line (line end added) due `delayMs` after the last
    // queued byte or `nowMs`, whichever is later.
    void Reply(const std::string& text, uint64_t nowMs, uint64_t delayMs = 0);
    void Raw(const std::string& bytes, uint64_t nowMs, uint64_t delayMs = 0);
    uint16_t ValidityWord() const;
    bool HeaderConsistent(uint32_t& totalSize) const;

    SimConfig config_;
    std::vector<uint8_t> memory_;
    std::string lineBuffer_;
    struct Out {
        uint64_t dueMs;
        char byte;
    };
    std::deque<Out> output_;
    uint64_t lastDueMs_ = 0;
    bool programming_ = false;
    uint32_t writeAddress_ = 0;
    int transferLines_ = 0;
    bool stoppedPrompting_ = false;
    bool gone_ = false;
    bool linkDropped_ = false;
    bool outputHeld_ = false;  // an XOFF came, and no XON after it
    std::vector<std::string> settings_;
    int loads_ = 0;
    int dataLines_ = 0;
};

}  // namespace panelcast::sim
