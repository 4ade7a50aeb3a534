#include "platform/output_collision.h"

#include <optional>
#include <utility>

namespace panelcast {

std::string FindOutputCollision(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    std::vector<std::pair<WriteTarget, const NamedFile*>> seen;
    for (const NamedFile& in : inputs)
        if (const std::optional<WriteTarget> id = IdentifyExistingFile(in.path)) seen.emplace_back(*id, &in);
    for (const NamedFile& out : outputs) {
        const std::optional<WriteTarget> id = IdentifyWriteTarget(out.path, out.links);
        if (!id) continue;
        for (const auto& [other, file] : seen)
            if (other == *id)
                return out.path + " (" + out.what + ") and " + file->path + " (" + file->what +
                       ") are the same file; nothing was written";
        seen.emplace_back(*id, &out);
    }
    return {};
}

}  // namespace panelcast
