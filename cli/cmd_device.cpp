// Device commands: detect.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "cli/serial_link.h"
#include "core/controller_type.h"
#include "device/connection.h"
#include "device/probe.h"
#include "device/serial.h"
#include "ops/controller.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

// Filled in by the option parser through the pointer that DeclareDetect shares with its runner,
// and read once by Detect.
struct DetectArgs {
    LinkOptions link;
    bool json = false;
};

// --baud auto: the first of the Baud box's rates a controller answers at.
// Empty when one answered, else what went wrong (already printed).
std::string FindRate(CSerial& serial, Clock& clock, const LinkOptions& options, std::string& baud) {
    // The interruption test comes before the probe's own result, so a stop is reported as such and
    // not as a failed open or a silent port.
    const ProbeResult found = FindController(serial, clock, options.port, BaudBoxRates(), false);
    if (Interrupted()) {
        Print(stderr, "detect: interrupted; the port was released\n");
        return "interrupted";
    }
    if (!found.openFailure.empty()) {
        Print(stderr, "detect: the port could not be opened: %s\n", found.openFailure.c_str());
        return "the port could not be opened: " + found.openFailure;
    }
    if (!found.found) {
        std::string rates;
        // The rates are joined with ", ", and the separator is skipped only while the text is
        // still empty: for "9600" and "19200" this gives "9600, 19200".
        for (const std::string& r : BaudBoxRates()) rates += (rates.empty() ? "" : ", ") + r;
        std::string error = "no controller answered on " + options.port + " at any rate (" + rates + ")";
        Print(stderr, "detect: %s\n", error.c_str());
        return error;
    }
    // The caller's baud is overwritten only here, on success, with the rate that answered. Every
    // failure path leaves it as it was.
    baud = found.baud;
    if (!options.quiet) Print(stderr, "A controller answers at %s baud\n", baud.c_str());
    return {};
}

// With --json a failure is a document too: {"port", "error"}.
int DetectFailed(const DetectArgs& args, const std::string& error) {
    // The exit status is 1 either way. Without --json, nothing is written here.
    if (args.json) WriteText(stdout, JsonText(DetectFailureJson(args.link.port, error)));
    return 1;
}

int Detect(const DetectArgs& args) {
    // Message boxes are answered with Cancel, and status lines are echoed unless --quiet was
    // given.
    ConsoleUi ui(MsgAnswer::Cancel, /*echoStatus=*/!args.link.quiet);
    SerialLink link(args.link);
    if (!link.Ready()) return DetectFailed(args, "the trace file could not be opened");
    CSerial& serial = link.Serial();
    // Stopped between reads, so the port is closed (and its settings
    // restored) before the program ends.
    DeferFirstInterrupt();
    // The interrupt must be deferred first: the serial reads then poll Interrupted, so a stop ends
    // them between reads instead of killing the program.
    serial.SetCancelCheck(Interrupted);
    ConnectionState state;
    // This value is what the JSON report names as controllerType after DetectController has run.
    ControllerType type = ControllerType::M;
    std::string baud = args.link.baud;
    // Only the exact text "auto" starts the rate search. Any other text goes to DetectController
    // as given.
    if (baud == "auto") {
        if (const std::string error = FindRate(serial, link.SystemTime(), args.link, baud); !error.empty())
            return DetectFailed(args, error);
    }
    auto answer = DetectController(serial, state, args.link.port, baud, &ui, ErrorBoxes(&ui), type);
    if (Interrupted()) {
        Print(stderr, "detect: interrupted; the port was released\n");
        return DetectFailed(args, "interrupted");
    }
    // A missing answer and an Unknown one both fail. The error prefers the collected messages and
    // falls back to the last status line when there are none.
    if (!answer || *answer == ControllerAnswer::Unknown)
        return DetectFailed(args, !ui.Messages().empty() ? ui.Messages() : ui.LastStatus());
    if (args.json) {
        DetectReport report;
        report.port = args.link.port;
        report.devicePath = PortDevicePath(args.link.port);
        report.baud = baud;
        report.controller = AnswerName(*answer);
        report.controllerType = ControllerTypeKey(type);
        report.memorySize = state.memorySize;
        report.maxFileSize = state.maxFileSize;
        WriteText(stdout, JsonText(DetectJson(report)));
    } else if (args.link.baud == "auto") {
        Print(stdout, "%s at %s baud\n", AnswerName(*answer), baud.c_str());
    } else {
        Print(stdout, "%s\n", AnswerName(*answer));
    }
    return 0;
}

}  // namespace

// CLI11 binds the options to fields of this object, so it lives in a shared_ptr that the returned
// runner keeps alive. autoBaud is set before Declare so that the declaration sees it.
Runner DeclareDetect(CLI::App& app) {
    auto args = std::make_shared<DetectArgs>();
    args->link.autoBaud = true;
    args->link.Declare(app);
    AddJson(app, args->json);
    return [args] { return Detect(*args); };
}

}  // namespace panelcast::cli
