// Save to .bin file, and the one choice of image behind Save and Store.
#include "ops/image_choice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "format/crc.h"
#include "readback/bin_file.h"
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

// With nothing loaded, Save calls the builder and writes only the first 80 bytes of SmallImage's
// buffer. The reported checksum is the CRC over exactly those written bytes.
TEST(BinFileSave, WritesExactlyTheImageAndReportsItsChecksum) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage nothing;
    const std::string path = dir.File("out.bin");
    auto outcome = SaveBinFile(
        path, ControllerType::M, nothing, [] { return SmallImage(); }, &ui);
    EXPECT_TRUE(outcome.ok);
    const Bytes written = testing::ReadFileBytes(path);
    const auto expected = SmallImage();
    EXPECT_EQ(written, Bytes(expected.data.begin(), expected.data.begin() + 80));
    EXPECT_EQ(outcome.expectedChecksumText, FormatChecksum(ComputeImageCrc(written.data(), written.size())));
    // After a successful save, crcField shows the same text as the expected checksum.
    EXPECT_EQ(outcome.crcField, outcome.expectedChecksumText);
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{"Saving...", "Saved \"out.bin\" (80 bytes)"}));
    EXPECT_TRUE(ui.boxes.empty());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);

    // Loading it back with M Plus gives the same checksum text.
    LoadedImage loaded;
    // The checksum text of a current-layout file does not change with the controller it is loaded
    // for.
    auto load = LoadBinFile(path, ControllerType::MPlus, loaded, &ui);
    EXPECT_EQ(load.expectedChecksumText, outcome.expectedChecksumText);
}

// A builder that returns an empty optional stops the save before the target is touched. The old
// bytes stay in place and no status is set.
TEST(BinFileSave, FailedBuildLeavesTheFileUntouched) {
    TempDir dir;
    const std::string path = dir.WriteText("keep.bin", "precious old contents");
    RecordingUi ui;
    LoadedImage nothing;
    auto outcome = SaveBinFile(
        path, ControllerType::MPlus, nothing, [] { return std::optional<BinaryImage>(); }, &ui);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.crcField, "");  // emptied when the save started
    EXPECT_EQ(testing::ReadFileBytes(path), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', ' ', 'o', 'l',
                                                   'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    EXPECT_TRUE(ui.statuses.empty());
}

TEST(BinFileSave, OlderLayoutIsConvertedForKL) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage loaded;
    ASSERT_TRUE(LoadBinFile(dir.Write("old.bin", OlderFile()), ControllerType::KL, loaded, &ui).ok);
    bool built = false;
    const std::string path = dir.File("new.bin");
    auto outcome = SaveBinFile(
        path, ControllerType::KL, loaded,
        [&] {
            built = true;
            return std::optional<BinaryImage>(SmallImage());
        },
        &ui);
    EXPECT_TRUE(outcome.ok);
    // The loaded older file is converted instead, so the builder is never called and the checksum
    // text is "N/A". The output starts with 0xFEEC and is 92 bytes long.
    EXPECT_FALSE(built);
    EXPECT_EQ(outcome.expectedChecksumText, "N/A");
    const Bytes written = testing::ReadFileBytes(path);
    ASSERT_GE(written.size(), 8u);
    EXPECT_EQ(GetLE16(written.data()), 0xFEEC);
    EXPECT_EQ(written.size(), 32u + 60u);

    // With another controller the lists are built instead, whatever was loaded.
    outcome = SaveBinFile(
        path, ControllerType::M, loaded,
        [&] {
            built = true;
            return std::optional<BinaryImage>(SmallImage());
        },
        &ui);
    EXPECT_TRUE(built);
    EXPECT_NE(outcome.expectedChecksumText, "N/A");
}

TEST(BinFileSave, UnwritableTargetIsReportedBeforeBuilding) {
    // Root ignores the 0500 mode, so the refusal this test expects would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "ro");
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    chmod((dir.Path() / "ro").c_str(), 0500);
    RecordingUi ui;
    LoadedImage nothing;
    bool built = false;
    const std::string path = (dir.Path() / "ro" / "x.bin").string();
    SaveBinFile(
        path, ControllerType::M, nothing,
        [&] {
            built = true;
            return std::optional<BinaryImage>();
        },
        &ui);
    // The target is checked before the builder runs, so a refused path costs no build. The box
    // shows the system error text, with the path as its caption.
    EXPECT_FALSE(built);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Permission denied");
    EXPECT_EQ(ui.boxes[0].caption, path);
}

