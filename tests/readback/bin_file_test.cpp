/*
 * Checks LoadBinFile through a table of files, each written to a fresh temporary directory and
 * loaded into a LoadedImage that already holds 16 bytes marked as loaded. Each row names a
 * controller type and the expected outcome: the result flags, every message-box text, the last
 * status line, the CRC field, the stored size and the older-layout flag. After a successful load
 * the stored bytes must repeat the file's data and be zero after it. After a refused load no
 * stored bytes may remain. A second test covers a path that does not exist: it expects a single
 * error box and no request to clear the working set.
 */
#include "readback/bin_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "format/crc.h"
#include "tests/support/recording_ui.h"
#include "tests/support/small_images.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::OlderFile;
using testing::RecordingUi;
using testing::SmallImage;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// One row of the table: a file's bytes, the controller type selected for the load, and what the
// load is expected to leave behind.
struct LoadCase {
    const char* name;
    Bytes file;
    ControllerType type;
    bool loaded;
    // Texts of the message boxes in the order they were shown; an empty list means no box may
    // appear.
    std::vector<std::string> boxes;
    std::string status;  // last status text; empty when none was shown
    std::string crc;     // CRC Value field after the load; "-" when untouched
    // Expected LoadedImage size after the attempt. The rows expect the file length rounded up to a
    // multiple of 4 (70 gives 72, 982 gives 984, 68 stays 68) and 0 after a refusal.
    uint32_t size;
    // Expected olderLayout flag. The "older, M" row expects true even though that load is refused,
    // so the flag records that the layout was recognised, not that the load succeeded.
    bool older;
};

