// panelcast-sim kept running for an end-to-end test and always stopped.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace panelcast::testing {

// A program of the build tree, found through PANELCAST_BINARY_DIR.
std::string BuildPath(const std::string& relative);

// The text of the file at `path` once it holds `text` after the first
// `from` bytes, or as it is after `limitMs` without it. The last lines a
// program sends before it exits reach a simulator's log a moment later,
// and later still on a loaded machine: wait for them, not for a fixed time.
std::string ReadFileOnceItHas(const std::string& path, const std::string& text, size_t from = 0, int limitMs = 20000);

class SimProcess {
public:
    // Starts panelcast-sim with `args` and reads the device path it prints.
    explicit SimProcess(const std::vector<std::string>& args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    pid_t Pid() const { return pid_; }
    // Stops the simulator (`signal`, then SIGKILL) and returns its exit
    // status, -1 when it had to be killed.
    int Stop(int signal = SIGTERM);
    // Waits up to `timeoutMs` for the simulator to end by itself.
    bool WaitExit(int timeoutMs, int& status);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string path_;
};

}  // namespace panelcast::testing
