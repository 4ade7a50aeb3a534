// store: "Store in Controller" of a .BIN file or of a build, with the extra
// settings, the progress on stderr and Ctrl-C ending it cleanly.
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
#include "cli/serial_link.h"
#include "cli/store_console.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/project.h"
#include "ops/workspace.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

struct StoreArgs {
    LinkOptions link;
    ControllerType controller = ControllerType::M;
    std::string bin;
    BuildOptions build;
    ExtraSettings settings;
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

// With --project, what the command line leaves out comes from the project;
// the port and the controller type are then required only when it has none.
void TakeProject(CLI::App& app, StoreArgs& args) {
    args.build.TakeProject();
    const bool project = !args.build.project.empty();
    // A refused project file is reported when the command runs.
    if (project && !args.build.projectError.empty()) return;
    const bool controllerGiven = app.get_option("--controller")->count() > 0;
    if (project) {
        const Project& p = args.build.fromProject;
        if (app.get_option("--port")->count() == 0) args.link.port = p.port;
        if (app.get_option("--baud")->count() == 0 && !p.baud.empty()) args.link.baud = p.baud;
        if (!controllerGiven) args.controller = p.controllerType;
        for (const ProjectSetting& s : kProjectSettings)
            if (app.get_option(s.option)->count() == 0) s.take(args.settings, p.extra);
    }
    if (args.link.port.empty()) throw CLI::RequiredError("--port");
    if (!project && !controllerGiven) throw CLI::RequiredError("--controller");
}

int RunStore(const StoreArgs& args) {
    if (!args.build.projectError.empty()) {
        std::fprintf(stderr, "store: %s\n", args.build.projectError.c_str());
        return 1;
    }
    // The store polls the flag: it closes a running transfer before it ends.
    PollForInterrupts();
    StoreConsole ui(stderr, IsTerminal(stderr), args.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel,
                    args.link.quiet);
    Workspace ws;
    ws.controllerType = args.controller;
    if (!args.bin.empty()) {
        if (!LoadFromBinFile(ws, args.bin, &ui).ok) return 1;
    } else if (!args.build.Prepare(ws, ui)) {
        return 1;
    } else if (const std::string collision = args.build.OutputCollision(ws, ""); !collision.empty()) {
        std::fprintf(stderr, "store: %s\n", collision.c_str());
        return 1;
    }

    SerialLink link(args.link);
    if (!link.Ready()) return 1;
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    const StoreReport result = Store(
        ws, serial, args.link.port, args.link.baud, [&args] { return args.settings; }, link.SystemTime(), &ui);
    ui.EndStage();
    if (!result.headerPath.empty() && !args.link.quiet) std::fprintf(stderr, "Header %s\n", result.headerPath.c_str());
    std::printf("%s\n", ui.LastStatus().c_str());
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
    static const std::map<std::string, ControllerType> kControllers = {
        {"KL", ControllerType::KL}, {"M", ControllerType::M}, {"MPlus", ControllerType::MPlus}};
    static const std::map<std::string, int> kOrientations = {{"normal", 0}, {"flipped", 1}};
    static const std::map<std::string, int> kControlPorts = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    auto args = std::make_shared<StoreArgs>();
    args->link.Declare(app);
    app.add_option("--controller", args->controller,
                   "the controller type selected, as the dialog's radio buttons: KL (VistelK/L), M (VistelM) or "
                   "MPlus (VistelM Plus), in any letter case; a controller of another type is refused; required unless "
                   "--project "
                   "gives it")
        ->transform(OneOfAnyCase(kControllers))
        ->type_name("KL|M|MPlus");
    CLI::Option* bin =
        app.add_option("--bin", args->bin,
                       "store this .BIN file, loaded and checked as \"Load from .bin file\" does, instead of a build")
            ->check(NotEmpty())
            ->type_name("FILE");
    for (CLI::Option* source : args->build.Declare(app)) bin->excludes(source);
    args->build.DeclareProject(app)->description(
        "a project file (.pcproj, as the dialog's \"Save Project\" writes it) to take what to build, the port, baud "
        "rate, controller type and extra settings from; the options given on the command line (and "
        "PANELCAST_PORT, PANELCAST_BAUD) win over it");
    app.get_option("--port")->required(false);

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
        if (args->bin.empty() && !args->build.Any())
            throw CLI::ValidationError(std::string("nothing to store: give --bin FILE, or what to build from (") +
                                       kBuildSources + ")");
    });
    return [args] { return RunStore(*args); };
}

}  // namespace panelcast::cli
