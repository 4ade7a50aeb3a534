// Watching files by name: saves in every way editors make them are seen,
// a burst of them is one batch, and a file replaced by a new inode stays
// watched. Each case runs against inotify and against the polling watch
// that Windows uses.
#include "platform/file_watch.h"

#include <gtest/gtest.h>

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
