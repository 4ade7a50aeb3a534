// The build options that `build` and `store` share.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_ui.h"
#include "image/bin_file.h"
#include "image/builder.h"
#include "platform/system_clock.h"
#include "sources/font_list.h"
#include "sources/macro_table.h"

namespace panelcast::cli {

// What a build reads and keeps while it runs.
struct BuildState {
    BuildInputs inputs;
    MacroTable macros;
    FontList fontList;
    SystemClock clock;
};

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
    // Loads the list and checks the macro file as the dialog would before a
    // build, then returns the build to run. `prepared` is false (and the
    // messages printed) when the list or the macro file was refused.
    ImageSource Source(ConsoleUi& ui, BuildState& state, bool& prepared) const;
};

}  // namespace panelcast::cli
