#include "image/rle.h"

#include <algorithm>
#include <cstring>

namespace panelcast {

void RLEcompress::Clear() {
    out_ = nullptr;
    in_ = nullptr;
    outPos_ = outLimit_ = 0;
    inPos_ = inLen_ = inBase_ = received_ = 0;
    window_.clear();
    bits_ = 8;
    state_ = State::Choose;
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

bool RLEcompress::Extend(const uint8_t* input, size_t bytes) {
    if (failed_) return false;
    const uint64_t total = bits_ == 16 ? inLen_ : inLen_ / 8;
    if (bytes > total || bytes < received_ || !window_.empty()) {
        Clear();
        return false;
    }
    in_ = input;
    inBase_ = 0;
    received_ = bytes;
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
    // The state lives in locals while coding: byte stores through `out`
    // could otherwise alias the members and force a reload after each one.
    const uint32_t bits = bits_;
    const uint64_t unit = Wide ? 2 : bits;  // position advance per pixel
    const uint64_t received = Wide ? received_ : received_ * 8;
    const uint64_t inLen = inLen_;
    const uint8_t* const in = in_;
    const uint64_t base = inBase_;  // absolute byte position of in[0]
    uint8_t* const out = out_;
    const uint32_t outLimit = outLimit_;
    const uint32_t runLimit = runCountLimit_;
    uint32_t outPos = outPos_;
    uint64_t inPos = inPos_;
    State state = state_;
    uint32_t count = count_;
    uint32_t blockCountAt = blockCountAt_;
    // A step looks at most this far past the current pixel; without all the
    // input at hand, coding waits until that much is there.
    const uint64_t reach = unit * (static_cast<uint64_t>(runLimit) + 2);

    // Pixel value at a position (which must hold a whole pixel).
    auto pixelAt = [&](uint64_t pos) -> uint32_t {
        if constexpr (Wide) {
            return static_cast<uint32_t>(in[pos - base] | (in[pos - base + 1] << 8));
        } else {
            const uint8_t byte = in[(pos >> 3) - base];
            if (bits == 8) return byte;
            const uint32_t shift = 8 - bits - static_cast<uint32_t>(pos % 8);
            return (byte >> shift) & ((1u << bits) - 1);
        }
    };
    auto hasPixel = [&](uint64_t pos) { return pos + unit <= inLen; };
    // Equal pixels starting k pixels ahead, or 0 when fewer than `minimum`.
    auto runAt = [&](uint32_t k, uint32_t minimum) -> uint32_t {
        uint64_t pos = inPos + k * unit;
        if (!hasPixel(pos)) return 0;
        const uint32_t first = pixelAt(pos);
        uint32_t n = 1;
        pos += unit;
        while (n < runLimit && hasPixel(pos) && pixelAt(pos) == first) {
            ++n;
            pos += unit;
        }
        return n >= minimum ? n : 0;
    };
    auto room = [&](uint32_t n) { return n + outPos < outLimit; };
    auto putValue = [&](uint32_t v) {
        out[outPos++] = static_cast<uint8_t>(v);
        if constexpr (Wide) out[outPos++] = static_cast<uint8_t>(v >> 8);
    };
    auto fail = [&] {
        Clear();
        return false;
    };
    constexpr uint32_t kRunRoom = Wide ? 3 : 2;
    constexpr uint32_t kAddRoom = Wide ? 2 : 1;
    constexpr uint32_t kCloseMinimum = Wide ? 5 : 9;
    auto ByteOf = [&](uint64_t pos) { return Wide ? pos : pos >> 3; };
    const uint64_t inBytes = ByteOf(inLen);
    // How many pixels from `pos` on join an open block before a careful look
    // is needed (at most `most`, at least one): whole-byte pixels are scanned
    // eight bytes at a time for where a closing run may start, and the scan
    // stays where all it reads, and the careful look after it, is at hand.
    auto literalStretch = [&](uint64_t pos, uint64_t most) -> uint64_t {
        if (!Wide && bits != 8) return 1;
        constexpr uint64_t kPerWord = Wide ? 4 : 8;  // pixels in eight bytes
        constexpr uint64_t kSpread = Wide ? 0x0001000100010001ull : 0x0101010101010101ull;
        constexpr uint64_t kMask = Wide ? 0xFFFF : 0xFF;
        // The last position the scan may look from: its word and the pixel
        // after it inside the input, and the careful look's reach at hand.
        if (inBytes < 8 + kAddRoom) return 1;
        const uint64_t lastAt =
            std::min(Wide ? inBytes - 8 - kAddRoom : (inBytes - 8 - kAddRoom) * 8, all ? inLen : received - reach);
        if (lastAt < pos + unit) return 1;
        const uint64_t end = std::min(most, (lastAt - pos) / unit + 1);
        const uint8_t* p = in + (ByteOf(pos + unit) - base);
        uint64_t n = 1;
        for (; n < end; ++n, p += kAddRoom) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            const uint64_t first = word & kMask;
            if (word == first * kSpread) {
                const uint64_t next = Wide ? static_cast<uint64_t>(p[8] | p[9] << 8) : p[8];
                if (next == first) break;
            }
        }
        static_assert(kPerWord * kAddRoom == 8);
        // The scan stops before a word of equal pixels followed by one more
        // of them: exactly the shortest run that closes a block.
        static_assert(kPerWord + 1 == kCloseMinimum);
        return n;
    };

    constexpr uint32_t kOpenRoom = Wide ? 4 : 3;

    while (hasPixel(inPos)) {
        if (!all && inPos + reach > received) break;
        switch (state) {
            case State::Choose:
                if ((count = runAt(0, 4)) != 0) {
                    state = State::Run;
                } else if (runAt(1, 4) != 0) {
                    count = 1;  // a single pixel in front of a run
                    state = State::Run;
                } else {
                    state = State::OpenBlock;
                }
                break;
            case State::Run: {
                if (count > kMaxRun) count = kMaxRun;
                if (!room(kRunRoom)) return fail();
                const uint32_t value = pixelAt(inPos);
                inPos += count * unit;
                out[outPos++] = static_cast<uint8_t>(count);
                putValue(value);
                state = State::Choose;
                break;
            }
            case State::OpenBlock:
                if (!room(kOpenRoom)) return fail();
                out[outPos++] = 0x00;
                blockCountAt = outPos;
                out[outPos++] = 0x00;
                state = State::InBlock;
                break;
            case State::InBlock: {
                // Pixels join the open block, a stretch at a time, until it
                // is full or a run long enough to close it follows.
                uint32_t inBlock = out[blockCountAt];
                for (;;) {
                    const uint64_t add = literalStretch(inPos, kMaxRun - inBlock);
                    // Each pixel needs room for itself and the end byte.
                    if (outPos + add * kAddRoom >= outLimit) return fail();
                    if (add == 1) {
                        putValue(pixelAt(inPos));
                    } else {
                        std::memcpy(out + outPos, in + (ByteOf(inPos) - base), add * kAddRoom);
                        outPos += static_cast<uint32_t>(add * kAddRoom);
                    }
                    inBlock += static_cast<uint32_t>(add);
                    inPos += add * unit;
                    if (inBlock == kMaxRun) {
                        state = State::Choose;
                        break;
                    }
                    count = runAt(0, kCloseMinimum);
                    if (count != 0) {
                        state = State::Run;
                        break;
                    }
                    if (!hasPixel(inPos) || (!all && inPos + reach > received)) break;
                }
                out[blockCountAt] = static_cast<uint8_t>(inBlock);
                break;
            }
        }
    }
    outPos_ = outPos;
    inPos_ = inPos;
    state_ = state;
    count_ = count;
    blockCountAt_ = blockCountAt;
    return true;
}

template bool RLEcompress::Step<true>(bool);
template bool RLEcompress::Step<false>(bool);

}  // namespace panelcast
