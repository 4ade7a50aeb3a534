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

// One pass of the coder over the input at hand. The coder's state lives in
// this local object while coding: byte stores through `out_` could otherwise
// alias the members of RLEcompress and force a reload after each one.
template <bool Wide>
class RLEcompress::Pass {
public:
    Pass(const RLEcompress& coder, bool all)
        : bits_(coder.bits_),
          received_(Wide ? coder.received_ : coder.received_ * 8),
          inLen_(coder.inLen_),
          in_(coder.in_),
          base_(coder.inBase_),
          out_(coder.out_),
          outLimit_(coder.outLimit_),
          runLimit_(coder.runCountLimit_),
          reach_(Unit() * (static_cast<uint64_t>(coder.runCountLimit_) + 2)),
          all_(all),
          outPos_(coder.outPos_),
          inPos_(coder.inPos_),
          state_(coder.state_),
          count_(coder.count_),
          blockCountAt_(coder.blockCountAt_) {}

    // Codes while whole pixels, and what a step looks at past them, are at
    // hand. False when the output has no room left.
    bool Run() {
        while (HasPixel(inPos_) && AtHand(inPos_)) {
            switch (state_) {
                case State::Choose: ChooseCoding(); break;
                case State::Run:
                    if (!WriteRun()) return false;
                    break;
                case State::OpenBlock:
                    if (!OpenBlock()) return false;
                    break;
                case State::InBlock:
                    if (!FillBlock()) return false;
                    break;
            }
        }
        return true;
    }

    void SaveTo(RLEcompress& coder) const {
        coder.outPos_ = outPos_;
        coder.inPos_ = inPos_;
        coder.state_ = state_;
        coder.count_ = count_;
        coder.blockCountAt_ = blockCountAt_;
    }

private:
    // Bytes a pixel takes in the output.
    static constexpr uint32_t kAddRoom = Wide ? 2 : 1;
    // Output a run needs (count and value), and opening a block (its two
    // head bytes, a first pixel and the end byte).
    static constexpr uint32_t kRunRoom = Wide ? 3 : 2;
    static constexpr uint32_t kOpenRoom = Wide ? 4 : 3;
    // The shortest run of equal pixels that closes an open literal block.
    static constexpr uint32_t kCloseMinimum = Wide ? 5 : 9;
    // The shortest run that is coded as a run outside a block.
    static constexpr uint32_t kRunMinimum = 4;

    // Position advance per pixel: bytes for 16-bit input, bits for packed.
    uint64_t Unit() const { return Wide ? 2 : bits_; }
    static uint64_t ByteOf(uint64_t pos) { return Wide ? pos : pos >> 3; }

    // Pixel value at a position (which must hold a whole pixel).
    uint32_t PixelAt(uint64_t pos) const {
        if constexpr (Wide) {
            return static_cast<uint32_t>(in_[pos - base_] | (in_[pos - base_ + 1] << 8));
        } else {
            const uint8_t byte = in_[(pos >> 3) - base_];
            if (bits_ == 8) return byte;
            const uint32_t shift = 8 - bits_ - static_cast<uint32_t>(pos % 8);
            return (byte >> shift) & ((1u << bits_) - 1);
        }
    }
    bool HasPixel(uint64_t pos) const { return pos + Unit() <= inLen_; }
    // A step looks at most `reach_` past the current pixel; without all the
    // input at hand, coding waits until that much is there.
    bool AtHand(uint64_t pos) const { return all_ || pos + reach_ <= received_; }

    // Equal pixels starting k pixels ahead, or 0 when fewer than `minimum`.
    uint32_t RunAt(uint32_t k, uint32_t minimum) const {
        uint64_t pos = inPos_ + k * Unit();
        if (!HasPixel(pos)) return 0;
        const uint32_t first = PixelAt(pos);
        uint32_t n = 1;
        pos += Unit();
        while (n < runLimit_ && HasPixel(pos) && PixelAt(pos) == first) {
            ++n;
            pos += Unit();
        }
        return n >= minimum ? n : 0;
    }
    bool Room(uint32_t n) const { return n + outPos_ < outLimit_; }
    void PutValue(uint32_t v) {
        out_[outPos_++] = static_cast<uint8_t>(v);
        if constexpr (Wide) out_[outPos_++] = static_cast<uint8_t>(v >> 8);
    }

