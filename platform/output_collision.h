// Refusing a run whose outputs would overwrite one of its inputs or each
// other: `build --macro m.mac -o m.mac` must not turn the macro file into
// the image.
#pragma once

#include <string>
#include <vector>

#include "platform/file_writer.h"

namespace panelcast {

// A file of one run, with what it is to the user ("the macro file",
// "-o") for the message.
struct NamedFile {
    std::string path;
    std::string what;
    LinkRule links = LinkRule::Follow;  // outputs: as the writer will take the name
};

// Empty, or a message naming both files when an output is the same file as
// an input or an earlier output (same device and inode, links followed as
// the writer will; two names of a file not there yet count as one when they
// name it in the same folder). Inputs that cannot be found are skipped:
// reading them fails on its own.
std::string FindOutputCollision(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

}  // namespace panelcast
