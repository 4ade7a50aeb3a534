// Writes a binary image front to back into a buffer of the full capacity
// that is neither filled nor touched up front. Bytes the writer passes over
// without writing (gaps, padding, unused fields) become 0xFF, as erased
// memory reads, when it reaches them; nothing past the last byte reached is
// ever touched, so an image costs only its own pages.
#pragma once

#include <algorithm>
#include <cstdint>

#include "format/binary_image.h"

namespace panelcast {

class ImageArea {
public:
    explicit ImageArea(BinaryImage& image) : image_(image) {
        image_.data.clear();
        image_.data.resize(kImageCapacity);
    }

    uint8_t* At(uint64_t offset) { return image_.data.data() + offset; }

    // 0xFF from the last byte reached up to `end`.
    void Erase(uint64_t end) {
        if (end <= reached_) return;
        std::fill(At(reached_), At(end), uint8_t{0xFF});
        reached_ = end;
    }
    // [start, end) is written in full by the caller (before or after this
    // call): only the gap in front of it is erased.
    void Cover(uint64_t start, uint64_t end) {
        Erase(start);
        reached_ = std::max(reached_, end);
    }
    // Ends the image at `size` bytes: erased up to there and cut to it.
    void Finish(uint32_t size) {
        Erase(size);
        image_.data.resize(size);
        image_.size = size;
    }

private:
    BinaryImage& image_;
    uint64_t reached_ = 0;
};

}  // namespace panelcast
