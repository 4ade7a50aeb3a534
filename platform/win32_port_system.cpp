/*
 * Lists the COM ports Windows knows and gives read access to HKLM registry keys and the true OS
 * version. GetComPortInterfaces collects ports from the SetupDi COM port interface class. It then
 * appends the SERIALCOMM registry ports that SetupDi did not name, and wraps the list in a
 * Win32InterfaceSet. That set answers the index-based DeviceInterfaceSet queries from memory,
 * after the SetupDi set has been destroyed. A SetupDi enumeration failure is kept as the code
 * EnumInterface returns at the index just past the last port, but only when the registry added no
 * ports.
 */
#include "platform/win32_port_system.h"

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/win32_text.h"

namespace panelcast {
namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}: the COM port device interface class.
const GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The cast to unsigned char keeps toupper defined for bytes above 127; callers use this for
// case-insensitive matching of ids and port names.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first query learns the type and byte size; a REG_EXPAND_SZ value is returned as stored,
// without expanding variables.
bool ReadRegistryString(HKEY key, const wchar_t* name, std::string& value) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // One zeroed wchar_t more than the data needs, e.g. 10 bytes gives 6 wchar_t. The second query
    // may write only 10 bytes, so the string stays terminated even if the stored data lacks a
    // null.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
        return false;
    // wcslen stops at the first null, so trailing nulls are dropped.
    value = Utf8FromWide(buffer.data(), std::wcslen(buffer.data()));
    return true;
}

// One port as the set reports it.
struct Port {
    std::string devicePath;
    std::string friendlyName;
    std::string description;
    std::string location;
    std::string portName;  // COM3
    bool haveProperties = false;
    // Filled only when isUsb is true.
    UsbPortDetail usb;
    bool isUsb = false;
};

// The size passed leaves the last wchar_t zero so the text is always terminated. A longer property
// fails, giving an empty string and ok false. For a multi-string property such as the hardware id,
// wcslen keeps only the first string.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, bool& ok) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    ok = SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr) != FALSE;
    return ok ? Utf8FromWide(buffer, std::wcslen(buffer)) : std::string();
}

class Win32InterfaceSet : public DeviceInterfaceSet {
public:
    Win32InterfaceSet(std::vector<Port> ports, uint32_t failAt, uint32_t failure)
        : ports_(std::move(ports)), failAt_(failAt), failure_(failure) {}

    // With 2 ports, failAt 2 and failure 5, indexes 0 and 1 succeed, 2 returns 5, and 3 returns
    // kErrorNoMoreItems.
    uint32_t EnumInterface(uint32_t index) override {
        if (index < ports_.size()) return kErrorSuccess;
        if (index == failAt_) return failure_;
        return kErrorNoMoreItems;
    }
    // Here the error is the raw Win32 ERROR_NO_MORE_ITEMS, not kErrorNoMoreItems.
    bool GetInterfaceDetail(uint32_t index, std::string& devicePath, uint32_t& error) override {
        if (index >= ports_.size()) {
            error = ERROR_NO_MORE_ITEMS;
            return false;
        }
        devicePath = ports_[index].devicePath;
        return true;
    }
    // An empty text counts as absent, which also covers properties SetupDi could not read.
    bool GetDeviceProperty(uint32_t index, DeviceProperty property, std::string& value) override {
        if (index >= ports_.size()) return false;
        const Port& port = ports_[index];
        switch (property) {
            case DeviceProperty::FriendlyName: value = port.friendlyName; return !value.empty();
            case DeviceProperty::DeviceDescription: value = port.description; return !value.empty();
            case DeviceProperty::LocationInformation: value = port.location; return !value.empty();
        }
        return false;
    }
    bool GetUsbDetail(uint32_t index, UsbPortDetail& detail) override {
        if (index >= ports_.size() || !ports_[index].isUsb) return false;
        detail = ports_[index].usb;
        return true;
    }

private:
    std::vector<Port> ports_;
    uint32_t failAt_;
    uint32_t failure_;
};

// The ports SetupDi reports. Stops at the first failing call, whose code
// then stands after the last port.
std::vector<Port> SetupDiPorts(HDEVINFO set, uint32_t& failure) {
    std::vector<Port> ports;
    // The loop ends only through one of the returns below.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kComPortInterface, index, &item)) {
            const DWORD error = GetLastError();
            // End of list is reported as kErrorNoMoreItems, any other code as it is.
            failure = error == ERROR_NO_MORE_ITEMS ? kErrorNoMoreItems : error;
            return ports;
        }
        DWORD needed = 0;
        // This call passes no buffer and is expected to fail; it only fills needed.
        SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
        // The max keeps room for the fixed header even when needed comes back 0.
        std::vector<unsigned char> buffer(std::max<DWORD>(needed, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // SetupDi wants the fixed structure size here, not the buffer size.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                              &device)) {
            // Ports gathered before the failure are still returned.
            failure = GetLastError();
            return ports;
        }
        Port port;
        port.devicePath = Utf8FromWide(detail->DevicePath, std::wcslen(detail->DevicePath));
        bool ok = false;
        port.friendlyName = DeviceText(set, device, SPDRP_FRIENDLYNAME, ok);
        port.description = DeviceText(set, device, SPDRP_DEVICEDESC, ok);
        port.location = DeviceText(set, device, SPDRP_LOCATION_INFORMATION, ok);
        // The USB ids and the manufacturer, from the hardware id's first line.
        const std::string hardwareId = DeviceText(set, device, SPDRP_HARDWAREID, ok);
        port.isUsb = UsbIdsFromHardwareId(hardwareId, port.usb);
        if (port.isUsb) port.usb.manufacturer = DeviceText(set, device, SPDRP_MFG, ok);
        // Without this key or value, portName stays empty and AddSerialCommPorts cannot match the
        // port by name.
        const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            ReadRegistryString(key, L"PortName", port.portName);
            RegCloseKey(key);
        }
        ports.push_back(std::move(port));
    }
}

