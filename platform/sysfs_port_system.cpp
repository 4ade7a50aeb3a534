#include "platform/sysfs_port_system.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "core/path_text.h"

namespace panelcast {
namespace fs = std::filesystem;

namespace {

// Room for the friendly name and its terminator in the 256-byte property
// buffer that discovery reads it into.
constexpr size_t kMaxFriendlyNameBytes = 255;
// Device trees are shallow; a climb this long means a broken tree.
constexpr int kMaxClimb = 32;
constexpr size_t kMaxAttributeBytes = 4096;

struct FoundPort {
    std::string name;
    std::string description;  // empty when nothing describes the port
    std::string location;     // empty when the port has none
    UsbPortDetail usb;        // empty for a port not on the USB bus
};

// The first line of a sysfs attribute, without trailing white space; empty
// when the file cannot be read.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    const size_t end = text.find_first_of(std::string("\n\0", 2));
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The last component of where a link leads, such as the driver's name behind
// a `driver` link; empty when the link is missing.
std::string LinkTargetName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    return ec ? std::string() : Utf8FromPath(target.filename());
}

// Orders names with their digit runs compared as numbers: ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) { return ::strverscmp(a.c_str(), b.c_str()) < 0; }

// Cuts `text` to at most `maxBytes` without splitting a UTF-8 sequence.
void CutText(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

class SysfsPortSet : public DeviceInterfaceSet {
public:
    explicit SysfsPortSet(std::vector<FoundPort> ports) : ports_(std::move(ports)) {}

    uint32_t EnumInterface(uint32_t index) override {
        return index < ports_.size() ? kErrorSuccess : kErrorNoMoreItems;
    }

    bool GetInterfaceDetail(uint32_t index, std::string& devicePath, uint32_t& error) override {
        if (index >= ports_.size()) {
            error = kErrorNoMoreItems;
            return false;
        }
        devicePath = "/dev/" + ports_[index].name;
        return true;
    }

    bool GetDeviceProperty(uint32_t index, DeviceProperty property, std::string& value) override {
        if (index >= ports_.size()) return false;
        const FoundPort& port = ports_[index];
        switch (property) {
            case DeviceProperty::FriendlyName:
                if (port.description.empty()) return false;
                value = port.description + " (" + port.name + ")";
                return true;
            case DeviceProperty::DeviceDescription:
                if (port.description.empty()) return false;
                value = port.description;
                return true;
            case DeviceProperty::LocationInformation:
                if (port.location.empty()) return false;
                value = port.location;
                return true;
        }
        return false;
    }

    bool GetUsbDetail(uint32_t index, UsbPortDetail& detail) override {
        if (index >= ports_.size() || ports_[index].usb.Empty()) return false;
        detail = ports_[index].usb;
        return true;
    }

private:
    std::vector<FoundPort> ports_;
};

class PortScanner {
public:
    PortScanner(fs::path root, fs::path devRoot, const UartTypeProbe& probe)
        : root_(std::move(root)), devRoot_(std::move(devRoot)), probe_(probe) {
        std::error_code ec;
        const fs::path canonical = fs::canonical(root_, ec);
        if (!ec) root_ = canonical;
    }

    // The ports found, in natural name order; false with `error` set when the
    // tty class cannot be listed.
    bool Scan(std::vector<FoundPort>& ports, uint32_t& error) {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(root_ / "class" / "tty", ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(Utf8FromPath(it->path().filename()));
        }
        if (ec) {
            error = static_cast<uint32_t>(ec.value());
            return false;
        }
        std::sort(names.begin(), names.end(), NaturalLess);
        ReadByIdLinks();
        for (const std::string& name : names) {
            FoundPort port;
            if (Inspect(name, port)) ports.push_back(std::move(port));
        }
        return true;
    }

private:
    bool Inspect(const std::string& name, FoundPort& port) {
        std::error_code ec;
        const fs::path ttyDir = root_ / "class" / "tty" / PathFromUtf8(name);
        const fs::path device = fs::canonical(ttyDir / "device", ec);
        if (ec || IsVirtual(device)) return false;

        // Newer kernels put serial-core port and controller devices between
        // the tty and the hardware; the hardware's driver is the one that counts.
        fs::path hardware = device;
        for (int i = 0; i < kMaxClimb && LinkTargetName(hardware / "subsystem") == "serial-base" &&
                        hardware.has_parent_path() && hardware != root_;
             ++i) {
            hardware = hardware.parent_path();
        }
        const std::string driver = LinkTargetName(hardware / "driver");
        if (driver == "serial8250" && !HasKnownUart(name, ttyDir)) return false;

        port.name = name;
        std::string interfaceText;
        fs::path usbDevice;
        FindUsb(device, interfaceText, usbDevice);
        if (!usbDevice.empty()) {
            port.description = !interfaceText.empty() ? interfaceText : ReadAttribute(usbDevice / "product");
            port.location = "USB " + Utf8FromPath(usbDevice.filename());
            port.usb = UsbDetail(usbDevice, name);
        }
        if (port.description.empty()) port.description = driver;
        // The friendly name, "description (NAME)", has to fit its buffer.
        const size_t suffix = name.size() + 3;
        CutText(port.description, suffix < kMaxFriendlyNameBytes ? kMaxFriendlyNameBytes - suffix : 0);
        return true;
    }

    bool IsVirtual(const fs::path& device) const {
        const fs::path relative = device.lexically_relative(root_);
        for (const fs::path& part : relative) {
            if (part == "virtual") return true;
        }
        return false;
    }

    // The UART type from the tty's `type` attribute, which needs no open of
    // the port; the probe only where the attribute is missing.
    bool HasKnownUart(const std::string& name, const fs::path& ttyDir) const {
        const std::string typeText = ReadAttribute(ttyDir / "type");
        if (!typeText.empty()) {
            char* end = nullptr;
            errno = 0;
            const long type = std::strtol(typeText.c_str(), &end, 10);
            if (errno == 0 && end && *end == '\0') return type != PORT_UNKNOWN;
        }
        if (!probe_) return false;
        const std::optional<int> type = probe_("/dev/" + name);
        return type && *type != PORT_UNKNOWN;
    }

    // Climbs from the tty's device to the USB device that holds it: the first
    // directory on the way with a `bInterfaceNumber` is the USB interface,
    // the first with `idVendor` and `devpath` the USB device.
    void FindUsb(const fs::path& device, std::string& interfaceText, fs::path& usbDevice) const {
        bool interfaceSeen = false;
        fs::path at = device;
        for (int i = 0; i < kMaxClimb && at != root_ && at.has_relative_path(); ++i, at = at.parent_path()) {
            if (!interfaceSeen && Exists(at / "bInterfaceNumber")) {
                interfaceSeen = true;
                interfaceText = ReadAttribute(at / "interface");
            }
            if (Exists(at / "idVendor") && Exists(at / "devpath")) {
                usbDevice = at;
                return;
            }
        }
        interfaceText.clear();
    }

    // The ids and strings of the USB device, where it is plugged in, and the
    // stable link udev made for the port.
    UsbPortDetail UsbDetail(const fs::path& usbDevice, const std::string& name) const {
        UsbPortDetail d;
        d.vendorId = ReadAttribute(usbDevice / "idVendor");
        d.productId = ReadAttribute(usbDevice / "idProduct");
        d.serialNumber = ReadAttribute(usbDevice / "serial");
        d.manufacturer = ReadAttribute(usbDevice / "manufacturer");
        d.product = ReadAttribute(usbDevice / "product");
        d.usbPath = Utf8FromPath(usbDevice.filename());
        if (const auto link = byId_.find(name); link != byId_.end()) d.byIdLink = link->second;
        return d;
    }

    // The links under serial/by-id, by the name of the tty each leads to;
    // the first in name order where two lead to the same one.
    void ReadByIdLinks() {
        std::vector<fs::path> links;
        std::error_code ec;
        fs::directory_iterator it(devRoot_ / "serial" / "by-id", ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) links.push_back(it->path());
        std::sort(links.begin(), links.end());
        for (const fs::path& link : links) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(link, linkError);
            if (!linkError) byId_.emplace(Utf8FromPath(target.filename()), Utf8FromPath(link));
        }
    }

    fs::path root_;
    fs::path devRoot_;
    const UartTypeProbe& probe_;
    std::map<std::string, std::string> byId_;
};

}  // namespace

std::optional<int> ProbeUartTypeWithIoctl(const std::string& devicePath) {
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    serial_struct info{};
    const int rc = ::ioctl(fd, TIOCGSERIAL, &info);
    ::close(fd);
    if (rc != 0) return std::nullopt;
    return info.type;
}

SysfsPortSystem::SysfsPortSystem(std::string sysfsRoot, UartTypeProbe probe, std::string devRoot)
    : root_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), probe_(std::move(probe)) {}

bool SysfsPortSystem::GetVersion(OsVersion& version, uint32_t& /*error*/) {
    // Any version from 5 on selects the device-interface method.
    version = OsVersion{10, 0, true};
    return true;
}

std::unique_ptr<DeviceInterfaceSet> SysfsPortSystem::GetComPortInterfaces(uint32_t& error) {
    std::vector<FoundPort> ports;
    PortScanner scanner(PathFromUtf8(root_), PathFromUtf8(devRoot_), probe_);
    if (!scanner.Scan(ports, error)) return nullptr;
    return std::make_unique<SysfsPortSet>(std::move(ports));
}

std::unique_ptr<RegistryKey> SysfsPortSystem::OpenLocalMachineKey(const std::string& /*name*/) { return nullptr; }

}  // namespace panelcast
