/*
 * Tests the 16-bit image checksum functions. ReferenceCrc fills two global byte tables on its
 * first call and records that in a static flag, so a test that reads the tables directly must call
 * it once first. The other tests compare ComputeImageCrc with fixed results and with ReferenceCrc
 * over many offsets and lengths, check that UpdateImageCrc fed two pieces equals one whole pass,
 * and pin the mark expected for each controller type.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/crc.h"

namespace panelcast {
namespace {

uint8_t gFirstTable[256];
uint8_t gSecondTable[256];

// The two-table method of the Modbus reference, kept here as the oracle.
uint16_t ReferenceCrc(const uint8_t* data, size_t length) {
    // The tables are built on the first call only. Later calls reuse them.
    static bool ready = false;
    if (!ready) {
        // Build both tables from the bitwise definition of the polynomial.
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            // Each byte value takes eight shift-and-xor steps. For i = 1 they end at 0xC0C1, so
            // the first table gets the low byte 0xC1 and the second table gets the high byte 0xC0.
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
            gFirstTable[i] = static_cast<uint8_t>(c & 0xFF);
            gSecondTable[i] = static_cast<uint8_t>(c >> 8);
        }
        ready = true;
    }
    uint8_t hi = 0xFF;
    uint8_t lo = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t index = static_cast<uint8_t>(lo ^ data[i]);
        lo = static_cast<uint8_t>(hi ^ gFirstTable[index]);
        hi = gSecondTable[index];
    }
    // lo fills bits 0-7 and hi fills bits 8-15. With length 0 both stay 0xFF, giving 0xFFFF.
    return static_cast<uint16_t>(lo + 256 * hi);
}

TEST(Crc, ReferenceTablesBeginAsPublished) {
    const uint8_t first[] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
    const uint8_t second[] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    // A zero length never reads data, so a null pointer is enough to trigger the table build.
    ReferenceCrc(nullptr, 0);  // builds the tables
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gFirstTable[i], first[i]) << i;
        EXPECT_EQ(gSecondTable[i], second[i]) << i;
    }
}

TEST(Crc, KnownValues) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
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
    for (size_t offset = 0; offset < 8; ++offset) {
        // Every start offset from 0 to 7 meets every length that keeps offset + length within 400.
        // ASSERT stops at the first mismatch.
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
    // Splits of 0 and 1000 give one call no bytes at all. 7, 8 and 9 sit on both sides of an
    // 8-byte boundary.
    for (size_t split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
        uint16_t crc = UpdateImageCrc(0xFFFF, block.data(), split);
        crc = UpdateImageCrc(crc, block.data() + split, block.size() - split);
        EXPECT_EQ(crc, ComputeImageCrc(block.data(), block.size())) << split;
    }
}

TEST(Crc, ExpectedMarkPerController) {
    EXPECT_EQ(ExpectedImageMark(ControllerType::KL), 0xFEEB);
    EXPECT_EQ(ExpectedImageMark(ControllerType::M), 0xFEEB);
    EXPECT_EQ(ExpectedImageMark(ControllerType::MPlus), 0xFEEC);
}

}  // namespace
}  // namespace panelcast
