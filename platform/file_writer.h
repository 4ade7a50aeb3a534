// The one way the programs write a file: the bytes go to a temporary file in
// the target's folder, are synced to disk, and the temporary is renamed over
// the target, whose folder is then synced too. A file the user already has is
// therefore either the old one or the new one, never half of either, also
// after a crash or a power loss once the write has been reported done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace panelcast {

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
// permissions; a new one gets 0666 less the umask.
//
// The temporary's name is short (".panelcast-" and six characters), so it
// fits wherever the target's name does. It is removed on every failure, and
// RemovePendingTempFiles removes it when a signal ends the program.
FileWriteResult WriteFileDurably(const std::string& path, const uint8_t* data, size_t size);

// The same, reduced to success or the reason in `error`.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error);
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

// 0 when a file can be written at `path` (the file its links lead to, or the
// folder it would be created in), else the errno that writing it would give.
int WritableError(const std::string& path);

// Removes the temporary files of the writes in progress. Safe in a signal
// handler: a program ended by a signal leaves no temporary behind.
void RemovePendingTempFiles();

}  // namespace panelcast
