// The durable writer on Windows: a temporary beside the target, flushed with
// FlushFileBuffers, then put in the target's place by ReplaceFileW (which
// keeps the old file's attributes and security) or, for a new file,
// MoveFileExW with MOVEFILE_WRITE_THROUGH. Names are UTF-8, used as wide.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <optional>

#include "platform/file_writer.h"
#include "platform/win32_text.h"

namespace panelcast {
namespace {

// The temporaries of the writes in progress, for RemovePendingTempFiles. A
// slot is 0 (free), 1 (being set or cleared) or 2 (armed).
struct PendingTemp {
    // Arm takes a slot from 0 to 1 by compare-exchange, copies the path, then stores 2;
    // RemovePendingTempFiles reads only slots at 2, so it never sees a path that is half copied.
    std::atomic<int> state{0};
    // The temporary's whole path, NUL-terminated; Arm skips a path of 1024 characters or more, so
    // such a write runs unarmed.
    wchar_t path[1024] = {};
};
// Shared by every thread; a ninth concurrent write still happens, only without cleanup on a
// signal.
PendingTemp gPending[8];

FileWriteResult Failed(const std::string& why) {
    FileWriteResult r;
    r.error = why;
    return r;
}

FileWriteResult FailedWith(DWORD code) { return Failed(SystemErrorText(code)); }

// Either slash counts. A drive root keeps its separator, since "C:" alone is not the root:
// "C:\a.txt" gives "C:\", "\a" gives "\", "C:\d\a.txt" gives "C:\d", and "a.txt" gives ".".
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// WriteFile takes a DWORD count, so the bytes go in chunks of at most 1 GiB (1 << 30): 3 GiB takes
// three calls. A short write just continues from where it stopped.
bool WriteAll(HANDLE file, const uint8_t* data, size_t size, DWORD& err) {
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
        DWORD wrote = 0;
        if (!WriteFile(file, data + done, chunk, &wrote, nullptr)) {
            err = GetLastError();
            return false;
        }
        done += wrote;
    }
    return true;
}

// A device (NUL, CON, a COM port): written as it is.
FileWriteResult WriteThrough(const std::wstring& path, const uint8_t* data, size_t size) {
    // OPEN_EXISTING, so a device is only opened, never created; success sets both ok and inPlace,
    // as nothing was replaced.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FailedWith(GetLastError());
    DWORD err = 0;
    WriteAll(file, data, size, err);
    CloseHandle(file);
    if (err) return FailedWith(err);
    FileWriteResult r;
    r.ok = r.inPlace = true;
    return r;
}

// Whether something other than a disk file answers to `path`.
bool IsDevice(const std::wstring& path) {
    // Opened with no access rights, only to ask its type; FILE_FLAG_BACKUP_SEMANTICS lets a folder
    // open too, and a folder is a disk file. A name that cannot be opened counts as no device.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(file) != FILE_TYPE_DISK;
    CloseHandle(file);
    return device;
}

class TempFile {
public:
    ~TempFile() { Remove(); }
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates ".panelcast-XXXXXX" in `folder`; 0 or the system error.
    DWORD Create(const std::wstring& folder) {
        static std::atomic<uint32_t> counter{0};
        static const wchar_t kChars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Tick count, process id and a per-process counter are mixed so each attempt, and each
            // thread, gets another name; the six characters are base-62 digits of x, lowest first.
            uint64_t x = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ (uint64_t{GetCurrentProcessId()} << 32) ^
                         (uint64_t{counter.fetch_add(1)} * 0xBF58476D1CE4E5B9ull);
            std::wstring name = L".panelcast-";
            for (int i = 0; i < 6; ++i) {
                name += kChars[x % 62];
                x /= 62;
            }
            path_ = folder + (folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\") + name;
            // CREATE_NEW fails on a taken name, so no existing file is ever overwritten; share
            // mode 0 keeps others from opening the temporary meanwhile.
            file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ != INVALID_HANDLE_VALUE) {
                created_ = true;
                Arm();
                return 0;
            }
            const DWORD err = GetLastError();
            // Only a name collision is retried, up to 100 times; any other error, such as a folder
            // refusing the file, returns at once.
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return err;
        }
        return ERROR_FILE_EXISTS;
    }
    HANDLE File() const { return file_; }
    const std::wstring& Path() const { return path_; }
    void Close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    // Called after the temporary has been moved to the target, so neither the destructor nor a
    // signal handler deletes the path, which no longer names this file.
    void Renamed() {
        Disarm();
        renamed_ = true;
    }

private:
    void Arm() {
        // A path that would not fit with its NUL is left unarmed rather than cut short.
        if (path_.size() >= sizeof PendingTemp::path / sizeof(wchar_t)) return;
        for (PendingTemp& slot : gPending) {
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1)) {
                std::wmemcpy(slot.path, path_.c_str(), path_.size() + 1);
                slot.state.store(2);
                slot_ = &slot;
                return;
            }
        }
    }
    void Disarm() {
        if (!slot_) return;
        // Goes straight from 2 to 0 and leaves the old path in place; the next Arm overwrites it
        // while the slot is at 1.
        slot_->state.store(0);
        slot_ = nullptr;
    }
    void Remove() {
        // The temporary was opened without sharing, so its handle is closed before DeleteFileW can
        // remove it.
        Close();
        if (created_ && !renamed_) DeleteFileW(path_.c_str());
        Disarm();
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    PendingTemp* slot_ = nullptr;
    bool created_ = false;
    bool renamed_ = false;
};

