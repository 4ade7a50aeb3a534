// panelcast-sim: serves one simulated controller on a new pseudo-terminal.
// The first line on stdout is the device path of the terminal to open.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/escaped_line.h"
#include "platform/file_writer.h"
#include "platform/log_file.h"
#include "platform/output_collision.h"
#include "sim/controller_sim.h"
#include "sim/line_clock.h"

namespace {

using panelcast::sim::ControllerSim;
using panelcast::sim::LineClock;
using panelcast::sim::Model;
using panelcast::sim::SimConfig;

volatile sig_atomic_t gStop = 0;
extern "C" void OnStop(int) { gStop = 1; }

// What the command line asks for.
struct SimOptions {
    SimConfig config;
    std::string link, dumpPath, logPath;
    uint32_t baudLimit = 0;  // 0: unpaced
    uint32_t baud = 0;       // 0: answers at any line rate
};

// The termios speeds of the rates the simulator can be told to answer at.
const std::map<std::string, speed_t>& LineSpeeds() {
    static const std::map<std::string, speed_t> kSpeeds = {
        {"1200", B1200},     {"2400", B2400},     {"4800", B4800},     {"9600", B9600},
        {"19200", B19200},   {"38400", B38400},   {"57600", B57600},   {"115200", B115200},
        {"230400", B230400}, {"460800", B460800}, {"921600", B921600},
    };
    return kSpeeds;
}

// What each fault makes the controller do, for the help text.
const char* FaultDescription(const std::string& name) {
    static const std::pair<const char*, const char*> kDescriptions[] = {
        {"silent", "answers nothing at all"},
        {"no-prompt", "an empty line gets an empty line, never \">\""},
        {"stuck-programming", "prompts \"p>\" to everything, \" Q\" included"},
        {"garbage", "a garbage line before the first \"p>\" of each transfer"},
        {"refuse-xmpmax", "answers \"!\" to \"xmpmax\""},
        {"stop-prompting", "stops prompting after the fourth data line"},
        {"slow-erase", "3 s per erase block, with \":\" progress lines"},
        {"wrong-checksum", "\"*CEXT\" reports a checksum that is off"},
        {"load-fails", "\"*LOAD\" answers \"!\""},
        {"no-carriage-return", "replies end in a line feed only"},
        {"drop-link", "the line goes dead after the second data line"},
        {"gone-after-checksum", "answers nothing after its \"*CEXT\" reply"},
    };
    for (const auto& [fault, text] : kDescriptions)
        if (name == fault) return text;
    return "";
}

// A decimal count from `min` to `max` for a transform: CLI11's own
// conversion would read "010" as octal and "0x10" as hexadecimal.
CLI::Validator Count(uint64_t min, uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) {
            uint64_t v = 0;
            bool ok = !text.empty() && text.size() <= 12;
            for (const char c : text) {
                if (c < '0' || c > '9')
                    ok = false;
                else
                    v = v * 10 + static_cast<uint64_t>(c - '0');
            }
            if (!ok || v < min || v > max)
                return "not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
            text = std::to_string(v);
            return std::string();
        },
        "");
}

