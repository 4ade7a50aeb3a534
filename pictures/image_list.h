// List files (.lst): one image path per line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/ui.h"

namespace panelcast {

// Appends the images named by the list file at `listPath` to `rows`, as
// "Load BMP List" does: lines end at LF or CR LF, each line is a path used
// as it stands, relative paths resolve against the list file's folder and
// become absolute. A line naming a file that cannot be opened (an empty line
// included) stops the load with the system's description,
// "\nAborting list load" and a line naming the list's line and the file
// ("LIST:3: /abs/missing.bmp: No such file or directory"); rows from earlier
// lines stay. Returns false when
// the list could not be read to its end.
//
// At most kMaxImageRows rows in all, `rowsBefore` (the rows already there)
// counted: the line past that stops the load as it is read, so a list of a
// million lines is refused at its 65535th rather than after reading it all.
bool LoadImageList(const std::string& listPath, std::vector<std::string>& rows, Ui* ui, size_t rowsBefore = 0);

// The paths the list's lines name, resolved as LoadImageList resolves them,
// whether or not the files are there (empty lines left out; at most
// kMaxImageRows): what to watch for a list that may not load yet. Empty
// when the list cannot be read.
std::vector<std::string> ListedImagePaths(const std::string& listPath);

// The most images one image can hold: its directory's entries but the
// macro entry.
inline constexpr size_t kMaxImageRows = 65534;

// Writes one row per line, each ending in a line feed, as "Save BMP List" does.
bool SaveImageList(const std::string& listPath, const std::vector<std::string>& rows, std::string* error);

}  // namespace panelcast
