// The run-length coder of the device's compressed bitmaps.
//
// Stream: a run is a count byte (1..254) and one value; a literal block is
// 0x00, a count byte (1..254) and that many values; one 0x00 ends the stream.
// A value is one byte for 8-bit pixels, two (low byte first) for 16-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace panelcast {

class RLEcompress {
public:
    // Runs longer than 254 are always split, so counting a run any further
    // can never change the output. The limit is a parameter only so tests can
    // compare against an unlimited count.
    static constexpr uint32_t kMaxRun = 254;
    static constexpr uint32_t kUnlimitedRunCount = 0xFFFFFFFFu;

    explicit RLEcompress(uint32_t runCountLimit = kMaxRun) : runCountLimit_(runCountLimit) {}
    virtual ~RLEcompress() = default;

    // `length` is both the input size in bytes and the output buffer size.
    // Each returns the bytes written, end byte included, or 0 when the stream
    // would not fit (so a result is always shorter than the input).
    // 16-bit words; the bits-per-pixel argument is not used.
    uint32_t Compress16(uint32_t bitsPerPixel, const uint8_t* input, uint8_t* output, uint32_t length);
    // Packed pixels of 1, 2, 4 or 8 bits, most significant bits first.
    uint32_t Compress8(uint32_t bitsPerPixel, const uint8_t* input, uint8_t* output, uint32_t length);

    // The same coding over input that arrives in pieces, so a large image
    // never has to be held whole: Begin with the total input length and an
    // output limit, Feed the input in order, then End. The output is the one
    // the whole-buffer calls give (with `length` - 1 as the limit), provided
    // it is at most `outputLimit` bytes long; `output` must have room for
    // `outputLimit` bytes. 8 or 16 bits per pixel. Feed returns false, and
    // End 0, once the stream cannot fit.
    bool Begin(uint32_t bitsPerPixel, uint64_t length, uint8_t* output, uint32_t outputLimit);
    bool Feed(const uint8_t* input, size_t bytes);
    // Instead of Feed, for input that grows in place in one block: `input`
    // holds all of it received so far, `bytes` long, and nothing is copied.
    bool Extend(const uint8_t* input, size_t bytes);
    uint32_t End();

private:
    // Where the coder stands between pixels: deciding how the next pixels are
    // coded, about to write a run of `count_`, about to open a literal block,
    // or with a literal block open whose count byte is at `blockCountAt_`.
    enum class State { Choose, Run, OpenBlock, InBlock };

    bool Start(uint32_t bitsPerPixel, uint64_t length, uint8_t* output, uint32_t outputLimit);
    // Codes as far as the input at hand allows; to the end once `all`.
    // `Bits`: 16, 8, or 0 for packed pixels of 1, 2 or 4 bits.
    template <uint32_t Bits>
    bool Step(bool all);
    // One Step's coding, with the state in members of its own.
    template <uint32_t Bits>
    struct Coder;
    bool Advance(bool all) { return bits_ == 16 ? Step<16>(all) : bits_ == 8 ? Step<8>(all) : Step<0>(all); }
    uint32_t Finish();
    void Clear();

    // State of one compression. Positions are absolute: bytes for 16-bit
    // input, bits for packed input. `in_` points at input byte `inBase_`;
    // `window_` keeps the fed input the coder may still look at.
    uint8_t* out_ = nullptr;
    uint32_t outPos_ = 0;
    uint32_t outLimit_ = 0;
    const uint8_t* in_ = nullptr;
    uint64_t inBase_ = 0;
    uint64_t received_ = 0;  // input bytes fed so far
    std::vector<uint8_t> window_;
    uint64_t inPos_ = 0;
    uint64_t inLen_ = 0;
    uint32_t bits_ = 8;
    State state_ = State::Choose;
    uint32_t count_ = 0;
    uint32_t blockCountAt_ = 0;
    bool failed_ = true;
    uint32_t runCountLimit_;
};

}  // namespace panelcast
