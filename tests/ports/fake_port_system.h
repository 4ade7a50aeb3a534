// A scriptable port system: a version, a list of COM port interfaces and a
// registry tree, with a count of the handles still open so tests can check
// that every way out of discovery releases what it acquired.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports/port_box.h"
#include "ports/port_system.h"
#include "ports/serial_ports.h"

namespace panelcast {

// Readable failures: every field by name.
inline void PrintTo(const UsbPortDetail& d, std::ostream* os) {
    *os << "{id " << d.vendorId << ":" << d.productId << ", serial '" << d.serialNumber << "', manufacturer '"
        << d.manufacturer << "', product '" << d.product << "', usb path '" << d.usbPath << "', by-id '" << d.byIdLink
        << "'}";
}
// Google Test finds PrintTo overloads in the type's own namespace, so a failed EXPECT_EQ on a
// record prints these fields instead of raw bytes.
inline void PrintTo(const SSerInfo& s, std::ostream* os) {
    *os << "{'" << s.devicePath << "', '" << s.portName << "', '" << s.friendlyName << "', "
        << (s.isUsbDevice ? "usb" : "-") << ", '" << s.portDescription << "', ";
    // The nested USB detail is printed in place, keeping the whole record on one line.
    PrintTo(s.usb, os);
    *os << "}";
}
// The fallback marker is printed only when set, so a fallback entry and a found one with the same
// text still print differently.
inline void PrintTo(const PortBoxEntry& e, std::ostream* os) {
    *os << "{'" << e.entry << "', '" << e.devicePath << "', '" << e.friendlyName << "', "
        << (e.isUsbDevice ? "usb" : "-") << (e.fallback ? ", fallback, " : ", ");
    PrintTo(e.usb, os);
    *os << "}";
}

}  // namespace panelcast

namespace panelcast::testing {

// One COM port interface as the fake set reports it, addressed by its position in
// FakePortSystem::devices. Each absent optional makes the matching property read fail.
struct FakeDevice {
    std::string path;
    std::optional<std::string> friendlyName;
    std::optional<std::string> description;
    std::optional<std::string> location;
    uint32_t detailError = 0;  // non-zero: reading the device path fails with it
    // Absent means GetUsbDetail returns false for this device.
    std::optional<UsbPortDetail> usb = std::nullopt;
};

// A registry key tree held by value; every Reg refers into it, so the tree must outlive the keys
// opened on it. The reference Add returns lasts only until the next Add on the same key, because
// push_back may reallocate subkeys.
struct FakeKey {
    std::string name;
    std::map<std::string, std::string> values;
    std::vector<FakeKey> subkeys;
    bool openFails = false;   // opening this key fails
    bool unreadable = false;  // enumerating this key's name fails

    FakeKey& Add(FakeKey key) {
        subkeys.push_back(std::move(key));
        return subkeys.back();
    }
};

// A port instance key of the kind the Windows 95 enumeration holds.
inline FakeKey Instance(const std::string& name, std::optional<std::string> portName,
                        std::optional<std::string> friendlyName = std::nullopt) {
    // PORTNAME and FRIENDLYNAME are set only when given, so a missing one makes QueryValue fail
    // for that name.
    FakeKey key{name, {}, {}, false, false};
    if (portName) key.values["PORTNAME"] = *portName;
    if (friendlyName) key.values["FRIENDLYNAME"] = *friendlyName;
    return key;
}

// A key with no values, for the enumerator and device id levels above the instances.
inline FakeKey Key(const std::string& name, std::vector<FakeKey> subkeys = {}) {
    return FakeKey{name, {}, std::move(subkeys), false, false};
}

// Each public field scripts one answer. openHandles rises when a Set or Reg is built and falls
// when it is destroyed, so zero after a call shows every returned unique_ptr was released, on the
// throwing paths as well.
class FakePortSystem : public PortSystem {
public:
    // Version query.
    bool versionFails = false;
    // Reported only when versionFails is set.
    uint32_t versionError = 0;
    OsVersion version{5, 0, true};
    // Checked before versionFails, so a throw wins over a reported failure.
    bool versionThrowsBadAlloc = false;

    // Device interface enumeration.
    bool setFails = false;
    uint32_t setError = 0;
    std::vector<FakeDevice> devices;
    // At this index EnumInterface returns the error code, before the range check. With {1, 0x1F}
    // and two devices, index 0 succeeds and index 1 fails.
    std::optional<std::pair<uint32_t, uint32_t>> enumFailure;  // (index, error code)

