// Whether giflib can decode a GIF file: the stored item is the file as it is,
// so a file the reader accepts by its header alone may still be one the
// controller cannot show. Used by inspect and by the builder's callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panelcast {

struct ImageInspection;

// Frames larger than this many pixels (and files whose frames add up to
// more) are reported instead of decoded, so a small crafted file cannot make
// the check run for long.
inline constexpr uint64_t kMaxCheckedGifPixels = uint64_t{1} << 26;

struct GifCheck {
    // Why giflib cannot decode the file; nothing when it decodes to its trailer.
    std::optional<std::string> problem;
    // What decodes but is worth knowing: a frame whose pixel data end before
    // its last row (the rest shows empty, as in a browser and the rendering).
    std::vector<std::string> notes;
};

// Decodes every frame of the GIF file in `bytes` a row at a time (memory
// for one row only).
GifCheck CheckGif(const uint8_t* bytes, size_t size);

// Adds the problem and notes of every Gif item of `inspection` (the bytes it
// was made from: `bytes`, `length`) to that item's problems and notes.
void AddGifDecodeChecks(const uint8_t* bytes, size_t length, ImageInspection& inspection);

}  // namespace panelcast
