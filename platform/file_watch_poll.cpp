// The portable FileWatch: every file's state by its path, compared each
// interval. It needs no folder watched, so a folder deleted, renamed away or
// replaced is simply its files gone or changed.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/path_text.h"
#include "platform/file_watch.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// What the poll compares: a file saved, replaced, removed or given other
// permissions changes one of these.
struct FileState {
    bool exists = false;
    fs::file_time_type modified{};
    std::uintmax_t size = 0;
    fs::perms permissions = fs::perms::none;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& file) {
    FileState state;
    std::error_code ec;
    const fs::path path = PathFromUtf8(file);
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return state;
    state.exists = true;
    state.permissions = status.permissions();
    state.modified = fs::last_write_time(path, ec);
    if (fs::is_regular_file(status)) state.size = fs::file_size(path, ec);
    return state;
}

class PollingFileWatch : public FileWatch {
public:
    explicit PollingFileWatch(std::chrono::milliseconds interval) : interval_(interval) {}

    std::vector<std::string> Watch(const std::vector<std::string>& files) override {
        std::unordered_map<std::string, size_t> before;
        before.reserve(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) before.emplace(files_[i], i);
        std::unordered_set<std::string> named;
        std::vector<std::string> kept;
        std::vector<FileState> states;
        for (const std::string& file : files) {
            if (!named.insert(file).second) continue;
            kept.push_back(file);
            // A file watched before keeps the state it was last seen in, so a
            // change made while the caller was busy is still reported.
            const auto known = before.find(file);
            states.push_back(known != before.end() ? states_[known->second] : StateOf(file));
        }
        files_ = std::move(kept);
        states_ = std::move(states);
        return {};
    }

    std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                            const std::function<bool()>& stop) override {
        std::vector<bool> changed(files_.size(), false);
        bool any = false;
        SteadyClock::time_point first{};
        SteadyClock::time_point last{};
        // Compares every file with the state it was last seen in.
        const auto look = [&](SteadyClock::time_point now) {
            for (size_t i = 0; i < files_.size(); ++i) {
                const FileState state = StateOf(files_[i]);
                if (state == states_[i]) continue;
                states_[i] = state;
                if (!any) first = now;
                changed[i] = any = true;
                last = now;
            }
        };
        for (bool stopped = false; !stopped;) {
            const SteadyClock::time_point now = SteadyClock::now();
            look(now);
            if (any && (now - last >= settle || now - first >= 10 * settle)) break;
            // Sleeps in slices so that `stop` is asked often enough; a stop
            // still takes the changes made up to then.
            const SteadyClock::time_point next = now + interval_;
            do {
                if (stop && stop()) {
                    look(SteadyClock::now());
                    stopped = true;
                    break;
                }
                const auto left = next - SteadyClock::now();
                if (left > SteadyClock::duration::zero())
                    std::this_thread::sleep_for(std::min<SteadyClock::duration>(std::chrono::milliseconds(50), left));
            } while (SteadyClock::now() < next);
        }
        std::vector<std::string> ordered;
        for (size_t i = 0; i < files_.size(); ++i)
            if (changed[i]) ordered.push_back(files_[i]);
        return ordered;
    }

private:
    std::chrono::milliseconds interval_;
    std::vector<std::string> files_;
    std::vector<FileState> states_;  // each file's state as last seen, by its index in files_
};

}  // namespace

std::unique_ptr<FileWatch> MakePollingFileWatch(std::chrono::milliseconds interval) {
    return std::make_unique<PollingFileWatch>(interval);
}

}  // namespace panelcast
