// ports: the Port box entries as start-up fills the box.
#include <cstdio>

#include "cli/commands.h"
#include "platform/sysfs_port_system.h"
#include "ports/port_box.h"

namespace panelcast::cli {

// No arguments: CLI11 refuses any.
Runner DeclarePorts(CLI::App&) {
    return [] {
        SysfsPortSystem system;
        for (const PortBoxEntry& e : PortBoxEntries(system)) {
            std::printf("%s\t%s\t%s\t%s\n", e.entry.c_str(), e.devicePath.c_str(), e.friendlyName.c_str(),
                        e.isUsbDevice ? "usb" : "-");
        }
        return 0;
    };
}

}  // namespace panelcast::cli
