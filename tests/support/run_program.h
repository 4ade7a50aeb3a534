// Runs a program with arguments and collects its exit status and output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace panelcast::testing {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` (no shell), stdin from /dev/null, and waits for
// it at most `timeoutMs`; a program still running then is killed.
// `watch`, when given, sees the output so far each time more arrives, with
// the program's process id (to signal it).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000,
                         const std::function<void(pid_t pid, const ProgramResult& soFar)>& watch = {});

}  // namespace panelcast::testing
