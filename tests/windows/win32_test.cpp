// The Win32 back end under Windows (or wine): the port layer's messages for
// ports that cannot be used, the ports the registry lists, the durable
// writer and the reader with UTF-8 names, the file watch, the clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/path_text.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/serial.h"
#include "platform/file_reader.h"
#include "platform/file_watch.h"
#include "platform/file_writer.h"
#include "platform/system_clock.h"
#include "platform/system_port.h"
#include "platform/win32_port_system.h"
#include "platform/win32_serial.h"
#include "platform/win32_text.h"
#include "ports/port_box.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::TempDir;

// Opens `path` through the port layer as Connect does; the one box it asks
// for.
Notice OpenFailure(const std::string& path) {
    // Uses the real clock and Win32Serial, so the notice text comes from the actual system calls.
    // It expects NotOpened and exactly one notice. When no notice came, it returns an empty
    // Notice, so the caller's checks fail instead of reading front() of an empty list.
    SystemClock clock;
    Win32Serial io;
    CSerial serial(io, clock);
    const StepResult opened = serial.Open(path, ModeString("460800"));
    EXPECT_EQ(opened.end, StepEnd::NotOpened);
    EXPECT_EQ(opened.notices.size(), 1u);
    return opened.notices.empty() ? Notice{} : opened.notices.front();
}

// COM199 is expected not to exist. The expected text embeds SystemErrorText(ERROR_FILE_NOT_FOUND)
// taken at run time, so it matches whatever wording the system gives.
TEST(Win32Serial, PortThatDoesNotExistGivesCreateFileWithTheSystemsReason) {
    const std::string path = PortDevicePath("COM199");
    EXPECT_EQ(path, "\\\\.\\COM199");
    const Notice box = OpenFailure(path);
    EXPECT_EQ(box.caption, "CreateFile");
    const std::string reason = SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(box.text, "Could not open '\\\\.\\COM199'\n" + reason + "\n(No such device: is the adapter plugged in?)");
}

// A regular file passes CreateFile, so the failure moves to the next step, GetCommState, and the
// message names the file's own path.
TEST(Win32Serial, PlainFileOpensButHasNoCommState) {
    TempDir dir;
    const std::string file = dir.WriteText("not-a-port.txt", "hello\n");
    const Notice box = OpenFailure(file);
    EXPECT_EQ(box.caption, "GetCommState");
    EXPECT_EQ(box.text,
              "Cannot read Serial Port settings\n(" + file + " is not a serial device: it is a regular file)");
}

// Close on a port that was never opened may be called repeatedly.
TEST(Win32Serial, ClosedPortReportsNotOpenAndCloseTwiceIsHarmless) {
    Win32Serial io;
    EXPECT_FALSE(io.IsOpen());
    io.Close();
    io.Close();
    EXPECT_FALSE(io.IsOpen());
}

// Pinned values: an empty queue at 460800 gives 500 ms, and ten times the queued bytes gives a
// longer bound. 2^30 bytes at 9600 stops at 30000 ms, and a rate of 0 gives 2000 ms.
TEST(Win32Serial, CloseDrainBoundGrowsWithTheQueueAndIsCapped) {
    EXPECT_EQ(Win32CloseDrainBoundMs(0, 460800), 500u);
    EXPECT_GT(Win32CloseDrainBoundMs(46080, 460800), Win32CloseDrainBoundMs(4608, 460800));
    EXPECT_EQ(Win32CloseDrainBoundMs(1u << 30, 9600), 30000u);
    EXPECT_EQ(Win32CloseDrainBoundMs(100, 0), 2000u);
}

TEST(PortDevicePath, NamesGoToTheDeviceNamespaceAndPathsStay) {
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"COM3", "\\\\.\\COM3"},          {"COM10", "\\\\.\\COM10"},
        {"\\\\.\\COM12", "\\\\.\\COM12"}, {"C:\\ports\\link", "C:\\ports\\link"},
        {"./sim-tty", "./sim-tty"},       {"COM3:", "\\\\.\\COM3"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.typed), c.path) << c.typed;
}

