// The Linux FileWatch: inotify on the folders of the watched files, the
// events kept by name. A watch descriptor follows the folder it was made for
// wherever that folder goes, so every folder on the way from the root to a
// watched file's folder is watched as well: when one of them is deleted,
// renamed away or replaced, the folders from there down are watched again by
// their paths, the old descriptors are dropped (an edit in a folder renamed
// away is no change of the name it had), and a folder that is not there is
// waited for through the nearest folder above it that is.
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
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/path_text.h"
#include "platform/file_watch.h"

namespace panelcast {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A save writes and closes the file, or creates it, or renames another file
// over it; removing or renaming the file away counts too, and so do new
// permissions. Reads and writes still in progress do not. The folder's own
// deletion or move tells that its name must be watched again.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A folder's entry made, removed or renamed: for a folder on the way to
// watched files, that folder has to be watched again by its path.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// The watched folder itself is gone from its path, or the kernel dropped its
// watch (the folder deleted, its file system unmounted).
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// The longest the wait sleeps before asking whether to stop.
constexpr int kStopCheckMs = 100;

// Where events about `file` arrive: its folder and its name in it.
using FolderAndName = std::pair<std::string, std::string>;

std::optional<FolderAndName> SplitPath(const fs::path& file) {
    // An absolute path without "." or ".." parts and without doubled or
    // trailing slashes is split where it is; others are made so first.
    const std::string& text = file.native();
    const size_t slash = text.rfind('/');
    if (!text.empty() && text[0] == '/' && slash + 1 < text.size() && text.find("//") == std::string::npos &&
        text.find("/./") == std::string::npos && text.find("/../") == std::string::npos && !text.ends_with("/.") &&
        !text.ends_with("/.."))
        return FolderAndName{slash == 0 ? std::string("/") : text.substr(0, slash), text.substr(slash + 1)};
    std::error_code ec;
    const fs::path full = fs::absolute(file, ec).lexically_normal();
    if (ec || !full.has_filename()) return std::nullopt;
    return FolderAndName{Utf8FromPath(full.parent_path()), Utf8FromPath(full.filename())};
}

// A folder watched by its path: one that holds watched files, or one on the
// way from the root to such a folder.
struct Folder {
    int wd = -1;                                                 // -1: not there, or it refused a watch
    int error = 0;                                               // why there is no watch (errno)
    bool armed = false;                                          // watched (or looked for) at least once
    bool wasThere = false;                                       // there at least once since it was first watched
    std::unordered_map<std::string, std::vector<size_t>> names;  // watched files in it: indexes in files_
    std::unordered_set<std::string> children;                    // folders below it on the way to watched files
    std::string parent;                                          // empty for the root
};

class InotifyFileWatch : public FileWatch {
public:
    explicit InotifyFileWatch(int fd) : fd_(fd) {}
    ~InotifyFileWatch() override { ::close(fd_); }
    InotifyFileWatch(const InotifyFileWatch&) = delete;
    InotifyFileWatch& operator=(const InotifyFileWatch&) = delete;

