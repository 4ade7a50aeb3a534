// store: "Store in Controller" of a .BIN file or of a build, with the extra
// settings, the progress on stderr and Ctrl-C ending it cleanly.
#include <chrono>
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
#include "cli/image_target.h"
#include "cli/multi_store.h"
#include "cli/port_probe.h"
#include "cli/serial_link.h"
#include "cli/store_console.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/project.h"
#include "ops/verify.h"
#include "ops/workspace.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

struct StoreArgs {
    ImageTarget target;
    ExtraSettings settings;
    bool ifChanged = false;
};

// An extra-settings option: given, it ticks its check box with its value.
template <typename T>
CLI::Option* AddSetting(CLI::App& app, const char* name, bool& ticked, T& value, const std::string& description) {
    return app.add_option_function<T>(
        name,
        [&ticked, &value](const T& given) {
            ticked = true;
            value = given;
        },
        description);
}

// The extra settings a project gives for each option not on the command line.
struct ProjectSetting {
    const char* option;
    void (*take)(ExtraSettings& to, const ExtraSettings& from);
};
const ProjectSetting kProjectSettings[] = {
    {"--power-on-macro",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.powerOnMacro = from.powerOnMacro;
         to.powerOnMacroText = from.powerOnMacroText;
     }},
    {"--splash",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.splash = from.splash;
         to.splashText = from.splashText;
     }},
    {"--typematic",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.typematic = from.typematic;
         to.typematicDelay = from.typematicDelay;
         to.typematicRepeat = from.typematicRepeat;
     }},
    {"--debounce",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.debounce = from.debounce;
         to.debounceText = from.debounceText;
     }},
    {"--orientation",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.orientation = from.orientation;
         to.orientationIndex = from.orientationIndex;
     }},
    {"--control-port",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.controlPort = from.controlPort;
         to.controlPortIndex = from.controlPortIndex;
     }},
    {"--aux-escape",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.auxEscape = from.auxEscape;
         to.auxEscapeText = from.auxEscapeText;
     }},
};

// With --project, what the command line leaves out comes from the project,
// the extra settings too.
void TakeProject(CLI::App& app, StoreArgs& args) {
    if (!args.target.TakeProject(app)) return;
    for (const ProjectSetting& s : kProjectSettings)
        if (app.get_option(s.option)->count() == 0) s.take(args.settings, args.target.build.fromProject.extra);
}

// --if-changed when no store ran: the controller held the image (only the
// settings were sent), or the check ended before it could tell.
int EndWithoutStore(const ChangedStoreReport& changed, ControllerType selected, CSerial& serial, StoreConsole& ui,
                    bool quiet) {
    ui.EndStage();
    if (!changed.headerPath.empty() && !quiet) std::fprintf(stderr, "Header %s\n", changed.headerPath.c_str());
    if (changed.skipped) {
        std::printf("%s\n", ui.LastStatus().c_str());
        return 0;
    }
    std::printf("%s\n", VerifyEndLine(changed.check, selected, serial.OpenFailure()).c_str());
    if (changed.check.outcome == VerifyOutcome::Interrupted)
        std::fprintf(stderr, "store: interrupted; the port was released\n");
    return 1;
}

int RunStore(const StoreArgs& args) {
    if (args.target.link.ports.size() > 1)
        return RunOnEveryPort(args.target, args.ifChanged ? PortJob::StoreIfChanged : PortJob::Store, args.settings,
                              false);
    LinkOptions linkOptions = args.target.link;
    // The store polls the flag: it closes a running transfer before it ends.
    PollForInterrupts();
    if (linkOptions.port == "auto" && !ResolveAutoPort(linkOptions, "store")) return 1;
    StoreConsole ui(stderr, IsTerminal(stderr), args.target.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel,
                    linkOptions.quiet);
    Workspace ws;
    if (!args.target.Prepare(ws, ui, "store")) return 1;

    SerialLink link(linkOptions);
    if (!link.Ready()) return 1;
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    const auto settings = [&args] { return args.settings; };
    const auto started = std::chrono::steady_clock::now();
    StoreReport result;
    if (args.ifChanged) {
        const ChangedStoreReport changed =
            StoreIfChanged(ws, serial, linkOptions.port, linkOptions.baud, settings, link.SystemTime(), &ui);
        if (!changed.store) return EndWithoutStore(changed, ws.controllerType, serial, ui, linkOptions.quiet);
        result = *changed.store;
    } else {
        result = Store(ws, serial, linkOptions.port, linkOptions.baud, settings, link.SystemTime(), &ui);
    }
    ui.EndStage();
    if (!result.headerPath.empty() && !linkOptions.quiet)
        std::fprintf(stderr, "Header %s\n", result.headerPath.c_str());
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", StoreResultLine(result, ws.controllerType, serial.OpenFailure(), wallSeconds).c_str());
    std::fflush(stdout);
    if (result.outcome == StoreOutcome::Interrupted) {
        std::fprintf(stderr, "store: interrupted; any transfer was closed with \" Q\" and the port released\n");
        return 1;
    }
    if (result.Succeeded()) return 0;
    if (result.outcome == StoreOutcome::PortNotOpened) {
        std::fprintf(stderr, "store: the port could not be opened: %s\n", serial.OpenFailure().c_str());
    } else {
        std::fprintf(stderr, "store: %s\n",
                     result.outcome == StoreOutcome::Programmed ? "the controller's checksum differs from the image's"
                                                                : StoreOutcomeText(result.outcome));
    }
    return 1;
}

}  // namespace

