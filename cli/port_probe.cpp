/*
 * Finds the ports to look at and probes them all in parallel to locate a controller.
 * CandidatePorts builds the list, from $PANELCAST_PORTS or from the system. ProbePorts runs
 * FindController on each port on its own thread, each with its own clock, serial object and memory
 * figures. ResolveAutoPort combines the two to pick the single answering port for "-p auto". Every
 * probe polls Interrupted, so a signal ends them all.
 */
#include "cli/port_probe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cli/console_ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "platform/console.h"
#include "platform/system_clock.h"
#include "platform/system_port.h"

namespace panelcast::cli {

std::vector<PortBoxEntry> CandidatePorts() {
    const char* named = std::getenv("PANELCAST_PORTS");
    // An unset variable and an empty one both fall back to what the system reports.
    if (!named || !*named) return PortBoxEntries(*MakeSystemPortSystem());
    std::vector<PortBoxEntry> entries;
    std::string rest = named;
    // Splits at commas and skips empty pieces: "ttyUSB0,,./sim," yields ttyUSB0 and ./sim. A
    // trailing comma leaves `rest` empty, which ends the loop.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string port = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        if (port.empty()) continue;
        PortBoxEntry e;
        e.entry = port;
        // Opened as -p opens it: a name under /dev, or a path as given.
        e.devicePath = PortDevicePath(port);
        entries.push_back(e);
    }
    return entries;
}

std::vector<ProbeResult> ProbePorts(const std::vector<std::string>& ports, const std::vector<std::string>& rates,
                                    bool identify) {
    // Sized before any thread starts, so each thread writes only its own element and the vector
    // never reallocates under them.
    std::vector<ProbeResult> results(ports.size());
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        // `i` is copied for each thread; the rest is captured by reference, which holds because
        // every thread is joined before the function returns.
        threads.emplace_back([&, i] {
            SystemClock clock;
            const std::unique_ptr<SerialIo> io = MakeSystemSerial();
            // Each port's memory figures are its own, not the process's.
            MemoryInfo memory;
            CSerial serial(*io, clock, &memory);
            serial.SetCancelCheck(Interrupted);
            results[i] = FindController(serial, clock, ports[i], rates, identify);
        });
    }
    for (std::thread& t : threads) t.join();
    return results;
}

bool ResolveAutoPort(LinkOptions& options, const char* command, std::string* why) {
    std::vector<std::string> ports;
    // Fallback entries are left out, so "-p auto" never picks one.
    for (const PortBoxEntry& e : CandidatePorts())
        if (!e.fallback) ports.push_back(e.entry);
    // One rate only, the one -p auto was given with, and no identify step, to keep the probe
    // short.
    const std::vector<ProbeResult> results = ProbePorts(ports, {options.baud}, false);
    std::string failure;
    std::vector<std::string> answered;
    for (size_t i = 0; i < ports.size(); ++i)
        if (results[i].found) answered.push_back(ports[i]);
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
        // An empty port list still gives a readable "(tried: none found)".
        return text.empty() ? std::string("none found") : text;
    };
    // Checked first, because probes cut short report no answer and would otherwise read as "none
    // answered".
    if (Interrupted()) {
        failure = "interrupted; the ports were released";
    } else if (answered.size() == 1) {
        options.port = answered[0];
        if (!options.quiet) Print(stderr, "%s: -p auto: a controller answers on %s\n", command, options.port.c_str());
        return true;
    } else if (answered.empty()) {
        failure =
            "-p auto: no controller answered at " + options.baud + " baud on any port (tried: " + list(ports) + ")";
    } else {
        failure = "-p auto: controllers answered on several ports (" + list(answered) + "); name one with -p";
    }
    Print(stderr, "%s: %s\n", command, failure.c_str());
    if (why) *why = failure;
    return false;
}

}  // namespace panelcast::cli
