// Checking whole macro files: which box each file gives, what the table
// holds afterwards.
#include "sources/macro_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/label_name.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace testing {
// Readable failures: the caption and text instead of raw bytes.
void PrintTo(const ShownBox& box, std::ostream* out) { *out << "[" << box.caption << "] " << box.text; }
}  // namespace testing

namespace {

using testing::RecordingUi;
using testing::ShownBox;
using testing::TempDir;

// The messages, written out once here so each case only names its numbers.
std::string Printf(const char* format, int a, int b = 0, int c = 0, int d = 0) {
    // snprintf cuts a message off at 1023 characters. Extra integers beyond the format's %d fields
    // are passed but never read.
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Errors and warnings differ only in caption and icon; both use a single Ok button.
ShownBox Error(const std::string& text) { return {text, "Macro format error", MsgIcon::Error, MsgButtons::Ok}; }
ShownBox Warning(const std::string& text) { return {text, "Macro format warning", MsgIcon::Warning, MsgButtons::Ok}; }

ShownBox M1(int line) {
    return Error(Printf("Error on line %d\n\nEach line must be %d ASCII characters or less", line, 128));
}
ShownBox M2(int line) {
    return Warning(
        Printf("Warning on line: %d\n\nParenthesis mismatch\nThis may cause the macro to malfunction\nIf you are "
               "trying to print a quotation you must use an escaped quote: \\\"",
               line));
}
// The line number fills two fields of the format, so it is passed twice, ahead of the argument
// count and the version.
ShownBox M3(int line, int arguments, int version) {
    return Error(
        Printf("Error on line %d\n#define has incorrect number of valid arguments\n#define on line %d has %d "
               "arguments.\nYou have inputed a version %d macro file according to the first define.\n\nVersion 1 "
               "defines need two arguments.\nVersion 2 defines need one argument.",
               line, line, arguments, version));
}
ShownBox M4(int line, const std::string& name) {
    return Error("Error on line " + std::to_string(line) + "\nProblem with: \"" + name +
                 "\"\n\nInvalid macro name\nMacro names must start with a letter or an underscore but "
                 "thereafter can also include digits\nThey must also be no longer than 63 characters");
}
ShownBox M5(int line, const std::string& number) {
    return Error("Error on line " + std::to_string(line) + "\nProblem with: \"" + number +
                 "\"\n\nInvalid macro number\nMacro numbers must only contain digits\n");
}
ShownBox M6(int line) {
    return Error(
        Printf("Error on line %d\n\nInvalid macro number\nMacro numbers must be incremented by 1 starting at 1", line));
}
ShownBox M7() { return Error("Too many macros. Max supported is 256"); }
ShownBox M8(int line, const std::string& name) {
    return Error("Error on line " + std::to_string(line) + "\nProblem with: \"" + name + "\"\n\nDuplicate macro found");
}
// M9 has a colon after "line" and M10 has none; each case must use the one the checker shows: M9
// for a #define or #end out of place, M10 for a block still open at the end of the file.
ShownBox M9(int line) { return Error(Printf("Error on line: %d\n\n#Define/#End mismatch", line)); }
ShownBox M10(int line) { return Error(Printf("Error on line %d\n\n#Define/#End mismatch", line)); }
ShownBox M11(int line) {
    return Error(
        Printf("Error on line %d\n\nUndeclared macro identifier\nIf you are trying to print a quotation you must use "
               "an escaped quote: \\\"\nAll arguments must be seperated with spaces",
               line));
}
ShownBox M12() { return Error("No macro numbers found inside macro file"); }

// The text must not be longer than length, or the size_t difference wraps around.
std::string Padded(const std::string& text, size_t length) { return text + std::string(length - text.size(), ' '); }

std::string Defines(int count, int version) {
    std::string file;
    for (int k = 1; k <= count; ++k) {
        file += "#define M" + std::to_string(k) + (version == 1 ? " " + std::to_string(k) : "") + "\n";
        file += "m M" + std::to_string(k) + "\n#end\n";
    }
    return file;
}

struct FileCase {
    const char* label;
    std::string text;
    std::vector<ShownBox> boxes;
    bool accepted;
    int macroCount;
};

// Lets gtest print a parameter by its label instead of its bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class MacroFileTest : public ::testing::TestWithParam<FileCase> {};

// Besides the boxes and the result, the table must hold names in slots 1 to macroCount and nothing
// above, so macros fill the table from slot 1 without gaps.
TEST_P(MacroFileTest, ShowsItsMessage) {
    const auto& c = GetParam();
    TempDir dir;
    RecordingUi ui;
    MacroTable table;
    const auto result = CheckMacroFile(dir.WriteText("macros.mac", c.text), table, &ui);
    EXPECT_EQ(ui.boxes, c.boxes) << c.label;
    EXPECT_EQ(result.accepted, c.accepted) << c.label;
    EXPECT_EQ(result.macroCount, c.macroCount) << c.label;
    for (int k = 1; k <= kMaxMacros; ++k) {
        EXPECT_EQ(table.macroNames[k].empty(), k > result.macroCount) << c.label << " slot " << k;
    }
}

const std::string kName63(63, 'N');
const std::string kName64(64, 'N');

INSTANTIATE_TEST_SUITE_P(
    Files, MacroFileTest,
    ::testing::Values(
        FileCase{"version 2 with references", "#define ON\nxm 1 ON OFF\n#end\n#define OFF\nm ON\n#end\n", {}, true, 2},
        FileCase{"version 1", "#define A 1\n#end\n#define B 2 // second\nm A\n#end\n", {}, true, 2},
        FileCase{"CR LF and no final line end", "#define ON\r\n  m ON\r\n\r\n#end", {}, true, 1},
        FileCase{"127 characters and line end", "#define A\n" + Padded("m A", 127) + "\n#end\n", {}, true, 1},
        FileCase{"128 characters on the last line", "#define A\n#end\n" + Padded("x", 128), {}, true, 1},
        FileCase{"M1: 128 characters and line end", "#define A\n" + Padded("m A", 128) + "\n#end\n", {M1(2)}, false, 1},
        // Pass 1 reads 129 characters at a time: the rest of a long comment
        // line is a line of its own, here the one closing the block.
        FileCase{"long comment line split", "#define A\n//" + std::string(127, 'x') + "#end\n", {}, true, 1},
        FileCase{"M2: open quote warns, load goes on", "#define A\nt \"abc\nt \"x\n#end\n", {M2(2), M2(3)}, true, 1},
        FileCase{"M2 and M1 on one line", "#define A\n" + Padded("t \"abc", 128) + "\n#end\n", {M1(2)}, false, 1},
        FileCase{"M3: later define in version 2", "#define A\n#end\n#define B 2\n#end\n", {M3(3, 2, 2)}, false, 1},
        FileCase{"M3: first define with three arguments", "#define A 1 2\n#end\n", {M3(1, 3, 1)}, false, 0},
        FileCase{"M3: define alone", "#define\n", {M3(1, 0, 1)}, false, 0},
        FileCase{"63-character name", "#define " + kName63 + "\n#end\n", {}, true, 1},
        FileCase{"M4: 64-character name", "#define " + kName64 + "\n#end\n", {M4(1, kName64)}, false, 0},
        FileCase{"M4: leading digit", "#define A\n#end\n#define 1A\n#end\n", {M4(3, "1A")}, false, 1},
        FileCase{"M4: hyphen", "#define A-B 1\n#end\n", {M4(1, "A-B")}, false, 0},
        FileCase{"underscore name", "#define _a_1\n#end\n", {}, true, 1},
        FileCase{"M5: leading zero", "#define A 01\n#end\n", {M5(1, "01")}, false, 0},
        FileCase{"M5: plus sign", "#define A +1\n#end\n", {M5(1, "+1")}, false, 0},
        FileCase{"M6: first number 0", "#define A 0\n#end\n", {M6(1)}, false, 0},
        FileCase{"M6: first number 2", "#define A 2\n#end\n", {M6(1)}, false, 0},
        FileCase{"M6: negative number", "#define A 1\n#end\n#define B -2\n#end\n", {M6(3)}, false, 1},
        FileCase{"M6 over bad character", "#define A-B 2\n#end\n", {M6(1)}, false, 0},
        FileCase{"256 macros", Defines(256, 2), {}, true, 256},
        FileCase{"M7: 257 macros", Defines(257, 2), {M7()}, false, 256},
        FileCase{"M8: duplicate", "#define A\n#end\n#define B\n#end\n#define A\n#end\n", {M8(5, "A")}, false, 2},
        FileCase{"M9: end before define", "#end\n#define A\n#end\n", {M9(1)}, false, 0},
        FileCase{"M9: define inside block", "#define A\n#define B\n#end\n#end\n", {M9(2)}, false, 2},
        FileCase{"M9: #END does not close", "#define A\n#END\n#define B\n#END\n", {M9(3)}, false, 2},
        FileCase{"M10: #END with one block", "#define A\nm A\n#END\n", {M10(3)}, false, 1},
        FileCase{"M10: last line counted", "#define A\nm A\n\n\n", {M10(4)}, false, 1},
        FileCase{"M11: undeclared", "#define A\nm B\n#end\n", {M11(2)}, false, 1},
        FileCase{"M11: last offending line", "#define A\nm B\nm A\nxa 1 2 C\n#end\n", {M11(4)}, false, 1},
        FileCase{"M11: variable references", "#define A\nm `a`\nm `x1`\nm `abc`\nm `-`\n#end\n", {M11(5)}, false, 1},
        FileCase{"M11: number beyond the count",
                 Defines(6, 1) + "#define G 7\nm 7\n#end\n#define H 8\nm 9\n#end\n",
                 {M11(23)},
                 false,
                 8},
        FileCase{"M11: argument counts", "#define A\n*DEMOMAC A A\nxm 1 A A A\nxa 1 A\n#end\n", {M11(4)}, false, 1},
        // Pass 2 reads 128 characters at a time: a 128-character line and its
        // line end count as two lines there.
        FileCase{"M11 after a 128-character comment",
                 "#define A\n//" + std::string(126, 'x') + "\nm B\n#end\n",
                 {M11(4)},
                 false,
                 1},
        FileCase{"m5 names macro 5", Defines(5, 2) + "#define F\nm5\n#end\n", {}, true, 6},
        FileCase{"commands outside blocks unchecked", "m UNDEFINED\n#define A\n#end\n", {}, true, 1},
        FileCase{"forward reference", "#define A\nm B\n#end\n#define B\n#end\n", {}, true, 2},
        FileCase{"M12: empty file", "", {M12()}, false, 0},
        FileCase{"M12: comments only", "// nothing\n\n   \n/* x */\n", {M12()}, false, 0},
        FileCase{"number cut off makes version 2", "#define A 1// c\n#end\n", {}, true, 1},
        FileCase{"number cut off in version 1", "#define A 1\n#end\n#define B 2// c\n#end\n", {M3(3, 1, 1)}, false, 1},
        FileCase{"NUL ends a line", std::string("#define A\0 junk\n#end\n", 20), {}, true, 1}),
    testing::LabelName<FileCase>);

// A later check clears stale slots such as 9 and sets the version again. Slot 0 stays empty, and
// version 2 files get the numbers "1", "2" and so on as strings, in order.
TEST(MacroFile, VersionAndTableContents) {
    TempDir dir;
    MacroTable table;
    table.macroNames[9] = "STALE";
    table.fileVersion = 2;
    ASSERT_TRUE(CheckMacroFile(dir.WriteText("v1.mac", "#define START 1\n#end\n#define MENU 2\n#end\n"), table, nullptr)
                    .accepted);
    EXPECT_EQ(table.fileVersion, 1);
    EXPECT_EQ(table.macroNames[0], "");
    EXPECT_EQ(table.macroNames[1], "START");
    EXPECT_EQ(table.macroNumbers[2], "2");
    EXPECT_EQ(table.macroNames[9], "");

    ASSERT_TRUE(CheckMacroFile(dir.WriteText("v2.mac", "#define START\n#end\n"), table, nullptr).accepted);
    EXPECT_EQ(table.fileVersion, 2);
    EXPECT_EQ(table.macroNumbers[1], "1");
    EXPECT_EQ(table.macroNames[2], "");
}

TEST(MacroFile, ByteOrderMarkIsNoPartOfTheFirstLine) {
    TempDir dir;
    MacroTable table;
    RecordingUi ui;
    ASSERT_TRUE(
        CheckMacroFile(dir.WriteText("bom.mac", "\xEF\xBB\xBF#define START 1\r\n#end\r\n"), table, &ui).accepted);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(table.macroNames[1], "START");
}

// Loading the same 256 macros twice gives no duplicate error, so the table is emptied before each
// check.
TEST(MacroFile, SameFileTwiceInARow) {
    TempDir dir;
    const std::string path = dir.WriteText("many.mac", Defines(256, 1));
    MacroTable table;
    RecordingUi ui;
    EXPECT_TRUE(CheckMacroFile(path, table, &ui).accepted);
    EXPECT_TRUE(CheckMacroFile(path, table, &ui).accepted);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(table.macroNames[256], "M256");
}

// System errors are shown with the file or folder path as caption; a folder gives "Is a
// directory".
TEST(MacroFile, UnreadableFile) {
    TempDir dir;
    MacroTable table;
    RecordingUi ui;
    const std::string missing = dir.File("missing.mac");
    EXPECT_FALSE(CheckMacroFile(missing, table, &ui).accepted);
    EXPECT_EQ(ui.boxes,
              (std::vector<ShownBox>{{"No such file or directory", missing, MsgIcon::Error, MsgButtons::Ok}}));

    ui.boxes.clear();
    const std::string folder = dir.Path().string();
    EXPECT_FALSE(CheckMacroFile(folder, table, &ui).accepted);
    EXPECT_EQ(ui.boxes, (std::vector<ShownBox>{{"Is a directory", folder, MsgIcon::Error, MsgButtons::Ok}}));
}

// An empty path shows nothing and returns not accepted, but it still empties the table and resets
// the version to 1.
TEST(MacroFile, EmptyPathChecksNothing) {
    MacroTable table;
    table.macroNames[1] = "OLD";
    table.fileVersion = 2;
    RecordingUi ui;
    EXPECT_FALSE(CheckMacroFile("", table, &ui).accepted);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(table.macroNames[1], "");
    EXPECT_EQ(table.fileVersion, 1);
}

// Garbage of every byte value, long lines and stray quotes end in a message,
// never a crash.
TEST(MacroFile, BinaryGarbageGetsAMessage) {
    // A fixed seed makes the bytes the same on every run; each byte is taken from bits 16 to 23 of
    // the running value. Only the last box is checked, because earlier ones may be warnings.
    TempDir dir;
    std::string garbage;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(seed >> 16));
    }
    MacroTable table;
    RecordingUi ui;
    EXPECT_FALSE(CheckMacroFile(dir.WriteText("garbage.mac", garbage), table, &ui).accepted);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().caption, "Macro format error");
}

}  // namespace
}  // namespace panelcast
