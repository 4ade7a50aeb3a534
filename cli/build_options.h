// The build options that `build` and `store` share.
#pragma once

#include <string>
#include <vector>

#include "core/ui.h"
#include "ops/workspace.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace panelcast::cli {

struct BuildOptions {
    std::vector<std::string> images;
    std::string list;
    std::string macro;
    std::string fonts;
    bool skipBadImages = false;
    std::string header;     // --header: where the macro header file goes
    bool noHeader = false;  // --no-header

    // Declares the images (the command's positional arguments) and the
    // build options on `app`, bound to these members. Returns the options
    // that name something to build from, for a command that takes either
    // them or a .BIN file.
    std::vector<CLI::Option*> Declare(CLI::App& app);
    bool Any() const;
    // Fills the working set as the dialog's controls would be before a
    // build: the list loaded, the images added, the macro file checked, the
    // font list named. False (its messages shown) when the list or the macro
    // file was refused. A GIF that giflib cannot decode is named on stderr
    // when the build stores it.
    bool Prepare(Workspace& ws, Ui& ui) const;
    // Once prepared: empty, or the message when `out` (the .BIN file, if
    // any) or the macro header file would overwrite an input or each other.
    std::string OutputCollision(const Workspace& ws, const std::string& out) const;
};

// "IMAGE..., --list, --macro or --fonts": what a build needs one of.
inline constexpr const char* kBuildSources = "IMAGE..., --list, --macro or --fonts";

}  // namespace panelcast::cli
