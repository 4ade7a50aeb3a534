// ports: the Port box entries as start-up fills the box, with the USB detail
// that tells adapters apart.
#include <cstdio>
#include <memory>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/listing.h"
#include "platform/system_port.h"
#include "ports/port_box.h"

namespace panelcast::cli {

Runner DeclarePorts(CLI::App& app) {
    auto json = std::make_shared<bool>(false);
    AddJson(app, *json);
    return [json] {
        const std::unique_ptr<PortSystem> system = MakeSystemPortSystem();
        const std::vector<PortBoxEntry> entries = PortBoxEntries(*system);
        if (*json) {
            std::fputs(JsonText(PortsJson(entries)).c_str(), stdout);
        } else {
            for (const std::string& line : PortLines(entries)) std::printf("%s\n", line.c_str());
        }
        // The dialog's fixed entries are no ports that were found: a script
        // taking the first line must not get one.
        const std::vector<std::string> fallback = FallbackLines(entries);
        if (!fallback.empty()) {
            std::fprintf(stderr, "ports: no serial port found; the Port box offers these fixed entries instead:\n");
            for (const std::string& line : fallback) std::fprintf(stderr, "%s\n", line.c_str());
        }
        return 0;
    };
}

}  // namespace panelcast::cli
