/*
 * Declares the port, baud, trace and quiet options on a CLI11 app and builds the serial link they
 * describe. Declare shapes -p by autoPort and manyPorts and -b by autoBaud, so those switches must
 * be set before it is called. SerialLink owns three layers: the system port, an optional tracing
 * wrapper around it, and the CSerial on top. They are built in that order and torn down in
 * reverse. The trace goes to a file, to stderr with -v, or nowhere.
 */
#include "cli/serial_link.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/arguments.h"
#include "device/connection.h"
#include "platform/console.h"
#include "platform/log_file.h"

namespace panelcast::cli {

void LinkOptions::Declare(CLI::App& app) {
    const std::vector<std::string> rates(std::begin(kBaudRates), std::end(kBaudRates));
    // The default baud is the first rate of kBaudRates; capture_default_str shows it in the help.
    baud = kBaudRates[0];
#ifdef _WIN32
    const std::string portName =
        "the serial port: a name such as COM3, as Device Manager lists it under \"Ports (COM & LPT)\" (COM3: is "
        "taken too), or a device path such as \\\\.\\COM12";
#else
    const std::string portName =
        "the serial port: a name such as ttyUSB0 (opened as /dev/ttyUSB0), or a path (anything with a "
        "\"/\", taken from the current folder: ./sim-tty, /dev/serial/by-id/...)";
#endif
    const std::string portHelp =
        portName +
        std::string(autoPort ? "; auto: the one port found where a controller answers at the baud rate" : "") +
        std::string(manyPorts ? "; given more than once (or as PORT,PORT,...), every port at once, each on its own"
                              : "");
    // With manyPorts every -p is kept (TakeAll) and each value is split at commas, so "-p a,b -p
    // c" gives three ports. allow_extra_args(false) stops -p from swallowing the arguments that
    // follow it.
    CLI::Option* portOption = manyPorts ? app.add_option("-p,--port", ports, portHelp)
                                              ->delimiter(',')
                                              ->allow_extra_args(false)
                                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                                        : app.add_option("-p,--port", port, portHelp);
    // Required either way, but PANELCAST_PORT can supply it; an empty name is refused.
    portOption->required()->check(NotEmpty())->type_name("PORT")->envname("PANELCAST_PORT");
    std::string rateList;
    for (const std::string& r : rates) rateList += (rateList.empty() ? "" : ", ") + r;
    std::vector<std::string> accepted = rates;
    // "auto" is accepted only where the command asked for it; the empty description keeps the
    // member list out of the help, since the text already names the rates.
    if (autoBaud) accepted.push_back("auto");
    app.add_option("-b,--baud", baud,
                   "the line rate in bits per second, one of " + rateList +
                       " (8 data bits, no parity, 1 stop bit, no flow control)" +
                       (autoBaud ? "; auto: each of them in that order until a controller answers" : ""))
        ->check(CLI::IsMember(accepted).description(""))
        ->type_name("BAUD")
        ->capture_default_str()
        ->envname("PANELCAST_BAUD");
    CLI::Option* trace =
        app.add_option("--trace", traceFile,
                       "append every line sent (>) and received (<) to FILE, with the seconds since the start; "
                       "control bytes escaped as \\xNN, as the simulator's log writes them")
            ->check(NotEmpty())
            ->type_name("FILE");
    // Only one trace destination: -v and --trace together are rejected at parse time.
    app.add_flag("-v", verbose, "write that trace to stderr")->excludes(trace);
    AddQuiet(app, quiet);
}

SerialLink::SerialLink(const LinkOptions& options) {
    if (!options.traceFile.empty()) {
        std::string error;
        trace_ = OpenLogFile(options.traceFile, error);
        if (!trace_) {
            Print(stderr, "%s: %s\n", options.traceFile.c_str(), error.c_str());
            // The link is still built without a trace, so callers must check Ready before using
            // it.
            ready_ = false;
        }
        // Only a file opened here is closed later; stderr is never closed.
        closeTrace_ = trace_ != nullptr;
    } else if (options.verbose) {
        trace_ = stderr;
    }
    if (trace_) {
        std::FILE* out = trace_;
        // The file pointer and the prefix are captured by value. The flush after each line keeps
        // the trace complete up to the last line if the process stops.
        traced_.emplace(*port_, clock_, [out, prefix = options.tracePrefix](const std::string& line) {
            Print(out, "%s%s\n", prefix.c_str(), line.c_str());
            std::fflush(out);
        });
        // The CSerial talks through the trace wrapper, so every line in both directions is logged.
        serial_ = std::make_unique<CSerial>(*traced_, clock_);
    } else {
        serial_ = std::make_unique<CSerial>(*port_, clock_);
    }
}

SerialLink::~SerialLink() {
    // The port closes (and its last lines are traced) before the trace ends.
    serial_.reset();
    traced_.reset();
    // This has to follow both resets, since the trace callback writes to trace_ until traced_ is
    // gone.
    if (closeTrace_) std::fclose(trace_);
}

}  // namespace panelcast::cli
