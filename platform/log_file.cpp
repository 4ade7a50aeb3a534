/*
 * Opens a log path without blocking, checks what the descriptor is, and only then makes it a
 * blocking append stream.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace panelcast {

std::FILE* OpenLogFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // With O_NONBLOCK, opening a FIFO that has no reader fails with ENXIO; the stat tells that
        // case from other ENXIO causes.
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            error = "a FIFO that no program is reading";
        else
            error = std::strerror(err);
        return nullptr;
    }
    struct stat st {
    }, standardError{};
    // Standard error is matched by device and inode, so any name for the file behind descriptor 2
    // is taken.
    const bool taken =
        ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || ::isatty(fd) == 1 ||
                                  (::fstat(STDERR_FILENO, &standardError) == 0 && st.st_dev == standardError.st_dev &&
                                   st.st_ino == standardError.st_ino));
    if (!taken) {
        ::close(fd);
        error = "not a regular file, a terminal or /dev/stderr";
        return nullptr;
    }
    // Lines are written whole from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace panelcast
