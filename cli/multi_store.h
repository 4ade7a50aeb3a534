// store and verify on the command line beyond the one port: the result line
// a store ends with, and the runner that stores into (or checks) several
// controllers at once, one thread and one port object per port.
#pragma once

#include <string>

#include "core/controller_type.h"
#include "device/store.h"

namespace panelcast::cli {

// The line a store ends with on stdout: how it ended (StoreEndLine), and
// after a "Programmed ..." summary, whose seconds are the data transfer's,
// the wall time of the whole store.
std::string StoreResultLine(const StoreResult& result, ControllerType selected, const std::string& openFailure,
                            double wallSeconds);

}  // namespace panelcast::cli
