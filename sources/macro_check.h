// Checking a macro file as "Add Macro File" does: pass 1 checks the block
// structure and the define lines and fills the macro table, pass 2 checks
// that the macro arguments of reserved commands name macros of the file.
#pragma once

#include <string>

#include "core/ui.h"
#include "sources/macro_table.h"

namespace panelcast {

struct MacroCheckResult {
    bool accepted = false;  // the whole file passed; no error box was shown
    int macroCount = 0;     // macros stored in the table, slots 1..macroCount
};

// Empties `table`, then checks the macro file at `path` and fills the table
// with its macros. An empty path checks nothing and shows nothing. Errors are
// shown to `ui` in a "Macro format error" box and stop the check, leaving the
// macros accepted before them in the table; warnings ("Macro format warning",
// at most one per line) are shown and the check goes on. A file that cannot
// be read is reported with the system's description, captioned with the path.
// An accepted file shows nothing.
MacroCheckResult CheckMacroFile(const std::string& path, MacroTable& table, Ui* ui);

}  // namespace panelcast
