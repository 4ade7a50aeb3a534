// Waiting for files to change, for `panelcast-cli watch`. Files are watched
// by name, not by inode: editors save by writing a new file and renaming it
// over the old one, or by deleting and recreating it, and the name must stay
// watched through either. The Linux implementation watches the files'
// folders with inotify and keeps the events whose names are watched; the
// polling one (Windows, and the tests beside inotify) compares each file's
// modification time, size and presence every interval.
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
    // is not there yet is watched for its creation. Returns one message per
    // folder that could not be watched ("DIR: No such file or directory");
    // changes of the files in it go unseen until a later Watch can add it.
    virtual std::vector<std::string> Watch(const std::vector<std::string>& files) = 0;

    // Waits for a watched file to change (written and closed, created,
    // deleted, renamed over, its attributes changed), then keeps collecting
    // changes until `settle` passes without one, so a burst of saves is one
    // batch; a stream of changes that never settles is cut after 10 x
    // `settle`. Returns the files that changed, as given to Watch, each once
    // and in the order given. Returns empty once `stop` returns true; `stop`
    // is asked at least every 100 ms, and the wait does not spin.
    virtual std::vector<std::string> WaitForChanges(std::chrono::milliseconds settle,
                                                    const std::function<bool()>& stop) = 0;
};

// inotify on Linux; polling every 250 ms on Windows. Null, with the reason in
// `error`, when the system refuses (no inotify instance left).
std::unique_ptr<FileWatch> MakeFileWatch(std::string& error);

// Compares every file's state each `interval`; on every system.
std::unique_ptr<FileWatch> MakePollingFileWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(250));

}  // namespace panelcast
