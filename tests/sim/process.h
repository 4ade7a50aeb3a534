// Child processes for the end-to-end tests: panelcast-sim kept running for a
// test and always stopped, and one-shot runs of a program with a time limit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace panelcast::testing {

// A program of the build tree, found through PANELCAST_BINARY_DIR.
std::string BuildPath(const std::string& relative);

struct RunResult {
    int status = -1;  // exit status, or -1 when it had to be killed
    std::string out, err;
};

// Runs a program to its end, at most `timeoutMs`.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs);

class SimProcess {
public:
    // Starts panelcast-sim with `args` and reads the device path it prints.
    explicit SimProcess(const std::vector<std::string>& args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // Stops the simulator (SIGTERM, then SIGKILL) and returns its exit status.
    int Stop();
    // Waits up to `timeoutMs` for the simulator to end by itself.
    bool WaitExit(int timeoutMs, int& status);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string path_;
};

}  // namespace panelcast::testing
