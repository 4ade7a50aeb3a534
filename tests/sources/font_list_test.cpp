// Reading font lists: the accepted entries and the message of each error.
#include "sources/font_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RecordingUi;
using testing::TempDir;

// A folder with glyph files of every sort the reader must tell apart.
class FontListTest : public ::testing::Test {
protected:
    // The files cover the reader's checks: plain.gly has the GUIP header and more bytes,
    // BIG_AA2.GLY is exactly the four header bytes, mixed.Gly has a good header but a mixed-case
    // extension, short.gly is one byte short of a header, wrong.gly has another header, and
    // sub/inner.gly sits in a subfolder.
    void SetUp() override {
        dir.WriteText("fonts/plain.gly", "GUIP\x01\x02\x03");
        dir.WriteText("fonts/BIG_AA2.GLY", "GUIP");
        dir.WriteText("fonts/mixed.Gly", "GUIP....");
        dir.WriteText("fonts/short.gly", "GUI");
        dir.WriteText("fonts/wrong.gly", "GIF89a");
        dir.WriteText("fonts/sub/inner.gly", "GUIPinner");
        folder = dir.File("fonts");
    }

    // Rewrites the list file on every call and clears earlier boxes, so each assertion sees only
    // the boxes from this load.
    bool Load(const std::string& list, int* accepted = nullptr) {
        ui.boxes.clear();
        listPath = dir.WriteText("fonts/list.qfl", list);
        return LoadFontList(listPath, folder, fonts, &ui, accepted);
    }

    // The exact text of a line error box; the quoted part is the line as read, without its line
    // end.
    std::string Message(int line, const std::string& quoted, const std::string& error) const {
        return "Error on line " + std::to_string(line) + " \"" + quoted + "\":\n" + error + "\nAborting...";
    }

    TempDir dir;
    std::string folder;
    std::string listPath;
    FontList fonts;
    RecordingUi ui;
};

// One list combines CRLF ends, an empty line, leading spaces and tabs, words after the file name
// (ignored) and a path into a subfolder. Entries keep their order, and the blank lines add
// nothing.
TEST_F(FontListTest, AcceptsEveryFormOfLine) {
    ASSERT_TRUE(Load("PLAIN plain.gly\r\n\n  \tABCDEFGH  BIG_AA2.GLY trailing words\nX sub/inner.gly"));
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_EQ(fonts.fontCount, 3);
    EXPECT_EQ(fonts.entries[0].Alias(), "PLAIN");
    EXPECT_EQ(fonts.entries[0].fontPath, folder + "/plain.gly");
    EXPECT_EQ(fonts.entries[1].Alias(), "ABCDEFGH");
    EXPECT_EQ(fonts.entries[1].fontPath, folder + "/BIG_AA2.GLY");
    EXPECT_EQ(fonts.entries[2].fontPath, folder + "/sub/inner.gly");
    // A successful load sets the status once, to an empty string.
    EXPECT_EQ(ui.statuses, std::vector<std::string>{""});
}

TEST_F(FontListTest, ByteOrderMarkIsNoPartOfTheFirstAlias) {
    ASSERT_TRUE(Load("\xEF\xBB\xBFPLAIN plain.gly\r\n"));
    ASSERT_EQ(fonts.fontCount, 1);
    EXPECT_EQ(fonts.entries[0].Alias(), "PLAIN");
}

// Empty and whitespace-only lists both succeed with zero fonts and no box.
TEST_F(FontListTest, EmptyListHasNoFonts) {
    EXPECT_TRUE(Load(""));
    EXPECT_TRUE(Load("\n \t\n\r\n"));
    EXPECT_EQ(fonts.fontCount, 0);
    EXPECT_TRUE(ui.boxes.empty());
}

