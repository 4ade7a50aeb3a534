// Converting a .BIN file from the older layout into the current one, as the
// dialog does it (load with VistelK/L selected, then save), with what the
// conversion came to as a typed outcome for the command line to report.
#pragma once

#include <string>
#include <vector>

#include "core/ui.h"

namespace panelcast {

enum class ConvertResult {
    Converted,       // written; `status` is the save's last Status text
    NotLoaded,       // the load refused the file (its box shown); `status` is its last Status text
    AlreadyCurrent,  // as NotLoaded, for a file that starts with the current layout mark
    NotOlderLayout,  // loaded, but with no older-layout mark: nothing to convert
    Damaged,         // converted, the image would have `problems`; nothing written
    Empty,           // converted, the image would hold neither macros nor items; nothing written
    Refused,         // the output cannot be written or the conversion failed (its box shown)
    NotSaved,        // the write failed (its box shown); `status` is the save's last Status text
};

struct ConvertOutcome {
    ConvertResult result = ConvertResult::NotLoaded;
    std::string status;                 // see ConvertResult; empty when none was shown
    std::vector<std::string> problems;  // Damaged: one line each, "entry N: ..." for an item's
};

// Loads `in` as an older-layout image, converts it once and, when the result
// is sound (it would pass inspect, GIF items decodable included), saves it to
// `out` as "Save to .bin file" does. Boxes and statuses go to `ui`.
ConvertOutcome ConvertBinFile(const std::string& in, const std::string& out, Ui* ui);

}  // namespace panelcast
