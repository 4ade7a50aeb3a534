// The serial port and the port discovery of the system the program runs on:
// termios and sysfs on Linux, the Win32 communications functions, SetupDi
// and the registry on Windows. The front ends take their ports from here.
#pragma once

#include <memory>
#include <string>

#include "core/serial_io.h"
#include "ports/port_system.h"

namespace panelcast {

std::unique_ptr<SerialIo> MakeSystemSerial();
std::unique_ptr<PortSystem> MakeSystemPortSystem();

// Whether `devicePath` names a serial device that is there now.
bool IsSerialDevice(const std::string& devicePath);

}  // namespace panelcast