// Reads the command line into `options`. Returns the exit status when the
// program is to end at once (help, version, a usage error).
std::optional<int> ParseArguments(int argc, char** argv, SimOptions& options) {
    constexpr uint64_t kMaxMemory = 1ull << 30;
    SimConfig& config = options.config;
    CLI::App app(
        "Serves one simulated display controller on a new pseudo-terminal. The first line printed on stdout is "
        "the terminal's device path; open it as the controller's serial port. Stops on SIGINT, SIGTERM or SIGHUP.",
        "panelcast-sim");
    app.set_version_flag("--version", std::string("panelcast-sim ") + PANELCAST_VERSION);
    app.get_formatter()->column_width(30);

    static const std::map<std::string, Model> kModels = {
        {"K", Model::K}, {"L", Model::L}, {"M", Model::M}, {"MPlus", Model::MPlus}};
    app.add_option("--model", config.model,
                   "the controller model: K and L answer as VistelK/L, M as VistelM, MPlus as VistelM Plus")
        ->transform((CLI::IsMember(kModels) & CLI::Transformer(kModels)).description(""))
        ->type_name("K|L|M|MPlus")
        ->default_str("M");
    app.add_option("--memory", config.memorySize, "size of the external memory, in bytes")
        ->transform(Count(8, kMaxMemory))
        ->type_name("BYTES")
        ->capture_default_str();
    app.add_option("--block", config.blockSize, "size of one erase block, in bytes")
        ->transform(Count(0, kMaxMemory))
        ->type_name("BYTES")
        ->capture_default_str();
    CLI::Option* maxFile =
        app.add_option("--max-file", config.maxFileSize,
                       "the largest file the controller reports it takes, in bytes (default: --memory)")
            ->transform(Count(0, UINT32_MAX))
            ->type_name("BYTES");
    app.add_option("--link", options.link, "make PATH a symbolic link to the terminal (removed on exit)")
        ->type_name("PATH");
    app.add_option("--baud-limit", options.baudLimit,
                   "pace both directions at BAUD bits per second, 10 bits a byte (default: unpaced)")
        ->transform(Count(1, 100000000))
        ->type_name("BAUD");
    std::vector<std::string> rates;
    for (const auto& entry : LineSpeeds()) rates.push_back(entry.first);
    app.add_option("--baud", options.baud,
                   "answer only while the host has set the terminal to BAUD bits per second, as a controller "
                   "configured for that rate: what is sent at another rate is lost (default: any rate)")
        ->check(CLI::IsMember(rates).description(""))
        ->type_name("BAUD");
    app.add_option("--dump", options.dumpPath,
                   "after every \"*LOAD\", write the external memory up to the end of the stored image to FILE")
        ->type_name("FILE");
    app.add_option("--log", options.logPath,
                   "append every line received to FILE, control bytes escaped as \\xNN and \\ as \\\\")
        ->type_name("FILE");
    std::vector<std::string> faults;
    std::string faultHelp = "misbehave in the named way; may be given more than once:";
    for (const std::string& name : panelcast::sim::FaultNames())
        faultHelp += "\n  " + name + ": " + FaultDescription(name);
    app.add_option("--fault", faults, faultHelp)
        ->check(CLI::IsMember(panelcast::sim::FaultNames()).description(""))
        ->type_name("NAME")
        ->take_all();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    for (const std::string& name : faults) config.faults.insert(*panelcast::sim::ParseFault(name));
    if (maxFile->count() == 0) config.maxFileSize = config.memorySize;
    // The log is appended to line by line and the dump replaced at every
    // "*LOAD": one file for both would lose the log at the first load.
    if (!options.dumpPath.empty() && !options.logPath.empty()) {
        const std::string collision =
            panelcast::FindOutputCollision({}, {{options.logPath, "--log"}, {options.dumpPath, "--dump"}});
        if (!collision.empty()) {
            std::fprintf(stderr, "panelcast-sim: %s\nRun with --help for more information.\n", collision.c_str());
            return 2;
        }
    }
    return std::nullopt;
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec Span(int64_t ns) { return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}; }

struct Timed {
    int64_t dueNs;
    uint8_t byte;
};

// Due time of the first line end in the queue still to come after `now` (a
// carriage return, or for replies also a line feed), else of its last byte;
// -1 when nothing is due after `now`.
int64_t NextLineEnd(const std::deque<Timed>& queue, int64_t now, bool lineFeedEnds) {
    for (const Timed& t : queue)
        if (t.dueNs > now && (t.byte == '\r' || (lineFeedEnds && t.byte == '\n'))) return t.dueNs;
    return !queue.empty() && queue.back().dueNs > now ? queue.back().dueNs : -1;
}

// A timer wakes up late by tens of microseconds, more on a busy machine:
// the wait for a paced deadline sleeps until this long before it and spins
// on the clock for the rest.
constexpr int64_t kSpinNs = 200000;

