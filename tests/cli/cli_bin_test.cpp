/*
 * Tests the command-line tool's inspect, bmp-info and convert commands by running the built
 * program as a separate process and checking its exit code, stdout, stderr and the files it leaves
 * behind. Images come from a fixture holding one item of each kind, or from an older-layout
 * composer, and damage is planted by overwriting bytes at fixed offsets. Across the tests, exit
 * code 0 means success, 1 a refused or damaged input, and 2 a usage error. Each test writes into
 * its own temporary directory, so its files never meet another test's.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "format/binary_image.h"
#include "readback/render.h"
#include "tests/format/image_layout_fixture.h"
#include "tests/support/every_item_image.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::EveryItemImage;
using testing::OlderComposer;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempDir;

// Runs the program at the PANELCAST_CLI path with the given arguments and returns its exit code
// and captured stdout and stderr.
testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

TEST(CliInspect, PrintsHeaderDirectoryAndItems) {
    TempDir dir;
    const Bytes image = EveryItemImage();
    auto r = Cli({"inspect", dir.Write("sample.bin", image)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The expected text below hard-codes addresses taken from this 360-byte fixture, so a changed
    // fixture should fail here first.
    ASSERT_EQ(image.size(), 360u);
    // Addresses are the image base 0x30700000 plus the file offset. The first item sits at 0x68 =
    // 104 = the 8-byte header plus 8 directory entries of 12 bytes. The Empty entry has address 0
    // and size 0 and gets no item section.
    EXPECT_EQ(r.out,
              "mark 0xFEEC\n"
              "entries 8\n"
              "total size 360\n"
              "entry 0: Macros address 0x30700068 size 2\n"
              "entry 1: Bitmap address 0x307000A4 size 24\n"
              "entry 2: Empty address 0x00000000 size 0\n"
              "entry 3: Bitmap address 0x307000BC size 43\n"
              "entry 4: BitmapRle address 0x307000E8 size 30\n"
              "entry 5: BitmapTransparent address 0x30700108 size 22\n"
              "entry 6: Gif address 0x30700120 size 35\n"
              "entry 7: Font address 0x30700144 size 10\n"
              "item 0 (Macros):\n"
              "  names block at 0x30700078, 12 bytes\n"
              "  macro 1 START: 1 line at 0x3070008A\n"
              "    t \"hi\"\n"
              "  macro 2 MENU: 2 lines at 0x30700091\n"
              "    m 1 //START\n"
              "    text\n"
              "item 1 (Bitmap):\n"
              "  2 x 1, 4 bytes per row, 16 bits per pixel\n"
              "  pixel data at 0x307000B8, 4 bytes\n"
              "item 3 (Bitmap):\n"
              "  3 x 1, 3 bytes per row, 8 bits per pixel\n"
              "  palette header at 0x307000D0: 2 entries at 0x307000DC\n"
              "  pixel data at 0x307000E4, 3 bytes\n"
              "item 4 (BitmapRle):\n"
              "  30 x 20, 60 bytes per row, 16 bits per pixel\n"
              "  pixel data at 0x307000FC, 10 bytes\n"
              "  RLE stream decodes to exactly 30 x 20 = 600 pixels\n"
              "item 5 (BitmapTransparent):\n"
              "  1 x 1, 2 bytes per row, 16 bits per pixel\n"
              "  transparent colour 0xF800\n"
              "  pixel data at 0x3070011C, 2 bytes\n"
              "item 6 (Gif):\n"
              "  GIF89a, logical screen 10 x 20\n"
              "  note: frame 1's pixel data end in row 1 of 20; the rest shows empty\n"
              "item 7 (Font):\n"
              "  alias \"PLAIN\", kind 0 (Plain), 10 bytes of font data at 0x3070015C\n"
              "no problems found\n");
}

TEST(CliInspect, DamagedItemsAreListedAndFail) {
    TempDir dir;
    Bytes image = EveryItemImage();
    // Entry 1 points far past the end; entry 4's stream loses its last run.
    SetLE32(image.data() + 8 + 12 + 4, 0x30800000);
    // 0xFC is the RLE item's pixel data offset (0x307000FC minus the base). After zeroing these
    // two bytes, the stream decodes to only 508 of its 600 pixels, as the problem text below
    // expects.
    image[0xFC + 6] = 0;
    image[0xFC + 7] = 0;
    auto r = Cli({"inspect", dir.Write("bad.bin", image)});
    // Damaged items still produce the full listing on stdout, but the exit code becomes 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("entry 1: Bitmap address 0x30800000 size 24\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("item 1 (Bitmap):\n  problem: the bitmap record header at 0x30800000 (20 bytes) lies outside "
                         "the image (0x30700000 to 0x30700168)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  problem: the RLE stream ends after 508 of 30 x 20 = 600 pixels\n"), std::string::npos)
        << r.out;
    // The items after the damaged ones are still shown.
    EXPECT_NE(r.out.find("  alias \"PLAIN\", kind 0 (Plain)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2 problems found\n"), std::string::npos) << r.out;
    // Besides the listing, stderr gets a single summary line naming the file and the problem
    // count.
    EXPECT_EQ(r.err, dir.File("bad.bin") + ": the image has 2 problems (see above)\n");
}

// --json: the same header, directory, notes and problems as the text, for a
// sound image and a damaged one.
TEST(CliInspect, JsonHoldsWhatTheTextSays) {
    TempDir dir;
    Bytes damaged = EveryItemImage();
    SetLE32(damaged.data() + 8 + 12 + 4, 0x30800000);
    // Both a sound and a damaged image go through the same checks, so the JSON must match the text
    // output whether or not problems are present.
    for (const auto& [name, image] : {std::pair{"sound.bin", EveryItemImage()}, std::pair{"damaged.bin", damaged}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Write(name, image);
        const auto text = Cli({"inspect", path});
        const auto doc = Cli({"inspect", path, "--json"});
        EXPECT_EQ(doc.exitCode, text.exitCode);
        const auto j = nlohmann::json::parse(doc.out);
        EXPECT_EQ(j["file"], path);
        // The damaged image is still valid here. Item damage goes to the problems lists, and valid
        // is false only when the file cannot be read as an image at all, as the text-file case at
        // the end shows.
        EXPECT_TRUE(j["valid"].get<bool>());
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", j["mark"].get<unsigned>());
        // Rebuilds the text header and directory lines from the JSON fields, using the same hex
        // formats the text uses.
        std::string head = std::string("mark ") + hex + "\nentries " + std::to_string(j["entryCount"].get<int>()) +
                           "\ntotal size " + std::to_string(j["totalSize"].get<uint32_t>()) + "\n";
        // The count starts with the top-level problems and then adds each entry's own, so
        // problemCount must equal the sum of both.
        size_t notes = 0, problems = j["problems"].size();
        for (const auto& e : j["entries"]) {
            std::snprintf(hex, sizeof hex, "0x%08X", e["address"].get<uint32_t>());
            head += "entry " + std::to_string(e["index"].get<int>()) + ": " + e["type"].get<std::string>() +
                    " address " + hex + " size " + std::to_string(e["size"].get<uint32_t>()) + "\n";
            notes += e["notes"].size();
            problems += e["problems"].size();
            for (const auto& p : e["problems"])
                EXPECT_NE(text.out.find("  problem: " + p.get<std::string>() + "\n"), std::string::npos) << p;
        }
        // rfind with position 0 returns 0 only when head is a prefix of the text output.
        EXPECT_EQ(text.out.rfind(head, 0), 0u) << head << "\n" << text.out;
        EXPECT_EQ(j["problemCount"].get<size_t>(), problems);
        size_t noteLines = 0, problemLines = 0;
        // The ++at moves the search past each match so the same line is not counted again.
        for (size_t at = 0; (at = text.out.find("  note: ", at)) != std::string::npos; ++at) ++noteLines;
        for (size_t at = 0; (at = text.out.find("  problem: ", at)) != std::string::npos; ++at) ++problemLines;
        EXPECT_EQ(notes, noteLines);
        EXPECT_EQ(problems, problemLines);
        // What an item holds, beside its directory line.
        EXPECT_EQ(j["entries"][0]["macros"]["macros"][1]["name"], "MENU");
        EXPECT_EQ(j["entries"][6]["gif"]["width"], 10);
        EXPECT_EQ(j["entries"][7]["font"]["alias"], "PLAIN");
    }
    // Not an image at all: the reason, in the document and on stderr.
    const auto r = Cli({"inspect", dir.WriteText("text.bin", "hello, world"), "--json"});
    EXPECT_EQ(r.exitCode, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_FALSE(j["valid"].get<bool>());
    EXPECT_NE(r.err.find(j["error"].get<std::string>()), std::string::npos);
}

// Render writes entry-NNN.png, with a three-digit index, for each picture entry, plus sheet.png.
TEST(CliInspect, RenderWritesOnePngPerPictureAndASheet) {
    TempDir dir;
    auto r = Cli({"inspect", dir.Write("sample.bin", EveryItemImage()), "--render", dir.File("out")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name :
         {"entry-001.png", "entry-003.png", "entry-004.png", "entry-005.png", "entry-006.png", "sheet.png"})
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "out" / name)) << name;
    // Macros, the skipped row and the font are no pictures.
    for (const char* name : {"entry-000.png", "entry-002.png", "entry-007.png"})
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out" / name)) << name;
    // The transparent bitmap's one pixel is its transparent colour.
    const auto keyed = ReadPng(dir.File("out/entry-005.png"), nullptr);
    ASSERT_TRUE(keyed);
    // The RGBA bytes are 255, 0, 0 with alpha 0: the pixel keeps its colour values but is fully
    // transparent.
    EXPECT_EQ(keyed->pixels, (Bytes{255, 0, 0, 0}));
    const auto rle = ReadPng(dir.File("out/entry-004.png"), nullptr);
    ASSERT_TRUE(rle);
    EXPECT_EQ(rle->width, 30u);
    EXPECT_EQ(rle->height, 20u);

    // The same damage as above: the flagged items get no PNG, the others do.
    Bytes image = EveryItemImage();
    SetLE32(image.data() + 8 + 12 + 4, 0x30800000);
    image[0xFC + 6] = 0;
    image[0xFC + 7] = 0;
    // The earlier result is reused. The damage matches the inspect test, so entries 1 and 4 are
    // the flagged ones.
    r = Cli({"inspect", dir.Write("bad.bin", image), "--render", dir.File("bad")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "bad" / "entry-001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "bad" / "entry-004.png"));
    for (const char* name : {"entry-003.png", "entry-005.png", "entry-006.png", "sheet.png"})
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bad" / name)) << name;
    // A skipped entry reports why it was not rendered on stderr, while the other entries are still
    // written.
    EXPECT_NE(r.err.find("entry 4: not rendered: the RLE stream ends after 508"), std::string::npos) << r.err;
}

TEST(CliBmpInfo, RenderWritesTheImageAsTheControllerShowsIt) {
    TempDir dir;
    imagegen::BmpLayout s;
    s.width = 3;
    s.height = 2;
    // Column 0 is white and every other pixel is the dark colour 0x070307, whatever the row.
    s.pixel = [](int x, int) { return x == 0 ? 0xFFFFFFu : 0x070307u; };
    auto r = Cli({"bmp-info", dir.Write("a.bmp", imagegen::MakeBmp(s)), "--render", dir.File("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = ReadPng(dir.File("a.png"), nullptr);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 3u);
    EXPECT_EQ(png->height, 2u);
    // The first two pixels are compared: white stays white, and the dark colour comes out as pure
    // black rather than as its own values, so the PNG shows the controller's view instead of a
    // straight copy.
    EXPECT_EQ(Bytes(png->pixels.begin(), png->pixels.begin() + 8), (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
    r = Cli({"bmp-info", dir.WriteText("bad.bmp", "no"), "--render", dir.File("bad.png")});
    EXPECT_EQ(r.exitCode, 1);
    // When the input is not a BMP, the command fails without creating the output PNG.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "bad.png"));
}

TEST(CliInspect, RefusesFilesThatAreNotImages) {
    TempDir dir;
    OlderComposer older(2, 100);
    older.Bitmap16(1, 24, 2, 2);
    older.MarkAsOlderFile();
    Bytes truncated = EveryItemImage();
    truncated.resize(truncated.size() - 4);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // For the text case, the mark is the first two bytes read little-endian: 'h' is 0x68 and 'e'
    // is 0x65, giving 0x6568.
    const Case cases[] = {
        {"empty", {}, "The file is too short for a binary image: 0 bytes, and its header alone has 8."},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "Not a binary image: the layout mark is 0x6568, not 0xFEEC."},
        {"older layout", older.bytes,
         "This file is in the older layout (layout mark 0xFEEB, and the older-layout mark 68 bytes before its end). "
         "Convert it to the current layout first: panelcast-cli convert OLD.bin --out NEW.bin"},
        {"truncated", truncated, "The header's total size (360 bytes) disagrees with the file's length (356 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(std::string(c.name) + ".bin", c.bytes);
        auto r = Cli({"inspect", path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // Each refusal writes nothing to stdout and exactly one line to stderr: the path, then the
        // reason.
        EXPECT_EQ(r.err, path + ": " + c.error + "\n");
    }
    auto r = Cli({"inspect", dir.File("missing.bin")});
    EXPECT_EQ(r.exitCode, 1);
    // A file the program cannot open is reported with the system's error text.
    EXPECT_EQ(r.err, dir.File("missing.bin") + ": No such file or directory\n");
    r = Cli({"inspect", dir.Path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, dir.Path().string() + ": Is a directory\n");
    // No file, two files, or an unknown option is a usage error and gives exit code 2, not 1.
    EXPECT_EQ(Cli({"inspect"}).exitCode, 2);
    EXPECT_EQ(Cli({"inspect", "a.bin", "b.bin"}).exitCode, 2);
    EXPECT_EQ(Cli({"inspect", "--all"}).exitCode, 2);
}

// An older-layout file: a 2 x 2 16-bit bitmap and a font, the mark near its end.
Bytes OlderFile() {
    OlderComposer older(3, 200);
    older.Bitmap16(1, 32, 2, 2);  // 28 bytes at 32
    older.Entry(2, 4, 60, 5);     // font record at 60: 23-byte header, 5 data bytes
    const char alias[] = "OLDFONT";
    // Copies 8 bytes, the seven letters plus the terminating NUL, to offset 9 of the font record.
    std::copy(alias, alias + 8, older.bytes.begin() + 60 + 9);
    // Byte 8 of the record is the kind, which inspect later shows as kind 3 (Aa4).
    older.bytes[60 + 8] = 3;
    // The 32-bit value at offset 19 ends the 23-byte record header and holds 5, matching the 5
    // data bytes.
    SetLE32(older.bytes.data() + 60 + 19, 5);
    // Per the refusal messages, the older-layout mark sits 68 bytes before the file's end.
    older.MarkAsOlderFile();
    return older.bytes;
}

TEST(CliConvert, WritesTheCurrentLayout) {
    TempDir dir;
    const std::string in = dir.Write("old.bin", OlderFile());
    const std::string out = dir.File("new.bin");
    auto r = Cli({"convert", in, "--out", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes written = ReadFileBytes(out);
    // Header 8, directory 36, bitmap 28 at 44, font record 24 + 5 at 72.
    EXPECT_EQ(written.size(), 104u);
    // Stdout names the output by its file name only, not its full path.
    EXPECT_EQ(r.out, "Saved \"new.bin\" (104 bytes)\n");
    EXPECT_EQ(r.err, "");

    r = Cli({"inspect", out});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("entry 1: Bitmap address 0x3070002C size 28\n"), std::string::npos) << r.out;
    // The font data is at 0x60 = 96 = 72 + 24: the current layout's font record header is 24
    // bytes, where the older one was 23.
    EXPECT_NE(r.out.find("  alias \"OLDFONT\", kind 3 (Aa4), 5 bytes of font data at 0x30700060\n"), std::string::npos)
        << r.out;
    // Entry 0 was never set in the older file, so the converted image carries a note about it
    // rather than a problem.
    EXPECT_NE(r.out.find("  note: entry 0 was left unwritten"), std::string::npos) << r.out;

    // Converting in place replaces the file.
    const std::string same = dir.Write("same.bin", OlderFile());
    // In-place conversion must give the same bytes as writing to a separate file.
    r = Cli({"convert", same, "--out", same});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(same), written);
}

TEST(CliConvert, RefusesWhatItCannotConvertAndLeavesTheOutputAlone) {
    TempDir dir;
    Bytes current = EveryItemImage();
    Bytes notOlder = OlderFile();
    // Zeroes the 32-bit word where the older-layout mark is, so convert finds no mark.
    SetLE32(notOlder.data() + notOlder.size() - 68, 0);
    Bytes outside = OlderFile();
    // 500 is more than the 200-byte file can hold, so item 1 reaches outside the loaded file.
    SetLE32(outside.data() + 4 + 9 + 5, 500);  // the bitmap's size reaches past the file
    OlderComposer nothing(1, 100);
    nothing.MarkAsOlderFile();
    // Four bytes are shorter than the 68 needed to hold the trailing mark, so the file is refused
    // as not loaded.
    Bytes tiny = {0xEB, 0xFE, 1, 0};
    Bytes damaged = OlderFile();
    SetLE16(damaged.data() + 32 + 6, 0);  // the bitmap record's bits per pixel
    // A GIF item that giflib cannot decode: it would fail inspect once converted.
    OlderComposer withCutGif(2, 24 + 20 + 68);
    withCutGif.Entry(0, 3, 0, 0);
    const Bytes gif = imagegen::MakeGif(4, 4, 1);
    withCutGif.Entry(1, 6, 24, 20);
    // Only the first 20 bytes of the GIF are copied, so decoding stops at frame 1's descriptor.
    std::copy(gif.begin(), gif.begin() + 20, withCutGif.bytes.begin() + 24);
    withCutGif.MarkAsOlderFile();

    struct Case {
        const char* name;
        Bytes bytes;
        std::string err;  // {in} stands for the input path
    };
    const Case cases[] = {
        {"current layout", current,
         "BIN File Format: Wrong BIN file format for selected controller type\n"
         "The file's layout mark 0xFEEC is for VistelM Plus: select VistelM Plus, or, for a VistelK/L controller, "
         "store from the image list, macro file and font list instead of this file.\n"
         "{in} is already in the current layout (0xFEEC): there is nothing to convert\n"},
        {"no older-layout mark", notOlder,
         "{in}: This file is not in the older layout: it has no older-layout mark 68 bytes before its end, so there is "
         "nothing to convert.\n"},
        {"item outside the file", outside,
         "BIN File Format: Cannot convert the older-layout image: item 1 lies outside the loaded file.\n"},
        {"nothing in it", nothing.bytes,
         "BIN File Format: The file holds neither macros nor items: converted, it would be an empty image. Nothing "
         "was written.\n"},
        {"shorter than 68 bytes", tiny, "File not loaded - \"in.bin\"\n"},
        {"damaged item", damaged,
         "  entry 1: 0 bits per pixel; a bitmap record has 8 or 16\n"
         "{in}: converted, the image would have 1 problem (above); nothing was written\n"},
        {"GIF that cannot be decoded", withCutGif.bytes,
         "  entry 1: the GIF cannot be decoded: giflib cannot read frame 1's descriptor: Failed to read from given "
         "file\n"
         "{in}: converted, the image would have 1 problem (above); nothing was written\n"},
    };
    // The output is pre-filled with these bytes, and every refusal must leave them as they were.
    const Bytes before = {'k', 'e', 'e', 'p'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Write("in.bin", c.bytes);
        const std::string out = dir.Write("out.bin", before);
        auto r = Cli({"convert", in, "--out", out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        std::string err = c.err;
        // Only the first {in} is replaced, and no expected message holds more than one.
        if (const size_t at = err.find("{in}"); at != std::string::npos) err.replace(at, 4, in);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(ReadFileBytes(out), before);
    }
    // Nothing is written without a folder to write into.
    const std::string in = dir.Write("old.bin", OlderFile());
    auto r = Cli({"convert", in, "--out", dir.File("no/such/folder/new.bin")});
    EXPECT_EQ(r.exitCode, 1);
    // A missing output folder is reported with the system's error text for the output path.
    EXPECT_EQ(r.err, dir.File("no/such/folder/new.bin") + ": No such file or directory\n");
    r = Cli({"convert", dir.File("missing.bin"), "--out", dir.File("x.bin")});
    EXPECT_EQ(r.exitCode, 1);
    // A missing input gets the read-failure line first, then the path with the system's error
    // text, and no output is created.
    EXPECT_EQ(r.err,
              "Error : Access denied! File can not read\n" + dir.File("missing.bin") + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.bin")));

    // A missing input or --out, a --out without a value, a repeated --out, or an extra positional
    // argument is each a usage error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"convert"},
                                               {"convert", in},
                                               {"convert", "--out", "x.bin"},
                                               {"convert", in, "--out"},
                                               {"convert", in, "--out", "a.bin", "--out", "b.bin"},
                                               {"convert", in, "extra", "--out", "a.bin"}})
        EXPECT_EQ(Cli(args).exitCode, 2);
}

}  // namespace
}  // namespace panelcast
