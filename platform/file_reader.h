// The one way the programs read the user's input files. A file is opened
// without ever waiting: a FIFO without a writer or a device would block the
// open or never end the read, so the file is opened non-blocking and kept
// only when it is a regular file. Its bytes go straight into the caller's
// buffer, whole, as a prefix or stretch by stretch, so a large file is never
// copied on its way in.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelcast {

inline constexpr const char* kNotRegularFile = "not a regular file";

// One regular file open for reading, closed when the reader goes.
class FileReader {
public:
    FileReader() = default;
    ~FileReader() { Close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens `path`. False when it cannot be opened or is no regular file;
    // Error() then says why: the system's text (that of EISDIR for a
    // folder) or kNotRegularFile.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The file's size when it was opened.
    uint64_t Size() const { return size_; }

    // Reads the next stretch of at most `n` bytes: how many were read, 0 at
    // the end of the file (also when a read would wait), -1 after a failure.
    ssize_t ReadSome(uint8_t* out, size_t n);
    // Reads `n` bytes from where the last read ended, or fewer when the file
    // ends or a read fails first: how many were read.
    size_t Read(uint8_t* out, size_t n);
    // The same at `offset`, without moving where Read goes on.
    size_t ReadAt(uint64_t offset, uint8_t* out, size_t n) const;

    // The errno of the last failure (0: none, or not a regular file).
    int ErrorCode() const { return errorCode_; }
    // Its text: the system's, or kNotRegularFile.
    const std::string& Error() const { return error_; }

private:
    void Fail(int code) const;

    int fd_ = -1;
    uint64_t size_ = 0;
    // A read at an offset changes nothing but these, so it may be const.
    mutable int errorCode_ = 0;
    mutable std::string error_;
};

// What became of reading a whole file or part of it.
enum class ReadFailure {
    None,
    Open,      // it could not be opened, or is no regular file
    TooLarge,  // larger than the limit: nothing was read
    Read,      // a read failed
    Short,     // it ended before the size it had when opened (it shrank)
};

struct FileRead {
    ReadFailure failure = ReadFailure::None;
    uint64_t size = 0;  // the file's size when it was opened
    std::string error;  // why, for Open and Read: the system's text or kNotRegularFile
    bool ok() const { return failure == ReadFailure::None; }
};

// What a read that could not open its file comes to.
inline FileRead OpenFailure(const FileReader& file) {
    FileRead result;
    result.failure = ReadFailure::Open;
    result.error = file.Error();
    return result;
}

// Reads the whole file at `path`, at most `maxBytes` of it, into `out` (any
// byte buffer with resize and data). A larger file is refused before a byte
// of it is read. After a Short read `out` holds the bytes that were there.
template <class Bytes>
FileRead ReadWholeFile(const std::string& path, uint64_t maxBytes, Bytes& out) {
    FileRead result;
    FileReader file;
    if (!file.Open(path)) return OpenFailure(file);
    result.size = file.Size();
    if (result.size > maxBytes) {
        result.failure = ReadFailure::TooLarge;
        return result;
    }
    out.resize(static_cast<size_t>(result.size));
    const size_t got = file.Read(out.data(), out.size());
    if (got == out.size()) return result;
    out.resize(got);
    result.failure = file.ErrorCode() ? ReadFailure::Read : ReadFailure::Short;
    result.error = file.Error();
    return result;
}

// Reads the first `count` bytes of the file at `path` (fewer when it is
// shorter) into `out`. A folder or anything else that is no regular file
// reads as empty rather than failing, and nothing waits; only a file that
// cannot be opened at all fails. A failing read ends the prefix early.
template <class Bytes>
FileRead ReadFilePrefix(const std::string& path, size_t count, Bytes& out) {
    FileRead result;
    out.resize(0);
    FileReader file;
    if (!file.Open(path)) {
        if (file.ErrorCode() == 0 || file.ErrorCode() == EISDIR) return result;
        return OpenFailure(file);
    }
    result.size = file.Size();
    out.resize(count);
    out.resize(file.Read(reinterpret_cast<uint8_t*>(out.data()), count));
    return result;
}

// Hands the file at `path` to `take(const uint8_t* bytes, size_t n)` in
// stretches of at most `stretch` bytes, in order, so a file of any size
// needs a buffer of one stretch only.
template <class Take>
FileRead ReadFileInStretches(const std::string& path, size_t stretch, Take&& take) {
    FileRead result;
    FileReader file;
    if (!file.Open(path)) return OpenFailure(file);
    result.size = file.Size();
    std::vector<uint8_t> buffer(stretch);
    for (;;) {
        const ssize_t n = file.ReadSome(buffer.data(), buffer.size());
        if (n == 0) return result;
        if (n < 0) {
            result.failure = ReadFailure::Read;
            result.error = file.Error();
            return result;
        }
        take(static_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n));
    }
}

// 0 when the file at `path` (of any kind) can be opened for reading, else
// the errno that opening it gives. Opening it never waits.
int ReadableError(const std::string& path);

// Whether this account may read the file at `path` now.
bool CanReadFile(const std::string& path);

// The size of the regular file at `path`; -1 when there is none there or it
// cannot be looked at.
int64_t RegularFileSize(const std::string& path);

}  // namespace panelcast
