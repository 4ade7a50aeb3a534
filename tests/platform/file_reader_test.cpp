// The one file reader: regular files only, never waiting, whole files under
// a limit, prefixes and stretches, with the system's reason on a failure.
#include "platform/file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::TempDir;

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// The paths every table below reads: a FIFO with no writer must fail (or
// read as empty) at once instead of hanging the test.
struct Files {
    // The temporary folder is declared first, so it exists before the members below build their
    // paths from it in declaration order.
    TempDir dir;
    std::string missing = dir.File("missing.bin");
    std::string folder = dir.Path().string();
    std::string fifo = dir.File("fifo");
    std::string empty = dir.Write("empty.bin", {});
    std::string ten = dir.Write("ten.bin", Counting(10));
    // EXPECT rather than ASSERT: if the FIFO cannot be made, the cases still run and the FIFO rows
    // fail on their own.
    Files() { EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno); }
};

TEST(FileReader, WholeFileUnderALimit) {
    Files f;
    struct Case {
        const char* name;
        std::string path;
        uint64_t limit;
        ReadFailure failure;
        std::string error;
        size_t bytes;
    };
    // The limit is inclusive: the ten-byte file reads whole at limit 10 and is refused at 9. A
    // folder reports the system's EISDIR text, while a FIFO gets the reader's own message.
    const Case cases[] = {
        {"missing", f.missing, 100, ReadFailure::Open, std::strerror(ENOENT), 0},
        {"folder", f.folder, 100, ReadFailure::Open, std::strerror(EISDIR), 0},
        {"fifo", f.fifo, 100, ReadFailure::Open, "not a regular file", 0},
        {"empty", f.empty, 0, ReadFailure::None, "", 0},
        {"exactly the limit", f.ten, 10, ReadFailure::None, "", 10},
        {"one over the limit", f.ten, 9, ReadFailure::TooLarge, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is seeded with one 0xEE byte. On success it must equal exactly the file's
        // bytes, so a leftover seed or appended data would fail the check, and the empty file must
        // leave it empty.
        std::vector<uint8_t> out{0xEE};
        const FileRead r = ReadWholeFile(c.path, c.limit, out);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.error, c.error);
        if (c.failure == ReadFailure::None) {
            EXPECT_EQ(out, Counting(c.bytes));
        }
        // A refused file is not read: the buffer is as it was.
        if (c.failure == ReadFailure::TooLarge) {
            // On a refusal, the size still reports the file's real length (10), not the limit.
            EXPECT_EQ(r.size, 10u);
            EXPECT_EQ(out, std::vector<uint8_t>{0xEE});
        }
    }
}

TEST(FileReader, PrefixIsCutToTheFileAndAnythingButAFileReadsEmpty) {
    Files f;
    struct Case {
        const char* name;
        std::string path;
        size_t count;
        bool ok;
        std::string bytes;
    };
    const std::vector<uint8_t> ten = Counting(10);
    // Only a missing path is a failure here. A folder or FIFO succeeds with no bytes, and a count
    // past the end is cut to the file's 10 bytes.
    const Case cases[] = {
        {"shorter than the file", f.ten, 4, true, std::string(ten.begin(), ten.begin() + 4)},
        {"longer than the file", f.ten, 64, true, std::string(ten.begin(), ten.end())},
        {"empty", f.empty, 4, true, ""},
        {"folder", f.folder, 4, true, ""},
        {"fifo", f.fifo, 4, true, ""},
        {"missing", f.missing, 4, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "old" seed shows the output is replaced, not appended to, even when the result is
        // empty.
        std::string out = "old";
        const FileRead r = ReadFilePrefix(c.path, c.count, out);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(out, c.bytes);
        if (!c.ok) {
            EXPECT_EQ(r.error, std::strerror(ENOENT));
        }
    }
}

TEST(FileReader, StretchesCoverTheFileInOrder) {
    TempDir dir;
    const std::vector<uint8_t> bytes = Counting(10000);
    const std::string path = dir.Write("big.bin", bytes);
    std::vector<size_t> sizes;
    std::vector<uint8_t> joined;
    // With 10000 bytes and a stretch of 4096, the callback sees 4096, 4096, then the remaining
    // 10000 - 8192 = 1808, in file order.
    const FileRead r = ReadFileInStretches(path, 4096, [&](const uint8_t* data, size_t n) {
        sizes.push_back(n);
        joined.insert(joined.end(), data, data + n);
    });
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.size, bytes.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{4096, 4096, 1808}));
    EXPECT_EQ(joined, bytes);

    int calls = 0;
    // A folder fails at open, before any stretch is handed out, so the callback never runs.
    const FileRead folder = ReadFileInStretches(dir.Path().string(), 4096, [&](const uint8_t*, size_t) { ++calls; });
    EXPECT_EQ(folder.failure, ReadFailure::Open);
    EXPECT_EQ(folder.error, std::strerror(EISDIR));
    EXPECT_EQ(calls, 0);
}

TEST(FileReader, ReadsAtOffsetsAndInSequence) {
    TempDir dir;
    const std::vector<uint8_t> bytes = Counting(100);
    FileReader file;
    // ASSERT because every later step needs the open file.
    ASSERT_TRUE(file.Open(dir.Write("f.bin", bytes))) << file.Error();
    EXPECT_EQ(file.Size(), 100u);

    uint8_t out[16] = {};
    // The read asks for 16 bytes at offset 90 of a 100-byte file, so only 10 come back.
    EXPECT_EQ(file.ReadAt(90, out, sizeof out), 10u);  // cut at the end
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(bytes.begin() + 90, bytes.end()));
    // A read at an offset leaves the sequential position alone.
    EXPECT_EQ(file.Read(out, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(file.Read(out, 4), 4u);
    EXPECT_EQ(out[0], bytes[4]);
    // Successful reads leave the error code at zero.
    EXPECT_EQ(file.ErrorCode(), 0);

    // Reopening another path forgets the old file and its size.
    EXPECT_FALSE(file.Open(dir.File("missing")));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.ErrorCode(), ENOENT);
}

TEST(FileReader, UnreadableFileSaysWhy) {
    // Root bypasses file permission bits, so the chmod 0 below would not cause EACCES.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempDir dir;
    const std::string path = dir.WriteText("secret.txt", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::vector<uint8_t> out;
    const FileRead r = ReadWholeFile(path, 100, out);
    EXPECT_EQ(r.failure, ReadFailure::Open);
    EXPECT_EQ(r.error, std::strerror(EACCES));
    // ReadableError returns the errno value as a number, while FileRead carries its text.
    EXPECT_EQ(ReadableError(path), EACCES);
}

TEST(FileReader, ProbesWithoutReading) {
    Files f;
    EXPECT_EQ(ReadableError(f.ten), 0);
    // A folder and a FIFO both count as readable, since the probe only opens them and does not
    // read.
    EXPECT_EQ(ReadableError(f.folder), 0);  // anything that opens, never waiting
    EXPECT_EQ(ReadableError(f.fifo), 0);
    EXPECT_EQ(ReadableError(f.missing), ENOENT);

    // RegularFileSize returns -1 for anything that is not an existing regular file, and 0 for an
    // empty one.
    EXPECT_EQ(RegularFileSize(f.ten), 10);
    EXPECT_EQ(RegularFileSize(f.empty), 0);
    EXPECT_EQ(RegularFileSize(f.folder), -1);
    EXPECT_EQ(RegularFileSize(f.fifo), -1);
    EXPECT_EQ(RegularFileSize(f.missing), -1);
}

}  // namespace
}  // namespace panelcast
