#include "platform/sysfs_port_system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <tuple>

#include "cli/listing.h"
#include "ports/port_box.h"
#include "ports/serial_ports.h"
#include "tests/ports/fake_port_system.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A small sysfs tree laid out as the kernel lays it out: devices under
// devices/, drivers and subsystems under bus/, ttys linked from class/tty.
class FakeSysfs {
public:
    std::string Root() const { return dir_.Path().string(); }

    // A device directory with attributes; `subsystem` and `driver` become
    // links into bus/.
    void Device(const std::string& path, const std::string& subsystem = "", const std::string& driver = "") {
        fs::create_directories(Abs("devices/" + path));
        if (!subsystem.empty()) {
            fs::create_directories(Abs("bus/" + subsystem + "/drivers"));
            Link("devices/" + path + "/subsystem", "bus/" + subsystem);
        }
        if (!driver.empty()) {
            fs::create_directories(Abs("bus/" + subsystem + "/drivers/" + driver));
            Link("devices/" + path + "/driver", "bus/" + subsystem + "/drivers/" + driver);
        }
    }

    void Attribute(const std::string& path, const std::string& name, const std::string& text) {
        dir_.WriteText("devices/" + path + "/" + name, text + "\n");
    }

    // The tty NAME under `parent`; with `linked` its `device` link leads to
    // the parent, as for every tty that has hardware behind it.
    void Tty(const std::string& parent, const std::string& name, bool linked = true) {
        const std::string tty = "devices/" + parent + "/tty/" + name;
        fs::create_directories(Abs(tty));
        if (linked) Link(tty + "/device", "devices/" + parent);
        fs::create_directories(Abs("class/tty"));
        Link("class/tty/" + name, tty);
    }

    void TtyAttribute(const std::string& name, const std::string& attribute, const std::string& text) {
        dir_.WriteText("class/tty/" + name + "/" + attribute, text + "\n");
    }

    void UsbDevice(const std::string& path, const std::string& product) {
        Device(path, "usb", "usb");
        Attribute(path, "idVendor", "0403");
        Attribute(path, "devpath", path.substr(path.rfind('-') + 1));
        if (!product.empty()) Attribute(path, "product", product);
    }

    // udev's stable link: dev/serial/by-id/NAME leading to the tty's node.
    void ByIdLink(const std::string& name, const std::string& tty) {
        fs::create_directories(Abs("dev/serial/by-id"));
        fs::create_symlink("../../" + tty, Abs("dev/serial/by-id/" + name));
    }
    std::string DevRoot() const { return Abs("dev").string(); }

    void UsbInterface(const std::string& path, const std::string& driver, const std::string& text) {
        Device(path, "usb", driver);
        Attribute(path, "bInterfaceNumber", "00");
        if (!text.empty()) Attribute(path, "interface", text);
    }

    // Every link relative, as sysfs has them, so the tree can sit anywhere.
    void Link(const std::string& from, const std::string& to) {
        const fs::path link = Abs(from);
        fs::create_directories(link.parent_path());
        fs::create_symlink(Abs(to).lexically_relative(link.parent_path()), link);
    }

private:
    fs::path Abs(const std::string& p) const { return dir_.Path() / p; }
    TempDir dir_;
};

// The machine the main tests look at: one port of each kind the back end has
// to tell apart.
void BuildTypicalMachine(FakeSysfs& sys) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1/1-1";
    sys.UsbDevice("pci0000:00/0000:00:14.0/usb1", "xHCI Host Controller");
    sys.UsbDevice(hub, "USB2.0 Hub");

    // A USB-serial adapter: tty -> port device -> interface -> USB device.
    sys.UsbDevice(hub + "/1-1.2", "FT2232H Dual UART");
    sys.UsbInterface(hub + "/1-1.2/1-1.2:1.0", "ftdi_sio", "Dual RS232-HS A");
    sys.Device(hub + "/1-1.2/1-1.2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    sys.Tty(hub + "/1-1.2/1-1.2:1.0/ttyUSB0", "ttyUSB0");

    // An ACM port: the tty hangs off the interface, which has no text.
    sys.UsbDevice(hub + "/1-1.3", "Panel Bridge");
    sys.UsbInterface(hub + "/1-1.3/1-1.3:1.0", "cdc_acm", "");
    sys.Tty(hub + "/1-1.3/1-1.3:1.0", "ttyACM0");

    // A real 8250 port described by firmware.
    sys.Device("pnp0/00:04", "pnp", "serial");
    sys.Tty("pnp0/00:04", "ttyS0");

    // Ports of the serial8250 platform device, with the serial-core port and
    // controller devices in between.
    sys.Device("platform/serial8250", "platform", "serial8250");
    sys.Device("platform/serial8250/serial8250:0", "serial-base", "ctrl");
    for (const char* n : {"1", "2", "3", "10"}) {
        const std::string port = std::string("platform/serial8250/serial8250:0/serial8250:0.") + n;
        sys.Device(port, "serial-base", "port");
        sys.Tty(port, std::string("ttyS") + n);
    }
    sys.TtyAttribute("ttyS1", "type", "0");   // placeholder
    sys.TtyAttribute("ttyS10", "type", "4");  // a 16550A
    // ttyS2 and ttyS3 have no type attribute: the probe decides.

    // The same driver without the serial-core layer, as older kernels have it.
    sys.Tty("platform/serial8250", "ttyS4");

    // Virtual consoles, the console and ptmx have no device behind them.
    sys.Device("virtual/tty", "", "");
    for (const char* n : {"tty1", "tty", "console", "ptmx"}) sys.Tty("virtual/tty", n, false);
    // A virtual device behind a tty is no port either.
    sys.Device("virtual/bridge0", "platform", "bridge");
    sys.Tty("virtual/bridge0", "ttyV0");
}

