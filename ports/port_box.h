// The entries of the Port box: the ports discovery finds, each turned into the
// short port name the user picks, or two fixed entries when discovery fails
// or finds nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ports/port_system.h"

namespace panelcast {

// How a platform names its serial ports.
struct PortNaming {
    std::string entryPrefix;                   // every port name starts with it: "tty", "COM"
    std::vector<std::string> fallbackEntries;  // shown when discovery fails or finds nothing
    std::string devicePathPrefix;              // put in front of a port name to open it
    bool absolutePathsAsIs = false;            // an entry starting with "/" is already a path
};

const PortNaming& LinuxPortNaming();    // ttyUSB0 -> /dev/ttyUSB0; fallback ttyS0, ttyS1
const PortNaming& WindowsPortNaming();  // COM3 -> \\.\COM3; fallback COM1, COM2
const PortNaming& HostPortNaming();     // the naming of the system this program runs on

struct PortBoxEntry {
    std::string entry;         // the text of the Port box entry, such as ttyUSB0
    std::string devicePath;    // the path the port is opened with
    std::string friendlyName;  // empty for the fallback entries
    bool isUsbDevice = false;
    // One of the fixed entries shown because discovery failed or found no
    // port: it names a port that may not exist.
    bool fallback = false;
    UsbPortDetail usb{};  // for a tool tip: ids, serial number, strings, links

    bool operator==(const PortBoxEntry&) const = default;
};

// The Port box entry for a port's friendly name: the prefix and what follows
// it up to the next ")" (or the end), so "FT232R USB UART (ttyUSB0)" gives
// ttyUSB0 and "COM7" gives COM7. No entry when the prefix does not occur.
std::optional<std::string> PortEntryFromFriendlyName(const std::string& friendlyName, const std::string& prefix);

// The Port box entries in order, as start-up fills the box.
std::vector<PortBoxEntry> PortBoxEntries(PortSystem& system, const PortNaming& naming = HostPortNaming());

// The path a Port box entry (or a typed path, where the platform takes one) is
// opened with.
std::string DevicePathForPortEntry(const std::string& entry, const PortNaming& naming = HostPortNaming());

}  // namespace panelcast
