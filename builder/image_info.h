// What the "Selected BMP Information" panel shows for one image list row.
// The dialog and the command line both show exactly these texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"

namespace panelcast {

struct ImageInfoPanel {
    std::string image;  // "%02d: %s"
    std::string size;   // "%ux%u"
    std::string colors;
    std::string bitsPerPixel;
    std::string bytesPerLine;  // "N/A" for a GIF
    std::string totalBytes;    // "N/A" for a GIF
    std::string compressed;    // a byte count or "Not compressed"
    std::vector<std::string> notes;
};

// `row` is the 0-based list row. Returns nothing when the file cannot be
// read; the reader's own messages (and "Failed to load BMP" for a BMP) have
// then gone to `owner`, and the panel keeps what it showed before.
std::optional<ImageInfoPanel> ComputeImageInfo(const std::string& path, int row, Ui* owner);

}  // namespace panelcast
