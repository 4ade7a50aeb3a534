// The subcommands of panelcast-cli. Each declares its arguments and options
// on the CLI11 app that parses its command line and returns the function
// that runs it on the parsed values. That function returns the exit status:
// 0 done, 1 failed or refused; a command stopped by a signal it polled for
// ends with 128 + N (main sees to that). Values that do not go together are
// refused while parsing, with CLI11's usage error.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace panelcast::cli {

inline constexpr int kUsageError = 2;

using Runner = std::function<int()>;

Runner DeclareCrc(CLI::App& app);
Runner DeclareBmpInfo(CLI::App& app);
Runner DeclareBuild(CLI::App& app);
Runner DeclarePorts(CLI::App& app);
Runner DeclareCheckMacro(CLI::App& app);
Runner DeclareFonts(CLI::App& app);
Runner DeclareDetect(CLI::App& app);
Runner DeclareInspect(CLI::App& app);
Runner DeclareConvert(CLI::App& app);
Runner DeclareStore(CLI::App& app);
Runner DeclareVerify(CLI::App& app);
Runner DeclareWatch(CLI::App& app);

}  // namespace panelcast::cli
