#include "image/rle.h"

namespace panelcast {

void RLEcompress::Clear() {
    out_ = nullptr;
    in_ = nullptr;
    outPos_ = outLimit_ = 0;
    inPos_ = inLen_ = 0;
    bits_ = 8;
}

uint32_t RLEcompress::Compress16(uint32_t, const uint8_t* input, uint8_t* output, uint32_t length) {
    // An odd trailing byte would be half a pixel: no stream can hold it.
    if (length == 0 || length % 2 != 0 || !input || !output) return 0;
    bits_ = 16;
    return Run<true>(input, output, length);
}

uint32_t RLEcompress::Compress8(uint32_t bitsPerPixel, const uint8_t* input, uint8_t* output, uint32_t length) {
    if (length == 0 || !input || !output) return 0;
    if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8) return 0;
    bits_ = bitsPerPixel;
    return Run<false>(input, output, length);
}

template <bool Wide>
uint32_t RLEcompress::Run(const uint8_t* input, uint8_t* output, uint32_t length) {
    in_ = input;
    out_ = output;
    outPos_ = 0;
    outLimit_ = length - 1;
    inPos_ = 0;
    inLen_ = Wide ? length : static_cast<uint64_t>(length) * 8;
    const uint64_t unit = Wide ? 2 : bits_;  // position advance per pixel

    // Pixel value at a position (which must hold a whole pixel).
    auto pixelAt = [&](uint64_t pos) -> uint32_t {
        if constexpr (Wide) {
            return static_cast<uint32_t>(in_[pos] | (in_[pos + 1] << 8));
        } else {
            if (bits_ == 8) return in_[pos >> 3];
            const uint32_t shift = 8 - bits_ - static_cast<uint32_t>(pos % 8);
            return (in_[pos >> 3] >> shift) & ((1u << bits_) - 1);
        }
    };
    auto hasPixel = [&](uint64_t pos) { return pos + unit <= inLen_; };
    // Equal pixels starting k pixels ahead, or 0 when fewer than `minimum`.
    auto runAt = [&](uint32_t k, uint32_t minimum) -> uint32_t {
        uint64_t pos = inPos_ + k * unit;
        if (!hasPixel(pos)) return 0;
        const uint32_t first = pixelAt(pos);
        uint32_t count = 1;
        pos += unit;
        while (count < runCountLimit_ && hasPixel(pos) && pixelAt(pos) == first) {
            ++count;
            pos += unit;
        }
        return count >= minimum ? count : 0;
    };
    auto room = [&](uint32_t n) { return n + outPos_ < outLimit_; };
    auto putValue = [&](uint32_t v) {
        out_[outPos_++] = static_cast<uint8_t>(v);
        if constexpr (Wide) out_[outPos_++] = static_cast<uint8_t>(v >> 8);
    };

    constexpr uint32_t kRunRoom = Wide ? 3 : 2;
    constexpr uint32_t kOpenRoom = Wide ? 4 : 3;
    constexpr uint32_t kAddRoom = Wide ? 2 : 1;
    constexpr uint32_t kCloseMinimum = Wide ? 5 : 9;

    int state = 0;
    uint32_t count = 0;
    uint32_t blockCountAt = 0;
    while (hasPixel(inPos_)) {
        switch (state) {
            case 0:
                if ((count = runAt(0, 4)) != 0) {
                    state = 1;
                } else if (runAt(1, 4) != 0) {
                    count = 1;  // a single pixel in front of a run
                    state = 1;
                } else {
                    state = 2;
                }
                break;
            case 1: {
                if (count > kMaxRun) count = kMaxRun;
                if (!room(kRunRoom)) {
                    Clear();
                    return 0;
                }
                const uint32_t value = pixelAt(inPos_);
                inPos_ += count * unit;
                out_[outPos_++] = static_cast<uint8_t>(count);
                putValue(value);
                state = 0;
                break;
            }
            case 2:
                if (!room(kOpenRoom)) {
                    Clear();
                    return 0;
                }
                out_[outPos_++] = 0x00;
                blockCountAt = outPos_;
                out_[outPos_++] = 0x00;
                state = 3;
                break;
            case 3:
                if (!room(kAddRoom)) {
                    Clear();
                    return 0;
                }
                ++out_[blockCountAt];
                putValue(pixelAt(inPos_));
                inPos_ += unit;
                if (out_[blockCountAt] == kMaxRun) {
                    state = 0;
                } else if ((count = runAt(0, kCloseMinimum)) != 0) {
                    state = 1;
                } else {
                    state = 3;
                }
                break;
        }
    }
    out_[outPos_++] = 0x00;
    const uint32_t written = outPos_;
    Clear();
    return written;
}

template uint32_t RLEcompress::Run<true>(const uint8_t*, uint8_t*, uint32_t);
template uint32_t RLEcompress::Run<false>(const uint8_t*, uint8_t*, uint32_t);

}  // namespace panelcast
