// The port system on Windows: the present COM port device interfaces from
// SetupDi (friendly name, description, location; the USB ids from the
// hardware id), then the ports that only HKLM\HARDWARE\DEVICEMAP\SERIALCOMM
// lists (virtual ports, and every port under wine), and the registry.
#pragma once

#include "ports/port_system.h"

namespace panelcast {

class Win32PortSystem : public PortSystem {
public:
    bool GetVersion(OsVersion& version, uint32_t& error) override;
    std::unique_ptr<DeviceInterfaceSet> GetComPortInterfaces(uint32_t& error) override;
    std::unique_ptr<RegistryKey> OpenLocalMachineKey(const std::string& name) override;
};

// The USB ids in a hardware id such as "USB\VID_0403&PID_6001&REV_0600";
// false when it names no USB device.
bool UsbIdsFromHardwareId(const std::string& hardwareId, UsbPortDetail& detail);

}  // namespace panelcast
