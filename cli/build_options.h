// The build options that `build` and `store` share.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/ui.h"
#include "ops/workspace.h"

namespace panelcast::cli {

struct BuildOptions {
    std::vector<std::string> images;
    std::string list;
    std::string macro;
    std::string fonts;
    bool skipBadImages = false;

    // Takes the option at args[i] (and its value) when it is a build option
    // or an image. Returns false for an option it does not know.
    bool Take(const Args& args, size_t& i, bool& usageError);
    bool Any() const;
    // Fills the working set as the dialog's controls would be before a
    // build: the list loaded, the images added, the macro file checked, the
    // font list named. False (its messages shown) when the list or the macro
    // file was refused.
    bool Prepare(Workspace& ws, Ui& ui) const;
};

}  // namespace panelcast::cli
