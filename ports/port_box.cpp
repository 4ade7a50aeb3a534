#include "ports/port_box.h"

#include "ports/serial_ports.h"

namespace panelcast {

const PortNaming& LinuxPortNaming() {
    static const PortNaming naming{"tty", {"ttyS0", "ttyS1"}, "/dev/", true};
    return naming;
}

const PortNaming& WindowsPortNaming() {
    static const PortNaming naming{"COM", {"COM1", "COM2"}, "\\\\.\\", false};
    return naming;
}

const PortNaming& HostPortNaming() {
#ifdef _WIN32
    return WindowsPortNaming();
#else
    return LinuxPortNaming();
#endif
}

std::optional<std::string> PortEntryFromFriendlyName(const std::string& friendlyName, const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    // The port name starts the text or follows "(". Only when no occurrence
    // sits there is the first one anywhere taken, so a description that merely
    // contains the prefix ("Pretty UART (ttyUSB0)") cannot hide the port name.
    size_t at = std::string::npos;
    for (size_t p = friendlyName.find(prefix); p != std::string::npos; p = friendlyName.find(prefix, p + 1)) {
        if (p == 0 || friendlyName[p - 1] == '(') {
            at = p;
            break;
        }
    }
    if (at == std::string::npos) at = friendlyName.find(prefix);
    if (at == std::string::npos) return std::nullopt;

    const size_t start = at + prefix.size();
    const size_t close = friendlyName.find(')', start);
    const size_t length = close == std::string::npos ? std::string::npos : close - start;
    return prefix + friendlyName.substr(start, length);
}

std::vector<PortBoxEntry> PortBoxEntries(PortSystem& system, const PortNaming& naming) {
    std::vector<SSerInfo> ports;
    bool listed = true;
    try {
        ListSerialPorts(system, ports);
    } catch (...) {
        // Whatever went wrong, the text and the partial list are not used.
        listed = false;
    }

    std::vector<PortBoxEntry> entries;
    if (!listed || ports.empty()) {
        for (const std::string& entry : naming.fallbackEntries) {
            entries.push_back({entry, DevicePathForPortEntry(entry, naming), "", false, true, {}});
        }
        return entries;
    }
    // Ports whose friendly name holds no port name get no entry; when that is
    // every port, the box stays empty.
    for (const SSerInfo& port : ports) {
        std::optional<std::string> entry = PortEntryFromFriendlyName(port.friendlyName, naming.entryPrefix);
        if (!entry) continue;
        entries.push_back({std::move(*entry), port.devicePath, port.friendlyName, port.isUsbDevice, false, port.usb});
    }
    return entries;
}

std::string DevicePathForPortEntry(const std::string& entry, const PortNaming& naming) {
    if (naming.absolutePathsAsIs && !entry.empty() && entry[0] == '/') return entry;
    return naming.devicePathPrefix + entry;
}

}  // namespace panelcast