    std::vector<std::string> Watch(const std::vector<std::string>& files) override {
        // Changes pending for files that stay named are kept, by name.
        std::unordered_set<std::string> pending;
        for (const size_t index : changed_) pending.insert(files_[index]);
        changed_.clear();

        files_.clear();
        std::unordered_map<std::string, size_t> indexOf;
        std::unordered_map<std::string, Folder> folders;
        for (const std::string& file : files) {
            if (!indexOf.emplace(file, files_.size()).second) continue;
            const size_t index = files_.size();
            files_.push_back(file);
            if (pending.count(file) != 0) changed_.insert(index);
            // A symbolic link is watched by its own name and by the file it
            // leads to, which is what a build reads.
            const fs::path given = PathFromUtf8(file);
            std::vector<fs::path> paths{given};
            std::error_code ec;
            if (fs::is_symlink(given, ec)) paths.push_back(fs::weakly_canonical(given, ec));
            for (const fs::path& path : paths) {
                if (const auto key = SplitPath(path)) {
                    Folder& folder = folders[key->first];
                    folder.names[key->second].push_back(index);
                    if (folder.parent.empty()) AddWay(folders, key->first);
                }
            }
        }
        // A folder watched before keeps its descriptor; one no longer needed
        // loses it once no other path of the same folder uses it.
        for (auto& [path, folder] : folders_) {
            const auto kept = folders.find(path);
            if (kept == folders.end()) {
                Detach(path, folder.wd);
                continue;
            }
            kept->second.wd = folder.wd;
            kept->second.error = folder.error;
            kept->second.armed = folder.armed;
            kept->second.wasThere = folder.wasThere;
        }
        folders_ = std::move(folders);

        // Every folder is looked at again by its path: one replaced since
        // the last look is watched anew and its files count as changed.
        std::vector<std::string> problems;
        if (folders_.count("/") != 0) Arm("/", true);
        for (const auto& [path, folder] : folders_) {
            if (!folder.names.empty() && folder.wd < 0) problems.push_back(path + ": " + std::strerror(folder.error));
        }
        std::sort(problems.begin(), problems.end());
        return problems;
    }

