// Checking a macro file as "Add Macro File" does: pass 1 checks the block
// structure and the define lines and fills the macro table, pass 2 checks
// that the macro arguments of reserved commands name macros of the file.
#pragma once

#include <cstdint>
#include <string>

#include "core/ui.h"
#include "sources/macro_table.h"

namespace panelcast {

struct MacroCheckResult {
    bool accepted = false;  // the whole file passed; no error box was shown
    int macroCount = 0;     // macros stored in the table, slots 1..macroCount
    int warningsNotShown = 0;
};

// How many warnings one check shows. Past `shown` the rest are counted, and
// one closing warning says how many were not shown; with `ask`, a question
// after the `shown`-th offers to stop showing them (OK shows them all).
struct MacroWarningLimit {
    int shown = 100;
    bool ask = false;
};

// The largest macro file read: more than the device memory (57 MiB), so no
// larger file could be stored anyway, and a file named by mistake (a disk
// image, a sparse file) is refused at once instead of read for minutes.
inline constexpr uint64_t kMaxMacroFileBytes = 64ull << 20;

// Empties `table`, then checks the macro file at `path` and fills the table
// with its macros. An empty path checks nothing and shows nothing. Errors are
// shown to `ui` in a "Macro format error" box and stop the check, leaving the
// macros accepted before them in the table; warnings ("Macro format warning",
// at most one per line) are shown and the check goes on. A file that cannot
// be read is reported with the system's description, captioned with the path.
// An accepted file shows nothing.
// A file over kMaxMacroFileBytes is refused before it is read.
MacroCheckResult CheckMacroFile(const std::string& path, MacroTable& table, Ui* ui,
                                const MacroWarningLimit& limit = {});

}  // namespace panelcast