// A value of SERIALCOMM for the test's life, as a virtual port driver adds one.
class SerialCommValue {
public:
    // The key is opened or created as volatile, and writing it needs write access to HKLM; ok() is
    // false when either call fails. The data length counts the terminating wide NUL.
    SerialCommValue(const wchar_t* name, const wchar_t* port) : name_(name) {
        ok_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS &&
              RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                             static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    // Removes only the value this object added and closes the handle; the key itself stays.
    ~SerialCommValue() {
        if (key_) {
            RegDeleteValueW(key_, name_);
            RegCloseKey(key_);
        }
    }
    // Copying is deleted so that each value is deleted and its handle closed exactly once.
    SerialCommValue(const SerialCommValue&) = delete;
    SerialCommValue& operator=(const SerialCommValue&) = delete;
    bool ok() const { return ok_; }

private:
    const wchar_t* name_;
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// Adds two values to SERIALCOMM and expects both among the port box entries. COM42 is checked for
// its device path and friendly name, and for being neither USB nor a fallback. COM9 must sort
// before COM42, so numbers compare by value and not as text.
TEST(Win32PortSystem, PortsOnlyTheSerialCommKeyNamesAreListed) {
    const SerialCommValue com42(L"\\Device\\PanelcastTest42", L"COM42");
    const SerialCommValue com9(L"\\Device\\PanelcastTest9", L"COM9");
    ASSERT_TRUE(com42.ok() && com9.ok()) << "cannot write HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    Win32PortSystem system;
    const std::vector<PortBoxEntry> entries = PortBoxEntries(system);
    const auto find = [&](const std::string& entry) {
        return std::find_if(entries.begin(), entries.end(), [&](const PortBoxEntry& e) { return e.entry == entry; });
    };
    const auto port42 = find("COM42");
    const auto port9 = find("COM9");
    ASSERT_NE(port42, entries.end());
    ASSERT_NE(port9, entries.end());
    EXPECT_EQ(port42->devicePath, "\\\\.\\COM42");
    EXPECT_EQ(port42->friendlyName, "Serial Port (COM42)");
    EXPECT_FALSE(port42->isUsbDevice);
    EXPECT_FALSE(port42->fallback);
    // COM9 before COM42, as a user counts.
    EXPECT_LT(port9, port42);
}

// Requires GetVersion to succeed and to report the NT platform with a major version of at least 5.
TEST(Win32PortSystem, VersionIsTheNtFamily) {
    Win32PortSystem system;
    OsVersion version;
    uint32_t error = 0;
    ASSERT_TRUE(system.GetVersion(version, error));
    EXPECT_TRUE(version.ntPlatform);
    EXPECT_GE(version.majorVersion, 5u);
}

// Matching is case-insensitive and the ids come back upper-case. Ids under FTDIBUS that carry VID
// and PID count as USB. Other ids and the empty string return false and leave both fields empty.
TEST(UsbIdsFromHardwareId, TakesVendorAndProductOfUsbDevicesOnly) {
    const struct {
        const char* id;
        bool usb;
        const char* vendor;
        const char* product;
    } cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", true, "0403", "6001"},
        {"usb\\vid_10c4&pid_ea60", true, "10C4", "EA60"},
        {"FTDIBUS\\COMPORT&VID_0403&PID_6015", true, "0403", "6015"},
        {"ACPI\\PNP0501", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        UsbPortDetail detail;
        EXPECT_EQ(UsbIdsFromHardwareId(c.id, detail), c.usb) << c.id;
        EXPECT_EQ(detail.vendorId, c.vendor) << c.id;
        EXPECT_EQ(detail.productId, c.product) << c.id;
    }
}

// A 70000-byte file is replaced by 6 bytes that include CR, LF and NUL. Reading back exactly those
// 6 bytes shows that nothing of the longer file's tail survives and that no newline translation
// happens. The name is a non-ASCII UTF-8 string.
TEST(Win32Files, DurableWriteReplacesAndReadsBackUnderAUtf8Name) {
    TempDir dir;
    const std::string path = dir.File(
        "\xC3\x9C"
        "bersicht-\xD0\xBF\xD0\xB0\xD0\xBD\xD0\xB5\xD0\xBB\xD1\x8C.bin");
    const std::vector<uint8_t> first(70000, 0xA5);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, first.data(), first.size(), &error)) << error;
    const std::vector<uint8_t> second = {1, 2, 3, '\n', '\r', 0};
    ASSERT_TRUE(WriteFileAtomically(path, second.data(), second.size(), &error)) << error;
    std::vector<uint8_t> back;
    const FileRead read = ReadWholeFile(path, 1 << 20, back);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(back, second);
    EXPECT_EQ(RegularFileSize(path), 6);
    EXPECT_TRUE(CanReadFile(path));
    // Nothing is left beside it.
    int files = 0;
    // Counts only regular files. A count of 1 means the atomic writes left no temporary file
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

// A missing parent folder makes the write fail with a reason and gives WritableError a nonzero
// code. A folder as target gives EISDIR and also fails to write. A new name in an existing folder
// gives 0, and the last check shows WritableError does not create the file.
TEST(Win32Files, WritesThatCannotHappenSayWhy) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir.File("missing/out.bin"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(WritableError(dir.File("missing/out.bin")), 0);
    EXPECT_EQ(WritableError(Utf8FromPath(dir.Path())), EISDIR);
    EXPECT_FALSE(WriteFileAtomically(Utf8FromPath(dir.Path()), "x", &error));
    EXPECT_EQ(WritableError(dir.File("new.bin")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "new.bin"));
}

// Folders give EISDIR and missing files ENOENT. After Read consumes "01", ReadAt(7) returns "789",
// and the next Read still yields "23", so ReadAt leaves the sequential position where it was.
TEST(Win32Files, ReaderRefusesFoldersAndReadsAtOffsetsWithoutMovingOn) {
    TempDir dir;
    FileReader reader;
    EXPECT_FALSE(reader.Open(Utf8FromPath(dir.Path())));
    EXPECT_EQ(reader.ErrorCode(), EISDIR);
    EXPECT_FALSE(reader.Open(dir.File("none")));
    EXPECT_EQ(reader.ErrorCode(), ENOENT);
    const std::string path = dir.WriteText("digits", "0123456789");
    ASSERT_TRUE(reader.Open(path));
    uint8_t two[2] = {};
    ASSERT_EQ(reader.Read(two, 2), 2u);
    uint8_t at[3] = {};
    ASSERT_EQ(reader.ReadAt(7, at, 3), 3u);
    EXPECT_EQ(std::string(at, at + 3), "789");
    ASSERT_EQ(reader.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, two + 2), "23");
}

