// Builds the binary image from the image list, the macro file and the font
// list: header, directory, macro section, bitmap and GIF records, fonts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/macro_section.h"
#include "core/clock.h"
#include "core/ui.h"
#include "format/binary_image.h"
#include "sources/font_list.h"
#include "sources/macro_table.h"

namespace panelcast {

struct BuildInputs {
    std::vector<std::string> rows;  // image list paths, in list order
    std::string macroField;         // the macro file field; empty: no macros
    const MacroTable* macros = nullptr;
    std::string fontListField;  // the font list field; empty: no fonts
    std::string fontFolder;     // where the list's glyph file names resolve
    // A GIF that cannot be read asks the row question as a BMP does, instead
    // of being skipped after its message as in the dialog: the command line's
    // abort policy covers every row.
    bool askOnUnreadableGif = false;
    // Where the macro header file goes.
    MacroHeaderChoice header;
    // Called with each GIF file stored as an item (its path and bytes), so a
    // front end can check what the reader takes on its header alone.
    std::function<void(const std::string& path, const uint8_t* bytes, size_t size)> onGifStored;
};

struct BuildResult {
    std::optional<BinaryImage> image;  // nothing: failed, abandoned or empty
    std::string maxFileSizeText;       // for the "Max SD file size" field
};

// `fonts` is the process-wide font table: a build reads the font list into it
// again. Per-row problems ask OK (skip) or Cancel (abandon) through `ui`.
BuildResult BuildBinaryImage(const BuildInputs& inputs, FontList& fonts, Clock& clock, Ui* ui);

// The transparent colour named by ".tr" and four hexadecimal digits.
std::optional<uint16_t> TransparentColourOf(const std::string& path);

}  // namespace panelcast
