/*
 * POSIX platform choices: termios for the serial port, sysfs for discovery, and a character-device
 * check for a path.
 */
#include <sys/stat.h>

#include "platform/sysfs_port_system.h"
#include "platform/system_port.h"
#include "platform/termios_serial.h"

namespace panelcast {

std::unique_ptr<SerialIo> MakeSystemSerial() { return std::make_unique<TermiosSerial>(); }

std::unique_ptr<PortSystem> MakeSystemPortSystem() { return std::make_unique<SysfsPortSystem>(); }

bool IsSerialDevice(const std::string& devicePath) {
    struct stat st {};
    // Any character device passes, serial or not.
    return ::stat(devicePath.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace panelcast
