// The Linux FileWatch: inotify on the folders of the watched files, the
// events kept by name.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/file_watch.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A save writes and closes the file, or creates it, or renames another file
// over it; removing or renaming the file away counts too, and so do new
// permissions. Reads and writes still in progress do not.
constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_ONLYDIR;

// The longest the wait sleeps before asking whether to stop.
constexpr int kStopCheckMs = 100;

// Where events about `file` arrive: its folder and its name in it.
using FolderAndName = std::pair<std::string, std::string>;

std::optional<FolderAndName> SplitPath(const fs::path& file) {
    std::error_code ec;
    const fs::path full = fs::absolute(file, ec).lexically_normal();
    if (ec || !full.has_filename()) return std::nullopt;
    return FolderAndName{full.parent_path().string(), full.filename().string()};
}

class InotifyFileWatch : public FileWatch {
public:
    explicit InotifyFileWatch(int fd) : fd_(fd) {}
    ~InotifyFileWatch() override { ::close(fd_); }
    InotifyFileWatch(const InotifyFileWatch&) = delete;
    InotifyFileWatch& operator=(const InotifyFileWatch&) = delete;

    std::vector<std::string> Watch(const std::vector<std::string>& files) override {
        files_.clear();
        names_.clear();
        std::set<std::string> folders;
        for (const std::string& file : files) {
            if (std::find(files_.begin(), files_.end(), file) != files_.end()) continue;
            const size_t index = files_.size();
            files_.push_back(file);
            // A symbolic link is watched by its own name and by the file it
            // leads to, which is what a build reads.
            std::vector<fs::path> names{fs::path(file)};
            std::error_code ec;
            if (fs::is_symlink(file, ec)) names.push_back(fs::weakly_canonical(file, ec));
            for (const fs::path& name : names) {
                if (const auto key = SplitPath(name)) {
                    names_[*key].push_back(index);
                    folders.insert(key->first);
                }
            }
        }
        // Folders no longer needed go; the watch itself only once no other
        // name of the same folder uses it.
        for (auto it = folderWatch_.begin(); it != folderWatch_.end();) {
            if (folders.count(it->first) != 0) {
                ++it;
                continue;
            }
            const int wd = it->second;
            it = folderWatch_.erase(it);
            if (std::none_of(folderWatch_.begin(), folderWatch_.end(), [wd](const auto& f) { return f.second == wd; }))
                ::inotify_rm_watch(fd_, wd);
        }
        std::vector<std::string> problems;
        for (const std::string& folder : folders) {
            if (folderWatch_.count(folder) != 0) continue;
            const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
            if (wd < 0) {
                problems.push_back(folder + ": " + std::strerror(errno));
                continue;
            }
            folderWatch_[folder] = wd;
        }
        return problems;
    }

    std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                            const std::function<bool()>& stop) override {
        std::set<size_t> changed;
        SteadyClock::time_point first{};
        SteadyClock::time_point last{};
        for (;;) {
            if (stop && stop()) return {};
            int timeout = kStopCheckMs;
            if (!changed.empty()) {
                const SteadyClock::time_point now = SteadyClock::now();
                const auto left = std::min(last + settle, first + 10 * settle) - now;
                if (left <= SteadyClock::duration::zero()) break;
                timeout = std::min<int>(timeout,
                                        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
            pollfd ready{fd_, POLLIN, 0};
            // A signal ends the poll early (EINTR): `stop` is asked next.
            if (::poll(&ready, 1, timeout) <= 0) continue;
            // Every event about a watched file starts the settling time again,
            // also one about a file already in the batch.
            if (ReadEvents(changed) == 0) continue;
            const SteadyClock::time_point now = SteadyClock::now();
            if (first == SteadyClock::time_point{}) first = now;
            last = now;
        }
        std::vector<std::string> ordered;
        ordered.reserve(changed.size());
        for (const size_t index : changed) ordered.push_back(files_[index]);
        return ordered;
    }

private:
    // Takes every event waiting and adds the watched files they are about.
    // Returns how many events were about watched files.
    size_t ReadEvents(std::set<size_t>& changed) {
        size_t seen = 0;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return seen;  // EAGAIN: nothing more waiting
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                // The record's fields, copied out: the buffer holds them
                // unaligned after a name of another length.
                const char* record = buffer + at;
                int wd = 0;
                uint32_t mask = 0;
                uint32_t length = 0;
                std::memcpy(&wd, record + offsetof(inotify_event, wd), sizeof wd);
                std::memcpy(&mask, record + offsetof(inotify_event, mask), sizeof mask);
                std::memcpy(&length, record + offsetof(inotify_event, len), sizeof length);
                const char* name = record + sizeof(inotify_event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + length);
                if (mask & IN_Q_OVERFLOW) {
                    // Events were lost: every file may have changed.
                    for (size_t i = 0; i < files_.size(); ++i) changed.insert(i);
                    ++seen;
                    continue;
                }
                if (mask & IN_IGNORED) {
                    // The folder is gone; a later Watch adds it again if it is back.
                    std::erase_if(folderWatch_, [wd](const auto& f) { return f.second == wd; });
                    continue;
                }
                if (length == 0) continue;
                const std::string entry(name, strnlen(name, length));
                for (const auto& [folder, folderWd] : folderWatch_) {
                    if (folderWd != wd) continue;
                    const auto found = names_.find({folder, entry});
                    if (found == names_.end()) continue;
                    changed.insert(found->second.begin(), found->second.end());
                    ++seen;
                }
            }
        }
    }

    int fd_;
    std::vector<std::string> files_;
    std::map<FolderAndName, std::vector<size_t>> names_;  // the indexes in files_ of each name
    std::map<std::string, int> folderWatch_;              // folder -> watch descriptor
};

}  // namespace

std::unique_ptr<FileWatch> MakeFileWatch(std::string& error) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = std::string("inotify: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<InotifyFileWatch>(fd);
}

}  // namespace panelcast
