// store: "Store in Controller" of a .BIN file or of a build, with the extra
// settings, the progress on stderr and Ctrl-C ending it cleanly.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "cli/arguments.h"
#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/store_console.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/workspace.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"

namespace panelcast::cli {
namespace {

struct StoreArgs {
    std::string port;
    std::string baud = kBaudRates[0];
    ControllerType controller = ControllerType::M;
    std::string bin;
    BuildOptions build;
    ExtraSettings settings;
};

// An extra-settings option: given, it ticks its check box with its value.
template <typename T>
CLI::Option* AddSetting(CLI::App& app, const char* name, bool& ticked, T& value) {
    return app.add_option_function<T>(name, [&ticked, &value](const T& given) {
        ticked = true;
        value = given;
    });
}

int RunStore(const StoreArgs& args) {
    // Either a .BIN file or what to build from, not both.
    if (args.bin.empty() == !args.build.Any()) return kUsageError;
    if (!KnownBaud(args.baud)) return kUsageError;

    // The store polls the flag: it closes a running transfer before it ends.
    PollForInterrupts();
    StoreConsole ui(stderr, ::isatty(STDERR_FILENO) == 1,
                    args.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Workspace ws;
    ws.controllerType = args.controller;
    if (!args.bin.empty()) {
        if (!LoadFromBinFile(ws, args.bin, &ui).ok) return 1;
    } else if (!args.build.Prepare(ws, ui)) {
        return 1;
    }

    SystemClock clock;
    TermiosSerial io;
    CSerial serial(io, clock);
    serial.SetCancelCheck(Interrupted);
    const StoreResult result =
        Store(ws, serial, args.port, args.baud, [&args] { return args.settings; }, clock, &ui);
    ui.EndStage();
    std::printf("%s\n", ui.LastStatus().c_str());
    std::fflush(stdout);
    if (result.outcome == StoreOutcome::Interrupted) {
        std::fprintf(stderr, "store: interrupted; any transfer was closed with \" Q\" and the port released\n");
        return 1;
    }
    if (result.Succeeded()) return 0;
    std::fprintf(stderr, "store: %s\n",
                 result.outcome == StoreOutcome::Programmed ? "the controller's checksum differs from the image's"
                                                            : StoreOutcomeText(result.outcome));
    return 1;
}

}  // namespace

Runner DeclareStore(CLI::App& app) {
    static const std::map<std::string, ControllerType> kControllers = {
        {"KL", ControllerType::KL}, {"M", ControllerType::M}, {"MPlus", ControllerType::MPlus}};
    static const std::map<std::string, int> kOrientations = {{"normal", 0}, {"flipped", 1}};
    static const std::map<std::string, int> kControlPorts = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    auto args = std::make_shared<StoreArgs>();
    app.add_option("--port", args->port)->required()->check(NotEmpty());
    app.add_option("--baud", args->baud);
    app.add_option("--controller", args->controller)->required()->transform(OneOf(kControllers));
    app.add_option("--bin", args->bin);
    args->build.Declare(app);

    ExtraSettings& s = args->settings;
    AddSetting(app, "--power-on-macro", s.powerOnMacro, s.powerOnMacroText);
    AddSetting(app, "--splash", s.splash, s.splashText);
    app.add_option_function<std::pair<std::string, std::string>>(
        "--typematic", [&s](const std::pair<std::string, std::string>& delayAndRepeat) {
            s.typematic = true;
            std::tie(s.typematicDelay, s.typematicRepeat) = delayAndRepeat;
        });
    AddSetting(app, "--debounce", s.debounce, s.debounceText);
    AddSetting(app, "--orientation", s.orientation, s.orientationIndex)->transform(OneOf(kOrientations));
    AddSetting(app, "--control-port", s.controlPort, s.controlPortIndex)->transform(OneOf(kControlPorts));
    AddSetting(app, "--aux-escape", s.auxEscape, s.auxEscapeText);
    return [args] { return RunStore(*args); };
}

}  // namespace panelcast::cli
