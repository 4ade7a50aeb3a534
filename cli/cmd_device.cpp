// Device commands: detect.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"

namespace panelcast::cli {
bool KnownBaud(const std::string& baud) {
    std::string entries;
    for (const char* b : kBaudRates) {
        if (baud == b) return true;
        entries += std::string(" ") + b;
    }
    std::fprintf(stderr, "panelcast-cli: baud rate must be one of%s\n", entries.c_str());
    return false;
}

namespace {

int Detect(const std::string& port, const std::string& baud) {
    if (!KnownBaud(baud)) return kUsageError;

    ConsoleUi ui(MsgAnswer::Cancel, /*echoStatus=*/true);
    SystemClock clock;
    TermiosSerial io;
    CSerial serial(io, clock);
    // Stopped between reads, so the port is closed (and its settings
    // restored) before the program ends.
    PollForInterrupts();
    serial.SetCancelCheck(Interrupted);
    ConnectionState state;
    ControllerType type = ControllerType::M;
    ControllerRadios radios;
    auto answer = DetectController(serial, state, port, baud, &ui, type, radios);
    if (Interrupted()) {
        std::fprintf(stderr, "detect: interrupted\n");
        return 1;
    }
    if (!answer || *answer == ControllerAnswer::Unknown) return 1;
    std::printf("%s\n", AnswerName(*answer));
    return 0;
}

}  // namespace

Runner DeclareDetect(CLI::App& app) {
    auto port = std::make_shared<std::string>();
    auto baud = std::make_shared<std::string>(kBaudRates[0]);
    app.add_option("--port", *port)->required()->check(NotEmpty());
    app.add_option("--baud", *baud);
    return [port, baud] { return Detect(*port, *baud); };
}

}  // namespace panelcast::cli
