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

// The folder a font list's glyph file names resolve against: the list's own
// folder (the text before its last "/"), "." for a bare file name.
std::string FontListFolder(const std::string& listPath);

// Prints "usage: panelcast-cli <usage>" to stderr and returns 2.
int Usage(const char* usage);

}  // namespace panelcast::cli
