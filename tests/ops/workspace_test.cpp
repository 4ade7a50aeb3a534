// The working set as the list, macro and font buttons change it, without a
// front end: which rows go where, which fields are emptied, what is checked.
#include "ops/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pictures/image_list.h"
#include "sim/loopback_serial.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using Rows = std::vector<std::string>;
using testing::RecordingUi;
using testing::TempDir;

// A working set with a CRC Value shown and a loaded image set to be stored,
// so each operation's effect on both is visible.
Workspace Shown(Rows rows = {}) {
    Workspace ws;
    ws.rows = std::move(rows);
    ws.fields.crcField = "0x1234";
    ws.loaded.isLoaded = true;
    return ws;
}

TEST(WorkspaceRows, AddAndRemoveFollowTheListButtons) {
    Workspace ws = Shown({"/b.bmp"});
    EXPECT_EQ(AddImageRows(ws, {"/c.bmp", "/a.bmp"}, false), (std::vector<int>{1, 2}));
    EXPECT_EQ(ws.rows, (Rows{"/b.bmp", "/c.bmp", "/a.bmp"}));
    EXPECT_FALSE(ws.loaded.isLoaded);
    EXPECT_EQ(ws.fields.crcField, "0x1234");  // adding keeps the checksum shown

    Workspace sorted = Shown({"/b.bmp"});
    EXPECT_EQ(AddImageRows(sorted, {"/c.bmp", "/A.bmp"}, true), (std::vector<int>{1, 0}));
    EXPECT_EQ(sorted.rows, (Rows{"/A.bmp", "/b.bmp", "/c.bmp"}));

    RemoveImageRows(ws, {2, 0});
    EXPECT_EQ(ws.rows, (Rows{"/c.bmp"}));
    EXPECT_EQ(ws.fields.crcField, "");

    Workspace none = Shown({"/a.bmp"});
    RemoveImageRows(none, {});
    EXPECT_EQ(none.fields.crcField, "0x1234");  // nothing removed, nothing emptied
    EXPECT_FALSE(none.loaded.isLoaded);
}

TEST(WorkspaceRows, LoadBmpListAppendsResolvedRowsAndReportsWhereTheyWent) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "sub");
    const std::string z = dir.Write("z.bmp", {'B', 'M'});
    const std::string a = dir.Write("sub/a.bmp", {'B', 'M'});
    // A relative line resolves against the list's folder; an absolute one stands.
    const std::string list = dir.WriteText("p.lst", "z.bmp\n" + a + "\n");
    Workspace ws = Shown({"/zz.bmp"});
    RecordingUi ui;
    std::vector<int> at;
    EXPECT_TRUE(LoadBmpList(ws, list, &ui, true, &at));
    EXPECT_EQ(ws.rows, (Rows{a, z, "/zz.bmp"}));
    EXPECT_EQ(at, (std::vector<int>{0, 0}));
    EXPECT_EQ(ws.fields.crcField, "");
    EXPECT_FALSE(ws.loaded.isLoaded);
    EXPECT_TRUE(ui.boxes.empty());

    // The loaded image stops being the one to store even when the list gave
    // nothing, as the dialog always had it.
    Workspace missing = Shown();
    EXPECT_FALSE(LoadBmpList(missing, dir.File("absent.lst"), &ui));
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(missing.fields.crcField, "0x1234");  // no row came in
    EXPECT_FALSE(missing.loaded.isLoaded);
}

// What a watch of a list's images looks at: every line resolved as a load
// resolves it, also past a line whose image is not there yet.
TEST(WorkspaceRows, ListedImagePathsNameEveryLineAsTheLoadResolvesIt) {
    TempDir dir;
    const std::string a = dir.Write("sub/a.bmp", {'B', 'M'});
    const std::string list = dir.WriteText("sub/p.lst", "a.bmp\n../later.bmp\n\n/abs/c.bmp\n");
    EXPECT_EQ(ListedImagePaths(list), (Rows{a, dir.File("later.bmp"), "/abs/c.bmp"}));
    Workspace ws;
    RecordingUi ui;
    EXPECT_FALSE(LoadBmpList(ws, list, &ui));
    EXPECT_EQ(ws.rows, (Rows{a}));
    EXPECT_EQ(ListedImagePaths(dir.File("absent.lst")), Rows{});
}

