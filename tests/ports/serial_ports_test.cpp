/*
 * Tests ListSerialPorts and its two discovery methods against FakePortSystem. The OS version
 * chooses the method: device interfaces, a fixed list of COM1 to COM16, or a walk of the
 * registry's Enum tree. ListSerialPorts completes the records with descriptions; the direct method
 * tests show the raw records. Failures throw PortListError, whose text ThrownText captures, and
 * nearly every test checks that openHandles is back to zero, so a set or key leaked on any path
 * fails the test.
 */
#include "ports/serial_ports.h"

#include <gtest/gtest.h>

#include "tests/ports/fake_port_system.h"

namespace panelcast {
namespace {

using testing::FakeDevice;
using testing::FakeKey;
using testing::FakePortSystem;
using testing::Instance;
using testing::Key;

// Runs `call` and returns the text of the PortListError it throws ("" if none).
template <class F>
std::string ThrownText(F&& call) {
    // Only PortListError is caught; any other exception escapes and fails the test.
    try {
        call();
    } catch (const PortListError& e) {
        return e.what();
    }
    return "";
}

// The USB detail is left at its default by aggregate initialization.
SSerInfo Record(std::string devicePath, std::string portName, std::string friendlyName, bool usb,
                std::string description) {
    return SSerInfo{std::move(devicePath), std::move(portName), std::move(friendlyName), usb, std::move(description)};
}

// --- Choice of method and the version query -------------------------------

TEST(ListSerialPorts, VersionSelectsTheMethod) {
    struct Case {
        OsVersion version;
        const char* firstPath;  // devicePath of the first record
        size_t count;
    };
    // Every case scripts all three sources, so the first path and the count show which ran: the
    // interface path, the fixed list's \\.\COM1 with 16 records, or the registry's COM3. The flag
    // of 4.0 picks the fixed list and its absence the registry walk.
    const Case cases[] = {
        {{5, 0, true}, "\\\\?\\acpi#pnp0501#1", 1},  // Windows 2000: device interfaces
        {{10, 0, true}, "\\\\?\\acpi#pnp0501#1", 1},
        {{4, 0, true}, "\\\\.\\COM1", 16},   // NT 4: the fixed list
        {{4, 10, false}, "\\\\.\\COM3", 1},  // Windows 98: the registry walk
    };
    for (const Case& c : cases) {
        FakePortSystem system;
        system.version = c.version;
        system.devices = {{"\\\\?\\acpi#pnp0501#1", "Communications Port (COM1)", "Communications Port", {}, 0}};
        // One serial instance under Root\*PNP0501, naming COM3.
        system.enumKey = Key("Enum", {Key("Root", {Key("*PNP0501", {Instance("0000", "COM3")})})});
        std::vector<SSerInfo> list;
        ListSerialPorts(system, list);
        // The two 4.x cases share major version 4, so the trace alone does not tell them apart.
        SCOPED_TRACE(c.version.majorVersion);
        ASSERT_EQ(list.size(), c.count);
        EXPECT_EQ(list[0].devicePath, c.firstPath);
        EXPECT_EQ(system.openHandles, 0);
    }
}

TEST(ListSerialPorts, EmptiesTheListFirstAndFailsOnTheVersionQuery) {
    FakePortSystem system;
    // Three default records prove the list is emptied, not appended to.
    std::vector<SSerInfo> list(3);
    ListSerialPorts(system, list);
    EXPECT_TRUE(list.empty());  // no interfaces: empty, and no failure

    system.versionFails = true;
    system.versionError = 0x1F;
    list.resize(2);
    // The error code is written as lowercase hex without a prefix: 0x1F becomes "1f".
    EXPECT_EQ(ThrownText([&] { ListSerialPorts(system, list); }), "Could not get OS version. (err=1f)");
    // The list is emptied before the version query, so it is empty even when the call throws.
    EXPECT_TRUE(list.empty());
}

// --- Completion of the records ---------------------------------------------

TEST(ListSerialPorts, DescriptionIsTheFriendlyNameCutBeforeItsPortName) {
    struct Case {
        const char* friendlyName;
        const char* description;
    };
    // From the cases: the name is cut at its first " (" only when it ends with ")", that ")" is
    // its first, and the " (" is not at the start. "A (B (COM1)" gives "A"; "Port (a) (COM1)"
    // stays whole.
    const Case cases[] = {
        {"Communications Port (COM1)", "Communications Port"},
        {"x ()", "x"},
        {"USB Serial Port", "USB Serial Port"},        // no trailing ")"
        {"Modem (COM1) spare", "Modem (COM1) spare"},  // ")" not last
        {" (COM1)", " (COM1)"},                        // " (" is the first character
        {"Port (a) (COM1)", "Port (a) (COM1)"},        // the first ")" is not the last character
        {"Port(COM1)", "Port(COM1)"},                  // no " ("
        {"A (B (COM1)", "A"},                          // cut at the first " ("
        {"(COM1)", "(COM1)"},
    };
    for (const Case& c : cases) {
        FakePortSystem system;
        // Version 4.0 without the flag takes the registry walk, giving one record whose friendly
        // name comes from the instance.
        system.version = {4, 0, false};
        system.enumKey = Key("Enum", {Key("Root", {Key("*PNP0501", {Instance("0000", "COM1", c.friendlyName)})})});
        std::vector<SSerInfo> list;
        ListSerialPorts(system, list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].friendlyName, c.friendlyName);
        EXPECT_EQ(list[0].portDescription, c.description) << c.friendlyName;
    }
}

TEST(ListSerialPorts, NamelessPortsAreNamedAfterTheirPort) {
    FakePortSystem system;
    system.version = {4, 0, true};
    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    ASSERT_EQ(list.size(), 16u);
    for (int n = 1; n <= 16; ++n) {
        const std::string name = "COM" + std::to_string(n);
        // n runs from 1 to 16 against index n - 1: n = 16 checks list[15] as \\.\COM16.
        EXPECT_EQ(list[n - 1], Record("\\\\.\\" + name, name, name, false, name));
    }
}

TEST(ListSerialPorts, DeviceDescriptionIsKeptAsItIs) {
    // A description that was read is not derived from the friendly name, even
    // when it is empty, in which case completion derives it after all.
    FakePortSystem system;
    // The first device's description is kept as read; the second's empty one is derived, giving
    // "Communications Port". Only the first location starts with "USB".
    system.devices = {
        {"\\\\?\\ftdibus#1", "USB Serial Port (COM7)", "FT232R Bridge", "USB Serial Converter", 0},
        {"\\\\?\\acpi#2", "Communications Port (COM1)", "", std::nullopt, 0},
    };
    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], Record("\\\\?\\ftdibus#1", "", "USB Serial Port (COM7)", true, "FT232R Bridge"));
    EXPECT_EQ(list[1], Record("\\\\?\\acpi#2", "", "Communications Port (COM1)", false, "Communications Port"));
}