struct ProbeLog {
    std::vector<std::string> asked;
    UartTypeProbe Probe() {
        return [this](const std::string& path) -> std::optional<int> {
            asked.push_back(path);
            if (path == "/dev/ttyS2") return 4;
            if (path == "/dev/ttyS4") return 0;
            return std::nullopt;
        };
    }
};

SSerInfo Record(std::string path, std::string friendly, bool usb, std::string description, UsbPortDetail detail = {}) {
    return SSerInfo{std::move(path), "", std::move(friendly), usb, std::move(description), std::move(detail)};
}

// What the fake USB devices tell: the vendor id, the product string and
// where they are plugged in.
UsbPortDetail FakeUsb(const std::string& product, const std::string& usbPath) {
    return UsbPortDetail{"0403", "", "", "", product, usbPath, ""};
}

TEST(SysfsPortSystem, ListsHardwarePortsInNameOrder) {
    FakeSysfs sys;
    BuildTypicalMachine(sys);
    ProbeLog log;
    SysfsPortSystem system(sys.Root(), log.Probe());

    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    const std::vector<SSerInfo> expected = {
        Record("/dev/ttyACM0", "Panel Bridge (ttyACM0)", true, "Panel Bridge", FakeUsb("Panel Bridge", "1-1.3")),
        Record("/dev/ttyS0", "serial (ttyS0)", false, "serial"),
        Record("/dev/ttyS2", "serial8250 (ttyS2)", false, "serial8250"),
        Record("/dev/ttyS10", "serial8250 (ttyS10)", false, "serial8250"),
        Record("/dev/ttyUSB0", "Dual RS232-HS A (ttyUSB0)", true, "Dual RS232-HS A",
               FakeUsb("FT2232H Dual UART", "1-1.2")),
    };
    EXPECT_EQ(list, expected);
    // Only serial8250 ports without a type attribute are probed.
    EXPECT_EQ(log.asked, (std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4"}));

    const std::vector<PortBoxEntry> entries = PortBoxEntries(system, LinuxPortNaming());
    ASSERT_EQ(entries.size(), 5u);
    const char* names[] = {"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"};
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].entry, names[i]);
}

TEST(SysfsPortSystem, LocationNamesTheUsbPortPath) {
    FakeSysfs sys;
    BuildTypicalMachine(sys);
    ProbeLog log;
    SysfsPortSystem system(sys.Root(), log.Probe());
    uint32_t error = 0;
    std::unique_ptr<DeviceInterfaceSet> set = system.GetComPortInterfaces(error);
    ASSERT_TRUE(set);

    std::vector<std::string> locations;
    for (uint32_t i = 0; set->EnumInterface(i) == kErrorSuccess; ++i) {
        std::string location;
        locations.push_back(set->GetDeviceProperty(i, DeviceProperty::LocationInformation, location) ? location
                                                                                                     : "(none)");
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"USB 1-1.3", "(none)", "(none)", "(none)", "USB 1-1.2"}));
}

