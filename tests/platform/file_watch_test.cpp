// Watching files by name: saves in every way editors make them are seen,
// a burst of them is one batch, and a file replaced by a new inode stays
// watched. Each case runs against inotify and against the polling watch
// that Windows uses.
#include "platform/file_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::vector<std::string>;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kSettle = 200ms;

void Save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The other ways an editor saves: a new file renamed over the old one, and
// the old one removed before the new one is written.
void SaveByRename(const std::string& path, const std::string& text) {
    Save(path + ".tmp~", text);
    fs::rename(path + ".tmp~", path);
}
void SaveByDeleteAndCreate(const std::string& path, const std::string& text) {
    fs::remove(path);
    std::this_thread::sleep_for(30ms);
    Save(path, text);
}

enum class Kind { Inotify, Polling };

class FileWatchTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Inotify) {
            std::string error;
            watch_ = MakeFileWatch(error);
            ASSERT_TRUE(watch_) << error;
        } else {
            watch_ = MakePollingFileWatch(20ms);
        }
        a_ = dir_.WriteText("a.bmp", "a");
        b_ = dir_.WriteText("sub/b.mac", "b");
        other_ = dir_.WriteText("other.txt", "o");
    }

    // The next batch, or empty when none came within `limit`.
    Files Next(std::chrono::milliseconds limit = 1500ms) {
        const auto deadline = SteadyClock::now() + limit;
        return watch_->WaitForChanges(kSettle, [deadline] { return SteadyClock::now() >= deadline; });
    }
    // Runs `act` on another thread while the watch waits, as a user saving
    // while the program watches.
    Files NextWhile(const std::function<void()>& act, std::chrono::milliseconds limit = 1500ms) {
        std::thread actor([&] {
            std::this_thread::sleep_for(30ms);
            act();
        });
        Files batch = Next(limit);
        actor.join();
        return batch;
    }

    testing::TempDir dir_;
    std::unique_ptr<FileWatch> watch_;
    std::string a_, b_, other_;
};

