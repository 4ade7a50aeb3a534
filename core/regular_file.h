// Opening the user's input files without ever waiting: a FIFO without a
// writer or a device would block the open or never end the read, so the file
// is opened non-blocking and kept only when it is a regular file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace panelcast {

inline constexpr const char* kNotRegularFile = "not a regular file";

// The descriptor of `path` opened for reading, or -1 with `error` (when
// given) set to the reason: the system's text, or kNotRegularFile. `length`
// (when given) receives the file's size.
inline int OpenRegularFile(const std::string& path, std::string* error, uint64_t* length = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (error) *error = folder ? std::strerror(EISDIR) : st.st_mode ? kNotRegularFile : std::strerror(err);
        return -1;
    }
    // Regular files never block; reads may as well wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (length) *length = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace panelcast