// Each bad list must fail with exactly one error box whose caption is the list path. Line numbers
// count blank lines. The quote keeps leading and trailing spaces and tabs but drops the \r of a
// CRLF end. Only the extensions .gly and .GLY pass, so mixed.Gly and plain.txt are refused even
// though mixed.Gly has a good header.
TEST_F(FontListTest, ErrorsNameLineAndCause) {
    const std::string f = folder + "/";
    struct Case {
        std::string list;
        int line;
        std::string quoted;
        std::string error;
    };
    const Case cases[] = {
        {"ABCDEFGHI plain.gly\n", 1, "ABCDEFGHI plain.gly", "Alias > 8 chars"},
        {"ONLY\n", 1, "ONLY", "Missing font filename"},
        {"ONLY  \t\n", 1, "ONLY  \t", "Missing font filename"},
        {"F mixed.Gly\n", 1, "F mixed.Gly", "\"" + f + "mixed.Gly\" is not a valid \".GLY\" file."},
        {"F plain.txt\n", 1, "F plain.txt", "\"" + f + "plain.txt\" is not a valid \".GLY\" file."},
        {"F missing.gly\n", 1, "F missing.gly", "Can't open font file \"" + f + "missing.gly\""},
        {"F short.gly\n", 1, "F short.gly", "\"" + f + "short.gly\" is not a valid \".GLY\" file."},
        {"F wrong.gly\n", 1, "F wrong.gly", "\"" + f + "wrong.gly\" is not a valid \".GLY\" file."},
        {"F sub.gly\n", 1, "F sub.gly", "Can't open font file \"" + f + "sub.gly\""},
        // Blank lines count; the quoted line keeps its leading whitespace.
        {"\n  \nA plain.gly\n\t\n   BAD\n", 5, "   BAD", "Missing font filename"},
        {"A plain.gly\r\nB BIG_AA2.GLY\r\nC wrong.gly\r\n", 3, "C wrong.gly",
         "\"" + f + "wrong.gly\" is not a valid \".GLY\" file."},
    };
    // No entries survive a failure, even ones read before the bad line.
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(c.list)) << c.list;
        EXPECT_EQ(fonts.fontCount, 0) << c.list;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.list;
        EXPECT_EQ(ui.boxes[0].text, Message(c.line, c.quoted, c.error));
        EXPECT_EQ(ui.boxes[0].caption, listPath);
        EXPECT_EQ(ui.boxes[0].icon, MsgIcon::Error);
    }
}

// accepted counts the lines taken before the failure (2 here) although the table is then emptied.
TEST_F(FontListTest, FailureOnThirdLineLeavesNoFonts) {
    int accepted = -1;
    EXPECT_FALSE(Load("A plain.gly\nB plain.gly\nC short.gly\nD plain.gly\n", &accepted));
    EXPECT_EQ(fonts.fontCount, 0);
    EXPECT_EQ(accepted, 2);
}

// The whole alias field is zeroed before reuse, so AB leaves no tail of LONGNAME behind it.
TEST_F(FontListTest, EntriesAreEmptiedBeforeReuse) {
    ASSERT_TRUE(Load("LONGNAME plain.gly\n"));
    ASSERT_TRUE(Load("AB plain.gly\n"));
    const auto& alias = fonts.entries[0].alias;
    EXPECT_EQ(fonts.entries[0].Alias(), "AB");
    EXPECT_TRUE(std::all_of(alias.begin() + 2, alias.end(), [](char c) { return c == 0; }));
}

TEST_F(FontListTest, TableAndPathLimits) {
    std::string list;
    for (int i = 0; i < kMaxFonts; ++i) list += "F" + std::to_string(i) + " plain.gly\n";
    EXPECT_TRUE(Load(list + "\n\n"));
    EXPECT_EQ(fonts.fontCount, kMaxFonts);

    EXPECT_FALSE(Load(list + "LAST plain.gly\n"));
    EXPECT_EQ(fonts.fontCount, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, Message(129, "LAST plain.gly", "Too many fonts: a font list holds at most 128"));

    // A name that makes the path exactly 511 characters, in folders of 200.
    std::string longName = std::string(200, 'd') + "/" + std::string(200, 'd') + "/";
    // The name fills the path to exactly kMaxFontPathLength: the folder, one slash, two
    // 200-character folders with their slashes, n's for the rest, then four characters of ".gly".
    // The extra "x" in the next load makes the path one character too long.
    longName += std::string(kMaxFontPathLength - folder.size() - 1 - longName.size() - 4, 'n') + ".gly";
    dir.WriteText("fonts/" + longName, "GUIP");
    EXPECT_TRUE(Load("L " + longName + "\n"));
    EXPECT_EQ(fonts.entries[0].fontPath.size(), kMaxFontPathLength);
    EXPECT_FALSE(Load("L x" + longName + "\n"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, Message(1, "L x" + longName, "The font file path would be longer than 511 characters"));
}

// With an empty folder the font path is the name with a slash in front, here "/missing-xyz.gly".
TEST_F(FontListTest, EmptyFolderPutsSlashInFront) {
    listPath = dir.WriteText("fonts/list.qfl", "F missing-xyz.gly\n");
    EXPECT_FALSE(LoadFontList(listPath, "", fonts, &ui));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, Message(1, "F missing-xyz.gly", "Can't open font file \"/missing-xyz.gly\""));
}

