// Device commands: detect.
#include <cstdio>
#include <string>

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

int CmdDetect(const Args& args) {
    const char* usage = "detect --port P [--baud B]";
    std::string port, baud = kBaudRates[0];
    for (size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return Usage(usage);
        if (args[i] == "--port") {
            port = args[++i];
        } else if (args[i] == "--baud") {
            baud = args[++i];
        } else {
            return Usage(usage);
        }
    }
    if (port.empty()) return Usage(usage);
    if (!KnownBaud(baud)) return Usage(usage);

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

}  // namespace panelcast::cli
