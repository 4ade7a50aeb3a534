// Serial port discovery: the list of serial ports present on the machine,
// found by the method that suits the running system.
//
// These functions throw PortListError on failure (the only place in the
// program that throws); the list may then hold the records added so far.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ports/port_system.h"

namespace panelcast {

// One serial port found on the machine.
struct SSerInfo {
    std::string devicePath;       // the path the port is opened with
    std::string portName;         // short name such as COM3; empty from the device-interface method
    std::string friendlyName;     // the name a user sees, usually "description (port name)"
    bool isUsbDevice = false;     // the port is provided through USB
    std::string portDescription;  // the friendly name without its trailing "(port name)"
    UsbPortDetail usb{};          // USB ids, strings and links, where the system tells them

    bool operator==(const SSerInfo&) const = default;
};

class PortListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empties `list`, fills it by the method the system version calls for and
// completes every record (friendly name and description).
void ListSerialPorts(PortSystem& system, std::vector<SSerInfo>& list);

// Device interface enumeration (Windows 2000 and later; the sysfs back end).
void ListPortsBySetupApi(PortSystem& system, std::vector<SSerInfo>& list);

// COM1..COM16, present or not (older Windows NT).
void ListPortsByNumber(std::vector<SSerInfo>& list);

// Walk of HKLM\Enum (Windows 95/98/Me).
void ListPortsFromEnumKey(PortSystem& system, std::vector<SSerInfo>& list);

// Adds one record per device instance under `key` that names a port; a record
// for a port name already listed replaces the first record with that name.
void AddPortsFromDeviceKey(RegistryKey& key, bool isUsb, std::vector<SSerInfo>& list);

}  // namespace panelcast
