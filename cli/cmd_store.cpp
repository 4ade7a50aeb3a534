// store: "Store in Controller" of a .BIN file or of a build, with the extra
// settings, the progress on stderr and Ctrl-C ending it cleanly.
#include <unistd.h>

#include <cstdio>
#include <string>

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

const char* const kStoreUsage =
    "store --port P [--baud B] --controller KL|M|MPlus (--bin FILE | build options) [--power-on-macro TEXT] "
    "[--splash TEXT] [--typematic DELAY REPEAT] [--debounce TEXT] [--orientation normal|flipped] "
    "[--control-port 0|1|2|3] [--aux-escape TEXT]";

bool ParseController(const std::string& text, ControllerType& type) {
    if (text == "KL") type = ControllerType::KL;
    else if (text == "M") type = ControllerType::M;
    else if (text == "MPlus") type = ControllerType::MPlus;
    else return false;
    return true;
}

// Takes an extra-settings option at args[i]; false when it is none.
bool TakeSetting(const Args& args, size_t& i, ExtraSettings& s, bool& usageError) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) {
            usageError = true;
        } else {
            out = args[++i];
        }
        return true;
    };
    if (a == "--power-on-macro") return s.powerOnMacro = true, value(s.powerOnMacroText);
    if (a == "--splash") return s.splash = true, value(s.splashText);
    if (a == "--debounce") return s.debounce = true, value(s.debounceText);
    if (a == "--aux-escape") return s.auxEscape = true, value(s.auxEscapeText);
    if (a == "--typematic") {
        s.typematic = true;
        value(s.typematicDelay);
        return value(s.typematicRepeat);
    }
    if (a == "--orientation") {
        std::string v;
        value(v);
        s.orientation = true;
        if (v == "normal") s.orientationIndex = 0;
        else if (v == "flipped") s.orientationIndex = 1;
        else usageError = true;
        return true;
    }
    if (a == "--control-port") {
        std::string v;
        value(v);
        s.controlPort = true;
        if (v.size() == 1 && v[0] >= '0' && v[0] <= '3') s.controlPortIndex = v[0] - '0';
        else usageError = true;
        return true;
    }
    return false;
}

}  // namespace

int CmdStore(const Args& args) {
    std::string port, baud = kBaudRates[0], controller, bin;
    BuildOptions build;
    ExtraSettings settings;
    for (size_t i = 0; i < args.size(); ++i) {
        bool usageError = false;
        const std::string& a = args[i];
        if (a == "--port" || a == "--baud" || a == "--controller" || a == "--bin") {
            if (i + 1 >= args.size()) return Usage(kStoreUsage);
            std::string& target = a == "--port" ? port : a == "--baud" ? baud : a == "--controller" ? controller : bin;
            target = args[++i];
            continue;
        }
        if (TakeSetting(args, i, settings, usageError) || build.Take(args, i, usageError)) {
            if (usageError) return Usage(kStoreUsage);
            continue;
        }
        return Usage(kStoreUsage);
    }
    Workspace ws;
    if (port.empty() || !ParseController(controller, ws.controllerType) || bin.empty() == !build.Any())
        return Usage(kStoreUsage);
    if (!KnownBaud(baud)) return Usage(kStoreUsage);

    // The store polls the flag: it closes a running transfer before it ends.
    PollForInterrupts();
    StoreConsole ui(stderr, ::isatty(STDERR_FILENO) == 1, build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    if (!bin.empty()) {
        if (!LoadFromBinFile(ws, bin, &ui).ok) return 1;
    } else if (!build.Prepare(ws, ui)) {
        return 1;
    }

    SystemClock clock;
    TermiosSerial io;
    CSerial serial(io, clock);
    serial.SetCancelCheck(Interrupted);
    const StoreResult result = Store(ws, serial, port, baud, [&settings] { return settings; }, clock, &ui);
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

}  // namespace panelcast::cli