TEST(BinFileLoad, Table) {
    // A 40-byte prefix of a small image. It is too short for the 68-byte older-layout probe, so
    // the "shorter than 68" row uses it.
    const Bytes saved = [] {
        auto img = SmallImage();
        return Bytes(img.data.begin(), img.data.begin() + 40);
    }();
    Bytes savedLong = saved;
    savedLong.resize(70, 0x11);  // long enough for the older-layout probe
    // The expected CRC text is computed over the 70 file bytes, not over the 72 bytes the loader
    // stores.
    const std::string savedCrc = FormatChecksum(ComputeImageCrc(savedLong.data(), savedLong.size()));
    Bytes saved68 = saved;
    saved68.resize(68, 0x11);  // just long enough for the older-layout probe
    // Same as savedCrc, for the 68-byte boundary row, where the file length is already a multiple
    // of 4.
    const std::string saved68Crc = FormatChecksum(ComputeImageCrc(saved68.data(), saved68.size()));
    // The system's text stays the first line; the second names the type the
    // file's mark is for and the way forward.
    const std::string wrongMark = "Wrong BIN file format for selected controller type\n";
    const std::string forMPlus = "The file's layout mark 0xFEEC is for VistelM Plus: select VistelM Plus, or, for a ";
    const std::string buildInstead =
        " controller, store from the image list, macro file and font list instead of this file.";
    const std::string olderRefused =
        "Wrong BIN file format (VistelK/L format) for selected controller type (VistelM/M+)";
    // The rows cross each layout mark with each controller type and add size edge cases: exactly
    // 68 bytes loads, while 40, 1 and 0 bytes and a file with no layout mark are refused with
    // their own texts.
    const LoadCase cases[] = {
        {"saved, M Plus",
         savedLong,
         ControllerType::MPlus,
         true,
         {},
         "Loaded \"f.bin\" (70 bytes)",
         savedCrc,
         72,
         false},
        {"saved, M",
         savedLong,
         ControllerType::M,
         false,
         {wrongMark + forMPlus + "VistelM" + buildInstead},
         "",
         "-",
         0,
         false},
        {"saved, K/L",
         savedLong,
         ControllerType::KL,
         false,
         {wrongMark + forMPlus + "VistelK/L" + buildInstead},
         "",
         "-",
         0,
         false},
        {"older, K/L", OlderFile(), ControllerType::KL, true, {}, "Loaded \"f.bin\" (982 bytes)", "N/A", 984, true},
        {"older, M Plus",
         OlderFile(),
         ControllerType::MPlus,
         false,
         {wrongMark +
          "The file's layout mark 0xFEEB is for VistelM and VistelK/L: select the type it was made for, "
          "or, for a VistelM Plus" +
          buildInstead},
         "",
         "-",
         0,
         false},
        {"older, M", OlderFile(), ControllerType::M, false, {olderRefused}, "", "-", 0, true},
        {"exactly 68 bytes",
         saved68,
         ControllerType::MPlus,
         true,
         {},
         "Loaded \"f.bin\" (68 bytes)",
         saved68Crc,
         68,
         false},
        {"shorter than 68", saved, ControllerType::MPlus, false, {}, "File not loaded - \"f.bin\"", "-", 0, false},
        {"one byte",
         Bytes{0xEC},
         ControllerType::MPlus,
         false,
         {wrongMark + "The file is shorter than a layout mark: it is not a binary image."},
         "",
         "-",
         0,
         false},
        {"empty",
         Bytes{},
         ControllerType::KL,
         false,
         {wrongMark + "The file is shorter than a layout mark: it is not a binary image."},
         "",
         "-",
         0,
         false},
        {"no mark",
         Bytes{'P', 'K', 3, 4, 0, 0, 0, 0},
         ControllerType::MPlus,
         false,
         {wrongMark + "The file starts with 0x4B50, which is no layout mark: it is not a binary image."},
         "",
         "-",
         0,
         false},
    };
    // Every row gets its own directory, image and recording UI, so nothing carries over from one
    // row to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("f.bin", c.file);
        LoadedImage loaded;
        loaded.bytes.assign(16, 1);  // a previous load, released by every attempt
        loaded.isLoaded = true;
        RecordingUi ui;
        // The UI is passed by pointer, and every box and status line the loader produces is
        // recorded in it for the checks below.
        auto outcome = LoadBinFile(path, c.type, loaded, &ui);
        EXPECT_EQ(outcome.ok, c.loaded);
        EXPECT_EQ(loaded.isLoaded, c.loaded);
        EXPECT_EQ(ui.Texts(), c.boxes);
        EXPECT_EQ(ui.LastStatus(), c.status);
        // A CRC field the loader never set reads as "-". The older-layout load sets it to "N/A"
        // instead of a checksum.
        EXPECT_EQ(outcome.crcField.value_or("-"), c.crc);
        EXPECT_EQ(loaded.size, c.size);
        EXPECT_EQ(loaded.olderLayout, c.older);
        // The working set is replaced only when the load ran to its end.
        EXPECT_EQ(outcome.clearWorkingSet, !c.status.empty());
        if (c.loaded) {
            ASSERT_EQ(loaded.bytes.size(), c.size);
            // For an older-layout file only the file length minus 20 is compared. For the 982-byte
            // file, bytes 0 to 961 must match and bytes 962 to 983 must be zero.
            const size_t dataLength = c.older ? c.file.size() - 20 : c.file.size();
            EXPECT_EQ(Bytes(loaded.bytes.begin(), loaded.bytes.begin() + static_cast<long>(dataLength)),
                      Bytes(c.file.begin(), c.file.begin() + static_cast<long>(dataLength)));
            // The bytes after the data, up to the rounded size, must be zero, for example bytes 70
            // and 71 of the 70-byte file.
            for (size_t i = dataLength; i < loaded.bytes.size(); ++i) EXPECT_EQ(loaded.bytes[i], 0);
        } else {
            // A refused load releases the 16 bytes placed there before the call, instead of
            // keeping the previous image.
            EXPECT_TRUE(loaded.bytes.empty());
        }
        // Every box the load shows, whatever its text, uses this caption.
        for (const auto& b : ui.boxes) EXPECT_EQ(b.caption, "BIN File Format");
    }
}

// A missing file fails before anything is read. The working set is left alone, and the single box
// joins the access text, the path and the system's reason.
TEST(BinFileLoad, MissingFile) {
    TempDir dir;
    LoadedImage loaded;
    RecordingUi ui;
    auto outcome = LoadBinFile(dir.File("none.bin"), ControllerType::MPlus, loaded, &ui);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.clearWorkingSet);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], (testing::ShownBox{"Access denied! File can not read\n" + dir.File("none.bin") +
                                                  ": No such file or directory",
                                              "Error ", MsgIcon::Error, MsgButtons::Ok}));
}

}  // namespace
}  // namespace panelcast