// A list's lines are taken from the list's own folder whatever its name
// holds; on Linux a '\' is a character of a name, not a separator.
TEST(WorkspaceRows, ListLinesResolveAgainstTheListsFolderOverPathForms) {
    TempDir dir;
    const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";
    const struct {
        const char* label;
        std::string list;
        std::string line;
        std::string row;
    } cases[] = {
        {"plain", "sub/p.lst", "a.bmp", "sub/a.bmp"},
        {"a non-ASCII folder", japan + "/p.lst", "a.bmp", japan + "/a.bmp"},
        {"a non-ASCII line", "sub/p.lst", "caf\xc3\xa9/" + japan + ".bmp", "sub/caf\xc3\xa9/" + japan + ".bmp"},
        {"a step out", "sub/deeper/p.lst", "../a.bmp", "sub/a.bmp"},
        {"a backslash in the list's name", "sub/x\\p.lst", "a.bmp", "sub/a.bmp"},
        {"a backslash in a line", "sub/p.lst", "x\\a.bmp", "sub/x\\a.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string list = dir.WriteText(c.list, c.line + "\n");
        EXPECT_EQ(ListedImagePaths(list), Rows{dir.File(c.row)});
    }
}

// The folder a font list's names resolve against is the text before the
// file name alone, kept as written.
TEST(WorkspaceSources, FontListFolderIsTheTextBeforeTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"fonts.qfl", "."},
        {"/fonts.qfl", ""},
        {"fonts/fonts.qfl", "fonts"},
        {"/p/v1.2/fonts.qfl", "/p/v1.2"},
        {"/p/caf\xc3\xa9/fonts.qfl", "/p/caf\xc3\xa9"},
        // On Linux a '\' is part of the file name.
        {"fonts\\fonts.qfl", "."},
        {"/p/fonts\\fonts.qfl", "/p"},
    };
    for (const auto& [list, folder] : cases) EXPECT_EQ(FontListFolder(list), folder) << list;
}

TEST(WorkspaceSources, AddMacroFileChecksTheChosenOrElseTheNamedFile) {
    TempDir dir;
    const std::string good = dir.WriteText("m.mac", "#define A\n\"x\"\n#end\n");
    const std::string bad = dir.WriteText("bad.mac", "#define\n#end\n");

    // A chosen file is named and checked; the loaded image and CRC go.
    Workspace ws = Shown();
    RecordingUi ui;
    EXPECT_TRUE(AddMacroFile(ws, good, &ui).accepted);
    EXPECT_EQ(ws.macroFile, good);
    EXPECT_EQ(ws.macros.macroNames[1], "A");
    EXPECT_FALSE(ws.loaded.isLoaded);
    EXPECT_EQ(ws.fields.crcField, "");

    // Cancelled: the file the field names is checked again, nothing else changes.
    Workspace again = Shown();
    again.macroFile = bad;
    EXPECT_FALSE(AddMacroFile(again, "", &ui).accepted);
    EXPECT_EQ(again.macroFile, bad);
    EXPECT_TRUE(again.loaded.isLoaded);
    EXPECT_EQ(again.fields.crcField, "0x1234");
    EXPECT_EQ(ui.boxes.back().caption, "Macro format error");

    // The dialog's field is read into 260 characters: a longer text names
    // the file its first 260 characters name.
    EXPECT_EQ(MacroFieldPath(std::string(300, 'x')), std::string(260, 'x'));
    EXPECT_EQ(MacroFieldPath(good), good);

    // Nothing named, nothing chosen: nothing checked, the table emptied.
    Workspace empty = Shown();
    empty.macros.macroNames[1] = "OLD";
    RecordingUi silent;
    AddMacroFile(empty, "", &silent);
    EXPECT_EQ(empty.macros.macroNames[1], "");
    EXPECT_TRUE(silent.boxes.empty());
}