// --- Device interface method -----------------------------------------------

TEST(ListPortsBySetupApi, TakesPortsWithBothNamesAndFlagsUsbByLocation) {
    FakePortSystem system;
    const std::string longText(255, 'n');
    // A device needs both a friendly name and a description; the location only sets the USB flag
    // when it starts with "USB", case-sensitively. Friendly name or description of 256 characters
    // drops the device, while a 256-character location only makes the flag false.
    system.devices = {
        {"p0", "A (COM3)", "A", "USB", 0},
        {"p1", std::nullopt, "B", "USB", 0},         // no friendly name: left out
        {"p2", "C (COM5)", std::nullopt, "USB", 0},  // no description: left out
        {"p3", "D (COM6)", "D", "usb port 2", 0},    // case-sensitive
        {"p4", "E (COM8)", "E", "PCI bus 0, device 22", 0},
        {"p5", "F (COM9)", "F", std::nullopt, 0},
        {"p6", longText, longText, "USB" + std::string(252, 'x'), 0},  // 255 characters fit every buffer
        {"p7", longText + "n", "G", "USB", 0},                         // 256 do not
        {"p8", "H (COM10)", longText + "n", "USB", 0},
        {"p9", "I (COM11)", "I", "USB" + std::string(253, 'x'), 0},  // location unreadable: not USB
    };
    std::vector<SSerInfo> list;
    ListPortsBySetupApi(system, list);
    // Six of ten remain: p0, p3, p4, p5, p6 and p9; p6's location is 3 + 252 = 255 characters, so
    // it is USB, and p9's is 256, so it is not.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], Record("p0", "", "A (COM3)", true, "A"));
    EXPECT_EQ(list[1], Record("p3", "", "D (COM6)", false, "D"));
    EXPECT_EQ(list[2], Record("p4", "", "E (COM8)", false, "E"));
    EXPECT_EQ(list[3], Record("p5", "", "F (COM9)", false, "F"));
    EXPECT_EQ(list[4], Record("p6", "", longText, true, longText));
    EXPECT_EQ(list[5], Record("p9", "", "I (COM11)", false, "I"));
    EXPECT_EQ(system.openHandles, 0);
}