TEST(SysfsPortSystem, ProductNameWithoutInterfaceTextAndTheDriverWithout) {
    FakeSysfs sys;
    sys.UsbDevice("usb1/1-4", "CP2102 USB to UART Bridge Controller");
    sys.UsbInterface("usb1/1-4/1-4:1.0", "cp210x", "");
    sys.Device("usb1/1-4/1-4:1.0/ttyUSB3", "usb-serial", "cp210x");
    sys.Tty("usb1/1-4/1-4:1.0/ttyUSB3", "ttyUSB3");
    sys.UsbDevice("usb1/1-5", "");  // no strings at all
    sys.UsbInterface("usb1/1-5/1-5:1.0", "pl2303", "");
    sys.Device("usb1/1-5/1-5:1.0/ttyUSB4", "usb-serial", "pl2303");
    sys.Tty("usb1/1-5/1-5:1.0/ttyUSB4", "ttyUSB4");
    sys.Device("soc/uart0");  // no driver: nothing describes it
    sys.Tty("soc/uart0", "ttyAMA0");

    SysfsPortSystem system(sys.Root(), nullptr);
    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    const std::vector<SSerInfo> expected = {
        Record("/dev/ttyUSB3", "CP2102 USB to UART Bridge Controller (ttyUSB3)", true,
               "CP2102 USB to UART Bridge Controller", FakeUsb("CP2102 USB to UART Bridge Controller", "1-4")),
        Record("/dev/ttyUSB4", "pl2303 (ttyUSB4)", true, "pl2303", FakeUsb("", "1-5")),
    };
    EXPECT_EQ(list, expected);
}

TEST(SysfsPortSystem, LongProductNameIsCutToFitTheFriendlyName) {
    // 100 three-byte characters: 300 bytes, more than the name may hold.
    std::string product;
    for (int i = 0; i < 100; ++i) product += "\xE2\x82\xAC";
    FakeSysfs sys;
    sys.UsbDevice("usb1/1-1", product);
    sys.UsbInterface("usb1/1-1/1-1:1.0", "cdc_acm", "");
    sys.Tty("usb1/1-1/1-1:1.0", "ttyACM7");

    SysfsPortSystem system(sys.Root(), nullptr);
    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LE(list[0].friendlyName.size(), 255u);
    EXPECT_EQ(list[0].portDescription, product.substr(0, 243));  // 81 whole characters
    EXPECT_EQ(list[0].friendlyName, product.substr(0, 243) + " (ttyACM7)");
    EXPECT_EQ(PortBoxEntries(system, LinuxPortNaming()).at(0).entry, "ttyACM7");
}

TEST(SysfsPortSystem, NoTtyClassFailsAndTheBoxFallsBack) {
    FakeSysfs sys;  // an empty tree
    SysfsPortSystem system(sys.Root(), nullptr);
    std::vector<SSerInfo> list;
    std::string text;
    try {
        ListSerialPorts(system, list);
    } catch (const PortListError& e) {
        text = e.what();
    }
    EXPECT_EQ(text, "SetupDiGetClassDevs failed. (err=2)");  // ENOENT
    const std::vector<PortBoxEntry> fallback = {{"ttyS0", "/dev/ttyS0", "", false, true},
                                                {"ttyS1", "/dev/ttyS1", "", false, true}};
    EXPECT_EQ(PortBoxEntries(system, LinuxPortNaming()), fallback);

    // Only virtual consoles: no port, no failure, the same two entries.
    sys.Device("virtual/tty");
    sys.Tty("virtual/tty", "tty1", false);
    ListSerialPorts(system, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(PortBoxEntries(system, LinuxPortNaming()), fallback);
}

// Two adapters of the same make: the same description, told apart by their
// serial numbers, where they are plugged in and their by-id links, in the
// entries and in what `ports` prints.
TEST(SysfsPortSystem, TwoIdenticalAdaptersAreTwoDistinctEntries) {
    FakeSysfs sys;
    for (const auto& [port, tty, serial] : {std::tuple{"1-1", "ttyUSB0", "A10KZ3"}, {"1-4", "ttyUSB1", "B20QX9"}}) {
        const std::string dev = std::string("usb1/") + port;
        sys.UsbDevice(dev, "FT232R USB UART");
        sys.Attribute(dev, "idProduct", "6001");
        sys.Attribute(dev, "manufacturer", "FTDI");
        sys.Attribute(dev, "serial", serial);
        sys.UsbInterface(dev + "/" + port + ":1.0", "ftdi_sio", "");
        sys.Device(dev + "/" + port + ":1.0/" + tty, "usb-serial", "ftdi_sio");
        sys.Tty(dev + "/" + port + ":1.0/" + tty, tty);
        sys.ByIdLink(std::string("usb-FTDI_FT232R_USB_UART_") + serial + "-if00-port0", tty);
    }
    SysfsPortSystem system(sys.Root(), nullptr, sys.DevRoot());
    const std::vector<PortBoxEntry> entries = PortBoxEntries(system, LinuxPortNaming());
    const std::string byId = sys.DevRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_";
    const std::vector<PortBoxEntry> expected = {
        {"ttyUSB0",
         "/dev/ttyUSB0",
         "FT232R USB UART (ttyUSB0)",
         true,
         false,
         {"0403", "6001", "A10KZ3", "FTDI", "FT232R USB UART", "1-1", byId + "A10KZ3-if00-port0"}},
        {"ttyUSB1",
         "/dev/ttyUSB1",
         "FT232R USB UART (ttyUSB1)",
         true,
         false,
         {"0403", "6001", "B20QX9", "FTDI", "FT232R USB UART", "1-4", byId + "B20QX9-if00-port0"}},
    };
    EXPECT_EQ(entries, expected);

    const std::vector<std::string> lines = cli::PortLines(entries);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ttyUSB0\t/dev/ttyUSB0\tFT232R USB UART (ttyUSB0)\tusb\tid=0403:6001\tserial=A10KZ3\t"
                         "manufacturer=FTDI\tproduct=FT232R USB UART\tusb-path=1-1\tby-id=" +
                             byId + "A10KZ3-if00-port0",
                         "ttyUSB1\t/dev/ttyUSB1\tFT232R USB UART (ttyUSB1)\tusb\tid=0403:6001\tserial=B20QX9\t"
                         "manufacturer=FTDI\tproduct=FT232R USB UART\tusb-path=1-4\tby-id=" +
                             byId + "B20QX9-if00-port0",
                     }));
    EXPECT_TRUE(cli::FallbackLines(entries).empty());

    // The JSON document carries the same, field by field.
    const auto document = nlohmann::json::parse(cli::JsonText(cli::PortsJson(entries)));
    ASSERT_EQ(document["ports"].size(), 2u);
    EXPECT_TRUE(document["fallback"].empty());
    for (size_t i = 0; i < 2; ++i) {
        const auto& p = document["ports"][i];
        const PortBoxEntry& e = entries[i];
        EXPECT_EQ(p["entry"], e.entry);
        EXPECT_EQ(p["devicePath"], e.devicePath);
        EXPECT_EQ(p["friendlyName"], e.friendlyName);
        EXPECT_EQ(p["usb"]["vendorId"], e.usb.vendorId);
        EXPECT_EQ(p["usb"]["productId"], e.usb.productId);
        EXPECT_EQ(p["usb"]["serialNumber"], e.usb.serialNumber);
        EXPECT_EQ(p["usb"]["manufacturer"], e.usb.manufacturer);
        EXPECT_EQ(p["usb"]["product"], e.usb.product);
        EXPECT_EQ(p["usb"]["usbPath"], e.usb.usbPath);
        EXPECT_EQ(p["usb"]["byIdLink"], e.usb.byIdLink);
    }
}

