// Device commands: detect.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "cli/serial_link.h"
#include "device/connection.h"
#include "device/serial.h"

namespace panelcast::cli {
namespace {

const char* TypeOption(ControllerType type) {
    switch (type) {
        case ControllerType::KL: return "KL";
        case ControllerType::M: return "M";
        case ControllerType::MPlus: return "MPlus";
    }
    return "?";
}

struct DetectArgs {
    LinkOptions link;
    bool json = false;
};

// With --json a failure is a document too: {"port", "error"}.
int DetectFailed(const DetectArgs& args, const std::string& error) {
    if (args.json) std::fputs(JsonText(DetectFailureJson(args.link.port, error)).c_str(), stdout);
    return 1;
}

int Detect(const DetectArgs& args) {
    ConsoleUi ui(MsgAnswer::Cancel, /*echoStatus=*/!args.link.quiet);
    SerialLink link(args.link);
    if (!link.Ready()) return DetectFailed(args, "the trace file could not be opened");
    CSerial& serial = link.Serial();
    // Stopped between reads, so the port is closed (and its settings
    // restored) before the program ends.
    PollForInterrupts();
    serial.SetCancelCheck(Interrupted);
    ConnectionState state;
    ControllerType type = ControllerType::M;
    auto answer = DetectController(serial, state, args.link.port, args.link.baud, &ui, type);
    if (Interrupted()) {
        std::fprintf(stderr, "detect: interrupted; the port was released\n");
        return DetectFailed(args, "interrupted");
    }
    if (!answer || *answer == ControllerAnswer::Unknown)
        return DetectFailed(args, !ui.Messages().empty() ? ui.Messages() : ui.LastStatus());
    if (args.json) {
        DetectReport report;
        report.port = args.link.port;
        report.devicePath = PortDevicePath(args.link.port);
        report.baud = args.link.baud;
        report.controller = AnswerName(*answer);
        report.controllerType = TypeOption(type);
        report.memorySize = state.memorySize;
        report.maxFileSize = state.maxFileSize;
        std::fputs(JsonText(DetectJson(report)).c_str(), stdout);
    } else {
        std::printf("%s\n", AnswerName(*answer));
    }
    return 0;
}

}  // namespace

Runner DeclareDetect(CLI::App& app) {
    auto args = std::make_shared<DetectArgs>();
    args->link.Declare(app);
    AddJson(app, args->json);
    return [args] { return Detect(*args); };
}

}  // namespace panelcast::cli
