/*
 * Lists the serial ports through a PortSystem by one of three methods chosen by the Windows
 * version: the COM port device interfaces, a fixed range of port numbers, or a walk of the
 * HKLM\Enum registry tree. ListSerialPorts then fills empty friendly names and descriptions. A
 * failure that stops the listing throws PortListError, often with the system code in hexadecimal,
 * and leaves the list partly filled.
 */
#include "ports/serial_ports.h"

#include <cstdio>

namespace panelcast {
namespace {

// Buffer limits of the Windows calls, kept so every back end lists the same
// ports: a device path of 256 characters after the detail record's size
// field, device properties in 256 bytes, registry names and values in 128.
constexpr size_t kMaxDevicePathChars = 256;
// The sizes count the terminator: a property of 255 characters fits and one of 256 does not;
// registry names and values may have 127 characters.
constexpr size_t kPropertyBufferBytes = 256;
constexpr size_t kMaxRegistryNameChars = 127;
constexpr size_t kMaxRegistryValueChars = 127;

const char kEnumKeyText[] = "Could not read from HKLM\\Enum";

// The format takes the code once, as %lx; the message is cut at 95 characters.
[[noreturn]] void ThrowWithCode(const char* format, uint32_t code) {
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
    throw PortListError(text);
}

// Cleared first, so a failed read leaves the value empty; a value too long to fit gives false but
// keeps its text.
bool ReadProperty(DeviceInterfaceSet& set, uint32_t index, DeviceProperty property, std::string& value) {
    value.clear();
    if (!set.GetDeviceProperty(index, property, value)) return false;
    // The text and its terminator must fit the buffer.
    return value.size() + 1 <= kPropertyBufferBytes;
}

// Calls visit(name) for each subkey of `key` in registry order. The walk ends
// at the first subkey that cannot be read, which includes every name too long
// for the 128-character name buffer.
template <class Visit>
void ForEachSubkey(RegistryKey& key, Visit&& visit) {
    std::string name;
    for (uint32_t index = 0;; ++index) {
        name.clear();
        // A name over 127 characters ends the whole walk, so no later subkey is visited.
        if (!key.EnumSubkey(index, name) || name.size() > kMaxRegistryNameChars) return;
        visit(name);
    }
}

bool ReadRegistryText(RegistryKey& key, const char* valueName, std::string& value) {
    value.clear();
    if (!key.QueryValue(valueName, value)) return false;
    // When this is false for length the over-long text stays in `value`, so callers must clear it
    // themselves.
    return value.size() <= kMaxRegistryValueChars;
}

// Fills the empty friendly name and description of a record.
void CompleteRecord(SSerInfo& record) {
    if (record.friendlyName.empty()) record.friendlyName = record.portName;
    if (record.portDescription.empty()) {
        std::string& text = record.portDescription;
        text = record.friendlyName;
        // "Communications Port (COM1)" describes itself as "Communications Port".
        const size_t open = text.find(" (");
        const size_t close = text.find(')');
        // The cut needs " (" past the start and the first ")" as the last character:
        // "Communications Port (COM1)" has open 19 and close 25 in 26 characters, so it becomes 19
        // long.
        if (open != std::string::npos && open > 0 && close != std::string::npos && close + 1 == text.size()) {
            text.resize(open);
        }
    }
}

}  // namespace

void ListSerialPorts(PortSystem& system, std::vector<SSerInfo>& list) {
    list.clear();
    OsVersion version;
    uint32_t error = 0;
    if (!system.GetVersion(version, error)) ThrowWithCode("Could not get OS version. (err=%lx)", error);
    // Version 5 and later use the device interfaces, NT 4 the fixed numbers, and earlier non-NT
    // systems the Enum key.
    if (version.majorVersion >= 5) {
        ListPortsBySetupApi(system, list);
    } else if (version.ntPlatform) {
        ListPortsByNumber(list);
    } else {
        ListPortsFromEnumKey(system, list);
    }
    for (SSerInfo& record : list) CompleteRecord(record);
}

void ListPortsBySetupApi(PortSystem& system, std::vector<SSerInfo>& list) {
    uint32_t error = 0;
    // The set is destroyed on every way out, exceptions included.
    std::unique_ptr<DeviceInterfaceSet> set = system.GetComPortInterfaces(error);
    if (!set) ThrowWithCode("SetupDiGetClassDevs failed. (err=%lx)", error);

    for (uint32_t index = 0;; ++index) {
        const uint32_t status = set->EnumInterface(index);
        if (status == kErrorNoMoreItems) break;
        // Only kErrorNoMoreItems ends the walk; any other status throws, so one failing interface
        // loses the whole list.
        if (status != kErrorSuccess) ThrowWithCode("SetupDiEnumDeviceInterfaces failed. (err=%lx)", status);

        std::string devicePath;
        error = 0;
        if (!set->GetInterfaceDetail(index, devicePath, error)) {
            ThrowWithCode("SetupDiGetDeviceInterfaceDetail failed. (err=%lx)", error);
        }
        // A path longer than the buffer throws as ERROR_INSUFFICIENT_BUFFER rather than skipping
        // the port.
        if (devicePath.size() > kMaxDevicePathChars) {
            ThrowWithCode("SetupDiGetDeviceInterfaceDetail failed. (err=%lx)", kErrorInsufficientBuffer);
        }

        std::string friendlyName;
        std::string description;
        // A port needs both its friendly name and its description or it is skipped; the location
        // is read either way and marks USB only when it starts with "USB".
        const bool taken = ReadProperty(*set, index, DeviceProperty::FriendlyName, friendlyName) &&
                           ReadProperty(*set, index, DeviceProperty::DeviceDescription, description);
        std::string location;
        const bool isUsb = ReadProperty(*set, index, DeviceProperty::LocationInformation, location) &&
                           location.compare(0, 3, "USB") == 0;
        if (!taken) continue;

        SSerInfo record;
        record.devicePath = std::move(devicePath);
        record.friendlyName = std::move(friendlyName);
        record.portDescription = std::move(description);
        record.isUsbDevice = isUsb;
        // On failure the detail is reset, so no partly filled fields remain.
        if (!set->GetUsbDetail(index, record.usb)) record.usb = UsbPortDetail{};
        list.push_back(std::move(record));
    }
}

void ListPortsByNumber(std::vector<SSerInfo>& list) {
    // COM1 to COM16 are listed whether or not they exist, with only a port name and path for
    // CompleteRecord to fill from.
    for (int n = 1; n <= 16; ++n) {
        SSerInfo record;
        record.portName = "COM" + std::to_string(n);
        record.devicePath = "\\\\.\\" + record.portName;
        list.push_back(std::move(record));
    }
}

void ListPortsFromEnumKey(PortSystem& system, std::vector<SSerInfo>& list) {
    // Every key is closed by its owner on every way out, exceptions included.
    std::unique_ptr<RegistryKey> enumKey = system.OpenLocalMachineKey("Enum");
    if (!enumKey) throw PortListError(kEnumKeyText);

    ForEachSubkey(*enumKey, [&](const std::string& enumerator) {
        std::unique_ptr<RegistryKey> enumeratorKey = enumKey->OpenSubkey(enumerator);
        const std::string enumeratorText = std::string(kEnumKeyText) + "\\" + enumerator;
        if (!enumeratorKey) throw PortListError(enumeratorText);
        const bool isUsb = enumerator == "USBPORTS";

        ForEachSubkey(*enumeratorKey, [&](const std::string& deviceId) {
            // Under USBPORTS every device id is taken; under any other enumerator only *PNP0500
            // and *PNP0501.
            if (deviceId != "*PNP0500" && deviceId != "*PNP0501" && !isUsb) return;
            std::unique_ptr<RegistryKey> deviceKey = enumeratorKey->OpenSubkey(deviceId);
            if (!deviceKey) throw PortListError(enumeratorText + "\\" + deviceId);
            AddPortsFromDeviceKey(*deviceKey, isUsb, list);
        });
    });
}

void AddPortsFromDeviceKey(RegistryKey& key, bool isUsb, std::vector<SSerInfo>& list) {
    ForEachSubkey(key, [&](const std::string& instance) {
        std::unique_ptr<RegistryKey> instanceKey = key.OpenSubkey(instance);
        if (!instanceKey) throw PortListError(std::string(kEnumKeyText) + "\\...\\" + instance);

        SSerInfo record;
        // An instance without a readable PORTNAME of at most 127 characters adds nothing.
        if (!ReadRegistryText(*instanceKey, "PORTNAME", record.portName)) return;
        if (!ReadRegistryText(*instanceKey, "FRIENDLYNAME", record.friendlyName)) record.friendlyName.clear();
        record.devicePath = "\\\\.\\" + record.portName;
        record.isUsbDevice = isUsb;

        // A port name already listed is replaced in place by the newer record, so the last
        // instance found wins and keeps the first one's position.
        for (SSerInfo& existing : list) {
            if (existing.portName == record.portName) {
                existing = std::move(record);
                return;
            }
        }
        list.push_back(std::move(record));
    });
}

}  // namespace panelcast