// With nothing found the fixed entries are no lines of `ports`: they are
// listed apart, marked, and in the JSON under "fallback".
TEST(PortsListing, FallbackEntriesAreNeverListedAsFoundPorts) {
    FakeSysfs sys;  // no tty class at all
    SysfsPortSystem system(sys.Root(), nullptr, sys.DevRoot());
    const std::vector<PortBoxEntry> entries = PortBoxEntries(system, LinuxPortNaming());
    EXPECT_TRUE(cli::PortLines(entries).empty());
    EXPECT_EQ(cli::FallbackLines(entries),
              (std::vector<std::string>{"ttyS0\t/dev/ttyS0\t(fallback entry: may not exist)",
                                        "ttyS1\t/dev/ttyS1\t(fallback entry: may not exist)"}));
    const auto document = nlohmann::json::parse(cli::JsonText(cli::PortsJson(entries)));
    EXPECT_TRUE(document["ports"].empty());
    EXPECT_EQ(document["fallback"][1]["entry"], "ttyS1");
}

TEST(SysfsPortSystem, ReportsAVersionThatSelectsDeviceInterfaces) {
    SysfsPortSystem system("/nonexistent", nullptr);
    OsVersion version;
    uint32_t error = 0;
    ASSERT_TRUE(system.GetVersion(version, error));
    EXPECT_GE(version.majorVersion, 5u);
    EXPECT_EQ(system.OpenLocalMachineKey("Enum"), nullptr);
}

// panelcast-cli ports prints what the library finds on this machine.
TEST(PortsCommand, PrintsTheEntriesOfThisMachine) {
    const std::string cli = PANELCAST_CLI_PATH;
    ASSERT_TRUE(fs::exists(cli)) << cli;

    auto run = [&](const std::string& args, int& status) {
        std::string out;
        FILE* pipe = popen((cli + " " + args + " 2>/dev/null").c_str(), "r");
        if (!pipe) return out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        status = pclose(pipe);
        return out;
    };

    SysfsPortSystem system;
    const std::vector<PortBoxEntry> entries = PortBoxEntries(system);
    std::string expected;
    for (const std::string& line : cli::PortLines(entries)) expected += line + "\n";
    int status = -1;
    EXPECT_EQ(run("ports", status), expected);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("ports --json", status), cli::JsonText(cli::PortsJson(entries)));
    EXPECT_EQ(status, 0);

    run("ports extra", status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace panelcast
