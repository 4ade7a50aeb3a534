/*
 * Tests the port box layer over a FakePortSystem: how an entry is cut from a friendly name, how
 * discovery results become box entries, and how an entry maps back to a device path.
 * PortBoxEntries is run with Linux and Windows naming on the same fake, so one scripted system
 * serves both platforms. Discovery that fails, throws or finds nothing yields a fixed pair of
 * entries marked as fallback. Failures print whole entries through the PrintTo overloads in the
 * fake's header.
 */
#include "ports/port_box.h"

#include <gtest/gtest.h>

#include "tests/ports/fake_port_system.h"

namespace panelcast {
namespace {

using testing::FakeDevice;
using testing::FakePortSystem;

// The cases show the match is case-sensitive, a name in parentheses is chosen over a prefix that
// only appears inside a word, the first of two bracketed names wins, and without a closing
// parenthesis the rest of the text is the entry.
TEST(PortEntryFromFriendlyName, TakesThePrefixUpToTheClosingParenthesis) {
    struct Case {
        const char* friendlyName;
        const char* prefix;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {"Communications Port (COM4)", "COM", "COM4"},
        {"COM7", "COM", "COM7"},
        {"USB Serial Port", "COM", std::nullopt},
        {"Modem com3 (com3)", "COM", std::nullopt},  // case-sensitive
        {"Port COM3 spare", "COM", "COM3 spare"},    // no ")": the rest of the text
        {"Bluetooth (COM12) (COM13)", "COM", "COM12"},
        {"FT232R USB UART (ttyUSB0)", "tty", "ttyUSB0"},
        {"serial (ttyS0)", "tty", "ttyS0"},
        {"ttyACM0", "tty", "ttyACM0"},
        {"cdc_acm (rfcomm0)", "tty", std::nullopt},
        // A description that merely contains the prefix does not hide the
        // port name behind it.
        {"Pretty UART (ttyUSB1)", "tty", "ttyUSB1"},
        {"USB-COM Adapter (COM5)", "COM", "COM5"},
    };
    for (const Case& c : cases) {
        // The friendly name is streamed into the failure so the failing case can be found.
        EXPECT_EQ(PortEntryFromFriendlyName(c.friendlyName, c.prefix), c.entry) << c.friendlyName;
    }
}

TEST(PortBoxEntries, OneEntryPerPortInOrder) {
    // The USB detail the system tells reaches the entry, for the tool tip.
    const UsbPortDetail ftdi{"0403",
                             "6001",
                             "A10KZ3",
                             "FTDI",
                             "FT232R USB UART",
                             "1-1.2",
                             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0"};
    FakePortSystem system;
    // rfcomm0 carries no tty name, so only the first and third devices give entries, in device
    // order.
    system.devices = {
        FakeDevice{"/dev/ttyUSB0", "FT232R USB UART (ttyUSB0)", "FT232R USB UART", "USB 1-1.2", 0, ftdi},
        FakeDevice{"/dev/rfcomm0", "Bluetooth (rfcomm0)", "Bluetooth", {}, 0},  // no port name: no entry
        FakeDevice{"/dev/ttyS0", "serial (ttyS0)", "serial", {}, 0},
    };
    // The second entry leaves the fallback flag and the USB detail at their defaults.
    const std::vector<PortBoxEntry> expected = {
        {"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART (ttyUSB0)", true, false, ftdi},
        {"ttyS0", "/dev/ttyS0", "serial (ttyS0)", false},
    };
    EXPECT_EQ(PortBoxEntries(system, LinuxPortNaming()), expected);
}

TEST(PortBoxEntries, FallbackEntriesWhenDiscoveryFailsOrFindsNothing) {
    // Marked, so no front end takes them for ports that were found.
    const std::vector<PortBoxEntry> linux = {{"ttyS0", "/dev/ttyS0", "", false, true},
                                             {"ttyS1", "/dev/ttyS1", "", false, true}};
    const std::vector<PortBoxEntry> windows = {{"COM1", "\\\\.\\COM1", "", false, true},
                                               {"COM2", "\\\\.\\COM2", "", false, true}};

    // The default version 5.0 with no devices means discovery succeeds and finds nothing.
    FakePortSystem empty;
    EXPECT_EQ(PortBoxEntries(empty, LinuxPortNaming()), linux);
    EXPECT_EQ(PortBoxEntries(empty, WindowsPortNaming()), windows);

    // A failure after some ports were found: the partial list is not used.
    FakePortSystem failing;
    failing.devices = {{"/dev/ttyUSB0", "A (ttyUSB0)", "A", {}, 0}, {"/dev/ttyUSB1", "B (ttyUSB1)", "B", {}, 0}};
    // Index 0 gives ttyUSB0 before index 1 fails, yet the result is the fallback pair.
    failing.enumFailure = {{1, 0x1F}};
    EXPECT_EQ(PortBoxEntries(failing, LinuxPortNaming()), linux);

    // Any exception counts, not only the discovery's own.
    FakePortSystem throwing;
    // GetVersion throws std::bad_alloc instead of reporting an error.
    throwing.versionThrowsBadAlloc = true;
    EXPECT_EQ(PortBoxEntries(throwing, WindowsPortNaming()), windows);
}

TEST(PortBoxEntries, PortsWithoutAPortNameLeaveTheBoxEmpty) {
    FakePortSystem system;
    system.devices = {{"/dev/rfcomm0", "Bluetooth (rfcomm0)", "Bluetooth", {}, 0}};
    EXPECT_TRUE(PortBoxEntries(system, LinuxPortNaming()).empty());
}

TEST(PortBoxEntries, OlderSystemsGiveComEntries) {
    FakePortSystem system;
    // Version 4.0 with the flag set selects the fixed list of sixteen COM ports, whose friendly
    // name is the port name itself.
    system.version = {4, 0, true};
    const std::vector<PortBoxEntry> entries = PortBoxEntries(system, WindowsPortNaming());
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries[0], (PortBoxEntry{"COM1", "\\\\.\\COM1", "COM1", false}));
    EXPECT_EQ(entries[15].entry, "COM16");
}

TEST(DevicePathForPortEntry, PrefixesPortNamesAndKeepsTypedPaths) {
    EXPECT_EQ(DevicePathForPortEntry("ttyUSB0", LinuxPortNaming()), "/dev/ttyUSB0");
    // Entries that are already paths are returned unchanged, so a typed path bypasses the prefix.
    EXPECT_EQ(DevicePathForPortEntry("/dev/pts/3", LinuxPortNaming()), "/dev/pts/3");
    EXPECT_EQ(DevicePathForPortEntry("/dev/serial/by-id/usb-FTDI-if00", LinuxPortNaming()),
              "/dev/serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(DevicePathForPortEntry("COM3", WindowsPortNaming()), "\\\\.\\COM3");
#ifdef _WIN32
    // Comparing addresses checks that the host naming is the same object, not just an equal one.
    EXPECT_EQ(&HostPortNaming(), &WindowsPortNaming());
#else
    EXPECT_EQ(&HostPortNaming(), &LinuxPortNaming());
#endif
}

}  // namespace
}  // namespace panelcast
