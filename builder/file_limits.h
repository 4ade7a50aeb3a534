// The largest input files worth reading: anything larger cannot become an
// item of an image that fits the device memory, so it is refused from its
// size alone, before a byte of it is read into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/binary_image.h"
#include "platform/file_reader.h"

namespace panelcast {

// A BMP's pixels shrink at most by half when stored (32 bits to 16); its
// headers and a palette of 256 entries take far less than the 64 KiB added.
// A GIF is stored as it is, so it is bounded more tightly still.
inline constexpr uint64_t kLargestImageFile = 2ull * kImageCapacity + 65536;

// Why the image file at `path` is refused from its size, or nothing (also
// when it cannot be looked at: the reader then says why).
inline std::optional<std::string> ImageFileTooLarge(const std::string& path) {
    const int64_t found = RegularFileSize(path);
    if (found < 0) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(found);
    if (size <= kLargestImageFile) return std::nullopt;
    return "The file is " + std::to_string(size) + " bytes; an image that fits the device memory (" +
           std::to_string(kImageCapacity) + " bytes) comes from a file of at most " +
           std::to_string(kLargestImageFile) + " bytes.";
}

}  // namespace panelcast