TEST_P(FileWatchTest, EverySaveOfAWatchedFileIsOneBatch) {
    const std::string missing = dir_.File("later.gly");
    ASSERT_TRUE(watch_->Watch({a_, b_, missing}).empty());
    struct Case {
        const char* what;
        std::function<void()> act;
        Files expected;
    };
    const std::vector<Case> cases = {
        {"written in place", [&] { Save(a_, "a2"); }, {a_}},
        {"renamed over", [&] { SaveByRename(b_, "b2"); }, {b_}},
        {"deleted and created again", [&] { SaveByDeleteAndCreate(a_, "a3"); }, {a_}},
        // The same file again: its new inode is still watched.
        {"written after being replaced", [&] { Save(a_, "a4x"); }, {a_}},
        {"created", [&] { Save(missing, "GUIP"); }, {missing}},
        {"deleted", [&] { fs::remove(b_); }, {b_}},
        {"made again after its deletion", [&] { Save(b_, "b3"); }, {b_}},
        {"permissions changed", [&] { fs::permissions(a_, fs::perms::owner_exec, fs::perm_options::add); }, {a_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextWhile(c.act), c.expected);
    }
    // Nothing left over from any of them.
    EXPECT_EQ(Next(400ms), Files{});
}

TEST_P(FileWatchTest, ABurstOfSavesIsOneBatchInTheOrderWatched) {
    ASSERT_TRUE(watch_->Watch({a_, b_}).empty());
    const auto started = SteadyClock::now();
    const Files batch = NextWhile([&] {
        for (int i = 0; i < 5; ++i) {
            SaveByRename(b_, "b" + std::to_string(i));
            Save(a_, "a" + std::to_string(i));
            std::this_thread::sleep_for(40ms);
        }
    });
    EXPECT_EQ(batch, (Files{a_, b_}));
    // The batch ends once the saves have settled, not at the first one.
    EXPECT_GE(SteadyClock::now() - started, 150ms + kSettle);
    EXPECT_EQ(Next(400ms), Files{});
}

TEST_P(FileWatchTest, OnlyTheWatchedNamesCount) {
    ASSERT_TRUE(watch_->Watch({a_}).empty());
    EXPECT_EQ(NextWhile(
                  [&] {
                      Save(other_, "changed");
                      Save(dir_.File("a.bmp.swp"), "editor's");
                  },
                  500ms),
              Files{});
    // A new set: b is watched from now on, a no longer.
    ASSERT_TRUE(watch_->Watch({b_}).empty());
    EXPECT_EQ(NextWhile([&] {
                  Save(a_, "a2");
                  Save(b_, "b2");
              }),
              Files{b_});
}

TEST_P(FileWatchTest, AChangeMadeBetweenWaitsIsNotLost) {
    ASSERT_TRUE(watch_->Watch({a_, b_}).empty());
    Save(a_, "while busy");
    // Watching the same files again (after a rebuild) keeps what is pending.
    ASSERT_TRUE(watch_->Watch({a_, b_}).empty());
    EXPECT_EQ(Next(), Files{a_});
}

TEST_P(FileWatchTest, ALinkIsWatchedThroughToItsFile) {
    const std::string link = dir_.File("link.bmp");
    fs::create_symlink(b_, link);
    ASSERT_TRUE(watch_->Watch({link}).empty());
    EXPECT_EQ(NextWhile([&] { SaveByRename(b_, "through the link"); }), Files{link});
}

// A watched file's folder deleted, renamed away or replaced by another of
// the same name, and a folder above one renamed away and made again: the
// names stay watched by their paths and the next edit is seen; an edit in a
// folder renamed away is no change of the name it had. A folder not there
// yet, two levels down, is watched for through the nearest one that is.
TEST_P(FileWatchTest, AFolderGoneRenamedOrReplacedIsWatchedAgainByItsPath) {
    const std::string sub = dir_.File("sub");
    const std::string deep = dir_.File("top/mid/c.gly");
    // inotify names the folder it cannot watch yet; the poll needs none.
    const Files problems = watch_->Watch({a_, b_, deep});
    if (GetParam() == Kind::Inotify)
        EXPECT_EQ(problems, Files{dir_.File("top/mid") + ": No such file or directory"});
    else
        EXPECT_EQ(problems, Files{});
    const auto folderWithB = [&](const std::string& folder, const std::string& text) {
        fs::create_directories(folder);
        Save(folder + "/b.mac", text);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        Files expected;
        std::string notice;  // what inotify tells of the folder, empty: nothing
    };
    const std::vector<Case> cases = {
        {"folder deleted", [&] { fs::remove_all(sub); }, {b_}, sub + " is gone; watching " + dir_.Path().string()},
        {"folder made again", [&] { folderWithB(sub, "b made again"); }, {b_}, sub + " is back; watching it again"},
        {"edited in the folder made again", [&] { Save(b_, "b edited"); }, {b_}, ""},
        {"folder renamed away", [&] { fs::rename(sub, sub + ".old"); }, {b_}, sub + " is gone"},
        {"edited in the folder renamed away", [&] { Save(sub + ".old/b.mac", "not b any more"); }, {}, ""},
        {"another folder renamed into its place",
         [&] {
             folderWithB(sub + ".new", "the new b");
             fs::rename(sub + ".new", sub);
         },
         {b_},
         sub + " is back"},
        {"edited in the new folder", [&] { Save(b_, "the new b, edited"); }, {b_}, ""},
        {"replaced by a rename while there",
         [&] {
             folderWithB(sub + ".next", "the next b");
             fs::rename(sub, sub + ".older");
             fs::rename(sub + ".next", sub);
         },
         {b_},
         ""},
        {"edited in the folder it replaced", [&] { Save(sub + ".older/b.mac", "old"); }, {}, ""},
        {"edited in the replacement", [&] { Save(b_, "the next b, edited"); }, {b_}, ""},
        {"a folder made two levels down",
         [&] {
             fs::create_directories(dir_.File("top/mid"));
             Save(deep, "c");
         },
         {deep},
         dir_.File("top/mid") + " is there now; watching it"},
        {"the folder above it renamed away and made again",
         [&] {
             fs::rename(dir_.File("top"), dir_.File("top.old"));
             fs::create_directories(dir_.File("top/mid"));
             Save(deep, "c again");
         },
         {deep},
         ""},
        {"edited in the folder renamed away with the one above",
         [&] { Save(dir_.File("top.old/mid/c.gly"), "old c"); },
         {},
         ""},
        {"edited in the new folder two levels down", [&] { Save(deep, "c edited"); }, {deep}, ""},
        // The other file was never in question.
        {"the file beside the folders", [&] { Save(a_, "a edited"); }, {a_}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextWhile(c.act, c.expected.empty() ? 500ms : 1500ms), c.expected);
        const Files notices = watch_->TakeNotices();
        if (GetParam() != Kind::Inotify || c.notice.empty()) continue;
        EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::string& n) {
            return n.find(c.notice) == 0;
        })) << ::testing::PrintToString(notices);
    }
    EXPECT_EQ(Next(400ms), Files{});
}

TEST_P(FileWatchTest, StopEndsTheWaitPromptly) {
    ASSERT_TRUE(watch_->Watch({a_}).empty());
    std::atomic<bool> stop = false;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(50ms);
        stop = true;
    });
    const auto started = SteadyClock::now();
    // The flag is set from elsewhere, as the signal handler sets it.
    const Files batch = watch_->WaitForChanges(kSettle, [&stop] { return stop.load(); });
    stopper.join();
    EXPECT_EQ(batch, Files{});
    EXPECT_LT(SteadyClock::now() - started, 500ms);
}

// A save made just before the stop is not lost: the wait ends at once with
// it, without waiting for the saves to settle.
TEST_P(FileWatchTest, AStopEndsTheWaitWithTheChangesMadeBeforeIt) {
    ASSERT_TRUE(watch_->Watch({a_, b_}).empty());
    Save(b_, "saved just before the stop");
    const auto started = SteadyClock::now();
    EXPECT_EQ(watch_->WaitForChanges(60s, [] { return true; }), Files{b_});
    EXPECT_LT(SteadyClock::now() - started, 30s);  // not after the minute of settling
    EXPECT_EQ(Next(400ms), Files{});
}

INSTANTIATE_TEST_SUITE_P(Both, FileWatchTest, ::testing::Values(Kind::Inotify, Kind::Polling),
                         [](const auto& param) { return param.param == Kind::Inotify ? "Inotify" : "Polling"; });

TEST(FileWatch, AFolderThatIsNotThereIsNamed) {
    testing::TempDir dir;
    std::string error;
    const auto watch = MakeFileWatch(error);
    ASSERT_TRUE(watch) << error;
    const std::vector<std::string> problems = watch->Watch({dir.File("a.bmp"), dir.File("gone/b.bmp")});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], dir.File("gone") + ": No such file or directory");
}

}  // namespace
}  // namespace panelcast
