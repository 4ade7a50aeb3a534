/*
 * Runs LoadBinFile and SaveBinFile on real files in temporary directories, with RecordingUi
 * capturing every message box and status text. A table of files and controller types fixes each
 * load's outcome, shown texts, CRC field, padded size and older-layout flag. The save tests cover
 * several cases. They check the exact bytes and checksum written and that an existing file is left
 * alone when the build fails. They check that a loaded older-layout image is converted without
 * building, and that unwritable targets are refused before building. They also check that FIFOs
 * and links are written through rather than replaced.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "image/bin_file.h"
#include "image/crc.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RecordingUi;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// A small current-layout image: header, one empty entry, one GIF-like item.
BinaryImage SmallImage(uint8_t fill = 0x42) {
    BinaryImage img;
    // The buffer holds 128 bytes, but the header total and img.size both say 80. The save test
    // checks that only those 80 are written.
    img.data.assign(128, 0xFF);
    SetLE16(img.data.data(), 0xFEEC);
    SetLE16(img.data.data() + 2, 2);
    SetLE32(img.data.data() + 4, 80);
    for (int i = 32; i < 80; ++i) img.data[i] = fill;
    img.size = 80;
    return img;
}

// An older-layout file of 1002 bytes: mark 0xFEEB, a bitmap, the older
// layout's mark 68 bytes before the end.
Bytes OlderFile() {
    // Directory entries are 9 bytes each from offset 4. Entry 1 therefore starts at 13: type byte
    // first, then the address at 14 and the size at 18.
    Bytes b(1002, 0);
    SetLE16(b.data(), 0xFEEB);
    SetLE16(b.data() + 2, 2);
    // entry 0: no macros; entry 1: a 16-bit bitmap record of 60 bytes at 24.
    b[4 + 9] = 1;
    SetLE32(b.data() + 4 + 9 + 1, 0x100000 + 24);
    SetLE32(b.data() + 4 + 9 + 5, 60);
    // The pixel pointer uses the same base as entry 1's address and points 20 bytes past the
    // record at 24, just after its header.
    SetLE32(b.data() + 24 + 8, 0x100000 + 44);
    SetLE32(b.data() + 1002 - 68, 0x00005AA5);
    return b;
}

struct LoadCase {
    const char* name;
    Bytes file;
    ControllerType type;
    bool loaded;
    std::vector<std::string> boxes;
    std::string status;      // last status text; empty when none was shown
    std::string crc;         // CRC Value field after the load; "-" when untouched
    // The loaded size after padding; for example, 70 file bytes load as 72.
    uint32_t size;
    bool older;
};

TEST(BinFileLoad, Table) {
    const Bytes saved = [] {
        auto img = SmallImage();
        // Only the first 40 bytes: the mark 0xFEEC is present, but the file is shorter than the
        // 68-byte probe.
        return Bytes(img.data.begin(), img.data.begin() + 40);
    }();
    Bytes savedLong = saved;
    savedLong.resize(70, 0x11);  // long enough for the older-layout probe
    const std::string savedCrc = FormatChecksum(ComputeImageCrc(savedLong.data(), savedLong.size()));
    Bytes saved68 = saved;
    saved68.resize(68, 0x11);  // just long enough for the older-layout probe
    const std::string saved68Crc = FormatChecksum(ComputeImageCrc(saved68.data(), saved68.size()));
    // The system's text stays the first line; the second names the type the
    // file's mark is for and the way forward.
    const std::string wrongMark = "Wrong BIN file format for selected controller type\n";
    const std::string forMPlus = "The file's layout mark 0xFEEC is for VistelM Plus: select VistelM Plus, or, for a ";
    const std::string buildInstead =
        " controller, store from the image list, macro file and font list instead of this file.";
    const std::string olderRefused =
        "Wrong BIN file format (VistelK/L format) for selected controller type (VistelM/M+)";
    // Sizes traced: 70 bytes pad to 72, and 68 is already a multiple of 4. The older file's 1002
    // bytes drop their last 20, giving the reported 982 and a kept size of 984. Older loads show
    // "N/A" instead of a CRC. A mark meant for another type is refused with that type named. An
    // older file under M is flagged older yet still refused. The 40-byte file fails with only a
    // status.
    const LoadCase cases[] = {
        {"saved, M Plus", savedLong, ControllerType::MPlus, true, {}, "Loaded \"f.bin\" (70 bytes)", savedCrc, 72, false},
        {"saved, M", savedLong, ControllerType::M, false, {wrongMark + forMPlus + "VistelM" + buildInstead}, "", "-",
         0, false},
        {"saved, K/L", savedLong, ControllerType::KL, false, {wrongMark + forMPlus + "VistelK/L" + buildInstead}, "",
         "-", 0, false},
        {"older, K/L", OlderFile(), ControllerType::KL, true, {}, "Loaded \"f.bin\" (982 bytes)", "N/A", 984, true},
        {"older, M Plus", OlderFile(), ControllerType::MPlus, false,
         {wrongMark + "The file's layout mark 0xFEEB is for VistelM and VistelK/L: select the type it was made for, "
                      "or, for a VistelM Plus" + buildInstead},
         "", "-", 0, false},
        {"older, M", OlderFile(), ControllerType::M, false, {olderRefused}, "", "-", 0, true},
        {"exactly 68 bytes", saved68, ControllerType::MPlus, true, {}, "Loaded \"f.bin\" (68 bytes)", saved68Crc, 68,
         false},
        {"shorter than 68", saved, ControllerType::MPlus, false, {}, "File not loaded - \"f.bin\"", "-", 0, false},
        {"one byte", Bytes{0xEC}, ControllerType::MPlus, false,
         {wrongMark + "The file is shorter than a layout mark: it is not a binary image."}, "", "-", 0, false},
        {"empty", Bytes{}, ControllerType::KL, false,
         {wrongMark + "The file is shorter than a layout mark: it is not a binary image."}, "", "-", 0, false},
        {"no mark", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, ControllerType::MPlus, false,
         {wrongMark + "The file starts with 0x4B50, which is no layout mark: it is not a binary image."}, "", "-", 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("f.bin", c.file);
        LoadedImage loaded;
        loaded.bytes.assign(16, 1);  // a previous load, released by every attempt
        loaded.isLoaded = true;
        RecordingUi ui;
        auto outcome = LoadBinFile(path, c.type, loaded, &ui);
        EXPECT_EQ(outcome.ok, c.loaded);
        EXPECT_EQ(loaded.isLoaded, c.loaded);
        EXPECT_EQ(ui.Texts(), c.boxes);
        EXPECT_EQ(ui.LastStatus(), c.status);
        // An unset crcField reads as "-", so "-" in the table means the load never set the field.
        EXPECT_EQ(outcome.crcField.value_or("-"), c.crc);
        EXPECT_EQ(loaded.size, c.size);
        EXPECT_EQ(loaded.olderLayout, c.older);
        // The working set is replaced only when the load ran to its end.
        EXPECT_EQ(outcome.clearWorkingSet, !c.status.empty());
        if (c.loaded) {
            ASSERT_EQ(loaded.bytes.size(), c.size);
            // An older-layout load keeps all but the file's last 20 bytes, and every byte from
            // there up to the padded size must be zero.
            const size_t dataLength = c.older ? c.file.size() - 20 : c.file.size();
            EXPECT_EQ(Bytes(loaded.bytes.begin(), loaded.bytes.begin() + static_cast<long>(dataLength)),
                      Bytes(c.file.begin(), c.file.begin() + static_cast<long>(dataLength)));
            for (size_t i = dataLength; i < loaded.bytes.size(); ++i) EXPECT_EQ(loaded.bytes[i], 0);
        } else {
            EXPECT_TRUE(loaded.bytes.empty());
        }
        for (const auto& b : ui.boxes) EXPECT_EQ(b.caption, "BIN File Format");
    }
}

TEST(BinFileLoad, MissingFile) {
    TempDir dir;
    LoadedImage loaded;
    RecordingUi ui;
    auto outcome = LoadBinFile(dir.File("none.bin"), ControllerType::MPlus, loaded, &ui);
    EXPECT_FALSE(outcome.ok);
    // An unreadable file fails without asking to clear the working set and shows one error box
    // with its own caption.
    EXPECT_FALSE(outcome.clearWorkingSet);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], (testing::ShownBox{"Access denied! File can not read", "Error ", MsgIcon::Error, MsgButtons::Ok}));
}

TEST(BinFileSave, WritesExactlyTheImageAndReportsItsChecksum) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage nothing;
    const std::string path = dir.File("out.bin");
    auto outcome = SaveBinFile(path, ControllerType::M, nothing, [] { return SmallImage(); }, &ui);
    EXPECT_TRUE(outcome.ok);
    const Bytes written = testing::ReadFileBytes(path);
    const auto expected = SmallImage();
    EXPECT_EQ(written, Bytes(expected.data.begin(), expected.data.begin() + 80));
    // The reported checksum is recomputed from the bytes that reached disk, and the CRC field
    // shows the same text.
    EXPECT_EQ(outcome.expectedChecksumText, FormatChecksum(ComputeImageCrc(written.data(), written.size())));
    EXPECT_EQ(outcome.crcField, outcome.expectedChecksumText);
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{"Saving...", "Saved \"out.bin\" (80 bytes)"}));
    EXPECT_TRUE(ui.boxes.empty());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);

    // Loading it back with M Plus gives the same checksum text.
    LoadedImage loaded;
    // The load's checksum text is computed over the file's bytes, so a save followed by a load
    // gives the same text.
    auto load = LoadBinFile(path, ControllerType::MPlus, loaded, &ui);
    EXPECT_EQ(load.expectedChecksumText, outcome.expectedChecksumText);
}

TEST(BinFileSave, FailedBuildLeavesTheFileUntouched) {
    TempDir dir;
    const std::string path = dir.WriteText("keep.bin", "precious old contents");
    RecordingUi ui;
    LoadedImage nothing;
    // The build returns no image, so the save stops and the existing file keeps its 21 bytes
    // unchanged.
    auto outcome = SaveBinFile(path, ControllerType::MPlus, nothing, [] { return std::optional<BinaryImage>(); }, &ui);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.crcField, "");  // emptied when the save started
    EXPECT_EQ(testing::ReadFileBytes(path), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', ' ', 'o', 'l', 'd', ' ', 'c',
                                                   'o', 'n', 't', 'e', 'n', 't', 's'}));
    EXPECT_TRUE(ui.statuses.empty());
}

TEST(BinFileSave, OlderLayoutIsConvertedForKL) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage loaded;
    // A K/L load of this file flags the older layout, which lets the K/L save below convert it
    // instead of calling the builder.
    ASSERT_TRUE(LoadBinFile(dir.Write("old.bin", OlderFile()), ControllerType::KL, loaded, &ui).ok);
    bool built = false;
    const std::string path = dir.File("new.bin");
    auto outcome = SaveBinFile(path, ControllerType::KL, loaded, [&] {
        built = true;
        return std::optional<BinaryImage>(SmallImage());
    }, &ui);
    EXPECT_TRUE(outcome.ok);
    // The builder must not run for the conversion, and no checksum is expected, so the text is
    // "N/A".
    EXPECT_FALSE(built);
    EXPECT_EQ(outcome.expectedChecksumText, "N/A");
    const Bytes written = testing::ReadFileBytes(path);
    ASSERT_GE(written.size(), 8u);
    EXPECT_EQ(GetLE16(written.data()), 0xFEEC);
    // 92 bytes: 32 plus the 60-byte bitmap record from entry 1, with the current mark 0xFEEC.
    EXPECT_EQ(written.size(), 32u + 60u);

    // With another controller the lists are built instead, whatever was loaded.
    outcome = SaveBinFile(path, ControllerType::M, loaded, [&] {
        built = true;
        return std::optional<BinaryImage>(SmallImage());
    }, &ui);
    EXPECT_TRUE(built);
    EXPECT_NE(outcome.expectedChecksumText, "N/A");
}

TEST(BinFileSave, UnwritableTargetIsReportedBeforeBuilding) {
    // Root ignores the directory's mode bits, so the refusal this test expects would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "ro");
    // 0500 gives the owner read and search rights but no write right, so no file can be created
    // inside.
    chmod((dir.Path() / "ro").c_str(), 0500);
    RecordingUi ui;
    LoadedImage nothing;
    bool built = false;
    const std::string path = (dir.Path() / "ro" / "x.bin").string();
    SaveBinFile(path, ControllerType::M, nothing, [&] {
        built = true;
        return std::optional<BinaryImage>();
    }, &ui);
    // The target is checked before the build callback runs. The single box carries the system's
    // error text, with the path as its caption.
    EXPECT_FALSE(built);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Permission denied");
    EXPECT_EQ(ui.boxes[0].caption, path);
}

TEST(BinFileSave, FolderAsTargetIsRefused) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage nothing;
    SaveBinFile(dir.Path().string(), ControllerType::M, nothing, [] { return std::optional<BinaryImage>(SmallImage()); }, &ui);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Is a directory");
}

// A target that is not a regular file is written through, never replaced: a
// FIFO (standing in for a device such as /dev/null) stays a FIFO, a link to
// it stays a link, and its reader gets the image. A FIFO nobody reads is
// refused instead of waited on.
TEST(BinFileSave, TargetThatIsNotARegularFileIsWrittenThrough) {
    struct Case {
        const char* name;
        bool viaLink;
        bool reader;
    };
    const Case cases[] = {
        {"FIFO with a reader", false, true},
        {"link to a FIFO with a reader", true, true},
        {"FIFO nobody reads", false, false},
        {"link to a FIFO nobody reads", true, false},
    };
    const BinaryImage image = SmallImage(0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string fifo = dir.File("pipe");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string target = fifo;
        if (c.viaLink) {
            target = dir.File("link.bin");
            std::filesystem::create_symlink(fifo, target);
        }
        // O_NONBLOCK lets the reader open without waiting for a writer. The descriptor stays open
        // through the save, so the writer finds a reader.
        const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        RecordingUi ui;
        LoadedImage nothing;
        const auto outcome =
            SaveBinFile(target, ControllerType::M, nothing, [&] { return std::optional<BinaryImage>(image); }, &ui);
        // The save succeeds exactly when a reader holds the FIFO open.
        EXPECT_EQ(outcome.ok, c.reader);
        struct stat st {};
        // lstat does not follow links, so this checks that the FIFO itself is still a FIFO and,
        // below, that the link is still a link.
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (c.viaLink) {
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        // Nothing else appeared beside it: no temporary file, no replacement.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
                  c.viaLink ? 2 : 1);
        if (c.reader) {
            Bytes got(200);
            // The buffer is larger than the image, so a count of exactly 80 shows the whole image
            // and nothing more went through the pipe.
            const ssize_t n = ::read(reader, got.data(), got.size());
            ASSERT_EQ(n, 80);
            got.resize(80);
            EXPECT_EQ(got, Bytes(image.data.begin(), image.data.begin() + 80));
            ::close(reader);
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, "Write Error");
            // The message names the path as given, which is the link when one was used.
            EXPECT_EQ(ui.boxes[0].text, "Error: " + target + " is a FIFO that no program is reading");
        }
    }
}

}  // namespace
}  // namespace panelcast