TEST(ListPortsBySetupApi, FailuresThrowTheirTextAndReleaseTheSet) {
    struct Case {
        const char* name;
        void (*setUp)(FakePortSystem&);
        const char* text;
        size_t recordsLeft;  // records appended before the failure
    };
    // Each setUp changes the two-device system before the call; a failure at index 1 leaves p0's
    // record in the list.
    const Case cases[] = {
        {"no device set", [](FakePortSystem& s) { s.setFails = true, s.setError = 0xD; },
         "SetupDiGetClassDevs failed. (err=d)", 0},
        {"detail unreadable", [](FakePortSystem& s) { s.devices[1].detailError = 0x57; },
         "SetupDiGetDeviceInterfaceDetail failed. (err=57)", 1},
        {"device path too long", [](FakePortSystem& s) { s.devices[1].path = std::string(257, 'p'); },
         "SetupDiGetDeviceInterfaceDetail failed. (err=7a)", 1},
        {"enumeration breaks",
         [](FakePortSystem& s) {
             // Enumeration fails at index 1, after p0 was recorded.
             s.enumFailure = {{1, 0x3E6}};
         },
         "SetupDiEnumDeviceInterfaces failed. (err=3e6)", 1},
        {"longest device path", [](FakePortSystem& s) { s.devices[1].path = std::string(256, 'p'); }, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortSystem system;
        system.devices = {{"p0", "A (COM1)", "A", {}, 0}, {"p1", "B (COM2)", "B", {}, 0}};
        c.setUp(system);
        std::vector<SSerInfo> list;
        EXPECT_EQ(ThrownText([&] { ListPortsBySetupApi(system, list); }), c.text);
        EXPECT_EQ(list.size(), c.recordsLeft);
        // Zero on each path, the throwing ones included, shows the set was released.
        EXPECT_EQ(system.openHandles, 0);
    }
}

// --- Registry walk ---------------------------------------------------------

FakeKey TypicalEnumKey() {
    // Serial ids *PNP0501 and *PNP0500 and everything under USBPORTS count; *PNP0400 and VEN_8086
    // do not, even though the latter names a COM port. Records follow subkey order: Root, BIOS,
    // USBPORTS.
    return Key("Enum",
               {
                   Key("Root",
                       {
                           Key("*PNP0501", {Instance("0000", "COM1", "Communications Port (COM1)")}),
                           Key("*PNP0400", {Instance("0000", "LPT1", "Printer Port (LPT1)")}),
                       }),
                   Key("BIOS", {Key("*PNP0500", {Instance("0001", "COM2", "Communications Port (COM2)")})}),
                   Key("USBPORTS", {Key("VID_0403&PID_6001", {Instance("0000", "COM5", "USB Serial Port (COM5)")})}),
                   Key("PCI", {Key("VEN_8086", {Instance("0000", "COM9", "Not a serial ID")})}),
               });
}

TEST(ListPortsFromEnumKey, FindsSerialIdsAndUsbPortsInRegistryOrder) {
    FakePortSystem system;
    system.version = {4, 10, false};
    system.enumKey = TypicalEnumKey();
    std::vector<SSerInfo> list;
    ListSerialPorts(system, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Record("\\\\.\\COM1", "COM1", "Communications Port (COM1)", false, "Communications Port"));
    EXPECT_EQ(list[1], Record("\\\\.\\COM2", "COM2", "Communications Port (COM2)", false, "Communications Port"));
    EXPECT_EQ(list[2], Record("\\\\.\\COM5", "COM5", "USB Serial Port (COM5)", true, "USB Serial Port"));
    EXPECT_EQ(system.openHandles, 0);
}

TEST(ListPortsFromEnumKey, LaterInstanceOfAPortReplacesTheFirstInItsPlace) {
    FakePortSystem system;
    system.enumKey = Key(
        "Enum",
        {
            Key("Root",
                {Key("*PNP0501", {Instance("0000", "COM1", "Old (COM1)"), Instance("0001", "COM2", "Two (COM2)")})}),
            Key("USBPORTS",
                {Key("VID_1", {Instance("0000", "COM1", "New (COM1)"), Instance("0001", "com2", "Lower (com2)")})}),
        });
    std::vector<SSerInfo> list;
    // Called directly, so descriptions stay empty. The USBPORTS COM1 replaces Root's record at
    // index 0 instead of being appended.
    ListPortsFromEnumKey(system, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Record("\\\\.\\COM1", "COM1", "New (COM1)", true, ""));
    EXPECT_EQ(list[1].portName, "COM2");
    EXPECT_EQ(list[2].portName, "com2");  // names compare case-sensitively
}

TEST(ListPortsFromEnumKey, ValueAndNameLimits) {
    const std::string name127(127, 'k');
    FakePortSystem system;
    // An instance without a port name is skipped, a 128-character port name is skipped, a
    // 128-character friendly name is read as empty with the record kept, and a 128-character key
    // name ends the walk of that device id, so COM6 and COM7 are never reached.
    system.enumKey =
        Key("Enum",
            {Key("Root",
                 {Key("*PNP0501", {
                                      Instance("0000", std::nullopt, "No port name"),
                                      Instance("0001", "COM" + std::string(125, '1')),  // 128 characters: skipped
                                      Instance("0002", "C" + std::string(126, '2'), "Named"),  // 127 characters: taken
                                      Instance("0003", "COM4", std::string(128, 'f')),  // friendly name too long: empty
                                      Instance(name127, "COM5"),                // a 127-character key name is read
                                      Instance(std::string(128, 'k'), "COM6"),  // a 128-character one ends the walk
                                      Instance("0006", "COM7"),
                                  })})});
    std::vector<SSerInfo> list;
    ListPortsFromEnumKey(system, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].portName, "C" + std::string(126, '2'));
    EXPECT_EQ(list[0].friendlyName, "Named");
    EXPECT_EQ(list[1], Record("\\\\.\\COM4", "COM4", "", false, ""));
    EXPECT_EQ(list[2].portName, "COM5");
}

