/*
 * Starts panelcast-sim from the build tree with its standard output on a pipe and takes the first
 * line it prints as the device path; an empty path means the start failed. Stop signals the
 * process, falls back to SIGKILL after five seconds, reaps it and closes the pipe. The destructor
 * calls Stop, so the simulator does not outlive the object. WaitExit reaps a simulator that ends
 * by itself. All waits are timed on the monotonic clock.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own
// variables.
extern char** environ;

namespace panelcast::testing {
namespace {

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Both pipes are close-on-exec, so in the child only the dup2 copies on 1 and 2 survive. The
// parent closes the write ends, so a read sees end of file once the child exits. Without errFd the
// child writes to the test's own stderr. args[0] must be a path, since posix_spawn does not search
// PATH.
pid_t Spawn(const std::vector<std::string>& argv, int* outFd, int* errFd) {
    int out[2], err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    if (errFd && pipe2(err, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errFd) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    *outFd = out[0];
    if (errFd) {
        close(err[1]);
        *errFd = err[0];
    }
    return pid;
}

// Calls waitpid without blocking every 5 ms until the deadline; status becomes the exit code, or
// -1 when the child ended by a signal. Returns false on timeout or when waitpid fails, as for a
// pid already reaped.
bool WaitPid(pid_t pid, int timeoutMs, int& status) {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        }
        if (r < 0 || NowMs() >= end) return false;
        usleep(5000);
    }
}

// The result is -1 whenever SIGKILL was needed, even if the second wait then reaped the child.
int KillAndReap(pid_t pid, int signal) {
    int status = -1;
    kill(pid, signal);
    if (!WaitPid(pid, 5000, status)) {
        kill(pid, SIGKILL);
        WaitPid(pid, 5000, status);
        status = -1;
    }
    return status;
}

}  // namespace

// A non-empty PANELCAST_BINARY_DIR in the environment wins over the directory compiled in.
std::string BuildPath(const std::string& relative) {
    const char* dir = std::getenv("PANELCAST_BINARY_DIR");
    return std::string(dir && *dir ? dir : PANELCAST_BINARY_DIR) + "/" + relative;
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BuildPath("sim/panelcast-sim")};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Spawn(argv, &out_, nullptr);
    if (pid_ < 0) return;
    // The first line is the device path; give it five seconds.
    const int64_t end = NowMs() + 5000;
    std::string line;
    while (NowMs() < end) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(end - NowMs())) <= 0) continue;
        char c;
        // One byte per read, so nothing after the newline is taken out of the pipe; end of file or
        // a read error leaves path_ empty.
        if (read(out_, &c, 1) != 1) break;
        if (c == '\n') {
            path_ = line;
            break;
        }
        line.push_back(c);
    }
}

SimProcess::~SimProcess() { Stop(); }

// Both fields are reset, so a second call, such as the destructor's after an explicit Stop, does
// nothing and returns -1.
int SimProcess::Stop(int signal) {
    int status = -1;
    if (pid_ > 0) {
        status = KillAndReap(pid_, signal);
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return status;
}

bool SimProcess::WaitExit(int timeoutMs, int& status) {
    if (pid_ <= 0) return false;
    if (!WaitPid(pid_, timeoutMs, status)) return false;
    // The reaped pid is forgotten so Stop cannot signal a reused process id; the pipe stays open
    // until Stop.
    pid_ = -1;
    return true;
}

// Rereads the whole file every 20 ms, and a missing file reads as empty. A file shorter than
// `from` never matches; after the deadline the caller gets the last content and must check for the
// text itself.
std::string ReadFileOnceItHas(const std::string& path, const std::string& text, size_t from, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (true) {
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if ((content.size() >= from && content.find(text, from) != std::string::npos) ||
            std::chrono::steady_clock::now() >= deadline)
            return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace panelcast::testing
