// The build options that `build` and `store` share.
#pragma once

#include <string>
#include <vector>

#include "core/ui.h"
#include "ops/workspace.h"

namespace CLI {
class App;
}

namespace panelcast::cli {

struct BuildOptions {
    std::vector<std::string> images;
    std::string list;
    std::string macro;
    std::string fonts;
    bool skipBadImages = false;

    // Declares the images (the command's positional arguments) and the
    // build options on `app`, bound to these members.
    void Declare(CLI::App& app);
    bool Any() const;
    // Fills the working set as the dialog's controls would be before a
    // build: the list loaded, the images added, the macro file checked, the
    // font list named. False (its messages shown) when the list or the macro
    // file was refused.
    bool Prepare(Workspace& ws, Ui& ui) const;
};

}  // namespace panelcast::cli
