// store: "Store in Controller" of a .BIN file or of a build, with the extra
// settings, the progress on stderr and Ctrl-C ending it cleanly.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/image_target.h"
#include "cli/multi_store.h"
#include "cli/port_probe.h"
#include "cli/serial_link.h"
#include "cli/store_console.h"
#include "cli/store_settings.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/project.h"
#include "ops/verify.h"
#include "ops/workspace.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

// Filled in by CLI11 and by TakeProject in the final callback. RunStore then reads it.
struct StoreArgs {
    ImageTarget target;
    ExtraSettings settings;
    bool ifChanged = false;
};

// With --project, what the command line leaves out comes from the project,
// the extra settings too.
void TakeProject(CLI::App& app, StoreArgs& args) {
    // When the target takes no project, the project's extra settings are not taken either.
    if (!args.target.TakeProject(app)) return;
    TakeProjectSettings(app, args.settings, args.target.build.fromProject.extra);
}

// --if-changed when no store ran: the controller held the image (only the
// settings were sent), or the check ended before it could tell.
int EndWithoutStore(const ChangedStoreReport& changed, ControllerType selected, CSerial& serial, StoreConsole& ui,
                    bool quiet) {
    // The progress stage is ended before any line is printed, so the lines do not land inside it.
    ui.EndStage();
    if (!changed.headerPath.empty() && !quiet) Print(stderr, "Header %s\n", changed.headerPath.c_str());
    // Skipped means the checksums matched and only the settings were sent. That counts as success
    // and prints the UI's last status.
    if (changed.skipped) {
        Print(stdout, "%s\n", ui.LastStatus().c_str());
        return 0;
    }
    // Otherwise the check itself did not conclude, and its verify-style end line is printed with
    // exit status 1.
    Print(stdout, "%s\n", VerifyEndLine(changed.check, selected, serial.OpenFailure()).c_str());
    if (changed.check.outcome == VerifyOutcome::Interrupted)
        Print(stderr, "store: interrupted; the port was released\n");
    return 1;
}

int RunStore(const StoreArgs& args) {
    // With more than one port the whole job goes to RunOnEveryPort, with the if-changed variant
    // chosen by the flag. The single-port path below never runs then.
    if (args.target.link.ports.size() > 1)
        return RunOnEveryPort(args.target, args.ifChanged ? PortJob::StoreIfChanged : PortJob::Store, args.settings,
                              false);
    LinkOptions linkOptions = args.target.link;
    // The store polls the flag: it closes a running transfer before it ends.
    DeferFirstInterrupt();
    // A literal "auto" port is resolved before the image is prepared. If that fails, the command
    // ends with 1 before anything is opened.
    if (linkOptions.port == "auto" && !ResolveAutoPort(linkOptions, "store")) return 1;
    // With --skip-bad-images, message boxes are answered Ok so the build continues. Otherwise they
    // are answered Cancel.
    StoreConsole ui(stderr, LineDrawingOf(stderr), args.target.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel,
                    linkOptions.quiet);
    Workspace ws;
    // The image is prepared before the link is opened, so a build that fails never touches the
    // port.
    if (!args.target.Prepare(ws, ui, "store")) return 1;

    SerialLink link(linkOptions);
    if (!link.Ready()) return 1;
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    // The settings are handed over as a callable that returns a copy of the parsed values on each
    // call.
    const auto settings = [&args] { return args.settings; };
    // The clock starts before connecting, so the wall time in the result line covers the whole
    // exchange.
    const auto started = std::chrono::steady_clock::now();
    StoreReport result;
    if (args.ifChanged) {
        const ChangedStoreReport changed =
            StoreIfChanged(ws, serial, linkOptions.port, linkOptions.baud, settings, link.SystemTime(), &ui);
        // No store report means no store ran, either because the image matched or because the
        // check ended early. EndWithoutStore decides the output and exit code.
        if (!changed.store) return EndWithoutStore(changed, ws.controllerType, serial, ui, linkOptions.quiet);
        result = *changed.store;
    } else {
        result = Store(ws, serial, linkOptions.port, linkOptions.baud, settings, link.SystemTime(), &ui);
    }
    ui.EndStage();
    if (!result.headerPath.empty() && !linkOptions.quiet) Print(stderr, "Header %s\n", result.headerPath.c_str());
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Print(stdout, "%s\n", StoreResultLine(result, ws.controllerType, serial.OpenFailure(), wallSeconds).c_str());
    // The result line is flushed so that it reaches stdout before the stderr notes that follow.
    std::fflush(stdout);
    // Interruption is tested before success, so an interrupted store always exits 1 with its own
    // message.
    if (result.outcome == StoreOutcome::Interrupted) {
        Print(stderr, "store: interrupted; any transfer was closed with \" Q\" and the port released\n");
        return 1;
    }
    if (result.Succeeded()) return 0;
    if (result.outcome == StoreOutcome::PortNotOpened) {
        Print(stderr, "store: the port could not be opened: %s\n", serial.OpenFailure().c_str());
    } else {
        // A Programmed outcome that did not succeed means the checksum read back did not match.
        // Other outcomes use their stock text.
        Print(stderr, "store: %s\n",
              result.outcome == StoreOutcome::Programmed ? "the controller's checksum differs from the image's"
                                                         : StoreOutcomeText(result.outcome));
    }
    return 1;
}

}  // namespace

Runner DeclareStore(CLI::App& app) {
    auto args = std::make_shared<StoreArgs>();
    args->target.Declare(
        app, "store this .BIN file" + BinFileCheckHelp() + " instead of a build",
        ProjectFileHelp() +
            " to take what to build, the port, baud "
            "rate, controller type and extra settings from; the options given on the command line (and "
            "PANELCAST_PORT, PANELCAST_BAUD) win over it");

    app.add_flag("--if-changed", args->ifChanged,
                 "first compare the controller's checksum with the image's (as verify does); when they match, "
                 "erase and program nothing and only send the extra settings given");

    DeclareExtraSettings(app, args->settings);
    // The callback runs after parsing. The project is merged first, so a project that supplies the
    // image sources satisfies the "nothing to store" check.
    app.final_callback([args, &app] {
        TakeProject(app, *args);
        if (args->target.bin.empty() && !args->target.build.Any())
            throw CLI::ValidationError(std::string("nothing to store: give --bin FILE, or what to build from (") +
                                       kBuildSources + ")");
    });
    return [args] { return RunStore(*args); };
}

}  // namespace panelcast::cli
