// The port system on Linux: serial ports found in sysfs.
//
// A port is every /sys/class/tty/NAME whose `device` link leads to a device
// that is not virtual (virtual consoles, pseudo-terminals and the like have
// none, or a virtual one). Ports of the serial8250 driver are kept only when
// their UART type is known: that driver registers placeholder ports with
// nothing behind them. The system has no registry; it reports a version that
// selects the device-interface method. For USB adapters it also reads the
// USB ids and strings and finds udev's /dev/serial/by-id link.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ports/port_system.h"

namespace panelcast {

// The UART type (PORT_UNKNOWN is 0) of the port at a device path, or nothing
// when it cannot be asked.
using UartTypeProbe = std::function<std::optional<int>(const std::string& devicePath)>;

// Asks the driver with TIOCGSERIAL; opens the port for that.
std::optional<int> ProbeUartTypeWithIoctl(const std::string& devicePath);

class SysfsPortSystem : public PortSystem {
public:
    // `sysfsRoot` is where sysfs is mounted; `probe` is asked about serial8250
    // ports whose `type` attribute cannot be read; `devRoot` holds the device
    // nodes and udev's serial/by-id links.
    explicit SysfsPortSystem(std::string sysfsRoot = "/sys", UartTypeProbe probe = ProbeUartTypeWithIoctl,
                             std::string devRoot = "/dev");

    bool GetVersion(OsVersion& version, uint32_t& error) override;
    std::unique_ptr<DeviceInterfaceSet> GetComPortInterfaces(uint32_t& error) override;
    std::unique_ptr<RegistryKey> OpenLocalMachineKey(const std::string& name) override;

private:
    std::string root_;
    std::string devRoot_;
    UartTypeProbe probe_;
};

}  // namespace panelcast
