// The options and the port of the commands that talk to a controller
// (detect, store): port and baud with their environment defaults, the wire
// trace and the quiet switch, and the serial link built from them.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/serial.h"
#include "device/serial_trace.h"
#include "platform/system_clock.h"
#include "platform/system_port.h"

namespace CLI {
class App;
}

namespace panelcast::cli {

struct LinkOptions {
    std::string port;
    std::string baud;
    std::string traceFile;
    bool verbose = false;  // the trace on stderr
    bool quiet = false;
    // -b also takes "auto": every rate of the Baud box in turn (detect).
    bool autoBaud = false;
    // -p also takes "auto": the one port where a controller answers (store, verify).
    bool autoPort = false;
    // -p may be given more than once, or as a list separated by commas, into
    // `ports` (store, verify); `port` is then the first of them.
    bool manyPorts = false;
    std::vector<std::string> ports;
    // Put before every line of the trace (the port's name, when several
    // ports write one trace).
    std::string tracePrefix;

    // -p/--port, -b/--baud, --trace, -v, -q.
    void Declare(CLI::App& app);
};

class SerialLink {
public:
    explicit SerialLink(const LinkOptions& options);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // False when the trace file could not be opened (the reason printed).
    bool Ready() const { return ready_; }
    CSerial& Serial() { return *serial_; }
    Clock& SystemTime() { return clock_; }

private:
    SystemClock clock_;
    std::unique_ptr<SerialIo> port_ = MakeSystemSerial();
    std::FILE* trace_ = nullptr;
    bool closeTrace_ = false;
    bool ready_ = true;
    std::optional<SerialTrace> traced_;
    std::unique_ptr<CSerial> serial_;
};

}  // namespace panelcast::cli
