#include <windows.h>

#include "platform/system_port.h"
#include "platform/win32_port_system.h"
#include "platform/win32_serial.h"
#include "platform/win32_text.h"

namespace panelcast {

std::unique_ptr<SerialIo> MakeSystemSerial() { return std::make_unique<Win32Serial>(); }

std::unique_ptr<PortSystem> MakeSystemPortSystem() { return std::make_unique<Win32PortSystem>(); }

bool IsSerialDevice(const std::string& devicePath) {
    // \\.\COM3 is a device when the system has a target for COM3.
    std::string name = devicePath;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    if (name.find_first_of("\\/") != std::string::npos) return false;
    wchar_t target[512];
    return QueryDosDeviceW(WideFromUtf8(name).c_str(), target, 512) != 0;
}

}  // namespace panelcast
