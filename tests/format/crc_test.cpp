/*
 * Checks the image CRC, a CRC-16 with reflected polynomial 0xA001 and start value 0xFFFF, against
 * two independent oracles: the byte-table ReferenceCrc and the bit-at-a-time BitwiseCrc. The fixed
 * tests pin known values and the checksum text. The parameterised CrcMethod suite runs the same
 * length, alignment and chunking checks on every method Methods() lists, and skips a method the
 * processor cannot run. The last test checks the expected layout mark for each controller type.
 */
#include "format/crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "format/crc_detail.h"

namespace panelcast {
namespace {

// Filled on the first ReferenceCrc call, so a test that reads them must call ReferenceCrc first,
// as ReferenceTablesBeginAsPublished does with an empty input.
uint8_t gFirstTable[256];
uint8_t gSecondTable[256];

// The two-table method of the Modbus reference, kept here as the oracle.
uint16_t ReferenceCrc(const uint8_t* data, size_t length) {
    static bool ready = false;
    if (!ready) {
        // Build both tables from the bitwise definition of the polynomial.
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            // Each entry is one byte value pushed through eight bitwise rounds. For i = 1 the low
            // and high halves come out as 0xC1 and 0xC0, the values the next test expects at index
            // 1.
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
            gFirstTable[i] = static_cast<uint8_t>(c & 0xFF);
            gSecondTable[i] = static_cast<uint8_t>(c >> 8);
        }
        ready = true;
    }
    uint8_t hi = 0xFF;
    uint8_t lo = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        // The register is held as two bytes. The low byte mixed with the input byte picks the
        // table row, the old high byte moves down into the low byte, and the row's high half
        // becomes the new high byte.
        const uint8_t index = static_cast<uint8_t>(lo ^ data[i]);
        lo = static_cast<uint8_t>(hi ^ gFirstTable[index]);
        hi = gSecondTable[index];
    }
    return static_cast<uint16_t>(lo + 256 * hi);
}

TEST(Crc, ReferenceTablesBeginAsPublished) {
    const uint8_t first[] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
    const uint8_t second[] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    ReferenceCrc(nullptr, 0);  // builds the tables
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gFirstTable[i], first[i]) << i;
        EXPECT_EQ(gSecondTable[i], second[i]) << i;
    }
}

TEST(Crc, KnownValues) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    // 0x4B37 is the CRC-16/MODBUS check value over the ASCII digits 1 to 9. Length 0 must return
    // the untouched 0xFFFF, even with a null pointer, and the text is padded to four upper-case
    // hex digits, as 0x00AB shows.
    EXPECT_EQ(ComputeImageCrc(bytes, check.size()), 0x4B37);
    EXPECT_EQ(FormatChecksum(ComputeImageCrc(bytes, check.size())), "0x4B37");
    EXPECT_EQ(ComputeImageCrc(bytes, 0), 0xFFFF);
    EXPECT_EQ(FormatChecksum(ComputeImageCrc(nullptr, 0)), "0xFFFF");
    EXPECT_EQ(FormatChecksum(0x00AB), "0x00AB");
}