    std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                            const std::function<bool()>& stop) override {
        SteadyClock::time_point first{};
        SteadyClock::time_point last{};
        if (!changed_.empty()) first = last = SteadyClock::now();
        for (;;) {
            if (stop && stop()) {
                // What is already waiting was done before the stop: it counts.
                ReadEvents();
                break;
            }
            int timeout = kStopCheckMs;
            if (!changed_.empty()) {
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
            if (ReadEvents() == 0) continue;
            const SteadyClock::time_point now = SteadyClock::now();
            if (first == SteadyClock::time_point{}) first = now;
            last = now;
        }
        std::vector<size_t> indexes(changed_.begin(), changed_.end());
        changed_.clear();
        std::sort(indexes.begin(), indexes.end());
        std::vector<std::string> ordered;
        ordered.reserve(indexes.size());
        for (const size_t index : indexes) ordered.push_back(files_[index]);
        return ordered;
    }

    std::vector<std::string> TakeNotices() override { return std::exchange(notices_, {}); }

private:
    // Records `folder` and every folder above it as the way to it, each one
    // once, so the way of n folders costs n steps however they nest.
    static void AddWay(std::unordered_map<std::string, Folder>& folders, const std::string& folder) {
        fs::path path = PathFromUtf8(folder);
        for (;;) {
            Folder& here = folders[Utf8FromPath(path)];
            const fs::path up = path.parent_path();
            if (!here.parent.empty() || up == path) return;  // on the way already, or the root
            here.parent = Utf8FromPath(up);
            folders[here.parent].children.insert(Utf8FromPath(path.filename()));
            path = up;
        }
    }

    // The descriptor `wd` no longer stands for `path`; it is removed once it
    // stands for no path at all.
    void Detach(const std::string& path, int wd) {
        const auto found = wdPaths_.find(wd);
        if (found == wdPaths_.end()) return;
        std::erase(found->second, path);
        if (!found->second.empty()) return;
        wdPaths_.erase(found);
        ::inotify_rm_watch(fd_, wd);
    }

    // Watches `path` again by its name (when the folder above it may hold
    // it), then every folder below it on the way to watched files. A folder
    // that was watched before and is now another one, or gone, or back, has
    // its files counted as changed and is told of in a notice.
    void Arm(const std::string& path, bool mayBeThere) {
        Folder& folder = folders_.at(path);
        int wd = -1;
        int error = ENOENT;
        if (mayBeThere) {
            wd = ::inotify_add_watch(fd_, path.c_str(), kEvents);
            error = wd < 0 ? errno : 0;
        }
        const int before = folder.wd;
        const bool report = folder.armed;
        folder.armed = true;
        folder.error = error;
        if (wd != before) {
            Detach(path, before);
            if (wd >= 0) wdPaths_[wd].push_back(path);
            folder.wd = wd;
            if (report && !folder.names.empty()) {
                for (const auto& [name, indexes] : folder.names) changed_.insert(indexes.begin(), indexes.end());
                ++seen_;
                if (wd < 0)
                    notices_.push_back(path + " is gone; watching " + NearestWatched(folder) + " for it");
                else if (before >= 0)
                    notices_.push_back(path + " was replaced; watching the new one");
                else if (folder.wasThere)
                    notices_.push_back(path + " is back; watching it again");
                else
                    notices_.push_back(path + " is there now; watching it");
            }
        }
        if (wd >= 0) folder.wasThere = true;
        // A folder that refuses a watch (no read permission) may still hold
        // folders that take one.
        const bool there = wd >= 0 || (error != ENOENT && error != ENOTDIR);
        for (const std::string& child : folder.children)
            Arm(Utf8FromPath(PathFromUtf8(path) / PathFromUtf8(child)), there);
    }

    // The nearest folder above `folder` that is watched: the one that will
    // see it made again.
    std::string NearestWatched(const Folder& folder) const {
        for (std::string up = folder.parent; !up.empty(); up = folders_.at(up).parent)
            if (folders_.at(up).wd >= 0) return up;
        return "/";
    }

    // Takes every event waiting and adds the watched files they are about.
    // Returns how many events were about watched files, or changed where
    // a folder of them is.
    size_t ReadEvents() {
        seen_ = 0;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return seen_;  // EAGAIN: nothing more waiting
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
                Event(wd, mask, length == 0 ? std::string() : std::string(name, strnlen(name, length)));
            }
        }
    }

    void Event(int wd, uint32_t mask, const std::string& entry) {
        if (mask & IN_Q_OVERFLOW) {
            // Events were lost: every file may have changed, and any folder
            // may have gone or come back.
            for (size_t i = 0; i < files_.size(); ++i) changed_.insert(i);
            ++seen_;
            if (folders_.count("/") != 0) Arm("/", true);
            return;
        }
        const auto found = wdPaths_.find(wd);
        // A descriptor dropped already: the folder it follows is no longer
        // the one its path names, and what happens in it is no change.
        if (found == wdPaths_.end()) return;
        const std::vector<std::string> paths = found->second;  // arming changes the table
        if (mask & kSelfEvents) {
            // The kernel has removed a watch it reports as ignored.
            if (mask & IN_IGNORED) wdPaths_.erase(wd);
            for (const std::string& path : paths) Rearm(path);
            return;
        }
        if (entry.empty()) return;
        for (const std::string& path : paths) {
            const auto folder = folders_.find(path);
            if (folder == folders_.end()) continue;
            if (const auto named = folder->second.names.find(entry); named != folder->second.names.end()) {
                changed_.insert(named->second.begin(), named->second.end());
                ++seen_;
            }
            if ((mask & kEntryEvents) && folder->second.children.count(entry) != 0)
                Arm(Utf8FromPath(PathFromUtf8(path) / PathFromUtf8(entry)), true);
        }
    }

    // Watches `path` and the folders below it again, as far as the folder
    // above it is there.
    void Rearm(const std::string& path) {
        const Folder& folder = folders_.at(path);
        const bool mayBeThere =
            folder.parent.empty() || folders_.at(folder.parent).wd >= 0 ||
            (folders_.at(folder.parent).error != ENOENT && folders_.at(folder.parent).error != ENOTDIR);
        Arm(path, mayBeThere);
    }

    int fd_;
    std::vector<std::string> files_;
    std::unordered_map<std::string, Folder> folders_;            // by absolute path
    std::unordered_map<int, std::vector<std::string>> wdPaths_;  // descriptor -> the paths it watches
    std::unordered_set<size_t> changed_;                         // indexes in files_ changed since the last batch
    std::vector<std::string> notices_;
    size_t seen_ = 0;  // events about watched files in the current read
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