    // How many pixels from `pos` on join an open block before a careful look
    // is needed (at most `most`, at least one): whole-byte pixels are scanned
    // eight bytes at a time for where a closing run may start, and the scan
    // stays where all it reads, and the careful look after it, is at hand.
    uint64_t LiteralStretch(uint64_t pos, uint64_t most) const {
        if (!Wide && bits_ != 8) return 1;
        constexpr uint64_t kPerWord = Wide ? 4 : 8;  // pixels in eight bytes
        constexpr uint64_t kSpread = Wide ? 0x0001000100010001ull : 0x0101010101010101ull;
        constexpr uint64_t kMask = Wide ? 0xFFFF : 0xFF;
        const uint64_t unit = Unit();
        const uint64_t inBytes = ByteOf(inLen_);
        // The last position the scan may look from: its word and the pixel
        // after it inside the input, and the careful look's reach at hand.
        if (inBytes < 8 + kAddRoom) return 1;
        const uint64_t lastAt = std::min(Wide ? inBytes - 8 - kAddRoom : (inBytes - 8 - kAddRoom) * 8,
                                         all_ ? inLen_ : received_ - reach_);
        if (lastAt < pos + unit) return 1;
        const uint64_t end = std::min(most, (lastAt - pos) / unit + 1);
        const uint8_t* p = in_ + (ByteOf(pos + unit) - base_);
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

    // A run of at least four from here is coded as a run; so is a single
    // pixel in front of one (as a run of 1); anything else opens a block.
    void ChooseCoding() {
        if ((count_ = RunAt(0, kRunMinimum)) != 0) {
            state_ = State::Run;
        } else if (RunAt(1, kRunMinimum) != 0) {
            count_ = 1;
            state_ = State::Run;
        } else {
            state_ = State::OpenBlock;
        }
    }

    // Writes the run of `count_` pixels (at most kMaxRun) from here.
    bool WriteRun() {
        if (count_ > kMaxRun) count_ = kMaxRun;
        if (!Room(kRunRoom)) return false;
        const uint32_t value = PixelAt(inPos_);
        inPos_ += count_ * Unit();
        out_[outPos_++] = static_cast<uint8_t>(count_);
        PutValue(value);
        state_ = State::Choose;
        return true;
    }

    // Writes a literal block's head, its count byte 0 until the block closes.
    bool OpenBlock() {
        if (!Room(kOpenRoom)) return false;
        out_[outPos_++] = 0x00;
        blockCountAt_ = outPos_;
        out_[outPos_++] = 0x00;
        state_ = State::InBlock;
        return true;
    }

    // Pixels join the open block, a stretch at a time, until it is full or a
    // run long enough to close it follows, or the input at hand runs out.
    bool FillBlock() {
        uint32_t inBlock = out_[blockCountAt_];
        for (;;) {
            const uint64_t add = LiteralStretch(inPos_, kMaxRun - inBlock);
            // Each pixel needs room for itself and the end byte.
            if (outPos_ + add * kAddRoom >= outLimit_) return false;
            if (add == 1) {
                PutValue(PixelAt(inPos_));
            } else {
                std::memcpy(out_ + outPos_, in_ + (ByteOf(inPos_) - base_), add * kAddRoom);
                outPos_ += static_cast<uint32_t>(add * kAddRoom);
            }
            inBlock += static_cast<uint32_t>(add);
            inPos_ += add * Unit();
            if (inBlock == kMaxRun) {
                state_ = State::Choose;
                break;
            }
            count_ = RunAt(0, kCloseMinimum);
            if (count_ != 0) {
                state_ = State::Run;
                break;
            }
            if (!HasPixel(inPos_) || !AtHand(inPos_)) break;
        }
        out_[blockCountAt_] = static_cast<uint8_t>(inBlock);
        return true;
    }

    const uint32_t bits_;
    const uint64_t received_;  // in position units
    const uint64_t inLen_;
    const uint8_t* const in_;
    const uint64_t base_;  // absolute byte position of in_[0]
    uint8_t* const out_;
    const uint32_t outLimit_;
    const uint32_t runLimit_;
    const uint64_t reach_;
    const bool all_;
    uint32_t outPos_;
    uint64_t inPos_;
    State state_;
    uint32_t count_;
    uint32_t blockCountAt_;
};

template <bool Wide>
bool RLEcompress::Step(bool all) {
    Pass<Wide> pass(*this, all);
    if (!pass.Run()) {
        Clear();
        return false;
    }
    pass.SaveTo(*this);
    return true;
}

template bool RLEcompress::Step<true>(bool);
template bool RLEcompress::Step<false>(bool);

}  // namespace panelcast
