#include "format/crc.h"

#include <array>
#include <cstdio>

#include "format/crc_detail.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace panelcast {
namespace {

// Slicing-by-8 tables for the reflected polynomial 0xA001: table[0] is the
// classic byte table, table[k] advances a byte that lies k positions back.
using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr Tables kTables = MakeTables();

#if defined(__x86_64__)
// x^n mod P, bit-reflected like the CRC register (bit i holds x^(15-i)).
// Multiplying by x moves every bit down one place, and x^16 folds back in
// as the polynomial itself, the same step as the bitwise CRC.
constexpr uint64_t XPowModP(int n) {
    uint32_t r = 0x8000;  // x^0
    for (int i = 0; i < n; ++i) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    return r;
}

// The 64-bit lane that multiplies by x^n. In a reflected lane bit i holds
// x^(63-i), so the 16-bit remainder goes to the top; PCLMULQDQ of two
// reflected lanes yields their product times x, hence x^(n-1).
constexpr uint64_t FoldConstant(int n) { return XPowModP(n - 1) << 48; }

// Moving a 16-byte block X = H*x^64 + L (H its first 8 bytes) forward by n
// bits keeps it below 128 bits as H*(x^(n+64) mod P) + L*(x^n mod P): the
// low lane of k multiplies H, the high lane L.
struct FoldBy {
    explicit constexpr FoldBy(int n) : h(FoldConstant(n + 64)), l(FoldConstant(n)) {}
    uint64_t h, l;
};
constexpr FoldBy kFold512{512};  // four lanes ahead
constexpr FoldBy kFold128{128};  // one lane ahead

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Inputs shorter than this go to the table: four lanes need 64 bytes, and
// below that the setup costs more than it saves.
constexpr size_t kFoldMinimum = 128;
#endif

}  // namespace

namespace detail {

uint16_t UpdateImageCrcTable(uint16_t crc, const uint8_t* data, size_t length) {
    const auto& t = kTables;
    while (length >= 8) {
        const uint32_t lo = static_cast<uint32_t>(data[0] ^ (crc & 0xFF));
        const uint32_t hi = static_cast<uint32_t>(data[1] ^ (crc >> 8));
        crc = static_cast<uint16_t>(t[7][lo] ^ t[6][hi] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                    t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        length -= 8;
    }
    while (length--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
bool CpuCanFoldCrc() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// The message is a polynomial with the first byte's low bit as the highest
// term, so a little-endian 16-byte load is a reflected 128-bit value. Four
// lanes fold 64 bytes ahead at a time, then into one lane, which takes the
// remaining whole blocks. That lane is congruent to everything read so far,
// so the table finishes it as 16 message bytes from a zero register, then
// takes the tail. The starting CRC is XORed into the first two bytes.
__attribute__((target("pclmul,sse4.1"))) uint16_t UpdateImageCrcFold(uint16_t crc, const uint8_t* data, size_t length) {
    if (length < 64) return UpdateImageCrcTable(crc, data, length);
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i by512 = _mm_set_epi64x(static_cast<int64_t>(kFold512.l), static_cast<int64_t>(kFold512.h));
    const __m128i by128 = _mm_set_epi64x(static_cast<int64_t>(kFold128.l), static_cast<int64_t>(kFold128.h));

    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    length -= 64;
    for (; length >= 64; data += 64, length -= 64) {
        x0 = _mm_xor_si128(Fold(x0, by512), load(data));
        x1 = _mm_xor_si128(Fold(x1, by512), load(data + 16));
        x2 = _mm_xor_si128(Fold(x2, by512), load(data + 32));
        x3 = _mm_xor_si128(Fold(x3, by512), load(data + 48));
    }
    __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
    x = _mm_xor_si128(Fold(x, by128), x2);
    x = _mm_xor_si128(Fold(x, by128), x3);
    for (; length >= 16; data += 16, length -= 16) x = _mm_xor_si128(Fold(x, by128), load(data));

    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return UpdateImageCrcTable(UpdateImageCrcTable(0, rest, sizeof rest), data, length);
}
#endif

}  // namespace detail

uint16_t UpdateImageCrc(uint16_t crc, const uint8_t* data, size_t length) {
#if defined(__x86_64__)
    static const bool fold = detail::CpuCanFoldCrc();
    if (fold && length >= kFoldMinimum) return detail::UpdateImageCrcFold(crc, data, length);
#endif
    return detail::UpdateImageCrcTable(crc, data, length);
}

uint16_t ComputeImageCrc(const uint8_t* data, size_t length) {
    if (length == 0 || data == nullptr) return 0xFFFF;
    return UpdateImageCrc(0xFFFF, data, length);
}

uint16_t ExpectedImageMark(ControllerType type) {
    if (type == ControllerType::KL) return kMarkOther;
    if (type == ControllerType::MPlus) return kMarkCurrent;
    return kMarkOther;
}

std::string FormatChecksum(uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(crc));
    return text;
}

}  // namespace panelcast
