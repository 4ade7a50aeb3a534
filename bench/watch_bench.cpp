// Watching many names, as `panelcast-cli watch` does for a long image list:
// Watch of n names (the first time, and again after each rebuild) and the
// wait that finds one change among them, for inotify and for the polling
// watch of Windows. The names are spread over 100 folders and are not there
// (a list naming images yet to be made), except the one changed. Each cost
// must grow in proportion to n: Google Benchmark fits the complexity.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_watch.h"

namespace {

using namespace panelcast;
namespace fs = std::filesystem;

constexpr int kFolders = 100;

// A temporary folder with kFolders folders in it, and names spread over them.
class Names {
public:
    explicit Names(int64_t count) {
        std::string pattern = (fs::temp_directory_path() / "panelcast-watch-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        for (int i = 0; i < kFolders; ++i) fs::create_directory(root_ / ("folder-" + std::to_string(i)));
        names_.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            names_.push_back(
                (root_ / ("folder-" + std::to_string(i % kFolders)) / ("image-" + std::to_string(i) + ".bmp"))
                    .string());
    }
    ~Names() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;

    bool Ready() const { return !root_.empty(); }
    const std::vector<std::string>& All() const { return names_; }
    // The one name written: in the middle of the list.
    const std::string& Changed() const { return names_[names_.size() / 2]; }

private:
    fs::path root_;
    std::vector<std::string> names_;
};

std::unique_ptr<FileWatch> Make(bool inotify) {
    std::string error;
    return inotify ? MakeFileWatch(error) : MakePollingFileWatch(std::chrono::milliseconds(0));
}

// Watch of every name by a new watch: the watch's start.
void BM_WatchFirst(benchmark::State& state, bool inotify) {
    const Names names(state.range(0));
    if (!names.Ready()) return state.SkipWithError("no temporary folder");
    for (auto _ : state) {
        const std::unique_ptr<FileWatch> watch = Make(inotify);
        benchmark::DoNotOptimize(watch->Watch(names.All()));
    }
    state.SetComplexityN(state.range(0));
}

// Watch of the same names again, as after every rebuild.
void BM_WatchAgain(benchmark::State& state, bool inotify) {
    const Names names(state.range(0));
    if (!names.Ready()) return state.SkipWithError("no temporary folder");
    const std::unique_ptr<FileWatch> watch = Make(inotify);
    watch->Watch(names.All());
    for (auto _ : state) benchmark::DoNotOptimize(watch->Watch(names.All()));
    state.SetComplexityN(state.range(0));
}

// One name written, and the wait that names it (no settling time).
void BM_OneChange(benchmark::State& state, bool inotify) {
    const Names names(state.range(0));
    if (!names.Ready()) return state.SkipWithError("no temporary folder");
    const std::unique_ptr<FileWatch> watch = Make(inotify);
    watch->Watch(names.All());
    for (auto _ : state) {
        // A longer text each time: the poll sees the size change even
        // within the file system's time resolution.
        std::ofstream(names.Changed(), std::ios::binary | std::ios::app) << 'x';
        const std::vector<std::string> changed = watch->WaitForChanges(std::chrono::milliseconds(0), nullptr);
        if (changed.size() != 1 || changed[0] != names.Changed()) return state.SkipWithError("the change was missed");
    }
    state.SetComplexityN(state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(BM_WatchFirst, inotify, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WatchAgain, inotify, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OneChange, inotify, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WatchFirst, polling, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_WatchAgain, polling, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OneChange, polling, false)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
