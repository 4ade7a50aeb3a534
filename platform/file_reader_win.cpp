// The file reader on Windows: the C runtime's descriptors over wide
// (UTF-16) names, so file names are UTF-8 as everywhere else.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#include "platform/file_reader.h"
#include "platform/win32_text.h"

namespace panelcast {
namespace {

// A path whose attributes cannot be read counts as no folder, so the open that follows reports the
// real error.
bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool FileReader::Open(const std::string& path) {
    // Reopening a reader first drops the descriptor it held, and the size and error of the earlier
    // file are cleared.
    Close();
    size_ = 0;
    errorCode_ = 0;
    error_.clear();
    const std::wstring wide = WideFromUtf8(path);
    if (IsFolder(wide)) {
        // A folder is refused before any open, with EISDIR, which ReadFilePrefix takes as an empty
        // prefix rather than a failure.
        Fail(EISDIR);
        return false;
    }
    fd_ = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    struct _stat64 st {};
    // errno is saved before Close, which may change it. A nonzero st_mode means the stat worked
    // and the file is only not regular, so there is code 0 and kNotRegularFile. A zeroed st means
    // the stat failed.
    if (_fstat64(fd_, &st) != 0 || !(st.st_mode & _S_IFREG)) {
        const int err = errno;
        const bool known = st.st_mode != 0;
        Close();
        if (known) {
            errorCode_ = 0;
            error_ = kNotRegularFile;
        } else {
            Fail(err);
        }
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void FileReader::Close() {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

void FileReader::Fail(int code) const {
    errorCode_ = code;
    error_ = std::strerror(code);
}

ssize_t FileReader::ReadSome(uint8_t* out, size_t n) {
    // Each _read asks for at most 2^30 bytes, so the unsigned count and the int it returns both
    // fit. Read loops over larger requests.
    const unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
    const int got = _read(fd_, out, chunk);
    if (got >= 0) return got;
    Fail(errno);
    return -1;
}

size_t FileReader::Read(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ReadSome(out + got, n - got);
        // The loop stops at the end of the file (0) or on a failure (-1). ErrorCode() then tells
        // the two apart, which is how ReadWholeFile chooses Read or Short.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

size_t FileReader::ReadAt(uint64_t offset, uint8_t* out, size_t n) const {
    // A positioned read on a synchronous handle moves the file pointer too:
    // it is put back where Read goes on.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    SetFilePointerEx(handle, zero, &at, FILE_CURRENT);
    size_t got = 0;
    while (got < n) {
        OVERLAPPED where{};
        const uint64_t position = offset + got;
        where.Offset = static_cast<DWORD>(position);
        where.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD chunk = n - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n - got);
        DWORD r = 0;
        if (!ReadFile(handle, out + got, chunk, &r, &where)) {
            // ERROR_HANDLE_EOF is the end of the file, not a failure, so no error is recorded.
            if (GetLastError() != ERROR_HANDLE_EOF) Fail(ErrnoFromSystemError(GetLastError()));
            break;
        }
        if (r == 0) break;
        got += r;
    }
    SetFilePointerEx(handle, at, nullptr, FILE_BEGIN);
    return got;
}

int ReadableError(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    // A folder counts as readable here, and no open is tried.
    if (IsFolder(wide)) return 0;
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return errno;
    _close(fd);
    return 0;
}

// Mode 4 asks only for read permission.
bool CanReadFile(const std::string& path) { return _waccess(WideFromUtf8(path).c_str(), 4) == 0; }

int64_t RegularFileSize(const std::string& path) {
    struct _stat64 st {};
    if (_wstat64(WideFromUtf8(path).c_str(), &st) != 0 || !(st.st_mode & _S_IFREG)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace panelcast
