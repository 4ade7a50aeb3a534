// ports: the Port box entries as start-up fills the box, with the USB detail
// that tells adapters apart, and with --probe the controller on each.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "cli/port_probe.h"
#include "device/probe.h"
#include "platform/console.h"
#include "ports/port_box.h"

namespace panelcast::cli {
namespace {

struct PortsArgs {
    bool json = false;
    bool probe = false;
};

int ListPorts(const PortsArgs& args) {
    const std::vector<PortBoxEntry> entries = CandidatePorts();
    // The ports found, in the order their lines and JSON objects come.
    std::vector<std::string> found;
    for (const PortBoxEntry& e : entries)
        if (!e.fallback) found.push_back(e.entry);
    std::vector<ProbeResult> probed;
    if (args.probe) {
        // Stopped between reads, so every port is closed (and its settings
        // restored) before the program ends.
        DeferFirstInterrupt();
        probed = ProbePorts(found, BaudBoxRates(), true);
        if (Interrupted()) {
            Print(stderr, "ports: interrupted; the ports were released\n");
            return 1;
        }
    }
    auto controller = [&probed](size_t i) {
        return probed[i].found ? std::string(AnswerName(probed[i].answer)) : std::string("-");
    };

    if (args.json) {
        nlohmann::ordered_json doc = PortsJson(entries);
        for (size_t i = 0; i < probed.size(); ++i) {
            nlohmann::ordered_json& port = doc["ports"][i];
            port["controller"] = probed[i].found ? nlohmann::ordered_json(controller(i)) : nullptr;
            port["baud"] = probed[i].found ? nlohmann::ordered_json(std::stoul(probed[i].baud)) : nullptr;
        }
        WriteText(stdout, JsonText(doc));
    } else {
        const std::vector<std::string> lines = PortLines(entries);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (i < probed.size())
                line += "\tcontroller=" + controller(i) + "\tbaud=" + (probed[i].found ? probed[i].baud : "-");
            Print(stdout, "%s\n", line.c_str());
        }
    }
    // The dialog's fixed entries are no ports that were found: a script
    // taking the first line must not get one.
    const std::vector<std::string> fallback = FallbackLines(entries);
    if (!fallback.empty()) {
        Print(stderr, "ports: no serial port found; %s these fixed entries instead:\n",
              kDialogBeside ? "the Port box offers" : "the dialog's Port box would offer");
        for (const std::string& line : fallback) Print(stderr, "%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

Runner DeclarePorts(CLI::App& app) {
    auto args = std::make_shared<PortsArgs>();
    AddJson(app, args->json);
    app.add_flag("--probe", args->probe,
                 "look for a controller on every port found, all at once, trying each baud rate for a "
                 "moment (0.3 s; about 2 s for a port where none answers), and add the model and the baud rate "
                 "to each port");
    return [args] { return ListPorts(*args); };
}

}  // namespace panelcast::cli