// The watch names files as the reader does: an edit of a file under a
// non-ASCII name, and one made under such a name later, are both seen.
TEST(Win32Files, TheWatchSeesEditsOfNonAsciiNames) {
    using namespace std::chrono_literals;
    TempDir dir;
    // The file lies in a non-ASCII subfolder, which Write creates. `later` is only a name in that
    // folder and does not exist yet.
    const std::string file = dir.WriteText("\xe6\x97\xa5\xe6\x9c\xac/caf\xc3\xa9.mac", "#define A\n");
    const std::string later = dir.File("\xe6\x97\xa5\xe6\x9c\xac/\xc3\xa9t\xc3\xa9.gly");
    const std::unique_ptr<FileWatch> watch = MakePollingFileWatch(20ms);
    // Both names are registered before either is edited. An empty result is expected even for the
    // one that does not exist yet.
    ASSERT_TRUE(watch->Watch({file, later}).empty());
    for (const std::string& edited : {file, later}) {
        // The editor waits 50 ms so that its write lands after WaitForChanges has started polling.
        std::thread editor([&] {
            std::this_thread::sleep_for(50ms);
            std::string error;
            // Another size: the poll sees a file's time only to the second.
            EXPECT_TRUE(WriteFileAtomically(edited, "#define LONGER\n", &error)) << error;
        });
        // The 2 s deadline ends the wait if the change is never seen; the result is then empty and
        // the check below fails.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        const std::vector<std::string> changed =
            watch->WaitForChanges(50ms, [deadline] { return std::chrono::steady_clock::now() >= deadline; });
        // Joined before the check, so the thread's own expectation has completed and `edited` is
        // no longer in use.
        editor.join();
        EXPECT_EQ(changed, std::vector<std::string>{edited});
    }
}

TEST(Win32Clock, DateTextHasTheCLibraryShape) {
    SystemClock clock;
    const std::string text = clock.LocalDateTimeText();
    // "Thu Dec  7 04:48:41 2026": 24 characters, the day padded with a blank.
    ASSERT_EQ(text.size(), 24u) << text;
    // Index 8 is the tens place of the day, which is a blank for single-digit days and otherwise a
    // nonzero digit.
    EXPECT_NE(text[8], '0') << text;
    const uint32_t before = clock.TickMs();
    clock.SleepMs(20);
    // Unsigned subtraction gives the elapsed milliseconds even if the counter wraps. The bound is
    // 5 ms below the sleep.
    EXPECT_GE(clock.TickMs() - before, 15u);
}

}  // namespace
}  // namespace panelcast
