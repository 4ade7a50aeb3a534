// Conversion of .BIN images in the older layout (9-byte directory entries,
// 7-byte macro index entries, 23-byte font headers, base address 0x100000)
// into the current layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/binary_image.h"

namespace panelcast {

// Converts the `length` loaded bytes. Returns nothing when the result would
// be 20 bytes or less (`error` left empty), or when an index, names block,
// record or palette header that the conversion reads lies outside the loaded
// bytes, or the result would not fit the capacity (`error` says which).
std::optional<BinaryImage> ConvertOlderLayoutImage(const uint8_t* bytes, uint32_t length, std::string* error);

// The problems `inspect` finds in a converted image, one line each ("entry
// N: ..." for an item's): the conversion relocates what the older file holds
// as it is, so a damaged item stays damaged. A file written by conversion
// must have none.
std::vector<std::string> ConvertedImageProblems(const BinaryImage& image);

// Caption of the box that shows a conversion error.
inline constexpr const char* kConversionErrorCaption = "BIN File Format";

}  // namespace panelcast