    // HKLM\Enum; absent means it cannot be opened.
    std::optional<FakeKey> enumKey;

    // Net count of live Set and Reg objects; it can only return to zero if each one was destroyed.
    int openHandles = 0;

    bool GetVersion(OsVersion& out, uint32_t& error) override {
        if (versionThrowsBadAlloc) throw std::bad_alloc();
        if (versionFails) {
            error = versionError;
            return false;
        }
        out = version;
        return true;
    }

    std::unique_ptr<DeviceInterfaceSet> GetComPortInterfaces(uint32_t& error) override {
        if (setFails) {
            error = setError;
            return nullptr;
        }
        // The set refers to this system, which must outlive it.
        return std::make_unique<Set>(*this);
    }

    std::unique_ptr<RegistryKey> OpenLocalMachineKey(const std::string& name) override {
        // Only "Enum" is served. Null stands for a key that cannot be opened, and no Reg is built,
        // so the handle count is unchanged.
        if (name != "Enum" || !enumKey || enumKey->openFails) return nullptr;
        return std::make_unique<Reg>(*this, *enumKey);
    }

private:
    class Set : public DeviceInterfaceSet {
    public:
        // Counting in the constructor and destructor ties the count to the unique_ptr's lifetime.
        explicit Set(FakePortSystem& system) : system_(system) { ++system_.openHandles; }
        ~Set() override { --system_.openHandles; }

        uint32_t EnumInterface(uint32_t index) override {
            if (system_.enumFailure && system_.enumFailure->first == index) return system_.enumFailure->second;
            // An index past the devices ends the enumeration: with three devices, index 3 returns
            // kErrorNoMoreItems.
            return index < system_.devices.size() ? kErrorSuccess : kErrorNoMoreItems;
        }
        bool GetInterfaceDetail(uint32_t index, std::string& path, uint32_t& error) override {
            // at() throws std::out_of_range for an index past the devices.
            const FakeDevice& d = system_.devices.at(index);
            if (d.detailError) {
                error = d.detailError;
                return false;
            }
            path = d.path;
            return true;
        }
        bool GetDeviceProperty(uint32_t index, DeviceProperty property, std::string& value) override {
            const FakeDevice& d = system_.devices.at(index);
            // Any property other than FriendlyName and DeviceDescription reads the location.
            const std::optional<std::string>& v = property == DeviceProperty::FriendlyName        ? d.friendlyName
                                                  : property == DeviceProperty::DeviceDescription ? d.description
                                                                                                  : d.location;
            if (!v) return false;
            value = *v;
            return true;
        }
        bool GetUsbDetail(uint32_t index, UsbPortDetail& detail) override {
            const FakeDevice& d = system_.devices.at(index);
            if (!d.usb) return false;
            detail = *d.usb;
            return true;
        }

    private:
        FakePortSystem& system_;
    };

    class Reg : public RegistryKey {
    public:
        Reg(FakePortSystem& system, const FakeKey& key) : system_(system), key_(key) { ++system_.openHandles; }
        ~Reg() override { --system_.openHandles; }

        // The first subkey with the exact name decides: if it has openFails, null is returned
        // without looking at later keys of the same name.
        std::unique_ptr<RegistryKey> OpenSubkey(const std::string& name) override {
            for (const FakeKey& k : key_.subkeys) {
                if (k.name == name) return k.openFails ? nullptr : std::make_unique<Reg>(system_, k);
            }
            return nullptr;
        }
        bool EnumSubkey(uint32_t index, std::string& name) override {
            // An unreadable name fails the same way as the end of the list, so the caller cannot
            // tell the two apart.
            if (index >= key_.subkeys.size() || key_.subkeys[index].unreadable) return false;
            name = key_.subkeys[index].name;
            return true;
        }
        // Lookup is exact and case-sensitive.
        bool QueryValue(const std::string& name, std::string& value) override {
            auto it = key_.values.find(name);
            if (it == key_.values.end()) return false;
            value = it->second;
            return true;
        }

    private:
        FakePortSystem& system_;
        // A reference into the tree held in enumKey; replacing enumKey while this key is open
        // leaves it dangling.
        const FakeKey& key_;
    };
};

}  // namespace panelcast::testing
