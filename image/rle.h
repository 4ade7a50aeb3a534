// The run-length coder of the device's compressed bitmaps.
//
// Stream: a run is a count byte (1..254) and one value; a literal block is
// 0x00, a count byte (1..254) and that many values; one 0x00 ends the stream.
// A value is one byte for 8-bit pixels, two (low byte first) for 16-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>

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

private:
    template <bool Wide>
    uint32_t Run(const uint8_t* input, uint8_t* output, uint32_t length);
    void Clear();

    // State of one compression.
    uint8_t* out_ = nullptr;
    uint32_t outPos_ = 0;
    uint32_t outLimit_ = 0;
    const uint8_t* in_ = nullptr;
    uint64_t inPos_ = 0;  // bytes for 16-bit input, bits for packed input
    uint64_t inLen_ = 0;
    uint32_t bits_ = 8;
    uint32_t runCountLimit_;
};

}  // namespace panelcast
