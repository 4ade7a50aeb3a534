/*
 * Read access to files through POSIX descriptors: Open accepts only regular files and records
 * their size, Read reads on from the current position, ReadAt reads at an offset without moving
 * it, and failures leave an errno code and its text.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace panelcast {

bool FileReader::Open(const std::string& path) {
    Close();
    size_ = 0;
    errorCode_ = 0;
    error_.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such files are refused just
    // below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno and the mode are taken before Close, which may change errno; a zero mode means
        // fstat itself failed.
        const int err = errno;
        const mode_t mode = st.st_mode;
        Close();
        if (S_ISDIR(mode)) {
            Fail(EISDIR);
        } else if (mode != 0) {
            errorCode_ = 0;
            error_ = kNotRegularFile;
        } else {
            Fail(err);
        }
        return false;
    }
    // Regular files never block; reads may as well wait as usual.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void FileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FileReader::Fail(int code) const {
    errorCode_ = code;
    error_ = std::strerror(code);
}

ssize_t FileReader::ReadSome(uint8_t* out, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, out, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        // A descriptor that would block reads as 0 bytes, which ends Read's loop.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        Fail(errno);
        return -1;
    }
}

size_t FileReader::Read(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ReadSome(out + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

size_t FileReader::ReadAt(uint64_t offset, uint8_t* out, size_t n) const {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fail(errno);
        // An error or the file's end stops the loop and returns the bytes read so far.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

int ReadableError(const std::string& path) {
    // Opened the way Open opens, so a FIFO does not block here either; only whether the open
    // succeeds is tested.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

bool CanReadFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

int64_t RegularFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace panelcast
