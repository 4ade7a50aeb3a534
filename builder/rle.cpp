#include "builder/rle.h"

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
    return Step<16>(true) ? Finish() : 0;
}

uint32_t RLEcompress::Compress8(uint32_t bitsPerPixel, const uint8_t* input, uint8_t* output, uint32_t length) {
    if (!input || !Start(bitsPerPixel, length, output, length - 1)) {
        Clear();
        return 0;
    }
    in_ = input;
    received_ = length;
    // Packed pixels take the general path, whatever their width.
    return (bits_ == 8 ? Step<8>(true) : Step<0>(true)) ? Finish() : 0;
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

// The coder's state lives in members of a local object while it codes, not
// in the RLEcompress: byte stores through `out` could otherwise alias the
// members and force a reload after each one.
template <uint32_t Bits>
struct RLEcompress::Coder {
    static constexpr bool Wide = Bits == 16;
    static constexpr uint32_t kRunRoom = Wide ? 3 : 2;   // count and value
    static constexpr uint32_t kAddRoom = Wide ? 2 : 1;   // one literal pixel
    static constexpr uint32_t kOpenRoom = Wide ? 4 : 3;  // a block's opening, a pixel and the end byte
    static constexpr uint32_t kCloseMinimum = Wide ? 5 : 9;

    Coder(const RLEcompress& c, bool toEnd)
        : all(toEnd),
          bits(c.bits_),
          unit(Bits == 0 ? bits : Bits / 8 * (Wide ? 1 : 8)),
          received(Wide ? c.received_ : c.received_ * 8),
          inLen(c.inLen_),
          in(c.in_),
          base(c.inBase_),
          out(c.out_),
          outLimit(c.outLimit_),
          runLimit(c.runCountLimit_),
          reach(unit * (static_cast<uint64_t>(runLimit) + 2)),
          inBytes(ByteOf(inLen)),
          outPos(c.outPos_),
          inPos(c.inPos_),
          state(c.state_),
          count(c.count_),
          blockCountAt(c.blockCountAt_) {}

    void SaveTo(RLEcompress& c) const {
        c.outPos_ = outPos;
        c.inPos_ = inPos;
        c.state_ = state;
        c.count_ = count;
        c.blockCountAt_ = blockCountAt;
    }

    // Codes while pixels are at hand; false once the stream cannot fit.
    bool Code() {
        while (HasPixel(inPos) && AtHand()) {
            switch (state) {
                case State::Choose: Choose(); break;
                case State::Run:
                    if (!Run()) return false;
                    break;
                case State::OpenBlock:
                    if (!OpenBlock()) return false;
                    break;
                case State::InBlock:
                    if (!InBlock()) return false;
                    break;
            }
        }
        return true;
    }

private:
    static uint64_t ByteOf(uint64_t pos) { return Wide ? pos : pos >> 3; }

    // Pixel value at a position (which must hold a whole pixel).
    uint32_t PixelAt(uint64_t pos) const {
        if constexpr (Wide) {
            return static_cast<uint32_t>(in[pos - base] | (in[pos - base + 1] << 8));
        } else if constexpr (Bits == 8) {
            return in[(pos >> 3) - base];
        } else {
            const uint8_t byte = in[(pos >> 3) - base];
            const uint32_t shift = 8 - bits - static_cast<uint32_t>(pos % 8);
            return (byte >> shift) & ((1u << bits) - 1);
        }
    }
    bool HasPixel(uint64_t pos) const { return pos + unit <= inLen; }
    // A step looks at most `reach` past the current pixel; without all the
    // input at hand, coding waits until that much is there.
    bool AtHand() const { return all || inPos + reach <= received; }
    bool Room(uint32_t n) const { return n + outPos < outLimit; }
    void PutValue(uint32_t v) {
        out[outPos++] = static_cast<uint8_t>(v);
        if constexpr (Wide) out[outPos++] = static_cast<uint8_t>(v >> 8);
    }

    // Equal pixels starting k pixels ahead, or 0 when fewer than `minimum`.
    uint32_t RunAt(uint32_t k, uint32_t minimum) const {
        uint64_t pos = inPos + k * unit;
        if (!HasPixel(pos)) return 0;
        const uint32_t first = PixelAt(pos);
        uint32_t n = 1;
        pos += unit;
        while (n < runLimit && HasPixel(pos) && PixelAt(pos) == first) {
            ++n;
            pos += unit;
        }
        return n >= minimum ? n : 0;
    }

    // How many pixels from `pos` on join an open block before a careful look
    // is needed (at most `most`, at least one): whole-byte pixels are scanned
    // eight bytes at a time for where a closing run may start, and the scan
    // stays where all it reads, and the careful look after it, is at hand.
    uint64_t LiteralStretch(uint64_t pos, uint64_t most) const {
        if (Bits == 0) return 1;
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
    }

    // A run of four or more, or a single pixel in front of one; otherwise a
    // literal block.
    void Choose() {
        if ((count = RunAt(0, 4)) != 0) {
            state = State::Run;
        } else if (RunAt(1, 4) != 0) {
            count = 1;
            state = State::Run;
        } else {
            state = State::OpenBlock;
        }
    }

    bool Run() {
        if (count > kMaxRun) count = kMaxRun;
        if (!Room(kRunRoom)) return false;
        const uint32_t value = PixelAt(inPos);
        inPos += count * unit;
        out[outPos++] = static_cast<uint8_t>(count);
        PutValue(value);
        state = State::Choose;
        return true;
    }

    bool OpenBlock() {
        if (!Room(kOpenRoom)) return false;
        out[outPos++] = 0x00;
        blockCountAt = outPos;
        out[outPos++] = 0x00;
        state = State::InBlock;
        return true;
    }

    // Pixels join the open block, a stretch at a time, until it is full or a
    // run long enough to close it follows.
    bool InBlock() {
        uint32_t inBlock = out[blockCountAt];
        for (;;) {
            const uint64_t add = LiteralStretch(inPos, kMaxRun - inBlock);
            // Each pixel needs room for itself and the end byte.
            if (outPos + add * kAddRoom >= outLimit) return false;
            if (add == 1) {
                PutValue(PixelAt(inPos));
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
            count = RunAt(0, kCloseMinimum);
            if (count != 0) {
                state = State::Run;
                break;
            }
            if (!HasPixel(inPos) || !AtHand()) break;
        }
        out[blockCountAt] = static_cast<uint8_t>(inBlock);
        return true;
    }

    const bool all;
    const uint32_t bits;
    const uint64_t unit;      // position advance per pixel
    const uint64_t received;  // positions fed so far
    const uint64_t inLen;
    const uint8_t* const in;
    const uint64_t base;  // absolute byte position of in[0]
    uint8_t* const out;
    const uint32_t outLimit;
    const uint32_t runLimit;
    const uint64_t reach;
    const uint64_t inBytes;
    uint32_t outPos;
    uint64_t inPos;
    State state;
    uint32_t count;
    uint32_t blockCountAt;
};

template <uint32_t Bits>
bool RLEcompress::Step(bool all) {
    Coder<Bits> coder(*this, all);
    if (!coder.Code()) {
        Clear();
        return false;
    }
    coder.SaveTo(*this);
    return true;
}

template bool RLEcompress::Step<16>(bool);
template bool RLEcompress::Step<8>(bool);
template bool RLEcompress::Step<0>(bool);

}  // namespace panelcast
