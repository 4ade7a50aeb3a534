// store and verify on the command line beyond the one port: the result line
// a store ends with, the JSON document of a check, and the runner that
// stores into (or checks) several controllers at once, one thread and one
// port object per port.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/image_target.h"
#include "core/controller_type.h"
#include "device/store.h"
#include "ops/verify.h"

namespace panelcast::cli {

// The line a store ends with on stdout: how it ended (StoreEndLine), and
// after a "Programmed ..." summary, whose seconds are the data transfer's,
// the wall time of the whole store.
std::string StoreResultLine(const StoreResult& result, ControllerType selected, const std::string& openFailure,
                            double wallSeconds);

// verify --json for one port: {port, controller, expected, reported,
// matches}, with "error" (`endLine`) when no comparison was made.
nlohmann::ordered_json VerifyJson(const std::string& port, const VerifyResult& result, const std::string& endLine);

enum class PortJob { Store, StoreIfChanged, Verify };

// The job on every port of `target.link.ports` at once. The image is loaded
// or built once, before any port opens; each port then runs on its own
// thread with its own serial link, and a port that fails leaves the others
// running. The progress goes to stderr (one line per port, redrawn in place
// on a terminal; piped, one line per port as each stage ends), then a table
// of the ports (or, for verify with `json`, an array of the one-port
// documents) to stdout. Returns 0 when every port succeeded, else 1; a
// signal closes every open transfer (each port polls the same flag).
int RunOnEveryPort(const ImageTarget& target, PortJob job, const ExtraSettings& settings, bool json);

}  // namespace panelcast::cli
