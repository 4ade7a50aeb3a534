// The dialog's rules without the dialog: settings, image rows, key offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/image_rows.h"
#include "ops/settings.h"

namespace panelcast {
namespace {

using Rows = std::vector<std::string>;

// Restore matches the stored "Port" text against these entries without regard to letter case, so
// "TTYACM1" gives index 2. A text that matches none leaves the index at the default.
const std::vector<std::string> kPorts = {"ttyS0", "ttyUSB0", "ttyACM1"};
// Rates run from fastest to slowest, so the stored "9600" restores as index 6. A rate not in this
// list, such as "12345", falls back to index 0.
const std::vector<std::string> kBauds = {"460800", "230400", "115200", "57600", "38400", "19200", "9600"};

// Each case seeds a fresh store with only its own keys and restores against the same lists and
// defaults. With nothing stored, every result equals the defaults passed in: index 0, index 0 and
// M.
TEST(Settings, RestoreFollowsTheStoredValues) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> stored;
        int port, baud;
        // changeRadios is true whenever a "Controller" value is stored, even one that is neither
        // "TRUE" nor "FALSE". "TRUE" in any case checks radioM, "FALSE" checks radioMPlus, and any
        // other text checks neither and leaves the type at M.
        bool changeRadios, radioM, radioMPlus;
        ControllerType type;
    };
    const Case cases[] = {
        {"first run", {}, 0, 0, false, false, false, ControllerType::M},
        {"all three",
         {{"Port", "ttyUSB0"}, {"Baud Rate", "9600"}, {"Controller", "FALSE"}},
         1,
         6,
         true,
         false,
         true,
         ControllerType::MPlus},
        {"letter case ignored",
         {{"Port", "TTYACM1"}, {"Controller", "true"}},
         2,
         0,
         true,
         true,
         false,
         ControllerType::M},
        {"a port that no longer exists",
         {{"Port", "ttyUSB7"}, {"Baud Rate", "12345"}},
         0,
         0,
         false,
         false,
         false,
         ControllerType::M},
        {"any other controller text checks neither",
         {{"Controller", "KL"}},
         0,
         0,
         true,
         false,
         false,
         ControllerType::M},
        {"a text of 260 characters reads as empty",
         {{"Port", std::string(260, 'x')}},
         0,
         0,
         false,
         false,
         false,
         ControllerType::M},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemorySettings store;
        for (const auto& [k, v] : c.stored) store.values[k] = v;
        // The two zeros and ControllerType::M are what the cases expect back when a key is absent,
        // unmatched or too long. In the 260-character case, the port text is treated as empty.
        const RestoredSettings r = RestoreSettings(store, kPorts, 0, kBauds, 0, ControllerType::M);
        EXPECT_EQ(r.portIndex, c.port);
        EXPECT_EQ(r.baudIndex, c.baud);
        EXPECT_EQ(r.changeRadios, c.changeRadios);
        EXPECT_EQ(r.radioM, c.radioM);
        EXPECT_EQ(r.radioMPlus, c.radioMPlus);
        EXPECT_EQ(r.controllerType, c.type);
    }
}