TEST(BinFileSave, FolderAsTargetIsRefused) {
    TempDir dir;
    RecordingUi ui;
    LoadedImage nothing;
    // Passing the folder itself as the target gives one box with the system's "Is a directory"
    // text.
    SaveBinFile(
        dir.Path().string(), ControllerType::M, nothing, [] { return std::optional<BinaryImage>(SmallImage()); }, &ui);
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
        // Opening the read end non-blocking returns at once without a writer, so the test holds a
        // reader before Save writes. The value -1 leaves the FIFO with no reader.
        const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        RecordingUi ui;
        LoadedImage nothing;
        const auto outcome = SaveBinFile(
            target, ControllerType::M, nothing, [&] { return std::optional<BinaryImage>(image); }, &ui);
        EXPECT_EQ(outcome.ok, c.reader);
        struct stat st {};
        // lstat does not follow links, so these checks confirm that the FIFO and the link each
        // kept their own kind after the save.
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
            // A 200-byte read that returns exactly 80 shows the whole image reached the pipe and
            // nothing came after it.
            const ssize_t n = ::read(reader, got.data(), got.size());
            ASSERT_EQ(n, 80);
            got.resize(80);
            EXPECT_EQ(got, Bytes(image.data.begin(), image.data.begin() + 80));
            ::close(reader);
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, "Write Error");
            // The refusal names the target as given, so a link path is shown, not the FIFO it
            // leads to.
            EXPECT_EQ(ui.boxes[0].text, "Error: " + target + " is a FIFO that no program is reading");
        }
    }
}

