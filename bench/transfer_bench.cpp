// Transfer rate of a store against panelcast-sim pacing its line at
// 460800 baud, as a share of what the protocol itself allows at that rate:
// per chunk the escaped data, its carriage return and the 4-character
// prompt, 10 bits per character.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/escape.h"
#include "device/serial.h"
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
        const char* argv[] = {PANELCAST_SIM, "--model", "MPlus", "--memory", "4194304", "--baud-limit", "460800",
                              nullptr};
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

// What the protocol allows: every chunk's line and the prompt that follows.
double ProtocolLimitSeconds(const std::vector<uint8_t>& data, size_t chunk) {
    uint64_t chars = 0;
    char encoded[kMaxEncodedChunk];
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        chars += EncodeChunk(data.data() + at, n, encoded) + 1 + 4;
    }
    return static_cast<double>(chars) * 10.0 / kBaud;
}

void BM_StoreOneMiB(benchmark::State& state) {
    std::mt19937 rng(42);
    std::vector<uint8_t> image(1 << 20);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    // A header the controller accepts: mark, one directory entry, size.
    image[0] = 0xEC;
    image[1] = 0xFE;
    image[2] = 1;
    image[3] = 0;
    const uint32_t size = static_cast<uint32_t>(image.size());
    std::memcpy(&image[4], &size, 4);
    image[8] = 0;
    const std::vector<uint8_t> data(image.begin() + 2, image.end());
    const double limit = ProtocolLimitSeconds(data, kMaxChunk);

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
        if (!serial.Open(sim.path, ModeString("460800"), nullptr) || !serial.EraseBlocks(nullptr, size)) {
            state.SkipWithError("erase failed");
            return;
        }
        const auto callStart = Clock::now();
        const bool ok = serial.ProgramData(image.data() + 2, size - 2, nullptr, nullptr);
        const auto callEnd = Clock::now();
        if (!ok || !serial.ProgramValidityWord(nullptr) || !serial.LoadImage(nullptr)) {
            state.SkipWithError("store failed");
            return;
        }
        const double transfer = std::chrono::duration<double>(io.end - io.start).count();
        const double call = std::chrono::duration<double>(callEnd - callStart).count();
        state.SetIterationTime(transfer);
        state.counters["data_B_per_s"] = static_cast<double>(data.size()) / transfer;
        state.counters["limit_B_per_s"] = static_cast<double>(data.size()) / limit;
        state.counters["share_pct"] = 100.0 * limit / transfer;
        // The whole ProgramData call, with its probe before and drain after.
        state.counters["call_share_pct"] = 100.0 * limit / call;
    }
}

BENCHMARK(BM_StoreOneMiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
