// The port system: the operating-system services that serial port discovery
// is written against. The calls keep the shape of the Windows facilities they
// stand for (version query, COM port device interfaces, the machine registry)
// so that every discovery method runs against a fake in tests; the limits of
// the Windows buffers are applied by the discovery code, not by a back end.
//
// Handles are owned: destroying a DeviceInterfaceSet destroys the device set,
// destroying a RegistryKey closes the key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace panelcast {

// System error codes the discovery code itself gives meaning to.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInsufficientBuffer = 0x7A;
inline constexpr uint32_t kErrorNoMoreItems = 0x103;

struct OsVersion {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    bool ntPlatform = false;  // the Windows NT family (NT 4, 2000 and later)
};

// What a USB serial adapter tells about itself, so two adapters of the same
// make can be told apart. Every field may be empty.
struct UsbPortDetail {
    std::string vendorId;      // four hexadecimal digits, as the device reports them: "0403"
    std::string productId;     // "6001"
    std::string serialNumber;  // the adapter's serial number string
    std::string manufacturer;  // its manufacturer string
    std::string product;       // its product string
    std::string usbPath;       // where it is plugged in: bus and port numbers, such as 1-1.2
    std::string byIdLink;      // a stable link to the port, such as /dev/serial/by-id/usb-...-if00-port0

    bool Empty() const { return *this == UsbPortDetail{}; }
    bool operator==(const UsbPortDetail&) const = default;
};

enum class DeviceProperty {
    FriendlyName,
    DeviceDescription,
    LocationInformation,
};

// The present devices that expose the COM port device interface class.
class DeviceInterfaceSet {
public:
    virtual ~DeviceInterfaceSet() = default;

    // kErrorSuccess when interface `index` exists, kErrorNoMoreItems past the
    // last one, any other code when the enumeration fails.
    virtual uint32_t EnumInterface(uint32_t index) = 0;

    // The device path of interface `index`; false with `error` set on failure.
    virtual bool GetInterfaceDetail(uint32_t index, std::string& devicePath, uint32_t& error) = 0;

    // A text property of the device behind interface `index`; false when it
    // cannot be read.
    virtual bool GetDeviceProperty(uint32_t index, DeviceProperty property, std::string& value) = 0;

    // The USB detail of the device behind interface `index`; false when it
    // is not a USB device or the system tells nothing about it.
    virtual bool GetUsbDetail(uint32_t index, UsbPortDetail& detail) {
        (void)index;
        (void)detail;
        return false;
    }
};

class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // Opens a subkey for reading; null when that fails.
    virtual std::unique_ptr<RegistryKey> OpenSubkey(const std::string& name) = 0;

    // The name of subkey `index` in the order the registry keeps them; false
    // past the last one or when that subkey cannot be read.
    virtual bool EnumSubkey(uint32_t index, std::string& name) = 0;

    // A string value of this key; false when it is absent or unreadable.
    virtual bool QueryValue(const std::string& name, std::string& value) = 0;
};

class PortSystem {
public:
    virtual ~PortSystem() = default;

    // false with `error` set when the version cannot be obtained.
    virtual bool GetVersion(OsVersion& version, uint32_t& error) = 0;

    // The set of present COM port interfaces; null with `error` set when the
    // system returns no set.
    virtual std::unique_ptr<DeviceInterfaceSet> GetComPortInterfaces(uint32_t& error) = 0;

    // Opens a key directly under HKEY_LOCAL_MACHINE for reading; null on failure.
    virtual std::unique_ptr<RegistryKey> OpenLocalMachineKey(const std::string& name) = 0;
};

}  // namespace panelcast