TEST(Crc, FastMethodMatchesByteTablesOnEveryLengthAndAlignment) {
    std::mt19937 rng(12345);
    std::vector<uint8_t> block(520);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    // Offsets 0 to 7 put the start at every position within an 8-byte word. Lengths run from 0 up
    // to 400 minus the offset, so every remainder mod 8 meets every misalignment.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length + offset <= 400; ++length) {
            ASSERT_EQ(ComputeImageCrc(block.data() + offset, length), ReferenceCrc(block.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(Crc, UpdateInPiecesEqualsWhole) {
    std::mt19937 rng(7);
    std::vector<uint8_t> block(1000);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    // Splits 0 and 1000 leave one piece empty, and 7, 8 and 9 straddle an 8-byte boundary. Feeding
    // the first result back in as the start value must reproduce the whole-buffer CRC.
    for (size_t split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
        uint16_t crc = UpdateImageCrc(0xFFFF, block.data(), split);
        crc = UpdateImageCrc(crc, block.data() + split, block.size() - split);
        EXPECT_EQ(crc, ComputeImageCrc(block.data(), block.size())) << split;
    }
}

// The bitwise definition, from any starting value.
uint16_t BitwiseCrc(uint16_t crc, const uint8_t* data, size_t length) {
    // Unlike ReferenceCrc this takes any start value, which the method tests draw at random.
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The first byte of `v` at or after `offset` past a 16-byte boundary.
const uint8_t* At(const std::vector<uint8_t>& v, size_t offset) {
    const auto base = reinterpret_cast<uintptr_t>(v.data());
    // Skips (16 - base % 16) % 16 bytes. An address ending in 8 skips 8, and one already on a
    // boundary skips 0, not 16, so callers size buffers for at most 15 skipped bytes.
    return v.data() + ((16 - base % 16) % 16) + offset;
}

// Each way of computing the CRC, checked the same way: the dispatched entry,
// the slicing-by-8 fallback and the carry-less multiply folding.
struct Method {
    const char* name;
    uint16_t (*update)(uint16_t, const uint8_t*, size_t);
    bool available;
};

void PrintTo(const Method& method, std::ostream* os) { *os << method.name; }

std::vector<Method> Methods() {
    std::vector<Method> methods = {{"Dispatched", UpdateImageCrc, true}, {"Table", detail::UpdateImageCrcTable, true}};
#if defined(__x86_64__)
    // Listed only on x86-64 and marked unavailable when CpuCanFoldCrc returns false, so SetUp
    // skips it rather than running it.
    methods.push_back({"Fold", detail::UpdateImageCrcFold, detail::CpuCanFoldCrc()});
#endif
    return methods;
}

class CrcMethod : public testing::TestWithParam<Method> {
protected:
    void SetUp() override {
        if (!GetParam().available) GTEST_SKIP() << "this processor lacks PCLMULQDQ or SSE4.1";
    }
};

TEST_P(CrcMethod, MatchesBitwiseOnEveryShortLengthAndMisalignment) {
    const auto update = GetParam().update;
    // 16 + 15 + 300 covers the worst case of 15 bytes skipped for alignment, offset 15 and length
    // 300.
    const std::vector<uint8_t> block = Noise(16 + 15 + 300, 99);
    std::mt19937 rng(5);
    for (size_t offset = 0; offset < 16; ++offset) {
        const uint8_t* p = At(block, offset);
        for (size_t length = 0; length <= 300; ++length) {
            // A new random start value for each call shows the method does not assume 0xFFFF.
            const auto start = static_cast<uint16_t>(rng());
            ASSERT_EQ(update(start, p, length), BitwiseCrc(start, p, length))
                << "offset " << offset << " length " << length << " start " << start;
        }
    }
}

TEST_P(CrcMethod, MatchesBitwiseOnLongInputs) {
    const auto update = GetParam().update;
    const std::vector<uint8_t> block = Noise((1u << 20) + 64, 3);
    std::mt19937 rng(11);
    // Lengths just under and at 4096, one 17 bytes past 64 KiB, and one past 1 MiB. The block's 64
    // spare bytes cover alignment plus offset.
    for (size_t length : {4095u, 4096u, 65536u + 17u, (1u << 20) + 13u}) {
        for (size_t offset : {0u, 1u, 8u, 15u}) {
            const uint8_t* p = At(block, offset);
            for (uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, static_cast<uint16_t>(rng())}) {
                ASSERT_EQ(update(start, p, length), BitwiseCrc(start, p, length))
                    << "offset " << offset << " length " << length << " start " << start;
            }
        }
    }
}

TEST_P(CrcMethod, ChunksAtRandomSplitsEqualTheWhole) {
    const auto update = GetParam().update;
    const std::vector<uint8_t> block = Noise(200000, 17);
    const uint16_t whole = BitwiseCrc(0xFFFF, block.data(), block.size());
    std::mt19937 rng(23);
    for (int round = 0; round < 10; ++round) {
        uint16_t crc = 0xFFFF;
        for (size_t at = 0; at < block.size();) {
            // Mostly short pieces (empty ones too), now and then a long one.
            const size_t longest = rng() % 4 == 0 ? 5000 : 200;
            // n may be 0 and is clipped to what remains, so the pieces end exactly at the block's
            // end.
            const size_t n = std::min<size_t>(rng() % (longest + 1), block.size() - at);
            crc = update(crc, block.data() + at, n);
            at += n;
        }
        ASSERT_EQ(crc, whole) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Crc, CrcMethod, testing::ValuesIn(Methods()),
                         [](const testing::TestParamInfo<Method>& param) { return param.param.name; });

TEST(Crc, ExpectedMarkPerController) {
    // K/L and M share the mark 0xFEEB; only M Plus uses 0xFEEC.
    EXPECT_EQ(ExpectedImageMark(ControllerType::KL), 0xFEEB);
    EXPECT_EQ(ExpectedImageMark(ControllerType::M), 0xFEEB);
    EXPECT_EQ(ExpectedImageMark(ControllerType::MPlus), 0xFEEC);
}

}  // namespace
}  // namespace panelcast