// An unreadable list shows the system error text with the list path as caption, sets no status,
// and still resets a fontCount that was 3 to 0.
TEST_F(FontListTest, UnreadableList) {
    const std::string missing = dir.File("none.qfl");
    fonts.fontCount = 3;
    EXPECT_FALSE(LoadFontList(missing, folder, fonts, &ui));
    EXPECT_EQ(fonts.fontCount, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "No such file or directory");
    EXPECT_EQ(ui.boxes[0].caption, missing);
    EXPECT_TRUE(ui.statuses.empty());
}

// The NUL at index 3 ends the first line, so it is quoted as "xxx" and has no file name. A
// 3000-character line is quoted only in part, ending in "...", which keeps the whole box under
// 1200 characters.
TEST_F(FontListTest, GarbageGetsALineMessage) {
    std::string garbage(5000, 'x');
    garbage[3] = '\0';
    garbage[7] = '\n';
    EXPECT_FALSE(Load(garbage));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, Message(1, "xxx", "Missing font filename"));

    EXPECT_FALSE(Load("A " + std::string(3000, 'y')));
    ASSERT_EQ(ui.boxes.size(), 1u);
    // A very long line is quoted only in part.
    EXPECT_EQ(ui.boxes[0].text.substr(0, 20), "Error on line 1 \"A y");
    EXPECT_NE(ui.boxes[0].text.find("yyy...\":\n"), std::string::npos);
    EXPECT_LT(ui.boxes[0].text.size(), 1200u);
}

// The kind is read from the file name: an _aa2, _aa4 or _exf suffix in any letter case decides it;
// otherwise EXT anywhere in the name, as in BIGEXT or text, gives Ext. The suffix wins over EXT,
// as in ext_aa4, and the EXTRA folder has no effect.
TEST(FontKind, FromFileNamePart) {
    const std::vector<std::pair<std::string, FontKind>> cases = {
        {"/f/MYFONT_aa2.gly", FontKind::Aa2},  {"/f/BIGEXT.GLY", FontKind::Ext},
        {"/EXTRA/small.gly", FontKind::Plain}, {"/f/x_Aa4.gly", FontKind::Aa4},
        {"/f/serif_exf.GLY", FontKind::Exf},   {"/f/ext_aa4.gly", FontKind::Aa4},
        {"/f/text.gly", FontKind::Ext},        {"plain.gly", FontKind::Plain}};
    for (const auto& [path, kind] : cases) EXPECT_EQ(FontKindOf(path), kind) << path;
}

// A folder's name never decides the kind, whichever separator ends it; on
// Linux a '\' is part of the file name.
TEST(FontKind, FromTheFileNameAfterEitherSeparator) {
    // Where '\' is not a separator, the whole "TEXTES\petite.gly" is one file name that contains
    // EXT, so it is Ext; on Windows the name is only petite.gly, so it is Plain.
    const struct {
        const char* path;
        FontKind kind;
        FontKind windowsKind;
    } cases[] = {
        {"TEXTES\\petite.gly", FontKind::Ext, FontKind::Plain},
        {"fonts/TEXTES\\petite.gly", FontKind::Ext, FontKind::Plain},
        {"C:\\AA2\\EXTRA\\small_aa4.gly", FontKind::Aa2, FontKind::Aa4},
        {"fonts\\AA4/plain.gly", FontKind::Plain, FontKind::Plain},
        {"small\\exf.gly", FontKind::Exf, FontKind::Exf},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(FontKindOf(c.path), c.windowsKind) << c.path;
#else
        EXPECT_EQ(FontKindOf(c.path), c.kind) << c.path;
#endif
    }
}

}  // namespace
}  // namespace panelcast