// Whether `path` is a symbolic link or another reparse point.
bool IsLink(DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be excluded before the reparse bit is
    // tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The volume and file index of what `path` opens (links followed unless
// `openLink`), the identity the collision check compares.
std::optional<WriteTarget> IdentifyOpened(const std::wstring& path, bool openLink) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, which IdentifyWriteTarget needs for a
    // name not there yet.
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (openLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    WriteTarget id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return id;
}

}  // namespace

FileWriteResult WriteFileDurably(const std::string& path, const uint8_t* data, size_t size, LinkRule links, bool sync) {
    const std::wstring target = WideFromUtf8(path);
    // A name that does not convert to UTF-16 is reported as not found.
    if (target.empty()) return Failed(std::strerror(ENOENT));
    DWORD attributes = GetFileAttributesW(target.c_str());
    // A link at a name the program made up is replaced itself, never followed.
    const bool replaceLink = links == LinkRule::Replace && IsLink(attributes);
    // Under Replace a link counts as absent, so the move below puts the new file where the link
    // was.
    if (replaceLink) attributes = INVALID_FILE_ATTRIBUTES;
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failed(std::strerror(EISDIR));
    // Checked whether or not attributes were found: under Follow a device is written straight
    // through, under Replace it is refused.
    if (!replaceLink && IsDevice(target)) {
        if (links == LinkRule::Replace)
            return Failed(path + " is not a regular file, and a file the program names is only written as one");
        return WriteThrough(target, data, size);
    }
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return FailedWith(ERROR_ACCESS_DENIED);

    TempFile temp;
    // The temporary sits in the target's folder, so the final move stays on one volume.
    if (const DWORD err = temp.Create(FolderOf(target))) return FailedWith(err);
    DWORD err = 0;
    WriteAll(temp.File(), data, size, err);
    // Windows has no cheap sync of a whole folder afterwards, so each file
    // is flushed whether or not the caller syncs at the end.
    if (err == 0 && !FlushFileBuffers(temp.File())) err = GetLastError();
    // Closed before the replace or move, as the temporary was opened without sharing.
    temp.Close();
    if (err != 0) return FailedWith(err);
    // ReplaceFileW is tried only for an existing file; if it fails, MoveFileExW with
    // MOVEFILE_REPLACE_EXISTING places the file instead. On any failure the destructor deletes the
    // temporary.
    bool placed = exists && ReplaceFileW(target.c_str(), temp.Path().c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                         nullptr, nullptr);
    if (!placed) {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
        placed = MoveFileExW(temp.Path().c_str(), target.c_str(), flags);
        if (!placed) return FailedWith(GetLastError());
    }
    temp.Renamed();
    FileWriteResult r;
    r.ok = r.inPlace = true;
    return r;
}

// Always empty, which callers read as success.
std::string SyncFilesIn(const std::string&) {
    // Every file was flushed as it was written.
    return {};
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error, LinkRule links,
                         bool sync) {
    const FileWriteResult r = WriteFileDurably(path, data, size, links, sync);
    if (!r.ok && error) *error = r.error;
    return r.ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
    return WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

int WritableError(const std::string& path, LinkRule links) {
    const std::wstring target = WideFromUtf8(path);
    if (target.empty()) return ENOENT;
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (links == LinkRule::Replace && IsLink(attributes)) attributes = INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
        if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
        // Opening for write with OPEN_EXISTING tests access without changing the file.
        const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return ErrnoFromSystemError(GetLastError());
        CloseHandle(file);
        return 0;
    }
    // A device answering to a name with no attributes counts as writable under Follow, as the
    // write would go straight through.
    if (links == LinkRule::Follow && IsDevice(target)) return 0;
    const DWORD err = GetLastError();
    // Any failure but file-not-found is returned, unless the name is a link, dangling or to be
    // replaced, which is then treated as a new file.
    if (err != ERROR_FILE_NOT_FOUND && !IsLink(GetFileAttributesW(target.c_str()))) return ErrnoFromSystemError(err);
    // A new file: its folder must be there and take one.
    TempFile probe;
    // A real temporary is created and, by its destructor, deleted, so the check is the write's own
    // first step.
    if (const DWORD failure = probe.Create(FolderOf(target))) return ErrnoFromSystemError(failure);
    return 0;
}

std::string WritableProblem(const std::string& path, LinkRule links) {
    const int err = WritableError(path, links);
    if (err == 0) return {};
    std::string text = std::strerror(err);
    // The folder is named only when no file exists at the path, so it is the folder that refused:
    // "Permission denied: no write access to the folder C:\d".
    if (err == EACCES || err == EROFS) {
        const std::wstring folder = FolderOf(WideFromUtf8(path));
        const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) text += ": no write access to the folder " + Utf8FromWide(folder);
    }
    return text;
}

std::optional<WriteTarget> IdentifyWriteTarget(const std::string& path, LinkRule links) {
    const std::wstring target = WideFromUtf8(path);
    if (target.empty()) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool linkReplaced = links == LinkRule::Replace && IsLink(attributes);
    // An existing file, or a link being followed, is identified by what it opens.
    if (attributes != INVALID_FILE_ATTRIBUTES && !linkReplaced) return IdentifyOpened(target, false);
    // Not there yet (or a link that will be replaced): its folder and name.
    std::optional<WriteTarget> id = IdentifyOpened(FolderOf(target), false);
    if (!id) return std::nullopt;
    const size_t slash = target.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    // Names differing in case are one file on Windows.
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    id->newName = Utf8FromWide(name);
    return id;
}

std::optional<WriteTarget> IdentifyExistingFile(const std::string& path) {
    const std::wstring target = WideFromUtf8(path);
    if (target.empty()) return std::nullopt;
    return IdentifyOpened(target, false);
}

void RemovePendingTempFiles() {
    for (PendingTemp& slot : gPending)
        if (slot.state.load() == 2) DeleteFileW(slot.path);
}

}  // namespace panelcast
