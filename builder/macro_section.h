// The macro stage of a build: the macro section of the binary image (index,
// names block, bodies) and the macro header file beside the macro file.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/ui.h"
#include "format/binary_image.h"
#include "sources/macro_table.h"

namespace panelcast {

// The header file's path: everything after the last "." of the macro file's
// name replaced by "h" (panel.mac gives panel.h). The name is what follows
// the last separator ("/", and on Windows "\" too). A name without an
// extension (no ".", or only a leading one) gets ".h" appended, so the header
// lands beside the macro file even when a folder name holds a "."; so does a name
// the rule would map onto the macro file itself (x.h), which must never be
// overwritten.
std::string MacroHeaderPath(const std::string& macroPath);

// Where a build puts the macro header file.
struct MacroHeaderChoice {
    bool write = true;  // false: no header file at all
    std::string path;   // empty: beside the macro file, at MacroHeaderPath
    // The path was named by a project file, not typed by the user: it is
    // written only as a regular file, a link at its name replaced rather
    // than followed, and only inside `confinedTo` (the project's folder,
    // its links resolved) while that is not empty. The user clears
    // `confinedTo` by giving or confirming the path.
    bool fromProjectFile = false;
    std::string confinedTo;
};

// True when the choice names a header path that lies outside the folder it
// is confined to, so the build refuses to write it.
bool HeaderOutsideItsFolder(const MacroHeaderChoice& choice);

// The header file's text, CR LF line ends: the banner with `dateText` and
// the macro file path, then one "#define NAME N" line per macro.
std::string MacroHeaderBanner(const std::string& dateText, const std::string& macroPath);

// A body line as stored when it is not rewritten: leading white space
// removed, CR and LF removed, cut at its first "//" comment outside quotes
// together with the white space and slashes directly before it.
std::string StripMacroComment(const std::string& line);

// Lays out the macro section at `*position` (a byte offset into `image`),
// fills directory entry 0 and leaves the header file's path and text in
// `image` (its writability checked now). `macroField` is the macro file
// field's text; its line 0 is the path, used exactly as `table` was checked
// from it. A file that no longer gives the macros of `table` is refused.
// `header` says where the header file goes (none: `image` carries no path).
// Returns false when the build must be abandoned; the boxes have been shown.
bool BuildMacroSection(BinaryImage& image, uint32_t* position, const std::string& macroField, const MacroTable& table,
                       Clock& clock, Ui* ui, const MacroHeaderChoice& header = {});

// Writes the header file `image` carries, if any: called once the image is
// kept, so an abandoned build or a failed save leaves the old one as it was.
// `inPlace` (when given) tells whether the new header is under its name, also
// when the write as a whole failed (its folder could not be synced).
bool WriteMacroHeader(const BinaryImage& image, Ui* ui, bool* inPlace = nullptr);

}  // namespace panelcast
