// Project files: what is written, what comes back after the folder moved,
// what is refused, and the comparison behind the "changed" mark.
#include "ops/project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every field away from its default.
Project Full(const std::string& folder) {
    // Every field is set, and the image list repeats logo.bmp so that duplicates must survive a
    // round trip.
    Project p;
    p.images = {folder + "/images/logo.bmp", folder + "/images/sub/button.gif", folder + "/images/logo.bmp"};
    p.macroFile = folder + "/macros.mac";
    p.fontList = folder + "/fonts/fonts.qfl";
    p.controllerType = ControllerType::MPlus;
    p.port = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
    p.baud = "115200";
    p.header.write = true;
    p.header.path = folder + "/include/macros.h";
    ExtraSettings& s = p.extra;
    s.powerOnMacro = true;
    s.powerOnMacroText = "START";
    s.splash = false;  // unticked, with a value kept
    s.splashText = "7";
    s.typematic = true;
    s.typematicDelay = "3";
    s.typematicRepeat = "12";
    s.debounce = true;
    s.debounceText = "40";
    // The format test expects the text "flipped" and the number 3 among the written values, so the
    // two indexes are written in different ways.
    s.orientation = true;
    s.orientationIndex = 1;
    s.controlPort = true;
    s.controlPortIndex = 3;
    s.auxEscape = false;
    s.auxEscapeText = "1B";
    return p;
}

