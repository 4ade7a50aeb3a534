// The one way the programs write a file: the bytes go to a temporary file in
// the target's folder, are synced to disk, and the temporary is renamed over
// the target, whose folder is then synced too. A file the user already has is
// therefore either the old one or the new one, never half of either, also
// after a crash or a power loss once the write has been reported done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelcast {

// How a name that is a symbolic link is written. A name the user typed is
// followed (the file the link names is replaced, as cp does); a name the
// program made up (a header beside the macro file, a PNG in a folder) never
// is: the link itself is replaced, so a planted link cannot send the write
// out of its folder.
enum class LinkRule { Follow, Replace };

struct FileWriteResult {
    // Every byte is on disk under the target's name.
    bool ok = false;
    // The new contents are under the target's name, even when `ok` is false
    // (the rename happened but syncing the folder failed): a caller must not
    // report such a file as unwritten.
    bool inPlace = false;
    // Why not, with the system's description of the failing step.
    std::string error;
};

// Writes `size` bytes to `path`.
//
// A `path` that is a symbolic link is followed, so the link stays a link and
// the file it names is replaced; a dangling link creates the file it names; a
// loop of links is refused. Anything other than a regular file at the end of
// the links (a device, a FIFO) is written straight through instead, as cp
// does: replacing it would turn /dev/null into a file. A FIFO that no program
// reads is refused rather than waited on. A replaced file keeps its
// permissions, and its owner and group where the program may set them; a
// new one gets 0666 less the umask. A hard link to the replaced file keeps
// the old contents: the new file is a new inode.
//
// With LinkRule::Replace a link at `path` is replaced by the file itself,
// and anything else there that is not a regular file is refused.
//
// The temporary's name is short (".panelcast-" and six characters), so it
// fits wherever the target's name does. It is removed on every failure, and
// RemovePendingTempFiles removes it when a signal ends the program.
//
// With `sync` false the file and its folder are not synced: a caller writing
// many files in one folder calls SyncFilesIn once at the end instead, and
// only then reports them written.
FileWriteResult WriteFileDurably(const std::string& path, const uint8_t* data, size_t size,
                                 LinkRule links = LinkRule::Follow, bool sync = true);

// Puts everything written in `folder`'s file system on disk (the files
// written with `sync` false and their names). Empty, or why not.
std::string SyncFilesIn(const std::string& folder);

// The same, reduced to success or the reason in `error`.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error,
                         LinkRule links = LinkRule::Follow, bool sync = true);
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

// 0 when a file can be written at `path` (the file its links lead to, or the
// folder it would be created in), else the errno that writing it would give.
int WritableError(const std::string& path, LinkRule links = LinkRule::Follow);
// The same as a message: empty, or the system's reason, naming the folder
// when it is the folder that refuses ("Permission denied: no write access to
// the folder DIR").
std::string WritableProblem(const std::string& path, LinkRule links = LinkRule::Follow);

// What writing `path` would change, to tell two names of one file apart: the
// device and inode of the file (its links followed as `links` says), or for a
// file not there yet its folder's device and inode and its name.
struct WriteTarget {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string newName;  // empty when the file exists
    bool operator==(const WriteTarget&) const = default;
};
// Nothing when the name cannot be resolved (the write will then say why).
std::optional<WriteTarget> IdentifyWriteTarget(const std::string& path, LinkRule links = LinkRule::Follow);
// The device and inode of an existing file read through its links.
std::optional<WriteTarget> IdentifyExistingFile(const std::string& path);

// Removes the temporary files of the writes in progress. Safe in a signal
// handler: a program ended by a signal leaves no temporary behind.
void RemovePendingTempFiles();

}  // namespace panelcast
