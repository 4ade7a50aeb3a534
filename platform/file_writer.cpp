#include "platform/file_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace panelcast {
namespace {

// Why a name the program makes up is not written: something other than a
// regular file (a device, a FIFO) is there.
constexpr const char* kNotRegular = " is not a regular file, and a file the program names is only written as one";

// The temporaries of the writes in progress, for RemovePendingTempFiles: the
// folder's descriptor and the short name, so removing one needs no path and
// no allocation. A slot is 0 (free), 1 (being set or cleared) or 2 (armed);
// only armed slots are read by a signal handler.
struct PendingTemp {
    std::atomic<int> state{0};
    int folder = -1;
    char name[32] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
PendingTemp gPending[8];

constexpr char kTempPrefix[] = ".panelcast-";
constexpr int kMaxLinks = 40;  // as the kernel allows in one path

// The folder part of `path` ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing `path` changes: its symbolic links followed one by
// one (readlink, not realpath, so a dangling link still gives the file it
// names). Returns 0 or the errno (ELOOP for a loop).
int FollowLinks(const std::string& path, std::string& target) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            target = at;  // nothing there yet: this is the file to create
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = at;
            return 0;
        }
        if (hops == kMaxLinks) return ELOOP;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
        const std::string next(link.data(), static_cast<size_t>(n));
        if (next.front() == '/') {
            at = next;
        } else {
            std::string joined = FolderOf(at);
            joined += '/';
            joined += next;
            at = std::move(joined);
        }
    }
}

// Why a file cannot be made in `folder`, naming the folder: a file that may
// be written in a folder that may not is a puzzle without it.
std::string FolderRefused(const std::string& folder, int err) {
    std::string text = std::strerror(err);
    if (err == EACCES || err == EPERM)
        text += ": no write access to the folder " + folder;
    else if (err == EROFS)
        text += ": the folder " + folder + " is on a read-only file system";
    return text;
}

// The name a write changes: the links followed, or `path` itself.
int ResolveTarget(const std::string& path, LinkRule links, std::string& target) {
    if (links == LinkRule::Follow) return FollowLinks(path, target);
    target = path;
    return 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int& err) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

FileWriteResult Failed(const std::string& why) {
    FileWriteResult r;
    r.error = why;
    return r;
}

// A device, a FIFO or the like: written as it is.
FileWriteResult WriteThrough(const std::string& path, const struct stat& st, const uint8_t* data, size_t size) {
    // Non-blocking, so a FIFO that nobody reads is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENXIO && S_ISFIFO(st.st_mode)) return Failed(path + " is a FIFO that no program is reading");
        return Failed(path + ": " + std::strerror(err));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int err = 0;
    WriteAll(fd, data, size, err);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return Failed(path + ": " + std::strerror(err));
    FileWriteResult r;
    r.ok = r.inPlace = true;
    return r;
}