// The loaded image, or a build, as Save and Store choose it. Each case is
// chosen for both uses; where they differ the table says so.
TEST(ChooseImage, SaveAndStoreChooseByTheSameRule) {
    TempDir dir;
    const std::string older = dir.Write("old.bin", OlderFile());
    Bytes damagedOlder = OlderFile();
    // Pushing the bitmap past the end of the file leaves this older file loadable but not
    // convertible.
    SetLE32(damagedOlder.data() + 4 + 9 + 5, 5000);  // the bitmap reaches past the file
    const std::string damaged = dir.Write("damaged.bin", damagedOlder);
    const BinaryImage small = SmallImage(0x42);
    // This current-layout file holds exactly the bytes the builder returns.
    const std::string current = dir.Write("current.bin", Bytes(small.data.begin(), small.data.begin() + small.size));

    // Where the chosen bytes should come from: the converted older file, the loaded bytes as they
    // are, a fresh build, or no image at all.
    enum class Source { Converted, Loaded, Built, Nothing };
    struct Case {
        const char* name;
        std::string load;  // loaded with `type` first; "" for none
        ControllerType type;
        bool rowsChanged;  // the loaded image stopped being the one to store
        Source save, store;
        std::vector<std::string> boxCaptions;  // for each use
    };
    // For a current-layout file, Save builds while Store sends the loaded bytes. After rows
    // change, Save still converts the older file but Store builds. A file that cannot be converted
    // gives no image and one "BIN File Format" box per use.
    const Case cases[] = {
        {"nothing loaded", "", ControllerType::M, false, Source::Built, Source::Built, {}},
        {"older layout, VistelK/L", older, ControllerType::KL, false, Source::Converted, Source::Converted, {}},
        {"older layout that cannot be converted",
         damaged,
         ControllerType::KL,
         false,
         Source::Nothing,
         Source::Nothing,
         {"BIN File Format"}},
        {"current layout, set to be stored", current, ControllerType::MPlus, false, Source::Built, Source::Loaded, {}},
        {"older layout, rows added since", older, ControllerType::KL, true, Source::Converted, Source::Built, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage loaded;
        if (!c.load.empty()) {
            RecordingUi loading;
            ASSERT_TRUE(LoadBinFile(c.load, c.type, loaded, &loading).ok);
        }
        // Clearing isLoaded stands for rows edited after loading.
        if (c.rowsChanged) loaded.isLoaded = false;
        for (const ImageUse use : {ImageUse::Save, ImageUse::Store}) {
            SCOPED_TRACE(use == ImageUse::Save ? "save" : "store");
            const Source expected = use == ImageUse::Save ? c.save : c.store;
            // Each use gets a fresh recorder and build count, so its captions and builds are
            // checked on their own.
            RecordingUi ui;
            int builds = 0;
            const ChosenImage chosen = ChooseImage(
                use, c.type, loaded,
                [&] {
                    ++builds;
                    return std::optional<BinaryImage>(small);
                },
                &ui);
            std::vector<std::string> captions;
            for (const auto& b : ui.boxes) captions.push_back(b.caption);
            EXPECT_EQ(captions, c.boxCaptions);
            EXPECT_EQ(builds, expected == Source::Built ? 1 : 0);
            // chosen.built tells callers that the image came from the builder, and it must agree
            // with the build count.
            EXPECT_EQ(chosen.built, expected == Source::Built);
            switch (expected) {
                case Source::Nothing: EXPECT_FALSE(chosen); break;
                case Source::Converted:
                    ASSERT_TRUE(chosen);
                    EXPECT_EQ(GetLE16(chosen.bytes), 0xFEEC);
                    EXPECT_EQ(chosen.size, 32u + 60u);
                    EXPECT_EQ(chosen.expectedChecksumText, "N/A");
                    break;
                case Source::Loaded:
                    // Loaded bytes are pointed to in place, not copied. They carry no checksum
                    // text at all, unlike the "N/A" given to a conversion.
                    EXPECT_EQ(chosen.bytes, loaded.bytes.data());
                    EXPECT_EQ(chosen.size, loaded.size);
                    EXPECT_FALSE(chosen.expectedChecksumText.has_value());
                    break;
                case Source::Built:
                    ASSERT_TRUE(chosen);
                    EXPECT_EQ(Bytes(chosen.bytes, chosen.bytes + chosen.size),
                              Bytes(small.data.begin(), small.data.begin() + small.size));
                    // Only a build gets a real checksum text, computed over the chosen bytes.
                    EXPECT_EQ(chosen.expectedChecksumText, FormatChecksum(ComputeImageCrc(chosen.bytes, chosen.size)));
                    break;
            }
        }
    }
}

// The macro header file goes with a build only, and only once it is kept.
TEST(ChooseImage, OnlyABuildHasAHeaderToWrite) {
    TempDir dir;
    const std::string header = dir.File("macros.h");
    LoadedImage nothing;
    RecordingUi ui;
    const ChosenImage built = ChooseImage(
        ImageUse::Store, ControllerType::M, nothing,
        [&] {
            BinaryImage image = SmallImage();
            image.headerPath = header;
            image.headerText = "#define M 1\n";
            return std::optional<BinaryImage>(std::move(image));
        },
        &ui);
    ASSERT_TRUE(built);
    // Choosing an image does not write the header file. Only WriteChosenHeader does that.
    EXPECT_FALSE(std::filesystem::exists(header));
    bool inPlace = false;
    std::string path;
    // For a build, the header is written at its own path, and both out-parameters report that.
    EXPECT_TRUE(WriteChosenHeader(built, &ui, &inPlace, &path));
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(path, header);
    EXPECT_EQ(testing::ReadFileBytes(header), Bytes({'#', 'd', 'e', 'f', 'i', 'n', 'e', ' ', 'M', ' ', '1', '\n'}));

    LoadedImage loaded;
    ASSERT_TRUE(LoadBinFile(dir.Write("old.bin", OlderFile()), ControllerType::KL, loaded, &ui).ok);
    // The builder is null here, so this case relies on conversion never calling it.
    const ChosenImage converted = ChooseImage(ImageUse::Store, ControllerType::KL, loaded, nullptr, &ui);
    ASSERT_TRUE(converted);
    path.clear();
    // A converted image has no header. The call still succeeds, writes nothing, reports no path
    // and shows no box.
    EXPECT_TRUE(WriteChosenHeader(converted, &ui, &inPlace, &path));
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(path, "");
    EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace panelcast
