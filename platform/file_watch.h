// Waiting for files to change, for `panelcast-cli watch`. Files are watched
// by name, not by inode: editors save by writing a new file and renaming it
// over the old one, or by deleting and recreating it, and the name must stay
// watched through either; so must a name whose folder is deleted, renamed
// away or replaced by another of the same name. The Linux implementation
// watches the files' folders (and the folders above them) with inotify and
// keeps the events whose names are watched; the polling one (Windows, and
// the tests beside inotify) compares each file's modification time, size and
// presence every interval. Both keep their tables in hash maps, so watching
// n names costs time in proportion to n.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace panelcast {

class FileWatch {
public:
    virtual ~FileWatch() = default;

    // Watches exactly `files` from now on (the set before is replaced; a file
    // watched before and still named keeps its pending changes). A file that
    // is not there yet is watched for its creation, and so is a folder: the
    // nearest folder above it that is there is watched until it is made.
    // Returns one message per folder that cannot be watched itself ("DIR: No
    // such file or directory", "DIR: Permission denied"); one that is not
    // there is watched as soon as it is made.
    virtual std::vector<std::string> Watch(const std::vector<std::string>& files) = 0;

    // Waits for a watched file to change (written and closed, created,
    // deleted, renamed over, its attributes changed, its folder deleted,
    // renamed away, replaced or made again), then keeps collecting changes
    // until `settle` passes without one, so a burst of saves is one batch; a
    // stream of changes that never settles is cut after 10 x `settle`.
    // Returns the files that changed, as given to Watch, each once and in the
    // order given. Once `stop` returns true the wait ends at once with the
    // changes made up to then (empty when there were none), settled or not;
    // `stop` is asked at least every 100 ms, and the wait does not spin.
    virtual std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                                    const std::function<bool()>& stop) = 0;

    // What happened to the folders of the watched files since the last call,
    // a line each: "DIR is gone; watching DIR2 for it", "DIR is back;
    // watching it again". The polling watch has none to tell: it looks at
    // every file by its path each time.
    virtual std::vector<std::string> TakeNotices() { return {}; }
};

// inotify on Linux; polling every 250 ms on Windows. Null, with the reason in
// `error`, when the system refuses (no inotify instance left).
std::unique_ptr<FileWatch> MakeFileWatch(std::string& error);

// Compares every file's state each `interval`; on every system.
std::unique_ptr<FileWatch> MakePollingFileWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(250));

}  // namespace panelcast
