// Fuzz inputs for readers that take a path: the bytes written to a file in a
// private temporary folder made once per process.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace panelcast::fuzz {

// Writes `data` to the file `name` in the folder and returns its path, or an
// empty string when the write failed.
inline std::string WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char templ[] = "/tmp/panelcast-fuzz-XXXXXX";
        const char* dir = mkdtemp(templ);
        return std::string(dir ? dir : "/tmp");
    }();
    const std::string path = folder + "/" + name;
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

}  // namespace panelcast::fuzz
