// The extra-settings options of the commands that store into a controller
// (store, watch --store): each option given ticks its check box with its
// value.
#pragma once

#include "device/store.h"

namespace CLI {
class App;
}

namespace panelcast::cli {

// --power-on-macro, --splash, --typematic, --debounce, --orientation,
// --control-port and --aux-escape, bound to `settings`, which must outlive
// the parse.
void DeclareExtraSettings(CLI::App& app, ExtraSettings& settings);

// With --project: each extra setting whose option the command line left out
// is taken from the project (ticked or not, with its value).
void TakeProjectSettings(const CLI::App& app, ExtraSettings& settings, const ExtraSettings& fromProject);

}  // namespace panelcast::cli
