// List files (.lst): one image path per line.
#pragma once

#include <string>
#include <vector>

#include "core/ui.h"

namespace panelcast {

// Appends the images named by the list file at `listPath` to `rows`, as
// "Load BMP List" does: lines end at LF or CR LF, each line is a path used
// as it stands, relative paths resolve against the list file's folder and
// become absolute. A line naming a file that cannot be opened (an empty line
// included) stops the load with the system's description and
// "\nAborting list load"; rows from earlier lines stay. Returns false when
// the list could not be read to its end.
bool LoadImageList(const std::string& listPath, std::vector<std::string>& rows, Ui* ui);

// Writes one row per line, each ending in a line feed, as "Save BMP List" does.
bool SaveImageList(const std::string& listPath, const std::vector<std::string>& rows, std::string* error);

}  // namespace panelcast
