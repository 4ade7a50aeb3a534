// The options of the commands that take an image to one controller (store,
// verify): the port and baud rate, the controller type, and the image from
// --bin, the build options or --project, with how the image is made ready.
#pragma once

#include <string>

#include "cli/build_options.h"
#include "cli/serial_link.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "ops/workspace.h"

namespace CLI {
class App;
}

namespace panelcast::cli {

struct ImageTarget {
    LinkOptions link;
    ControllerType controller = ControllerType::M;
    std::string bin;
    BuildOptions build;

    // -p, -b, --trace, -v, -q, --controller, --bin and --project (described
    // by `binHelp` and `projectHelp`) and the build options. The port is
    // required only once TakeProject has looked at the project.
    void Declare(CLI::App& app, const std::string& binHelp, const std::string& projectHelp);
    // For the final callback: with --project, the port, baud rate and
    // controller type the command line leaves out come from the project.
    // Throws CLI11's usage error for a missing port or controller type.
    // Returns true when a project was read.
    bool TakeProject(CLI::App& app);
    // Fills `ws` with the image: the --bin file loaded as "Load from .bin
    // file" does, or the build prepared. False (the messages printed, the
    // project's refusal with `command` in front) when that failed.
    bool Prepare(Workspace& ws, Ui& ui, const char* command) const;
};

}  // namespace panelcast::cli
