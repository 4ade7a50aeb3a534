// The subcommands of panelcast-cli. Each takes the arguments after its name
// and returns the exit status: 0 done, 1 failed or refused, 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace panelcast::cli {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Args& args);
};

int CmdCrc(const Args& args);
int CmdBmpInfo(const Args& args);
int CmdBuild(const Args& args);
int CmdPorts(const Args& args);
int CmdCheckMacro(const Args& args);
int CmdFonts(const Args& args);
int CmdDetect(const Args& args);
int CmdInspect(const Args& args);
int CmdConvert(const Args& args);
int CmdStore(const Args& args);

// True when `baud` is a Baud box entry; otherwise says which are and
// returns false.
bool KnownBaud(const std::string& baud);

// Prints "usage: panelcast-cli <usage>" to stderr and returns 2.
int Usage(const char* usage);

}  // namespace panelcast::cli
