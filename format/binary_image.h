// The binary image: the bytes the controller's external memory holds, laid
// out as format/memory_layout.h describes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "format/image_bytes.h"
#include "format/memory_layout.h"

namespace panelcast {

// One image as its holder keeps it: `size` bytes, a multiple of 4, with 0xFF
// wherever no field or record was written (gaps, padding, unused fields).
struct BinaryImage {
    ImageBytes data;  // `size` bytes once the image is complete
    uint32_t size = 0;
    // The macro header file that goes with the image, written only once the
    // image is kept (saved or stored): empty path for none.
    std::string headerPath;
    std::string headerText;
    // The program chose headerPath (beside the macro file): a symbolic link
    // there is replaced, never followed.
    bool headerPathDerived = false;

    const uint8_t* Bytes() const { return data.data(); }
};

}  // namespace panelcast
