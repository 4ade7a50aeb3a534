#include "image/rle.h"

namespace panelcast {

void RLEcompress::Clear() {
    out_ = nullptr;
    in_ = nullptr;
    outPos_ = outLimit_ = 0;
    inPos_ = inLen_ = inBase_ = received_ = 0;
    window_.clear();
    bits_ = 8;
    state_ = 0;
    count_ = 0;
    blockCountAt_ = 0;
    failed_ = true;
}

bool RLEcompress::Start(uint32_t bitsPerPixel, uint64_t length, uint8_t* output, uint32_t outputLimit) {
    Clear();
    if (length == 0 || !output) return false;
    if (bitsPerPixel == 16) {
        // An odd trailing byte would be half a pixel: no stream can hold it.
        if (length % 2 != 0) return false;
    } else if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8) {
        return false;
    }
    bits_ = bitsPerPixel;
    out_ = output;
    outLimit_ = outputLimit;
    inLen_ = bitsPerPixel == 16 ? length : length * 8;
    failed_ = false;
    return true;
}

uint32_t RLEcompress::Compress16(uint32_t, const uint8_t* input, uint8_t* output, uint32_t length) {
    if (!input || !Start(16, length, output, length - 1)) {
        Clear();
        return 0;
    }
    in_ = input;
    received_ = length;
    return Step<true>(true) ? Finish() : 0;
}

uint32_t RLEcompress::Compress8(uint32_t bitsPerPixel, const uint8_t* input, uint8_t* output, uint32_t length) {
    if (!input || !Start(bitsPerPixel, length, output, length - 1)) {
        Clear();
        return 0;
    }
    in_ = input;
    received_ = length;
    return Step<false>(true) ? Finish() : 0;
}

bool RLEcompress::Begin(uint32_t bitsPerPixel, uint64_t length, uint8_t* output, uint32_t outputLimit) {
    if ((bitsPerPixel != 8 && bitsPerPixel != 16) || !Start(bitsPerPixel, length, output, outputLimit)) {
        Clear();
        return false;
    }
    return true;
}

bool RLEcompress::Feed(const uint8_t* input, size_t bytes) {
    if (failed_) return false;
    const uint64_t total = bits_ == 16 ? inLen_ : inLen_ / 8;
    if (bytes > total - received_) {
        Clear();
        return false;
    }
    // Input before the byte holding the current pixel is never looked at again.
    const uint64_t keep = bits_ == 16 ? inPos_ : inPos_ / 8;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(keep - inBase_));
    inBase_ = keep;
    window_.insert(window_.end(), input, input + bytes);
    received_ += bytes;
    in_ = window_.data();
    return Advance(received_ == total);
}

uint32_t RLEcompress::End() {
    const uint64_t total = bits_ == 16 ? inLen_ : inLen_ / 8;
    if (failed_ || received_ != total) {
        Clear();
        return 0;
    }
    return Finish();
}

uint32_t RLEcompress::Finish() {
    out_[outPos_++] = 0x00;
    const uint32_t written = outPos_;
    Clear();
    return written;
}

template <bool Wide>
bool RLEcompress::Step(bool all) {
    const uint64_t unit = Wide ? 2 : bits_;  // position advance per pixel
    const uint64_t received = Wide ? received_ : received_ * 8;
    // A step looks at most this far past the current pixel; without all the
    // input at hand, coding waits until that much is there.
    const uint64_t reach = unit * (static_cast<uint64_t>(runCountLimit_) + 2);

    // Pixel value at a position (which must hold a whole pixel).
    auto pixelAt = [&](uint64_t pos) -> uint32_t {
        if constexpr (Wide) {
            const uint8_t* p = in_ + (pos - inBase_);
            return static_cast<uint32_t>(p[0] | (p[1] << 8));
        } else {
            const uint8_t byte = in_[(pos >> 3) - inBase_];
            if (bits_ == 8) return byte;
            const uint32_t shift = 8 - bits_ - static_cast<uint32_t>(pos % 8);
            return (byte >> shift) & ((1u << bits_) - 1);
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
    auto fail = [&] {
        Clear();
        return false;
    };

    constexpr uint32_t kRunRoom = Wide ? 3 : 2;
    constexpr uint32_t kOpenRoom = Wide ? 4 : 3;
    constexpr uint32_t kAddRoom = Wide ? 2 : 1;
    constexpr uint32_t kCloseMinimum = Wide ? 5 : 9;

    while (hasPixel(inPos_)) {
        if (!all && inPos_ + reach > received) return true;
        switch (state_) {
            case 0:
                if ((count_ = runAt(0, 4)) != 0) {
                    state_ = 1;
                } else if (runAt(1, 4) != 0) {
                    count_ = 1;  // a single pixel in front of a run
                    state_ = 1;
                } else {
                    state_ = 2;
                }
                break;
            case 1: {
                if (count_ > kMaxRun) count_ = kMaxRun;
                if (!room(kRunRoom)) return fail();
                const uint32_t value = pixelAt(inPos_);
                inPos_ += count_ * unit;
                out_[outPos_++] = static_cast<uint8_t>(count_);
                putValue(value);
                state_ = 0;
                break;
            }
            case 2:
                if (!room(kOpenRoom)) return fail();
                out_[outPos_++] = 0x00;
                blockCountAt_ = outPos_;
                out_[outPos_++] = 0x00;
                state_ = 3;
                break;
            case 3:
                if (!room(kAddRoom)) return fail();
                ++out_[blockCountAt_];
                putValue(pixelAt(inPos_));
                inPos_ += unit;
                if (out_[blockCountAt_] == kMaxRun) {
                    state_ = 0;
                } else if ((count_ = runAt(0, kCloseMinimum)) != 0) {
                    state_ = 1;
                } else {
                    state_ = 3;
                }
                break;
        }
    }
    return true;
}

template bool RLEcompress::Step<true>(bool);
template bool RLEcompress::Step<false>(bool);

}  // namespace panelcast