TEST(WorkspaceSources, AddFontListNamesOnlyAReadableListAndResolvesInTheFolderGiven) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "glyphs");
    dir.Write("glyphs/small.gly", {'G', 'U', 'I', 'P', 0, 0, 0, 0});
    const std::string list = dir.WriteText("f.qfl", "SMALL small.gly\n");

    Workspace ws = Shown();
    RecordingUi ui;
    EXPECT_TRUE(AddFontList(ws, list, dir.File("glyphs"), &ui));
    EXPECT_EQ(ws.fontListFile, list);
    EXPECT_EQ(ws.fontFolder, dir.File("glyphs"));
    EXPECT_EQ(ws.fonts.fontCount, 1);
    EXPECT_EQ(ws.fields.crcField, "");
    EXPECT_FALSE(ws.loaded.isLoaded);

    // The glyph file is looked for in the folder given, not beside the list.
    Workspace wrongFolder = Shown();
    EXPECT_FALSE(AddFontList(wrongFolder, list, dir.Path().string(), &ui));
    EXPECT_EQ(wrongFolder.fonts.fontCount, 0);
    EXPECT_EQ(wrongFolder.fields.crcField, "0x1234");  // nothing accepted

    // A list that cannot be read is not named in the field.
    Workspace missing = Shown();
    missing.fontListFile = "/before.qfl";
    EXPECT_FALSE(AddFontList(missing, dir.File("absent.qfl"), dir.Path().string(), &ui));
    EXPECT_EQ(missing.fontListFile, "/before.qfl");

    // A cancelled choice forgets the fonts read but keeps everything else,
    // so the next build reads the named list again.
    const size_t boxes = ui.boxes.size();
    Workspace cancelled = ws;
    cancelled.loaded.isLoaded = true;
    cancelled.fields.crcField = "0x1234";
    EXPECT_FALSE(AddFontList(cancelled, "", "", &ui));
    EXPECT_EQ(cancelled.fonts.fontCount, 0);
    EXPECT_EQ(cancelled.fontListFile, list);
    EXPECT_EQ(cancelled.fontFolder, dir.File("glyphs"));
    EXPECT_TRUE(cancelled.loaded.isLoaded);
    EXPECT_EQ(cancelled.fields.crcField, "0x1234");
    EXPECT_EQ(ui.boxes.size(), boxes);
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Save and Store write the .BIN file and the macro header; neither may land
// on a file the build reads, nor on each other. Nothing is written then, and
// the files keep their bytes.
TEST(WorkspaceWrites, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* label;
        std::string bin;      // the .BIN file's name in the folder; "" for a store
        std::string macro;    // the macro file's name
        std::string fonts;    // the font list's name
        std::string header;   // a header named in place of the one beside the macro file
        std::string refusal;  // the start of the message; "" when nothing collides
    };
    const Case cases[] = {
        {"the .BIN file over an image", "a.bmp", "m.mac", "", "", "a.bmp (the .BIN file) and"},
        {"the .BIN file over the macro file", "m.mac", "m.mac", "", "", "m.mac (the .BIN file) and"},
        {"the .BIN file over the font list", "f.qfl", "m.mac", "f.qfl", "", "f.qfl (the .BIN file) and"},
        {"the .BIN file over the header beside the macro file", "m.h", "m.mac", "", "",
         "m.h (the macro header file) and"},
        {"a store's header over the font list", "", "m.mac", "m.h", "", "m.h (the macro header file) and"},
        {"a named header over an image", "out.bin", "m.mac", "", "a.bmp", "a.bmp (the macro header file) and"},
        {"nothing shared", "out.bin", "m.mac", "f.qfl", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Workspace ws;
        ws.rows = {dir.WriteText("a.bmp", "image")};
        ws.macroFile = dir.WriteText(c.macro, "macro");
        if (!c.fonts.empty()) ws.fontListFile = dir.WriteText(c.fonts, "fonts");
        if (!c.header.empty()) ws.header.path = dir.File(c.header);
        const std::string bin = c.bin.empty() ? "" : dir.File(c.bin);
        const std::string refusal = WriteCollision(ws, bin);
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_EQ(refusal.rfind(dir.File(c.refusal), 0), 0u) << refusal;
        EXPECT_NE(refusal.find("are the same file; nothing was written"), std::string::npos) << refusal;
    }

    // Through Save and Store: a box, nothing written, nothing sent.
    TempDir dir;
    Workspace ws;
    ws.rows = {dir.WriteText("a.bmp", "image")};
    RecordingUi ui;
    VirtualClock clock;
    const BinFileOutcome saved = SaveToBinFile(ws, ws.rows[0], clock, &ui);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.written.empty());
    EXPECT_EQ(Text(dir.File("a.bmp")), "image");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Write Error");

    ws.macroFile = dir.WriteText("m.mac", "macro");
    ws.fontListFile = dir.WriteText("m.h", "fonts");
    sim::LoopbackSerial io(clock);
    CSerial serial(io, clock);
    const StoreReport stored = Store(ws, serial, "ttyUSB0", "460800", nullptr, clock, &ui);
    EXPECT_EQ(StoreEndLine(stored, ws.controllerType), "Store stopped while preparing the image: no image to store");
    EXPECT_EQ(io.Opens(), 0);
    EXPECT_EQ(Text(dir.File("m.h")), "fonts");
}

}  // namespace
}  // namespace panelcast
