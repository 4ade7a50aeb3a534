#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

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
    const fs::path path(file);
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
        std::map<std::string, FileState> states;
        files_.clear();
        for (const std::string& file : files) {
            if (states.count(file) != 0) continue;
            files_.push_back(file);
            // A file watched before keeps the state it was last seen in, so a
            // change made while the caller was busy is still reported.
            const auto known = states_.find(file);
            states[file] = known != states_.end() ? known->second : StateOf(file);
        }
        states_ = std::move(states);
        return {};
    }

    std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                            const std::function<bool()>& stop) override {
        std::set<std::string> changed;
        SteadyClock::time_point first{};
        SteadyClock::time_point last{};
        for (;;) {
            if (stop && stop()) return {};
            const SteadyClock::time_point now = SteadyClock::now();
            for (const std::string& file : files_) {
                const FileState state = StateOf(file);
                if (state == states_[file]) continue;
                states_[file] = state;
                if (changed.empty()) first = now;
                changed.insert(file);
                last = now;
            }
            if (!changed.empty() && (now - last >= settle || now - first >= 10 * settle)) break;
            // Sleeps in slices so that `stop` is asked often enough.
            const SteadyClock::time_point next = now + interval_;
            while (SteadyClock::now() < next) {
                if (stop && stop()) return {};
                std::this_thread::sleep_for(
                    std::min<SteadyClock::duration>(std::chrono::milliseconds(50), next - SteadyClock::now()));
            }
        }
        std::vector<std::string> ordered;
        for (const std::string& file : files_)
            if (changed.count(file) != 0) ordered.push_back(file);
        return ordered;
    }

private:
    std::chrono::milliseconds interval_;
    std::vector<std::string> files_;
    std::map<std::string, FileState> states_;
};

}  // namespace

std::unique_ptr<FileWatch> MakePollingFileWatch(std::chrono::milliseconds interval) {
    return std::make_unique<PollingFileWatch>(interval);
}

}  // namespace panelcast