Runner DeclareStore(CLI::App& app) {
    static const std::map<std::string, int> kOrientations = {{"normal", 0}, {"flipped", 1}};
    static const std::map<std::string, int> kControlPorts = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    auto args = std::make_shared<StoreArgs>();
    args->target.Declare(
        app, "store this .BIN file, loaded and checked as \"Load from .bin file\" does, instead of a build",
        "a project file (.pcproj, as the dialog's \"Save Project\" writes it) to take what to build, the port, baud "
        "rate, controller type and extra settings from; the options given on the command line (and "
        "PANELCAST_PORT, PANELCAST_BAUD) win over it");

    app.add_flag("--if-changed", args->ifChanged,
                 "first compare the controller's checksum with the image's (as verify does); when they match, "
                 "erase and program nothing and only send the extra settings given");

    ExtraSettings& s = args->settings;
    AddSetting(app, "--power-on-macro", s.powerOnMacro, s.powerOnMacroText,
               "after programming, set the macro run at power-on: its number or name (sends \"*PONMAC TEXT\")")
        ->type_name("TEXT");
    AddSetting(app, "--splash", s.splash, s.splashText,
               "set the splash screen: the bitmap's number in the image (sends \"*SPL TEXT\")")
        ->type_name("TEXT");
    app.add_option_function<std::pair<std::string, std::string>>(
           "--typematic",
           [&s](const std::pair<std::string, std::string>& delayAndRepeat) {
               s.typematic = true;
               std::tie(s.typematicDelay, s.typematicRepeat) = delayAndRepeat;
           },
           "set the touch typematic parameters: DELAY before a held touch repeats, in the controller's units "
           "(the dialog's \"Delay\" field), and REPEAT, the interval between repeats in units of 10 ms (sends "
           "\"typematic DELAY REPEAT\")")
        ->type_name("DELAY REPEAT")
        ->option_text("DELAY REPEAT");
    AddSetting(app, "--debounce", s.debounce, s.debounceText,
               "set the touch debounce time in milliseconds (sends \"*debounce TEXT\")")
        ->type_name("MS");
    AddSetting(app, "--orientation", s.orientation, s.orientationIndex,
               "set the video orientation (sends \"orient 0\" or \"orient 1\")")
        ->transform(OneOf(kOrientations))
        ->type_name("normal|flipped");
    AddSetting(app, "--control-port", s.controlPort, s.controlPortIndex,
               "make COM0 to COM3 the controller's control (main) port (sends \"*comNmain\")")
        ->transform(OneOf(kControlPorts))
        ->type_name("0|1|2|3");
    AddSetting(app, "--aux-escape", s.auxEscape, s.auxEscapeText,
               "set the aux port's escape value: the byte as two hexadecimal digits, such as 1B (sends "
               "\"*auxEsc TEXT\")")
        ->type_name("HEX");
    app.final_callback([args, &app] {
        TakeProject(app, *args);
        if (args->target.bin.empty() && !args->target.build.Any())
            throw CLI::ValidationError(std::string("nothing to store: give --bin FILE, or what to build from (") +
                                       kBuildSources + ")");
    });
    return [args] { return RunStore(*args); };
}

}  // namespace panelcast::cli