// The file's bytes go into the string unchanged, with no line-ending or encoding conversion.
std::string ReadText(const std::string& path) {
    const auto bytes = testing::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Each case edits Full(folder), saves it, and loads it into a project that starts with a stray
// image. The "left over" entry shows that loading replaces the list rather than adding to it.
TEST(ProjectFile, RoundTripKeepsEveryField) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    struct Case {
        const char* label;
        std::function<void(Project&)> change;
    };
    const Case cases[] = {
        {"every field set", [](Project&) {}},
        {"defaults", [](Project& p) { p = Project{}; }},
        {"nothing selected in the drop-down lists",
         [](Project& p) {
             // The value -1 stands for no selection in a drop-down list. It must come back as -1,
             // not 0, for both lists.
             p.extra.orientationIndex = -1;
             p.extra.controlPortIndex = -1;
         }},
        {"VistelK/L, no header file",
         [](Project& p) {
             p.controllerType = ControllerType::KL;
             p.header.write = false;
             p.header.path.clear();
         }},
        {"VistelM, header beside the macro file",
         [](Project& p) {
             p.controllerType = ControllerType::M;
             p.header.write = true;
             // Here the header is wanted but has no path of its own, so an empty path must
             // round-trip as empty.
             p.header.path.clear();
         }},
        {"texts with quotes, backslashes and non-ASCII",
         [&folder](Project& p) {
             // The text holds a quote, a backslash and UTF-8 bytes, all of which need escaping in
             // the file and must read back unchanged.
             p.extra.powerOnMacroText = "say \"hi\" \\ \xC3\xA9t\xC3\xA9";
             p.images = {p.images[0], folder + "/caf\xC3\xA9 \"1\".bmp"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project saved = Full(folder);
        c.change(saved);
        std::string error;
        // The same file name is reused for every case, so each save overwrites the last one.
        const std::string path = dir.File("p.pcproj");
        ASSERT_TRUE(SaveProjectFile(path, saved, error)) << error;
        Project loaded;
        loaded.images = {"left over"};
        ASSERT_TRUE(LoadProjectFile(path, loaded, error)) << error;
        // SameProject covers the whole project. The field checks that follow show which value
        // differs when it fails.
        EXPECT_TRUE(SameProject(saved, loaded));
        EXPECT_EQ(loaded.images, saved.images);
        EXPECT_EQ(loaded.extra.orientationIndex, saved.extra.orientationIndex);
        EXPECT_EQ(loaded.extra.controlPortIndex, saved.extra.controlPortIndex);
        EXPECT_EQ(loaded.header.path, saved.header.path);
    }
}

// ProjectToText writes against the given folder. Paths inside it appear relative, and the absolute
// folder text must appear nowhere, which also checks the header and font paths.
TEST(ProjectFile, TheTextIsTheDocumentedFormat) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    std::string text, error;
    ASSERT_TRUE(ProjectToText(Full(folder), folder, text, error)) << error;
    // Paths inside the folder are relative; keys as documented.
    for (const char* expected :
         {"\"format\": \"panelcast-project\"", "\"version\": 1", "\"images/logo.bmp\"", "\"images/sub/button.gif\"",
          "\"macroFile\": \"macros.mac\"", "\"fontList\": \"fonts/fonts.qfl\"", "\"controller\": \"MPlus\"",
          "\"baud\": \"115200\"", "\"path\": \"include/macros.h\"", "\"value\": \"flipped\"", "\"value\": 3",
          "\"ticked\": false"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find(folder), std::string::npos) << text;
    // The "format" key must come before "images", so readers meet the format marker first.
    EXPECT_LT(text.find("\"format\""), text.find("\"images\""));  // keys in the documented order
}

// Paths inside the project folder are stored relative, so after a move they resolve against the
// new place. Paths outside it are stored absolute and come back unchanged.
TEST(ProjectFile, RelativePathsFollowTheFolderWhenItMoves) {
    TempDir dir;
    const fs::path before = dir.Path() / "work";
    const fs::path after = dir.Path() / "moved" / "elsewhere";
    fs::create_directories(before / "images");
    fs::create_directories(after.parent_path());
    TempDir outside;  // a folder the project does not hold
    Project p;
    p.images = {(before / "images/a.bmp").string(), outside.File("shared.bmp"), (before / "b.gif").string()};
    p.macroFile = outside.File("macros.mac");
    p.fontList = (before / "fonts.qfl").string();
    std::string error;
    ASSERT_TRUE(SaveProjectFile((before / "p.pcproj").string(), p, error)) << error;

    // The project file moves with its folder, and the load then reads it from the new place.
    fs::rename(before, after);
    Project loaded;
    ASSERT_TRUE(LoadProjectFile((after / "p.pcproj").string(), loaded, error)) << error;
    EXPECT_EQ(loaded.images, (std::vector<std::string>{(after / "images/a.bmp").string(), outside.File("shared.bmp"),
                                                       (after / "b.gif").string()}));
    EXPECT_EQ(loaded.macroFile, outside.File("macros.mac"));  // outside the folder: absolute, unchanged
    EXPECT_EQ(loaded.fontList, (after / "fonts.qfl").string());
}

// Names outside ASCII are stored as the UTF-8 they are, relative to the
// project's folder, and read back whole.
TEST(ProjectFile, ANonAsciiFolderKeepsItsRelativePaths) {
    TempDir dir;
    // The folder name holds non-ASCII UTF-8. It is turned into a file-system path with
    // PathFromUtf8 before the folder is created, so the name on disk matches the text.
    const std::string folder = dir.File("\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9");
    Project p;
    p.images = {folder + "/\xc3\xa9t\xc3\xa9s/a.bmp", folder + "/b.gif"};
    p.macroFile = folder + "/macros.mac";
    p.fontList = folder + "/fonts/fonts.qfl";
    std::string error;
    fs::create_directories(PathFromUtf8(folder));
    const std::string path = folder + "/p.pcproj";
    ASSERT_TRUE(SaveProjectFile(path, p, error)) << error;
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("\"\xc3\xa9t\xc3\xa9s/a.bmp\""), std::string::npos) << text;
    EXPECT_EQ(text.find(folder), std::string::npos) << text;
    Project loaded;
    ASSERT_TRUE(LoadProjectFile(path, loaded, error)) << error;
    EXPECT_EQ(loaded.images, p.images);
    EXPECT_EQ(loaded.fontList, p.fontList);
    // ProjectDisplayName gives only the last path component, with non-ASCII names kept whole.
    EXPECT_EQ(ProjectDisplayName(path), "p.pcproj");
    EXPECT_EQ(ProjectDisplayName(folder + "/\xc3\xa9t\xc3\xa9.pcproj"), "\xc3\xa9t\xc3\xa9.pcproj");
}

// ProjectPath normalises first, so "img/.." drops out. It makes a path relative only when it lies
// inside the folder by whole components, which is why "/p2" is not inside "/p". A trailing slash
// on the folder makes no difference, and an empty path stays empty.
TEST(ProjectFile, WhichPathsAreStoredRelative) {
    struct Case {
        const char* path;
        const char* folder;
        const char* stored;
    };
    // clang-format off
    const Case cases[] = {
        {"/p/a.bmp",             "/p",      "a.bmp"},
        {"/p/img/../a.bmp",      "/p",      "a.bmp"},
        {"/p/sub/deep/a.bmp",    "/p/",     "sub/deep/a.bmp"},
        {"/q/a.bmp",             "/p",      "/q/a.bmp"},            // outside: absolute
        {"/p2/a.bmp",            "/p",      "/p2/a.bmp"},           // a name that only starts the same
        {"/a.bmp",               "/p/sub",  "/a.bmp"},
        {"/media/usb/a.bmp",     "/home/u", "/media/usb/a.bmp"},
        {"",                     "/p",      ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectPath(c.path, c.folder), c.stored) << c.path << " in " << c.folder;
        // Resolving each stored form must give the normalised original, which makes the table a
        // round trip. The empty path is skipped.
        if (*c.path) {
            EXPECT_EQ(ResolveProjectPath(c.stored, c.folder), fs::path(c.path).lexically_normal().string());
        }
    }
    // A relative path in the working set is relative to the current folder.
    EXPECT_EQ(ProjectPath("x.bmp", fs::current_path().string()), "x.bmp");
    // A stored "../" step is honoured on reading, although ProjectPath never writes one.
    EXPECT_EQ(ResolveProjectPath("../x.bmp", "/p/sub"), "/p/x.bmp");  // a hand-edited step out is read
}

// Each error begins with "Cannot open the project" and the quoted path, then gives the reason. The
// project passed in keeps its earlier contents.
TEST(ProjectFile, DamagedNewerAndForeignFilesAreRefusedWithTheReason) {
    struct Case {
        const char* label;
        std::string text;
        const char* why;
    };
    // head ends in ", " so that each case can append its remaining keys and the closing brace.
    const std::string head = R"({"format": "panelcast-project", "version": 1, )";
    const Case cases[] = {
        {"empty", "", "it is damaged: parse error at line 1, column 1"},
        {"cut short", head + R"("images": ["a.bmp")", "it is damaged: parse error"},
        {"not JSON", "images/a.bmp\n", "it is damaged: parse error"},
        {"a list file's text", "[\"a.bmp\"]", "it is not a project file"},
        {"another program's JSON", R"({"name": "x"})", "it is not a project file"},
        {"newer version", R"({"format": "panelcast-project", "version": 2, "images": {}})",
         "it was written by a newer version of Panelcast (project format 2); this version reads format 1 and older"},
        {"version as text", R"({"format": "panelcast-project", "version": "1"})", "\"version\" is missing"},
        {"images not a list", head + R"("images": "a.bmp"})", "\"images\" must be a list of paths"},
        {"an image not a path", head + R"("images": ["a.bmp", 3]})", "\"images\" entry 2 must be a path"},
        {"unknown controller", head + R"("controller": "Q"})", "\"controller\" must be \"KL\", \"M\" or \"MPlus\""},
        {"ticked as text", head + R"("extraSettings": {"splash": {"ticked": "yes"}}})",
         "extraSettings.splash.\"ticked\" must be true or false"},
        {"orientation out of range", head + R"("extraSettings": {"orientation": {"value": 2}}})",
         "extraSettings.orientation.\"value\" must be"},
        {"control port named", head + R"("extraSettings": {"controlPort": {"value": "COM9"}}})",
         "extraSettings.controlPort.\"value\" must be"},
        {"header not an object", head + R"("header": true})", "\"header\" must be an object"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.WriteText("bad.pcproj", c.text);
        Project p;
        p.port = "kept";
        std::string error;
        EXPECT_FALSE(LoadProjectFile(path, p, error));
        // rfind with a start of 0 only matches at position 0, which makes this a prefix check.
        EXPECT_EQ(error.rfind("Cannot open the project \"" + path + "\": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(p.port, "kept");  // nothing taken from a refused file
    }
}

// Only "format" and "version" are given, so every other field keeps its default. The extra
// "comment" key causes no error.
TEST(ProjectFile, MissingKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
    Project p;
    std::string error;
    ASSERT_TRUE(
        ProjectFromText(R"({"format": "panelcast-project", "version": 1, "comment": "by hand"})", "/p", p, error))
        << error;
    EXPECT_TRUE(SameProject(p, Project{}));
}

// Read and save failures carry the system's message, such as "No such file or directory" for a
// missing file and "Is a directory" for a folder.
TEST(ProjectFile, FilesThatCannotBeReadOrWritten) {
    TempDir dir;
    Project p;
    std::string error;
    EXPECT_FALSE(LoadProjectFile(dir.File("none.pcproj"), p, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(LoadProjectFile(dir.Path().string(), p, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

    // Saving into a folder that does not exist fails without creating it.
    EXPECT_FALSE(SaveProjectFile(dir.File("no-folder/p.pcproj"), p, error));
    EXPECT_NE(error.find("Cannot save the project"), std::string::npos) << error;

    // A name the format cannot hold is refused before anything is written.
    p.images = {dir.File("bad\xFF.bmp")};
    EXPECT_FALSE(SaveProjectFile(dir.File("p.pcproj"), p, error));
    EXPECT_NE(error.find("is not UTF-8"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.File("p.pcproj")));

    // A failed save leaves the old file as it was.
    Project good;
    good.port = "ttyS0";
    ASSERT_TRUE(SaveProjectFile(dir.File("p.pcproj"), good, error)) << error;
    const std::string before = ReadText(dir.File("p.pcproj"));
    // p still holds the non-UTF-8 name, so this save is refused and the file written just before
    // keeps its bytes.
    EXPECT_FALSE(SaveProjectFile(dir.File("p.pcproj"), p, error));
    EXPECT_EQ(ReadText(dir.File("p.pcproj")), before);
}

// Each case changes one field of Full("/p"), and each change alone must make SameProject false.
// Swapping two image rows counts as a change.
TEST(ProjectCompare, EveryFieldCountsAsAChange) {
    const Project base = Full("/p");
    EXPECT_TRUE(SameProject(base, Full("/p")));
    struct Case {
        const char* label;
        std::function<void(Project&)> change;
    };
    const Case cases[] = {
        {"row order", [](Project& p) { std::swap(p.images[0], p.images[1]); }},
        {"row removed", [](Project& p) { p.images.pop_back(); }},
        {"macro file", [](Project& p) { p.macroFile.clear(); }},
        {"font list", [](Project& p) { p.fontList = "/p/other.qfl"; }},
        {"controller", [](Project& p) { p.controllerType = ControllerType::M; }},
        {"port", [](Project& p) { p.port = "ttyS0"; }},
        {"baud", [](Project& p) { p.baud = "9600"; }},
        {"header", [](Project& p) { p.header.write = false; }},
        {"header path", [](Project& p) { p.header.path.clear(); }},
        {"power-on macro ticked", [](Project& p) { p.extra.powerOnMacro = false; }},
        {"power-on macro text", [](Project& p) { p.extra.powerOnMacroText = "GO"; }},
        {"splash", [](Project& p) { p.extra.splash = true; }},
        {"splash text", [](Project& p) { p.extra.splashText = "8"; }},
        {"typematic", [](Project& p) { p.extra.typematic = false; }},
        {"typematic delay", [](Project& p) { p.extra.typematicDelay = "4"; }},
        {"typematic repeat", [](Project& p) { p.extra.typematicRepeat = "1"; }},
        {"debounce", [](Project& p) { p.extra.debounce = false; }},
        {"debounce text", [](Project& p) { p.extra.debounceText = "1"; }},
        {"orientation", [](Project& p) { p.extra.orientation = false; }},
        {"orientation value", [](Project& p) { p.extra.orientationIndex = 0; }},
        {"control port", [](Project& p) { p.extra.controlPort = false; }},
        {"control port value", [](Project& p) { p.extra.controlPortIndex = 0; }},
        {"aux escape", [](Project& p) { p.extra.auxEscape = true; }},
        {"aux escape text", [](Project& p) { p.extra.auxEscapeText = "1C"; }},
    };
    for (const Case& c : cases) {
        Project changed = Full("/p");
        c.change(changed);
        EXPECT_FALSE(SameProject(base, changed)) << c.label;
    }
}

// PushRecentProject returns a new list with the path first, any earlier copy removed, and at most
// 8 entries. After /p1 to /p10 the list runs from /p10 to /p3. Pushing /p5 again moves it to the
// front, keeps the size at 8, and puts /p10 second.
TEST(RecentProjects, NewestFirstWithoutDuplicatesAtMostEight) {
    std::vector<std::string> recent;
    for (int i = 1; i <= 10; ++i) recent = PushRecentProject(recent, "/p" + std::to_string(i) + ".pcproj");
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), "/p10.pcproj");
    EXPECT_EQ(recent.back(), "/p3.pcproj");
    recent = PushRecentProject(recent, "/p5.pcproj");
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent[0], "/p5.pcproj");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "/p5.pcproj"), 1);
    EXPECT_EQ(recent[1], "/p10.pcproj");
}

// ExistingRecentProjects keeps the input order and drops paths that were deleted, never made, or
// name a folder.
TEST(RecentProjects, OnlyThoseStillThereAreOffered) {
    TempDir dir;
    const std::string kept = dir.WriteText("kept.pcproj", "{}");
    const std::string alsoKept = dir.WriteText("also kept.pcproj", "{}");
    const std::string deleted = dir.WriteText("deleted.pcproj", "{}");
    std::remove(deleted.c_str());
    // Writing "x" inside folder.pcproj makes that name a folder, not a file.
    dir.WriteText("folder.pcproj/x", "");
    EXPECT_EQ(ExistingRecentProjects({kept, deleted, dir.File("folder.pcproj"), alsoKept, dir.File("never.pcproj")}),
              (std::vector<std::string>{kept, alsoKept}));
}

}  // namespace
}  // namespace panelcast
