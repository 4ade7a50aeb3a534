// A whole store against panelcast-sim pacing its line at 460800 baud: the
// data transfer as a share of what the protocol itself allows at that rate
// (per chunk the escaped data, its carriage return and the 4-character
// prompt, 10 bits per character), and the time of every other step. Two
// kinds of data: random bytes, and the example project's pictures, whose
// flat areas escape far more bytes. Each runs several times; the medians
// (with the smallest and largest runs) are reported.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "device/connection.h"
#include "device/escape.h"
#include "device/serial.h"
#include "ops/store.h"
#include "ops/workspace.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"

extern char** environ;

namespace {

using namespace panelcast;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBaud = 460800;

// Passes everything through and notes when the data transfer starts
// ("xmp 0x0 0x2 0") and ends (the first " Q" after it).
class TimingIo : public SerialIo {
public:
    explicit TimingIo(SerialIo& inner) : in_(inner) {}
    bool Open(const std::string& p) override { return in_.Open(p); }
    bool ReadSettings() override { return in_.ReadSettings(); }
    bool ApplyMode(const std::string& m) override { return in_.ApplyMode(m); }
    bool WriteSettings() override { return in_.WriteSettings(); }
    bool ReadTimeouts() override { return in_.ReadTimeouts(); }
    bool SetReadTimeout(uint32_t ms) override { return in_.SetReadTimeout(ms); }
    SerialRead ReadByte(uint8_t& b) override { return in_.ReadByte(b); }
    bool Write(const uint8_t* d, size_t n) override {
        const std::string line(reinterpret_cast<const char*>(d), n);
        if (line == "xmp 0x0 0x2 0\r") {
            start = Clock::now();
            inTransfer = true;
        } else if (line == " Q\r" && inTransfer) {
            end = Clock::now();
            inTransfer = false;
        }
        return in_.Write(d, n);
    }
    void Close() override { in_.Close(); }
    bool IsOpen() const override { return in_.IsOpen(); }
    std::string ErrorText() const override { return in_.ErrorText(); }

    Clock::time_point start, end;
    bool inTransfer = false;

private:
    SerialIo& in_;
};

struct Sim {
    Sim() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const char* argv[] = {PANELCAST_SIM, "--model",      "MPlus",  "--memory",
                              "4194304",     "--baud-limit", "460800", nullptr};
        if (posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path.push_back(c);
        close(out[0]);
    }
    ~Sim() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
        }
    }
    pid_t pid = -1;
    std::string path;
};

// Characters of the data once escaped, chunk by chunk as the transfer sends it.
uint64_t EscapedLength(const std::vector<uint8_t>& data) {
    uint64_t chars = 0;
    char encoded[kMaxEncodedChunk];
    for (size_t at = 0; at < data.size(); at += kMaxChunk)
        chars += EncodeChunk(data.data() + at, std::min(kMaxChunk, data.size() - at), encoded);
    return chars;
}

// What the protocol allows: every chunk's line (its escaped data and carriage
// return) and the prompt that follows.
double ProtocolLimitSeconds(const std::vector<uint8_t>& data) {
    const uint64_t chunks = (data.size() + kMaxChunk - 1) / kMaxChunk;
    return static_cast<double>(EscapedLength(data) + chunks * (1 + 4)) * 10.0 / kBaud;
}

// Status texts with the time they were shown.
class TimedUi : public Ui {
public:
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons) override {
        boxes.push_back(caption + ": " + text);
        return MsgAnswer::Ok;
    }
    void SetStatus(const std::string& text) override { statuses.push_back({Clock::now(), text}); }
    bool Pump() override { return true; }

    // When `text` (or the first text starting with it) was shown.
    Clock::time_point At(const std::string& text, bool prefix = false) const {
        for (const auto& [t, s] : statuses)
            if (prefix ? s.rfind(text, 0) == 0 : s == text) return t;
        return {};
    }

    std::vector<std::pair<Clock::time_point, std::string>> statuses;
    std::vector<std::string> boxes;
};

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr uint32_t kImageBytes = 1 << 20;

// 1 MiB of random bytes behind a header the controller accepts: mark, one
// directory entry, size.
const LoadedImage& RandomImage() {
    static const LoadedImage loaded = [] {
        std::mt19937 rng(42);
        LoadedImage l;
        l.bytes.resize(kImageBytes);
        for (auto& b : l.bytes) b = static_cast<uint8_t>(rng());
        l.bytes[0] = 0xEC;
        l.bytes[1] = 0xFE;
        l.bytes[2] = 1;
        l.bytes[3] = 0;
        std::memcpy(&l.bytes[4], &kImageBytes, 4);
        l.bytes[8] = 0;
        l.size = kImageBytes;
        l.isLoaded = true;
        return l;
    }();
    return loaded;
}