// Six characters for a temporary's name, different on each call.
void RandomSuffix(char* out) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint32_t> counter{0};
    uint8_t bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                     (static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(x);
            x = (x >> 8) | (x << 56);
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

// One temporary file in a folder, removed again unless it was renamed.
class TempFile {
public:
    explicit TempFile(int folder) : folder_(folder) {}
    ~TempFile() { Remove(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file with `mode` (less the umask); 0 or the errno.
    int Create(mode_t mode) {
        std::memcpy(name_, kTempPrefix, sizeof kTempPrefix - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            RandomSuffix(name_ + sizeof kTempPrefix - 1);
            name_[sizeof kTempPrefix - 1 + 6] = '\0';
            // Armed only once it is ours (a name that was taken is never
            // removed), with signals held meanwhile, so a signal ending the
            // program always finds the new file armed and removes it.
            sigset_t all, before;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &before);
            fd_ = ::openat(folder_, name_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            const int err = errno;
            if (fd_ >= 0) {
                created_ = true;
                Arm();
            }
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (fd_ >= 0) return 0;
            if (err != EEXIST) return err;
        }
        return EEXIST;
    }
    int Fd() const { return fd_; }
    // Closes the descriptor; 0 or the errno.
    int Close() {
        if (fd_ < 0) return 0;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }
    // Renamed over `target` (a name in the same folder); 0 or the errno.
    int RenameTo(const std::string& target) {
        if (::renameat(folder_, name_, folder_, target.c_str()) != 0) return errno;
        Disarm();
        renamed_ = true;
        return 0;
    }

private:
    void Arm() {
        // A free slot, if any: without one the write still happens, only a
        // signal would then leave its temporary behind.
        for (PendingTemp& slot : gPending) {
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1)) {
                slot.folder = folder_;
                std::memcpy(slot.name, name_, sizeof slot.name);
                slot.state.store(2);
                slot_ = &slot;
                return;
            }
        }
    }
    void Disarm() {
        if (!slot_) return;
        slot_->state.store(1);
        slot_->folder = -1;
        slot_->state.store(0);
        slot_ = nullptr;
    }
    void Remove() {
        Close();
        if (created_ && !renamed_) ::unlinkat(folder_, name_, 0);
        Disarm();
    }

    int folder_;
    int fd_ = -1;
    char name_[sizeof PendingTemp::name] = {};
    PendingTemp* slot_ = nullptr;
    bool created_ = false;  // only a file this object made is ever removed
    bool renamed_ = false;
};
static_assert(sizeof kTempPrefix - 1 + 6 < sizeof PendingTemp::name);

class Folder {
public:
    explicit Folder(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that may be written but not read still takes the file;
        // it only cannot be synced.
        if (fd_ < 0 && errno == EACCES) {
            fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            syncable_ = false;
        }
        error_ = fd_ < 0 ? errno : 0;
    }
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int Fd() const { return fd_; }
    int Error() const { return error_; }
    // 0 or the errno; file systems that cannot sync a folder count as done.
    int Sync() const {
        if (!syncable_ || ::fsync(fd_) == 0) return 0;
        return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    bool syncable_ = true;
};

}  // namespace

FileWriteResult WriteFileDurably(const std::string& path, const uint8_t* data, size_t size, LinkRule links, bool sync) {
    std::string target;
    if (const int err = ResolveTarget(path, links, target)) return Failed(std::strerror(err));

    struct stat st {};
    // Replacing: a link there counts as no file (the rename replaces it).
    const bool exists = links == LinkRule::Follow ? ::stat(target.c_str(), &st) == 0
                                                  : ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (exists && S_ISDIR(st.st_mode)) return Failed(std::strerror(EISDIR));
    if (exists && !S_ISREG(st.st_mode) && links == LinkRule::Replace) return Failed(path + kNotRegular);
    // Only a regular file is replaced; the rest is opened as the user named it.
    if (exists && !S_ISREG(st.st_mode)) return WriteThrough(path, st, data, size);
    if (exists && ::access(target.c_str(), W_OK) != 0) return Failed(std::strerror(errno));
    const std::string name = NameOf(target);
    if (name.empty()) return Failed(std::strerror(EISDIR));

    const Folder folder(FolderOf(target));
    if (folder.Fd() < 0) return Failed(std::strerror(folder.Error()));
    TempFile temp(folder.Fd());
    if (const int err = temp.Create(exists ? 0600 : 0666)) return Failed(FolderRefused(FolderOf(target), err));
    // A replaced file keeps its owner, group and permissions, as far as this
    // process may give them (only root gives a file to another user; the
    // group alone may be kept by a member of it). The mode comes after, as a
    // change of owner clears the set-id bits.
    if (exists) {
        if (::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0) {
            // Best effort: a group the process is not in stays its own.
            [[maybe_unused]] const int groupKept = ::fchown(temp.Fd(), static_cast<uid_t>(-1), st.st_gid);
        }
        ::fchmod(temp.Fd(), st.st_mode & 07777);
    }

    int err = 0;
    WriteAll(temp.Fd(), data, size, err);
    if (err == 0 && sync && ::fsync(temp.Fd()) != 0) err = errno;
    if (const int closed = temp.Close(); err == 0) err = closed;
    if (err == 0) err = temp.RenameTo(name);
    if (err != 0) return Failed(std::strerror(err));

    FileWriteResult r;
    r.inPlace = true;
    if (const int synced = sync ? folder.Sync() : 0) {
        r.error = std::string("the folder could not be synced: ") + std::strerror(synced);
        return r;
    }
    r.ok = true;
    return r;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error, LinkRule links,
                         bool sync) {
    const FileWriteResult r = WriteFileDurably(path, data, size, links, sync);
    if (!r.ok && error) *error = r.error;
    return r.ok;
}

std::string SyncFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // One sync of the file system instead of two per file: the file
    // contents and the renames alike.
    const int r = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    return r == 0 ? std::string() : std::strerror(err);
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
    return WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

int WritableError(const std::string& path, LinkRule links) {
    std::string target;
    if (const int err = ResolveTarget(path, links, target)) return err;
    struct stat st {};
    const bool exists = links == LinkRule::Follow ? ::stat(target.c_str(), &st) == 0
                                                  : ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (exists) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (::access(target.c_str(), W_OK) != 0) return errno;
        // A regular file is replaced through a new file in its folder.
        if (!S_ISREG(st.st_mode)) return 0;
        return ::access(FolderOf(target).c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    }
    if (links == LinkRule::Follow && errno != ENOENT) return errno;
    return ::access(FolderOf(target).c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string WritableProblem(const std::string& path, LinkRule links) {
    // A device or FIFO at a name the program makes up is refused here, as
    // the write would refuse it, before anything else is written.
    struct stat own {};
    if (links == LinkRule::Replace && ::lstat(path.c_str(), &own) == 0 && !S_ISREG(own.st_mode) &&
        !S_ISLNK(own.st_mode) && !S_ISDIR(own.st_mode))
        return path + kNotRegular;
    const int err = WritableError(path, links);
    if (err == 0) return {};
    std::string target;
    if (ResolveTarget(path, links, target) != 0) return std::strerror(err);
    const std::string folder = FolderOf(target);
    if ((err == EACCES || err == EPERM || err == EROFS) && ::access(folder.c_str(), W_OK | X_OK) != 0)
        return FolderRefused(folder, err);
    return std::strerror(err);
}

std::optional<WriteTarget> IdentifyWriteTarget(const std::string& path, LinkRule links) {
    std::string target;
    if (ResolveTarget(path, links, target) != 0) return std::nullopt;
    struct stat st {};
    const bool exists = links == LinkRule::Follow ? ::stat(target.c_str(), &st) == 0
                                                  : ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    WriteTarget id;
    if (!exists) {
        if (::stat(FolderOf(target).c_str(), &st) != 0) return std::nullopt;
        id.newName = NameOf(target);
    }
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

std::optional<WriteTarget> IdentifyExistingFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    WriteTarget id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

void RemovePendingTempFiles() {
    for (PendingTemp& slot : gPending)
        if (slot.state.load() == 2) ::unlinkat(slot.folder, slot.name, 0);
}

}  // namespace panelcast
