// The build options that `build` and `store` share.
#pragma once

#include <string>
#include <vector>

#include "core/ui.h"
#include "ops/project.h"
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
    std::string header;              // --header: where the macro header file goes
    bool headerFromProject = false;  // `header` is the --project file's, not typed
    bool noHeader = false;           // --no-header
    std::string project;             // --project: a .pcproj file the options above override
    // The --project file as read (once TakeProject has run).
    Project fromProject;
    std::string projectError;  // why the --project file was refused

    // Declares the images (the command's positional arguments) and the
    // build options on `app`, bound to these members. Returns the options
    // that name something to build from, for a command that takes either
    // them or a .BIN file.
    std::vector<CLI::Option*> Declare(CLI::App& app);
    bool Any() const;
    // Declares --project.
    CLI::Option* DeclareProject(CLI::App& app);
    // Reads the --project file (when given) and takes from it the build
    // inputs the command line did not give: the image rows (unless IMAGE...
    // or --list), the macro file, the font list and the header choice. A
    // refused file leaves its reason in `projectError`.
    void TakeProject();
    // The working set the options describe, as a project (relative paths
    // taken from the current folder); `rows` are the rows Prepare made.
    Project AsProject(const std::vector<std::string>& rows) const;
    // Fills the working set as the dialog's controls would be before a
    // build: the list loaded, the images added, the macro file checked, the
    // font list named. False (its messages shown) when the list or the macro
    // file was refused. A GIF that giflib cannot decode is named on stderr
    // when the build stores it.
    bool Prepare(Workspace& ws, Ui& ui) const;
    // Once prepared: empty, or the message when `out` (the .BIN file, if
    // any), the --trace file, the --save-project file or the macro header
    // file would overwrite an input (glyph files included) or each other.
    std::string OutputCollision(const Workspace& ws, const std::string& out, const std::string& saveProject = {},
                                const std::string& trace = {}) const;
};

// "IMAGE..., --list, --macro, --fonts or --project": what a build needs one of.
inline constexpr const char* kBuildSources = "IMAGE..., --list, --macro, --fonts or --project";

}  // namespace panelcast::cli
