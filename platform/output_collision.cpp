/*
 * Puts every input's file identity in one map, then each output's, and reports the first output
 * whose identity is already there.
 */
#include "platform/output_collision.h"

#include <map>
#include <optional>
#include <tuple>

namespace panelcast {

std::string FindOutputCollision(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    // Keyed by identity, so a render of tens of thousands of PNG names
    // stays n log n.
    using Key = std::tuple<uint64_t, uint64_t, std::string>;
    std::map<Key, const NamedFile*> seen;
    for (const NamedFile& in : inputs)
        if (const std::optional<WriteTarget> id = IdentifyExistingFile(in.path))
            seen.emplace(Key{id->device, id->inode, id->newName}, &in);
    for (const NamedFile& out : outputs) {
        const std::optional<WriteTarget> id = IdentifyWriteTarget(out.path, out.links);
        if (!id) continue;
        // emplace leaves an existing entry in place, so two inputs of one file never trigger a
        // message, and the message names the file seen first.
        const auto [it, added] = seen.emplace(Key{id->device, id->inode, id->newName}, &out);
        if (!added)
            return out.path + " (" + out.what + ") and " + it->second->path + " (" + it->second->what +
                   ") are the same file; nothing was written";
    }
    return {};
}

}  // namespace panelcast
