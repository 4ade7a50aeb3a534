// Paths made from UTF-8 text and back (core/path_text.h), and where a file
// name starts. Built into the Linux platform suite and, under wine, into
// test_win32, where a '\' separates folders as well.
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_reader.h"
#include "platform/file_writer.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::TempDir;

TEST(PathText, Utf8ToUtf16KeepsEveryCharacterAndReplacesWhatIsNoUtf8) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"a/b.bmp", u"a/b.bmp"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xef\xbf\xbd", u"\uFFFD"},
        // Each maximal part of a sequence that is no UTF-8 becomes one U+FFFD.
        {"a\xffz", u"a\uFFFDz"},
        {"\xc3", u"\uFFFD"},
        {"\xe6\x97", u"\uFFFD"},
        {"\xe6\x97z", u"\uFFFDz"},
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // an overlong '/'
        {"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},            // overlong again
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80\xc3\xa9", u"\uFFFD\u00e9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
        // Whatever was well-formed comes back as it was.
        const std::u16string back = Utf16FromUtf8(Utf8FromUtf16(c.utf16));
        EXPECT_EQ(back, c.utf16) << c.utf8;
    }
    // A surrogate without its other half is no character either.
    EXPECT_EQ(Utf8FromUtf16(std::u16string{u'a', char16_t(0xD83D), u'z'}), "a\xef\xbf\xbdz");
    EXPECT_EQ(Utf8FromUtf16(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(PathText, PathsNameTheUtf8TextAndGiveItBack) {
    const std::vector<std::string> names = {"plain.lst", "caf\xc3\xa9/list.lst", "\xe6\x97\xa5\xe6\x9c\xac.bmp",
                                            "a b/\xf0\x9f\x98\x80.gly"};
    for (const std::string& name : names) {
        EXPECT_EQ(Utf8FromPath(PathFromUtf8(name)), name);
        EXPECT_EQ(GenericUtf8FromPath(PathFromUtf8(name)), name);
    }
    // The path holds the characters, not the bytes read in another code page.
#ifdef _WIN32
    EXPECT_EQ(PathFromUtf8("\xc3\xa9").native(), L"\u00e9");
    EXPECT_EQ(PathFromUtf8("\xe6\x97\xa5").native(), L"\u65e5");
    EXPECT_EQ(PathFromUtf8("a\xff").native(), L"a\uFFFD");
    EXPECT_EQ(GenericUtf8FromPath(PathFromUtf8("C:\\d\\\xc3\xa9.lst")), "C:/d/\xc3\xa9.lst");
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("C:\\d\\\xc3\xa9.lst").parent_path()), "C:\\d");
#else
    EXPECT_EQ(PathFromUtf8("\xc3\xa9").native(), "\xc3\xa9");
    // On Linux a file name is bytes: one that is no UTF-8 stays as it is.
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("a\xff")), "a\xff");
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("d\\\xc3\xa9.lst").filename()), "d\\\xc3\xa9.lst");
#endif
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("caf\xc3\xa9/x.lst").parent_path()), "caf\xc3\xa9");
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("")), "");
}

TEST(PathText, FileNameStartsAfterTheLastSeparator) {
    const struct {
        const char* path;
        size_t start;
        size_t windowsStart;
    } cases[] = {
        {"", 0, 0},
        {"macros.mac", 0, 0},
        {"/macros.mac", 1, 1},
        {"a/b.c/macros", 6, 6},
        {"a/", 2, 2},
        {"..\\other\\project.lst", 0, 9},
        {"C:\\pc\\v1.2\\macros", 0, 11},
        {"fonts/sub\\x.gly", 6, 10},
        {"fonts\\sub/x.gly", 10, 10},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(FileNameStart(c.path), c.windowsStart) << c.path;
#else
        EXPECT_EQ(FileNameStart(c.path), c.start) << c.path;
#endif
    }
}

// The platform's reader and writer and std::filesystem name the same file
// for the same UTF-8 text.
TEST(PathText, TheFileSystemAndTheFileReaderAgreeOnNonAsciiNames) {
    TempDir dir;
    const std::string folder = Utf8FromPath(dir.Path() / PathFromUtf8("\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9"));
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(PathFromUtf8(folder), ec)) << ec.message();
    const std::string file = folder + "/\xc3\xa9t\xc3\xa9.txt";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "x", &error)) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(PathFromUtf8(file)));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(folder)))
        names.push_back(Utf8FromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"\xc3\xa9t\xc3\xa9.txt"});
    EXPECT_EQ(RegularFileSize(file), 1);
}

}  // namespace
}  // namespace panelcast
