// The one file writer: a temporary beside the target, synced and renamed
// over it; links followed; nothing left behind on a failure.
#include "platform/file_writer.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string Read(const std::string& path) {
    const auto bytes = testing::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in `dir`, sorted: what a write left beside its target.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileWriter, ReplacesTheFileAndKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.WriteText("out.bin", "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const FileWriteResult r = WriteFileDurably(path, reinterpret_cast<const uint8_t*>("new contents"), 12);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.inPlace);
    EXPECT_EQ(Read(path), "new contents");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.bin"});

    // A new file gets 0666 less the umask.
    const mode_t mask = umask(027);
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(dir.File("new.txt"), "text", &error)) << error;
    umask(mask);
    ASSERT_EQ(stat(dir.File("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The temporary's name is short, so a target whose name is as long as a
// name may be (255 bytes) is written too.
TEST(FileWriter, TargetNameOfTheLongestLength) {
    TempDir dir;
    const std::string name(NAME_MAX, 'n');
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.File(name), "x", &error)) << error;
    EXPECT_EQ(Read(dir.File(name)), "x");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
}

// A link stays a link and the file it names gets the bytes; a dangling link
// creates that file; a loop is refused and nothing is created.
TEST(FileWriter, SymbolicLinksAreFollowed) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
        std::string writtenFile;                                 // empty: refused
        std::string error;
    };
    const Case cases[] = {
        {"to an existing file", {{"out.bin", "data/real.bin"}}, "data/real.bin", ""},
        {"to a file in another folder, relative to the link's folder",
         {{"links/out.bin", "../data/real.bin"}},
         "data/real.bin",
         ""},
        {"dangling", {{"out.bin", "data/new.bin"}}, "data/new.bin", ""},
        {"a chain ending dangling", {{"out.bin", "one"}, {"one", "data/two.bin"}}, "data/two.bin", ""},
        {"a loop", {{"out.bin", "one"}, {"one", "out.bin"}}, "", "Too many levels of symbolic links"},
        {"to itself", {{"out.bin", "out.bin"}}, "", "Too many levels of symbolic links"},
        {"into a missing folder", {{"out.bin", "missing/new.bin"}}, "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.Path() / "data");
        fs::create_directories(dir.Path() / "links");
        dir.WriteText("data/real.bin", "old");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, dir.Path() / link);
        const std::string first = c.links.front().first;
        const auto before = Names(dir.Path() / "data");

        const FileWriteResult r = WriteFileDurably(dir.File(first), reinterpret_cast<const uint8_t*>("new"), 3);
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.Path() / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir.Path() / link), to);
        }
        if (c.writtenFile.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.inPlace);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(Names(dir.Path() / "data"), before);
            EXPECT_EQ(Read(dir.File("data/real.bin")), "old");
        } else {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_EQ(Read(dir.File(c.writtenFile)), "new");
            EXPECT_EQ(Read(dir.File(first)), "new");
        }
        // Never a temporary left in any folder.
        for (const char* folder : {"", "data", "links"})
            for (const auto& name : Names(dir.Path() / folder)) EXPECT_NE(name.rfind(".panelcast-", 0), 0u) << name;
    }
}

// A name the program made up: a link there is replaced by the file, never
// followed; a FIFO or device there is refused.
TEST(FileWriter, ReplacingALinkLeavesItsTargetAlone) {
    TempDir dir;
    fs::create_directories(dir.Path() / "data");
    const std::string victim = dir.WriteText("data/victim.txt", "keep");
    fs::create_symlink(victim, dir.Path() / "out.h");
    fs::create_symlink("data/missing.txt", dir.Path() / "dangling.h");
    for (const char* name : {"out.h", "dangling.h"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WritableError(dir.File(name), LinkRule::Replace), 0);
        const FileWriteResult r =
            WriteFileDurably(dir.File(name), reinterpret_cast<const uint8_t*>("new"), 3, LinkRule::Replace);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(fs::is_symlink(dir.Path() / name));
        EXPECT_EQ(Read(dir.File(name)), "new");
    }
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_FALSE(fs::exists(dir.Path() / "data/missing.txt"));
    const std::string fifo = dir.File("pipe.h");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(fifo, reinterpret_cast<const uint8_t*>("x"), 1, &error, LinkRule::Replace));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

// Two names of one file are told apart from two files: hard and symbolic
// links, and names of a file not there yet, alike.
TEST(FileWriter, WriteTargetsIdentifyTheFileAWriteChanges) {
    TempDir dir;
    const std::string file = dir.WriteText("a.txt", "a");
    ASSERT_EQ(link(file.c_str(), dir.File("hard.txt").c_str()), 0);
    fs::create_symlink("a.txt", dir.Path() / "soft.txt");
    const auto id = IdentifyExistingFile(file);
    ASSERT_TRUE(id);
    EXPECT_EQ(IdentifyWriteTarget(dir.File("hard.txt")), id);
    EXPECT_EQ(IdentifyWriteTarget(dir.File("soft.txt")), id);
    EXPECT_NE(IdentifyWriteTarget(dir.File("soft.txt"), LinkRule::Replace), id);
    EXPECT_EQ(IdentifyWriteTarget(dir.File("new.txt")), IdentifyWriteTarget(dir.File("./new.txt")));
    EXPECT_NE(IdentifyWriteTarget(dir.File("new.txt")), IdentifyWriteTarget(dir.File("other.txt")));
    EXPECT_FALSE(IdentifyWriteTarget(dir.File("missing/new.txt")));
}

// A folder that refuses the new file is named with the access it lacks, also
// when the file itself may be written. Root may write anywhere, so the check
// runs in a child that has become nobody.
TEST(FileWriter, ARefusingFolderIsNamed) {
    TempDir dir;
    fs::create_directories(dir.Path() / "locked");
    const std::string file = dir.WriteText("locked/theirs.bin", "old");
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir.Path() / "locked").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string expected = "Permission denied: no write access to the folder " + dir.File("locked");
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string error;
        const bool written = WriteFileAtomically(file, "new", &error);
        const std::string problem = WritableProblem(file);
        const std::string both = (written ? "written" : error) + "|" + problem;
        _exit(write(pipeFds[1], both.data(), both.size()) == static_cast<ssize_t>(both.size()) ? 0 : 3);
    }
    close(pipeFds[1]);
    char buffer[1024];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), expected + "|" + expected);
    EXPECT_EQ(Read(file), "old");
}

TEST(FileWriter, FailuresSayWhyAndLeaveNothing) {
    TempDir dir;
    fs::create_directories(dir.Path() / "folder");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {dir.File("missing/out.bin"), "No such file or directory"},
        {dir.File("folder"), "Is a directory"},
        {dir.File("folder/"), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(c.path, "x", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(WritableError(c.path) != 0, true);
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir.Path() / "folder"));
}

// A full disk: the old file stays whole, the temporary goes, and the reason
// is the system's. Needs a small tmpfs, which only root may mount.
TEST(FileWriter, FullDiskKeepsTheOldFile) {
    TempDir dir;
    const std::string mountPoint = dir.File("small");
    fs::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{mountPoint};

    const std::string path = mountPoint + "/out.bin";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "old contents", &error)) << error;
    const std::vector<uint8_t> big(200 * 1024, 0x5A);
    const FileWriteResult r = WriteFileDurably(path, big.data(), big.size());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.inPlace);
    EXPECT_EQ(r.error, "No space left on device");
    EXPECT_EQ(Read(path), "old contents");
    EXPECT_EQ(Names(mountPoint), std::vector<std::string>{"out.bin"});
}

}  // namespace
}  // namespace panelcast