// A stored port that matches no entry is passed to the callback. When the callback calls it a
// device, it comes back as typedPort with portIndex still 0; otherwise typedPort stays empty. A
// matching entry sets the index and leaves typedPort empty.
TEST(Settings, ATypedDevicePathComesBackAsTyped) {
    struct Case {
        const char* label;
        std::string stored;
        bool isDevice;
        int port;
        std::string typed;
    };
    const Case cases[] = {
        {"an existing device that is not an entry", "/dev/serial/by-id/usb-x-if00", true, 0,
         "/dev/serial/by-id/usb-x-if00"},
        {"a path to nothing", "/tmp/gone", false, 0, ""},
        {"an entry wins over a typed path", "ttyUSB0", true, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemorySettings store;
        store.values["Port"] = c.stored;
        std::vector<std::string> asked;
        const RestoredSettings r =
            RestoreSettings(store, kPorts, 0, kBauds, 0, ControllerType::M, [&](const std::string& p) {
                asked.push_back(p);
                return c.isDevice;
            });
        EXPECT_EQ(r.portIndex, c.port);
        EXPECT_EQ(r.typedPort, c.typed);
    }
}

// The controller is saved as one of two texts, "TRUE" for M and KL and "FALSE" for MPlus. A saved
// KL therefore restores as M.
TEST(Settings, SaveStoresTheControllerAsTrueOrFalse) {
    const std::pair<ControllerType, const char*> cases[] = {
        {ControllerType::M, "TRUE"}, {ControllerType::MPlus, "FALSE"}, {ControllerType::KL, "TRUE"}};
    for (auto [type, text] : cases) {
        MemorySettings store;
        SaveSettings(store, "ttyUSB0", "115200", type);
        EXPECT_EQ(store.values.at("Controller"), text);
        EXPECT_EQ(store.values.at("Port"), "ttyUSB0");
        EXPECT_EQ(store.values.at("Baud Rate"), "115200");
        // A run that ended with VistelK/L starts with VistelM.
        const RestoredSettings r = RestoreSettings(store, kPorts, 0, kBauds, 0, ControllerType::M);
        EXPECT_EQ(r.controllerType, type == ControllerType::MPlus ? ControllerType::MPlus : ControllerType::M);
    }
    // Empty port and baud texts are not written at all, so the store ends with just the
    // "Controller" key.
    MemorySettings empty;
    SaveSettings(empty, "", "", ControllerType::M);
    EXPECT_EQ(empty.values.size(), 1u);  // only "Controller"
}

// StoreFolderOf keeps the text before the last slash. A name without a slash stores nothing, and
// "/x.bin" reads back as an empty folder.
TEST(Settings, FoldersAreTheTextBeforeTheLastSlash) {
    MemorySettings store;
    StoreFolderOf(store, kBmpAddFolder, "/home/ann/images/logo.bmp");
    EXPECT_EQ(ReadSetting(store, kBmpAddFolder), "/home/ann/images");
    StoreFolderOf(store, kBinSaveFolder, "image.bin");  // no folder: nothing stored
    EXPECT_EQ(store.values.count(kBinSaveFolder), 0u);
    StoreFolderOf(store, kBinLoadFolder, "/x.bin");
    EXPECT_EQ(ReadSetting(store, kBinLoadFolder), "");
    // A 259-character folder plus "/fonts.qfl" makes 269 characters, yet the folder comes back
    // whole.
    const std::string folder = "/" + std::string(258, 'd');  // 259 characters
    StoreFolderOf(store, kFontListFolder, folder + "/fonts.qfl");
    EXPECT_EQ(ReadSetting(store, kFontListFolder), folder);
}

// With a false last argument, InsertRow appends and returns the new row's index. Equal paths are
// both kept.
TEST(ImageRows, InsertAppendsOrSorts) {
    Rows rows = {"/b.bmp", "/a.bmp"};
    EXPECT_EQ(InsertRow(rows, -1, "/c.bmp", false), 2);
    EXPECT_EQ(InsertRow(rows, -1, "/c.bmp", false), 3);  // duplicates stay
    EXPECT_EQ(rows, (Rows{"/b.bmp", "/a.bmp", "/c.bmp", "/c.bmp"}));
    // Sorted: each new row goes before the first that orders after it; rows
    // already there keep their order.
    Rows sorted = {"/d.bmp", "/b.bmp"};
    // With a true last argument, "/C.bmp" goes before "/d.bmp", the first row that orders after
    // it, so it lands at index 0. "/e.bmp" orders after every row and lands at the end, index 3.
    // The existing "/d.bmp", "/b.bmp" keep their unsorted order.
    EXPECT_EQ(InsertRow(sorted, -1, "/C.bmp", true), 0);
    EXPECT_EQ(InsertRow(sorted, -1, "/e.bmp", true), 3);
    EXPECT_EQ(sorted, (Rows{"/C.bmp", "/d.bmp", "/b.bmp", "/e.bmp"}));
}

// The indexes may come in any order and repeat. {3, 1, 3} removes rows 1 and 3 once each, so "2"
// and "4" go.
TEST(ImageRows, RemoveDeletesTheSelectedRows) {
    Rows rows = {"1", "2", "3", "4", "5"};
    RemoveRows(rows, {3, 1, 3});
    EXPECT_EQ(rows, (Rows{"1", "3", "5"}));
}

// MoveRow takes the dragged row out and puts it at the drop index, then returns where it landed.
// Dragging 0 onto 2 gives B C D with A inserted at 2, so B C A D. A drop of -1 sends the row to
// the end.
TEST(ImageRows, DragMoves) {
    struct Case {
        int drag, drop;
        Rows after;
        int at;
    };
    const Case cases[] = {
        {0, 2, {"B", "C", "A", "D"}, 2},   // A onto C
        {3, 1, {"A", "D", "B", "C"}, 1},   // D onto B
        {1, 1, {"A", "B", "C", "D"}, 1},   // onto itself
        {1, -1, {"A", "C", "D", "B"}, 3},  // never over a row: to the end
        {0, 3, {"B", "C", "D", "A"}, 3},   // onto the last row
    };
    for (const auto& c : cases) {
        Rows rows = {"A", "B", "C", "D"};
        EXPECT_EQ(MoveRow(rows, c.drag, c.drop, false), c.at);
        EXPECT_EQ(rows, c.after);
    }
    Rows sorted = {"A", "B", "C", "D"};
    // With sorting on, the list is ordered again after the move, which undoes it for rows that are
    // already sorted.
    MoveRow(sorted, 0, 2, true);  // the sort puts it back
    EXPECT_EQ(sorted, (Rows{"A", "B", "C", "D"}));
    // A long path moves whole: a cut one would name a missing file.
    Rows longRow = {std::string(300, 'x'), "y"};
    MoveRow(longRow, 0, -1, false);
    EXPECT_EQ(longRow, (Rows{"y", std::string(300, 'x')}));
}

// KeyDownOffset gives how far the selection moves, or nullopt when it stays put: Up on row 0, Down
// on the last row, or any other key. Home gives -sel, and End gives count-1-sel, so sel 2 of 10
// gives 7.
TEST(ImageRows, KeyDownOffsets) {
    struct Case {
        ListKey key;
        // A page step moves to the visible edge first. Only when the selection is already there
        // does it go a further page minus one, clamped to the list. For PageDown with sel 4, top
        // 0, page 5, the row is already at the bottom (0+5-1), so it moves +4 to row 8. With sel
        // 16, top 12, +4 would reach row 20, so it stops at row 19 with +3.
        int sel, count, top, page;
        std::optional<int> offset;
    };
    // clang-format off
    const Case cases[] = {
        {ListKey::Up, 0, 10, 0, 5, std::nullopt},
        {ListKey::Up, 3, 10, 0, 5, -1},
        {ListKey::Down, 9, 10, 5, 5, std::nullopt},
        {ListKey::Down, 3, 10, 0, 5, 1},
        {ListKey::Home, 5, 10, 3, 5, -5},
        {ListKey::End, 2, 10, 0, 5, 7},
        {ListKey::PageUp, 8, 20, 8, 5, -4},    // at the top, top > page
        {ListKey::PageUp, 3, 20, 3, 5, -3},    // at the top, top <= page: row 0
        {ListKey::PageUp, 10, 20, 8, 5, -2},   // below the top: the top row
        {ListKey::PageDown, 4, 20, 0, 5, 4},   // at the bottom, a page more exists
        {ListKey::PageDown, 16, 20, 12, 5, 3}, // at the bottom, near the end: the last row
        {ListKey::PageDown, 1, 20, 0, 5, 3},   // above the bottom: the bottom row
        {ListKey::PageDown, 1, 3, 0, 5, 1},    // fewer rows than a page: the last row
        {ListKey::Other, 1, 3, 0, 5, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(KeyDownOffset(c.key, c.sel, c.count, c.top, c.page), c.offset)
            << static_cast<int>(c.key) << " sel " << c.sel;
}

// Only the last extension counts, in any case. "a.trF800.BMP" is an image, "a.bmp.orig" is not,
// "/p/bmp" has no extension, and a folder named "old.lst" does not make its contents a list.
TEST(ImageRows, DroppedFilesAreTakenByTheirExtensionInAnyCase) {
    const struct {
        const char* path;
        DroppedFile kind;
    } cases[] = {
        {"/p/screens.lst", DroppedFile::ImageList},
        {"/p/SCREENS.LST", DroppedFile::ImageList},
        {"/p/a.bmp", DroppedFile::Image},
        {"/p/a.trF800.BMP", DroppedFile::Image},
        {"/p/spin.Gif", DroppedFile::Image},
        {"/p/image.bin", DroppedFile::BinFile},
        {"/p/x.PcProj", DroppedFile::Project},
        {"/p/notes.txt", DroppedFile::Other},
        {"/p/bmp", DroppedFile::Other},
        {"/p/old.lst/readme", DroppedFile::Other},
        {"/p/a.bmp.orig", DroppedFile::Other},
        {"/p/.bin", DroppedFile::BinFile},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOfDroppedFile(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace panelcast