TEST(ListPortsFromEnumKey, UnreadableSubkeyEndsThatWalkOnly) {
    FakePortSystem system;
    FakeKey enumKey = Key("Enum", {
                                      Key("Root", {Key("*PNP0501", {Instance("0000", "COM1"), Instance("0001", "COM2"),
                                                                    Instance("0002", "COM3")})}),
                                      Key("BIOS", {Key("*PNP0500", {Instance("0000", "COM4")})}),
                                  });
    // Root, then *PNP0501, then its second instance "0001": COM3 after it is lost, while BIOS is
    // still walked and gives COM4.
    enumKey.subkeys[0].subkeys[0].subkeys[1].unreadable = true;
    system.enumKey = enumKey;
    std::vector<SSerInfo> list;
    ListPortsFromEnumKey(system, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].portName, "COM1");
    EXPECT_EQ(list[1].portName, "COM4");
}

TEST(ListPortsFromEnumKey, FailuresNameTheKeyAndCloseEveryKey) {
    struct Case {
        const char* name;
        void (*setUp)(FakeKey&);
        const char* text;
        size_t recordsLeft;
    };
    // TypicalEnumKey: Root(*PNP0501, *PNP0400), BIOS(*PNP0500), USBPORTS(VID_..), PCI(VEN_8086).
    const Case cases[] = {
        {"enumerator", [](FakeKey& e) { e.subkeys[1].openFails = true; }, "Could not read from HKLM\\Enum\\BIOS", 1},
        {"device id", [](FakeKey& e) { e.subkeys[2].subkeys[0].openFails = true; },
         "Could not read from HKLM\\Enum\\USBPORTS\\VID_0403&PID_6001", 2},
        {"instance", [](FakeKey& e) { e.subkeys[1].subkeys[0].subkeys[0].openFails = true; },
         "Could not read from HKLM\\Enum\\...\\0001", 1},
        // Keys that are not serial devices are never opened.
        {"other device id", [](FakeKey& e) { e.subkeys[0].subkeys[1].openFails = true; }, "", 3},
        {"other instance", [](FakeKey& e) { e.subkeys[3].subkeys[0].subkeys[0].openFails = true; }, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortSystem system;
        system.enumKey = TypicalEnumKey();
        // The tree is changed in place inside the optional, before any key refers into it.
        c.setUp(*system.enumKey);
        std::vector<SSerInfo> list;
        EXPECT_EQ(ThrownText([&] { ListPortsFromEnumKey(system, list); }), c.text);
        EXPECT_EQ(list.size(), c.recordsLeft);
        EXPECT_EQ(system.openHandles, 0);
    }

    FakePortSystem noEnum;
    std::vector<SSerInfo> list;
    // No enumKey, so opening Enum returns null and the walk throws naming HKLM\Enum alone.
    EXPECT_EQ(ThrownText([&] { ListPortsFromEnumKey(noEnum, list); }), "Could not read from HKLM\\Enum");
}

}  // namespace
}  // namespace panelcast