// The ports of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM not in `known`: each
// value's data is a port name (COM7).
void AddSerialCommPorts(std::vector<Port>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        // A value name over 255 characters makes RegEnumValueW fail, and that value is skipped
        // below.
        wchar_t name[256];
        DWORD nameChars = 256;
        wchar_t data[256] = {};
        // One wchar_t is held back so the data stays null-terminated.
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r =
            RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        names.push_back(Utf8FromWide(data, std::wcslen(data)));
    }
    RegCloseKey(key);
    // COM2 before COM10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names first, then byte order: COM2 (4 chars) precedes COM10 (5), and COM10
        // precedes COM11.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : names) {
        // Each added port joins the list before the next name is checked, so a name repeated in
        // the registry is added only once.
        const bool known =
            std::any_of(ports.begin(), ports.end(), [&](const Port& p) { return Upper(p.portName) == Upper(name); });
        if (known || name.empty()) continue;
        Port port;
        port.portName = name;
        port.devicePath = "\\\\.\\" + name;
        port.friendlyName = "Serial Port (" + name + ")";
        port.description = "Serial Port";
        ports.push_back(std::move(port));
    }
}

// Owns one open HKEY and closes it in the destructor; copying is deleted so the key is closed
// exactly once.
class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}
    ~Win32RegistryKey() override { RegCloseKey(key_); }
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    // The subkey opens read-only and belongs to the returned object; failure gives null.
    std::unique_ptr<RegistryKey> OpenSubkey(const std::string& name) override {
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key_, WideFromUtf8(name).c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) return nullptr;
        return std::make_unique<Win32RegistryKey>(sub);
    }
    // False both at the end of the list and for a name longer than 255 characters, which ends a
    // caller's enumeration early.
    bool EnumSubkey(uint32_t index, std::string& name) override {
        wchar_t buffer[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key_, index, buffer, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        // On success chars holds the length without the terminating null.
        name = Utf8FromWide(buffer, chars);
        return true;
    }
    bool QueryValue(const std::string& name, std::string& value) override {
        return ReadRegistryString(key_, WideFromUtf8(name).c_str(), value);
    }

private:
    HKEY key_;
};

}  // namespace

// The id is uppercased first, so "usb\vid_1234&pid_abcd" gives vendor "1234" and product "ABCD".
// Each id takes the four characters after its key, or fewer at the end of the string. The result
// is true only when a VID is found; the product may stay empty.
bool UsbIdsFromHardwareId(const std::string& hardwareId, UsbPortDetail& detail) {
    const std::string id = Upper(hardwareId);
    if (id.compare(0, 4, "USB\\") != 0 && id.compare(0, 7, "FTDIBUS") != 0) return false;
    const auto field = [&](const char* key) {
        const size_t at = id.find(key);
        return at == std::string::npos ? std::string() : id.substr(at + std::strlen(key), 4);
    };
    detail.vendorId = field("VID_");
    detail.productId = field("PID_");
    return !detail.vendorId.empty();
}

bool Win32PortSystem::GetVersion(OsVersion& version, uint32_t& error) {
    // RtlGetVersion tells the truth; GetVersionEx answers as the manifest says.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A missing export and a nonzero status both report ERROR_CALL_NOT_IMPLEMENTED.
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
        error = ERROR_CALL_NOT_IMPLEMENTED;
        return false;
    }
    version.majorVersion = info.dwMajorVersion;
    version.minorVersion = info.dwMinorVersion;
    version.ntPlatform = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    return true;
}

std::unique_ptr<DeviceInterfaceSet> Win32PortSystem::GetComPortInterfaces(uint32_t& error) {
    const HDEVINFO set =
        SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<Port> ports;
    // Stays kErrorNoMoreItems when SetupDi is unavailable, so no failure index is reported.
    uint32_t failure = kErrorNoMoreItems;
    if (set == INVALID_HANDLE_VALUE) {
        // Without a set the registry still names the ports.
        error = GetLastError();
    } else {
        ports = SetupDiPorts(set, failure);
        SetupDiDestroyDeviceInfoList(set);
    }
    // Taken before the registry ports are appended, so it marks the index just past the SetupDi
    // ports.
    const uint32_t failAt = static_cast<uint32_t>(ports.size());
    AddSerialCommPorts(ports);
    // Null only when SetupDi had no set and the registry named no ports.
    if (ports.empty() && set == INVALID_HANDLE_VALUE) return nullptr;
    // A failure of SetupDi past its last port is reported only when nothing
    // else was found.
    if (ports.size() != failAt) failure = kErrorNoMoreItems;
    return std::make_unique<Win32InterfaceSet>(std::move(ports), failAt, failure);
}

// Opens the key read-only; null on any failure.
std::unique_ptr<RegistryKey> Win32PortSystem::OpenLocalMachineKey(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace panelcast