// How long a stop may spend writing out the answers still queued.
constexpr int kStopWriteMs = 200;

// The most the simulator holds for a host that does not read: while this
// many bytes wait (its answers not yet written to the terminal, and the
// host's bytes still crossing a paced line), it takes no more from the
// terminal, so the host's writes wait as behind hardware flow control.
constexpr size_t kHeldBytes = size_t{64} * 1024;

// While no program has the terminal open, how often the simulator looks
// whether one has opened it (the master reports the hang-up until then).
constexpr int64_t kReopenCheckNs = 25000000;

// Writes `bytes` to the non-blocking `fd`, giving up after `ms`: a host that
// no longer reads must not hold the exit.
void WriteForAWhile(int fd, const std::string& bytes, int ms) {
    const int64_t end = NowNs() + static_cast<int64_t>(ms) * 1000000;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int64_t left = end - NowNs();
        if (n == 0 || errno != EAGAIN || left <= 0) return;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>((left + 999999) / 1000000)) <= 0) return;
    }
}

// The pseudo-terminal. The simulator keeps only the master open: it sees a
// hang-up while no host has the terminal side open, and drops the answers
// that no one is there to read.
struct Terminal {
    int master = -1;  // non-blocking
    std::string path;
};

std::optional<Terminal> OpenTerminal() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) {
        std::fprintf(stderr, "panelcast-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    const char* name = ::ptsname(t.master);
    if (!name) {
        std::fprintf(stderr, "panelcast-sim: ptsname: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    t.path = name;
    // The terminal side starts raw; it keeps its settings while the master
    // is open, whoever opens and closes it.
    const int slave = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::fprintf(stderr, "panelcast-sim: %s: %s\n", t.path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    ::fcntl(t.master, F_SETFL, ::fcntl(t.master, F_GETFL) | O_NONBLOCK);
    return t;
}

// Makes `link` a symbolic link to the terminal, replacing an older link but
// nothing else.
bool LinkTerminal(const std::string& link, const std::string& ptsPath) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "panelcast-sim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(ptsPath.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "panelcast-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

FILE* OpenLog(const std::string& logPath) {
    std::string error;
    FILE* log = panelcast::OpenLogFile(logPath, error);
    if (!log) std::fprintf(stderr, "panelcast-sim: %s: %s\n", logPath.c_str(), error.c_str());
    return log;
}

// Every line received goes to the log, escaped; every "*LOAD" writes the
// stored image to the dump file.
void AttachFiles(ControllerSim& sim, FILE* log, const std::string& dumpPath) {
    if (log) {
        sim.onLine = [log](const std::string& line) {
            std::fprintf(log, "%s\n", panelcast::EscapedLine(line).c_str());
            std::fflush(log);
        };
    }
    if (!dumpPath.empty()) {
        sim.onLoad = [&dumpPath](const std::vector<uint8_t>& image) {
            std::string error;
            if (!panelcast::WriteFileAtomically(dumpPath, image.data(), image.size(), &error))
                std::fprintf(stderr, "panelcast-sim: cannot write %s: %s\n", dumpPath.c_str(), error.c_str());
        };
    }
}

// The stop signals are taken only while waiting for input, so a --dump write
// is never cut short: the simulator stops at its next wait. A closed terminal
// (SIGHUP) stops it as SIGTERM does. Returns the signal mask for the wait.
sigset_t TakeStopSignals() {
    const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (const int signal : kStopSignals) sigaddset(&stopSignals, signal);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    for (const int signal : kStopSignals) {
        sigdelset(&waitMask, signal);
        sigaction(signal, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    return waitMask;
}

// Carries bytes between the terminal and the controller, each direction
// paced as a serial line at the baud limit.
class Server {
public:
    Server(ControllerSim& sim, const Terminal& terminal, uint32_t baudLimit, const sigset_t& waitMask)
        : sim_(sim), master_(terminal.master), waitMask_(waitMask), inLine_(baudLimit), outLine_(baudLimit) {}

    // Bytes the host sends while its side of the terminal is set to another
    // rate are lost, as on a serial line between two rates.
    void AnswerOnlyAt(speed_t speed) { onlyAt_ = speed; }

    // Serves until a stop signal or a dropped link; the exit status.
    int Serve() {
        while (!gStop) {
            const int64_t now = NowNs();
            const uint64_t nowMs = MsAt(now);
            DeliverArrived(now, nowMs);
            SendAnswers(now, nowMs);
            if (sim_.LinkDropped()) {
                // The line goes dead: the client sees a hang-up.
                std::fprintf(stderr, "panelcast-sim: link dropped\n");
                break;
            }
            if (!WaitAndRead(now)) return 1;
        }
        return 0;
    }

    // After a stop: bytes the host sent before it still reach the controller,
    // pacing or not, so the log holds every line it sent; the answers on the
    // line, and those due by now, go out unpaced.
    void Drain() {
        // The master is non-blocking: read until nothing is left.
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) input_.push_back({0, buf[i]});
        }
        const int64_t now = NowNs();
        const uint64_t nowMs = MsAt(now);
        std::vector<uint8_t> rest;
        for (const Timed& t : input_) rest.push_back(t.byte);
        if (!rest.empty()) sim_.Receive(rest.data(), rest.size(), nowMs);
        uint8_t b;
        while (sim_.TakeByte(nowMs, b)) output_.push_back({now, b});
        std::string pending;
        for (const Timed& t : output_) pending.push_back(static_cast<char>(t.byte));
        WriteForAWhile(master_, pending, kStopWriteMs);
    }

private:
    uint64_t MsAt(int64_t ns) const { return static_cast<uint64_t>((ns - startNs_) / 1000000); }

    // Bytes that have crossed the line reach the controller.
    void DeliverArrived(int64_t now, uint64_t nowMs) {
        std::vector<uint8_t> arrived;
        while (!input_.empty() && input_.front().dueNs <= now) {
            arrived.push_back(input_.front().byte);
            input_.pop_front();
        }
        if (!arrived.empty()) sim_.Receive(arrived.data(), arrived.size(), nowMs);
    }

    // Its answers go onto the line; those that have crossed it are written.
    // With no host there they are lost, as on a line no one listens to.
    void SendAnswers(int64_t now, uint64_t nowMs) {
        uint8_t b;
        while (sim_.TakeByte(nowMs, b))
            if (!hostGone_) output_.push_back({outLine_.Due(now), b});
        std::string ready;
        for (const Timed& t : output_) {
            if (t.dueNs > now) break;
            ready.push_back(static_cast<char>(t.byte));
        }
        if (!ready.empty()) {
            ssize_t n = ::write(master_, ready.data(), ready.size());
            if (n > 0) output_.erase(output_.begin(), output_.begin() + n);
        }
    }

    // What waits in the simulator for the host: its answers and, on a paced
    // line, the host's own bytes.
    size_t HeldBytes() const { return input_.size() + output_.size() + sim_.QueuedOutput(); }

    // Wake for the end of the next line on either side: the controller acts
    // on a carriage return, and the host reads a reply up to its line end, so
    // the bytes before it need no wake of their own. -1: nothing is due.
    int64_t NextWake(int64_t now) const {
        int64_t next = -1;
        auto consider = [&](int64_t t) {
            if (t >= 0 && (next < 0 || t < next)) next = t;
        };
        consider(NextLineEnd(input_, now, false));
        consider(NextLineEnd(output_, now, true));
        if (auto due = sim_.NextOutputMs()) consider(startNs_ + static_cast<int64_t>(*due) * 1000000);
        return next;
    }

    // Waits for input, room for the answers that are due, a stop signal or
    // the next wake, and puts what the host sent on the line. Input is taken
    // only while less than kHeldBytes wait. While no host has the terminal
    // open, waits for one in steps of kReopenCheckNs. False when the wait
    // fails.
    bool WaitAndRead(int64_t now) {
        const int64_t next = NextWake(now);
        // Far from the deadline: sleep until shortly before it. Close to it:
        // only look for input and signals, and come round again.
        const int64_t sleepNs = next < 0 ? 1000000000 : std::max<int64_t>(0, next - NowNs() - kSpinNs);
        short events = 0;
        if (HeldBytes() < kHeldBytes) events |= POLLIN;
        // Answers due but not written: the host has not read the earlier ones.
        if (!output_.empty() && output_.front().dueNs <= now) events |= POLLOUT;
        const timespec wait = Span(sleepNs);
        pollfd p{master_, events, 0};
        const int r = ::ppoll(&p, 1, &wait, &waitMask_);
        if (r < 0) {
            if (errno == EINTR) return true;
            std::fprintf(stderr, "panelcast-sim: poll: %s\n", std::strerror(errno));
            return false;
        }
        hostGone_ = r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
        // The last bytes a host sent before it closed are still read (and
        // reach the log); the answers to them are lost.
        if (r > 0 && (p.revents & POLLIN)) {
            uint8_t buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                if (!AtTheRate()) return true;
                const int64_t at = NowNs();
                for (ssize_t i = 0; i < n; ++i) input_.push_back({inLine_.Due(at), buf[i]});
                return true;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
            hostGone_ = true;  // readable, yet nothing to read: no host
        }
        if (hostGone_) {
            // No one to read the answers: drop them, and look again for a
            // host after a while (the hang-up is reported until one comes).
            output_.clear();
            const timespec reopen = Span(std::min(sleepNs, kReopenCheckNs));
            if (::ppoll(nullptr, 0, &reopen, &waitMask_) < 0 && errno != EINTR) {
                std::fprintf(stderr, "panelcast-sim: poll: %s\n", std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    // The host's side of the terminal is set to the rate the controller
    // answers at (a pseudo-terminal keeps the speed the host set, and its
    // master reports the terminal side's settings).
    bool AtTheRate() const {
        if (!onlyAt_) return true;
        termios line{};
        return ::tcgetattr(master_, &line) == 0 && ::cfgetospeed(&line) == *onlyAt_;
    }

    ControllerSim& sim_;
    const int master_;
    // No host has the terminal open: its answers are dropped.
    bool hostGone_ = false;
    std::optional<speed_t> onlyAt_;
    const sigset_t waitMask_;
    LineClock inLine_, outLine_;
    std::deque<Timed> input_, output_;
    const int64_t startNs_ = NowNs();
};

int Run(int argc, char** argv) {
    SimOptions options;
    if (const std::optional<int> status = ParseArguments(argc, argv, options)) return *status;

    // Taken before anything is made: a signal from here on is held until the
    // first wait, which then stops the simulator, removes the --link and
    // exits 0 as any stop does.
    const sigset_t waitMask = TakeStopSignals();
    const std::optional<Terminal> terminal = OpenTerminal();
    if (!terminal) return 1;
    FILE* log = nullptr;
    if (!options.logPath.empty() && !(log = OpenLog(options.logPath))) return 1;
    if (!options.link.empty() && !LinkTerminal(options.link, terminal->path)) return 1;
    ControllerSim sim(options.config);
    AttachFiles(sim, log, options.dumpPath);

    // The sleep before a paced deadline ends on time, not up to the default
    // 50 us late, so that the spin after it stays short.
    if (options.baudLimit) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    std::printf("%s\n", terminal->path.c_str());
    std::fflush(stdout);

    Server server(sim, *terminal, options.baudLimit, waitMask);
    if (options.baud) server.AnswerOnlyAt(LineSpeeds().at(std::to_string(options.baud)));
    const int status = server.Serve();
    if (gStop) server.Drain();

    ::close(terminal->master);
    if (log) std::fclose(log);
    if (!options.link.empty()) ::unlink(options.link.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // What the simulator does not handle (memory exhausted, above all) ends it
    // with a message rather than an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "panelcast-sim: %s\n", e.what());
        return 1;
    }
}