// The example project (its list, macro file and font list) built as the
// command line builds it, with the list's pictures repeated until the image
// holds at least 1 MiB. Not loaded when the build fails.
LoadedImage BuildExample(int copies) {
    const std::string examples = PANELCAST_SOURCE_DIR "/examples/";
    VirtualClock clock;
    Workspace ws;
    for (int i = 0; i < copies; ++i) LoadBmpList(ws, examples + "project.lst", nullptr);
    AddMacroFile(ws, examples + "macros.mac", nullptr);
    SetFontList(ws, examples + "fonts/fonts.qfl");
    auto image = BuildSource(ws, clock, nullptr)();
    LoadedImage loaded;
    if (image && !ws.rows.empty()) {
        loaded.bytes.assign(image->data.begin(), image->data.begin() + image->size);
        loaded.size = image->size;
        loaded.isLoaded = true;
    }
    return loaded;
}

const LoadedImage& ExampleImage() {
    static const LoadedImage loaded = [] {
        const LoadedImage one = BuildExample(1), two = BuildExample(2);
        if (!one.isLoaded || two.size <= one.size) return LoadedImage{};
        const uint32_t perCopy = two.size - one.size;
        const uint32_t missing = kImageBytes - std::min(kImageBytes, one.size);
        return BuildExample(1 + static_cast<int>((missing + perCopy - 1) / perCopy));
    }();
    return loaded;
}

// A whole "Store in Controller" of an image loaded as from a file: the data
// transfer against the protocol limit, and the time of every step.
void BM_WholeStore(benchmark::State& state, const LoadedImage& (*image)()) {
    const LoadedImage& loaded = image();
    if (!loaded.isLoaded) {
        state.SkipWithError("the image could not be built");
        return;
    }
    // What the transfer sends: the image after its 2-byte mark.
    const std::vector<uint8_t> data(loaded.bytes.begin() + 2, loaded.bytes.end());
    const double limit = ProtocolLimitSeconds(data);
    const double bytes = static_cast<double>(data.size());
    const double escapedShare = 100.0 * (static_cast<double>(EscapedLength(data)) - bytes) / bytes;

    for (auto _ : state) {
        Sim sim;
        if (sim.path.empty()) {
            state.SkipWithError("panelcast-sim did not start");
            return;
        }
        SystemClock clock;
        TermiosSerial termios;
        TimingIo io(termios);
        CSerial serial(io, clock);
        ConnectionState connection;
        StoreFields fields;
        fields.expectedChecksumText = "N/A";
        StoreRequest request;
        request.portText = sim.path;
        request.baudText = "460800";
        request.controllerType = ControllerType::MPlus;
        request.loaded = &loaded;
        request.extraSettings = [] {
            ExtraSettings s;
            s.powerOnMacro = s.splash = s.typematic = s.debounce = s.orientation = s.controlPort = s.auxEscape = true;
            return s;
        };
        TimedUi ui;
        const auto begin = Clock::now();
        const StoreResult result = StoreInController(serial, connection, fields, request, clock, &ui);
        const auto end = Clock::now();
        if (!result.Succeeded()) {
            state.SkipWithError(("store failed: " + std::string(StoreOutcomeText(result.outcome))).c_str());
            return;
        }
        const double transfer = Seconds(io.start, io.end);
        state.SetIterationTime(transfer);
        state.counters["data_B"] = bytes;
        state.counters["escaped_pct"] = escapedShare;
        state.counters["data_B_per_s"] = bytes / transfer;
        state.counters["limit_B_per_s"] = bytes / limit;
        state.counters["share_pct"] = 100.0 * limit / transfer;
        // The data step as the summary times it: the probe before the
        // transfer and the drain after it included.
        state.counters["step_share_pct"] = 100.0 * limit / result.seconds;

        const auto connected = ui.At("Connected");
        const auto erasing = ui.At("Erasing...");
        const auto sending = ui.At("Sending data...");
        const auto programming = ui.At("Programming.");
        const auto programmed = ui.At("Programmed ", true);
        const auto dataDone =
            sending + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(result.seconds));
        state.counters["connect_s"] = Seconds(begin, connected);
        state.counters["type_check_s"] = Seconds(connected, erasing);
        state.counters["erase_s"] = Seconds(erasing, sending);
        state.counters["data_step_s"] = result.seconds;
        state.counters["word_and_checksum_s"] = Seconds(dataDone, programming);
        state.counters["back_and_load_s"] = Seconds(programming, programmed);
        state.counters["settings_and_close_s"] = Seconds(programmed, end);
        state.counters["total_s"] = Seconds(begin, end);
    }
}

double Smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Each repetition is one whole store of about 35 s; the figures vary with
// the load on the machine, so the median of several runs is what counts.
void Repeated(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", Smallest)
        ->ComputeStatistics("max", Largest)
        ->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BM_WholeStore, random, RandomImage)->Apply(Repeated);
BENCHMARK_CAPTURE(BM_WholeStore, example_image, ExampleImage)->Apply(Repeated);

}  // namespace

BENCHMARK_MAIN();
