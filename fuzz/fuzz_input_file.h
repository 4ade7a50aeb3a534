// Fuzz inputs for readers that take a path: the bytes written to a file in a
// private temporary folder made once per process, or to an in-memory file
// that leaves nothing behind.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"

namespace panelcast::fuzz {

// The private folder, removed with the files written into it when the
// process ends (libFuzzer ends with exit(), which runs this).
class InputFolder {
public:
    InputFolder() {
        char templ[] = "/tmp/panelcast-fuzz-XXXXXX";
        const char* dir = mkdtemp(templ);
        path_ = dir ? dir : "";
    }
    ~InputFolder() {
        if (path_.empty()) return;
        for (const auto& name : names_) unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

    // The path of `name` inside the folder, remembered for removal.
    std::string File(const std::string& name) {
        names_.insert(name);
        return path_ + "/" + name;
    }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
    std::set<std::string> names_;
};

// Writes `data` to the file `name` in the folder and returns its path, or an
// empty string when the write failed.
inline std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
    static InputFolder folder;
    if (!folder.Ok()) return {};
    const std::string path = folder.File(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size ? path : std::string();
}

// Puts `data` into the in-memory file `name` (made once per process, emptied
// for each input) and returns the path that opens it: /proc/self/fd/N.
inline std::string MemoryInputFile(const std::string& name, const uint8_t* data, size_t size) {
    static std::map<std::string, std::pair<int, std::string>> files;
    auto it = files.find(name);
    if (it == files.end()) {
        const int fd = memfd_create(name.c_str(), 0);
        Require(fd >= 0);
        it = files.emplace(name, std::make_pair(fd, "/proc/self/fd/" + std::to_string(fd))).first;
    }
    const int fd = it->second.first;
    Require(ftruncate(fd, 0) == 0);
    Require(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return it->second.second;
}

}  // namespace panelcast::fuzz
