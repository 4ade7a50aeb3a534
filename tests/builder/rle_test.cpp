#include "builder/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "builder/pixels.h"
#include "pictures/bmpfile.h"
#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in, bool wide, uint32_t limit = RLEcompress::kMaxRun, uint32_t bits = 8) {
    Bytes out(in.size() + 8, 0xEE);  // guard bytes past the buffer the coder is given
    RLEcompress coder(limit);
    const uint32_t n = wide ? coder.Compress16(16, in.data(), out.data(), static_cast<uint32_t>(in.size()))
                            : coder.Compress8(bits, in.data(), out.data(), static_cast<uint32_t>(in.size()));
    for (size_t i = in.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "write past the buffer";
    out.resize(n);
    return out;
}

// Decodes a stream of `pixels` values of 1 or 2 bytes; nothing on a malformed stream.
std::optional<Bytes> Decode(const Bytes& s, size_t pixels, size_t width) {
    Bytes out;
    size_t i = 0;
    auto value = [&](size_t at) {
        return Bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + width));
    };
    while (out.size() < pixels * width) {
        if (i >= s.size()) return std::nullopt;
        const uint8_t count = s[i++];
        if (count != 0) {
            if (i + width > s.size()) return std::nullopt;
            Bytes v = value(i);
            i += width;
            for (int k = 0; k < count; ++k) out.insert(out.end(), v.begin(), v.end());
        } else {
            if (i >= s.size() || s[i] == 0) return std::nullopt;
            const uint8_t n = s[i++];
            if (i + n * width > s.size()) return std::nullopt;
            out.insert(out.end(), s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + n * width));
            i += n * width;
        }
    }
    if (out.size() != pixels * width || i + 1 != s.size() || s[i] != 0) return std::nullopt;
    return out;
}

Bytes Repeat(size_t n, uint8_t v) { return Bytes(n, v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RleCoder, WorkedExamples) {
    struct Case {
        const char* name;
        Bytes in;
        bool wide;
        Bytes expected;
    };
    const Case cases[] = {
        {"ten 03 close the block",
         Cat({Repeat(5, 0x07), {0x01, 0x02}, Repeat(10, 0x03), {0x04}}),
         false,
         {0x05, 0x07, 0x00, 0x02, 0x01, 0x02, 0x0A, 0x03, 0x00, 0x01, 0x04, 0x00}},
        {"16-bit threshold is 5",
         Cat({{0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12},
              {0x01, 0x00, 0x02, 0x00},
              {0x03, 0x00, 0x03, 0x00, 0x03, 0x00, 0x03, 0x00, 0x03, 0x00},
              {0x04, 0x00}}),
         true,
         {0x05, 0x34, 0x12, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x05, 0x03, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00}},
        {"254 equal then one other", Cat({Repeat(254, 0xAA), {0x55}}), false, {0xFE, 0xAA, 0x00, 0x01, 0x55, 0x00}},
        {"255 equal then one other",
         Cat({Repeat(255, 0xAA), {0x55}}),
         false,
         {0xFE, 0xAA, 0x00, 0x02, 0xAA, 0x55, 0x00}},
        {"256 equal then ten others",
         Cat({Repeat(256, 0xAA), Repeat(10, 0x55)}),
         false,
         {0xFE, 0xAA, 0x00, 0x02, 0xAA, 0xAA, 0x0A, 0x55, 0x00}},
        // Eight equal pixels are one short of the 8-bit threshold: they stay
        // in the block, where the eight-byte scan passes over them and where
        // the pixel-by-pixel look near the end meets them.
        {"eight 03 in a block, scanned",
         Cat({Repeat(5, 0x07), {0x01, 0x02}, Repeat(8, 0x03), {0x04}, Repeat(20, 0xAA)}), false,
         Cat({{0x05, 0x07, 0x00, 0x0B, 0x01, 0x02}, Repeat(8, 0x03), {0x04, 0x14, 0xAA, 0x00}})},
        {"eight 06 at the end of a block", Cat({Repeat(20, 0xAA), {0x01, 0x02, 0x03, 0x04, 0x05}, Repeat(8, 0x06)}),
         false, Cat({{0x14, 0xAA, 0x00, 0x0D, 0x01, 0x02, 0x03, 0x04, 0x05}, Repeat(8, 0x06), {0x00}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compress(c.in, c.wide), c.expected) << c.name;
    }

    // These two streams are as long as their input, so the coder refuses them
    // as they stand; twenty more pixels give it room, and their run follows.
    const Bytes tail = Repeat(20, 0xAA);
    const Bytes tailRun = {0x14, 0xAA, 0x00};
    const Bytes fourIsNotEnough = {0x07, 0x07, 0x07, 0x07, 0x07, 0x01, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04};
    EXPECT_EQ(Compress(fourIsNotEnough, false), Bytes());
    // Inside a literal block a run of four 03 does not close it (the 8-bit threshold is 9).
    EXPECT_EQ(Compress(Cat({fourIsNotEnough, tail}), false),
              Cat({{0x05, 0x07, 0x00, 0x07, 0x01, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04}, tailRun}));
    const Bytes singleInFront = {0x05, 0x08, 0x08, 0x08, 0x08};
    EXPECT_EQ(Compress(singleInFront, false), Bytes());
    // The single pixel in front of a run is written as a run of 1.
    EXPECT_EQ(Compress(Cat({singleInFront, tail}), false), Cat({{0x01, 0x05, 0x04, 0x08}, tailRun}));
}

TEST(RleCoder, RefusesWhatDoesNotFit) {
    std::mt19937 rng(1);
    Bytes noise(5000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(Compress(noise, false), Bytes());
    EXPECT_EQ(Compress(noise, true), Bytes());
    // Degenerate sizes: nothing to hold a stream, and half a 16-bit pixel.
    EXPECT_EQ(Compress({}, false), Bytes());
    EXPECT_EQ(Compress({7}, false), Bytes());
    EXPECT_EQ(Compress(Repeat(101, 7), true), Bytes());
}

TEST(RleCoder, RoundTripsAndShrinksOnRandomAndRunHeavyInput) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 400; ++trial) {
        const bool wide = trial % 2 == 1;
        const size_t width = wide ? 2 : 1;
        const size_t pixels = 1 + rng() % 3000;
        Bytes in;
        // Runs of random lengths (some far beyond 254) mixed with noise.
        while (in.size() < pixels * width) {
            const uint32_t kind = rng() % 4;
            const size_t len = kind == 0 ? 1 + rng() % 700 : kind == 1 ? 1 + rng() % 12 : 1 + rng() % 4;
            const uint16_t v = static_cast<uint16_t>(trial % 3 == 0 ? rng() % 3 : rng());
            for (size_t k = 0; k < len && in.size() < pixels * width; ++k) {
                const uint16_t px = kind == 3 ? static_cast<uint16_t>(rng()) : v;
                in.push_back(static_cast<uint8_t>(px));
                if (wide) in.push_back(static_cast<uint8_t>(px >> 8));
            }
        }
        const Bytes out = Compress(in, wide);
        if (out.empty()) continue;
        EXPECT_LT(out.size(), in.size());
        auto back = Decode(out, pixels, width);
        ASSERT_TRUE(back.has_value()) << "trial " << trial;
        EXPECT_EQ(*back, in) << "trial " << trial;
    }
}

TEST(RleCoder, BoundedRunCountGivesTheSameBytes) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        const bool wide = trial % 2 == 0;
        Bytes in;
        const size_t size = 2 + rng() % 20000;
        while (in.size() < size) {
            const size_t len = rng() % 3 == 0 ? rng() % 3000 : rng() % 6;
            const uint8_t v = static_cast<uint8_t>(rng() % 4);
            in.insert(in.end(), len, v);
        }
        if (wide && in.size() % 2) in.pop_back();
        EXPECT_EQ(Compress(in, wide), Compress(in, wide, RLEcompress::kUnlimitedRunCount)) << trial;
    }
    // One long run of each width, the case that made the unlimited count quadratic.
    EXPECT_EQ(Compress(Repeat(60000, 9), false), Compress(Repeat(60000, 9), false, RLEcompress::kUnlimitedRunCount));
    EXPECT_EQ(Compress(Repeat(60000, 9), true), Compress(Repeat(60000, 9), true, RLEcompress::kUnlimitedRunCount));
}

// The coding written out plainly, one pixel at a time: the coder's fast
// paths (bulk literal copies, word-wide run checks, coding in pieces) must
// give exactly its bytes. 8- or 16-bit pixels; empty when it does not fit.
Bytes PlainCoder(const Bytes& in, bool wide) {
    const size_t unit = wide ? 2 : 1, pixels = in.size() / unit;
    const size_t limit = in.size() - 1;
    auto px = [&](size_t i) { return wide ? in[2 * i] | in[2 * i + 1] << 8 : in[i]; };
    auto run = [&](size_t from, size_t minimum) -> size_t {
        if (from >= pixels) return 0;
        size_t n = 1;
        while (n < 254 && from + n < pixels && px(from + n) == px(from)) ++n;
        return n >= minimum ? n : 0;
    };
    Bytes out;
    auto put = [&](int v) {
        out.push_back(static_cast<uint8_t>(v));
        if (wide) out.push_back(static_cast<uint8_t>(v >> 8));
    };
    size_t i = 0;
    while (i < pixels) {
        size_t count = run(i, 4);
        if (count == 0 && run(i + 1, 4) != 0) count = 1;
        if (count != 0) {
            if (out.size() + unit + 1 >= limit) return {};
            out.push_back(static_cast<uint8_t>(count));
            put(px(i));
            i += count;
            continue;
        }
        if (out.size() + unit + 2 >= limit) return {};
        out.push_back(0);
        const size_t countAt = out.size();
        out.push_back(0);
        for (;;) {
            if (out.size() + unit >= limit) return {};
            ++out[countAt];
            put(px(i++));
            if (out[countAt] == 254 || i >= pixels || run(i, wide ? 5 : 9) != 0) break;
        }
    }
    out.push_back(0);
    return out;
}

TEST(RleCoder, GivesThePlainCodingsBytes) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 300; ++trial) {
        const bool wide = trial % 2 == 0;
        Bytes in;
        const size_t size = 2 + rng() % 5000;
        // Runs of every length around the thresholds (4, 5, 9) and the block size.
        while (in.size() < size) {
            const size_t len = rng() % 4 == 0 ? rng() % 600 : 1 + rng() % 10;
            const uint8_t v = static_cast<uint8_t>(rng() % (trial % 3 == 0 ? 2 : 200));
            for (size_t k = 0; k < len; ++k) in.push_back(wide && k % 2 == 1 ? 0x80 : v);
        }
        if (wide && in.size() % 2) in.pop_back();
        EXPECT_EQ(Compress(in, wide), PlainCoder(in, wide)) << "trial " << trial;
    }
}

// The coder fed in pieces gives the whole-buffer stream whatever the split
// points, and fails exactly when that stream would pass the output limit.
TEST(RleCoder, FedInPiecesGivesTheWholeBufferStream) {
    std::mt19937 rng(7);
    // Pieces either fed one by one or uncovered in place in one block.
    auto stream = [&](const Bytes& in, bool wide, uint32_t limit, const std::vector<size_t>& pieces,
                      bool inPlace = false) {
        Bytes out(limit + 8, 0xEE);
        RLEcompress coder;
        if (!coder.Begin(wide ? 16 : 8, in.size(), out.data(), limit)) return Bytes();
        size_t at = 0;
        for (size_t k = 0; at < in.size(); ++k) {
            const size_t n = std::min(pieces[k % pieces.size()], in.size() - at);
            if (inPlace)
                coder.Extend(in.data(), at + n);
            else
                coder.Feed(in.data() + at, n);
            at += n;
        }
        const uint32_t used = coder.End();
        for (size_t i = limit; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "write past the limit";
        out.resize(used);
        return out;
    };
    for (int trial = 0; trial < 80; ++trial) {
        const bool wide = trial % 2 == 0;
        Bytes in;
        const size_t size = 2 + rng() % 4000;
        while (in.size() < size) {
            const size_t len = rng() % 3 == 0 ? rng() % 700 : rng() % 5;
            in.insert(in.end(), len, static_cast<uint8_t>(rng() % 3));
        }
        if (wide && in.size() % 2) in.pop_back();
        const Bytes whole = Compress(in, wide);
        const uint32_t plainLimit = static_cast<uint32_t>(in.size() - 1);
        const std::vector<std::vector<size_t>> splits = {{1}, {2}, {3, 1}, {255, 257}, {511}, {in.size()}};
        for (const auto& pieces : splits) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " first piece " << pieces[0]);
            EXPECT_EQ(stream(in, wide, plainLimit, pieces), whole);
            EXPECT_EQ(stream(in, wide, plainLimit, pieces, true), whole);
            if (whole.empty()) continue;
            // A limit of exactly the stream's length still holds it; one less does not.
            const uint32_t length = static_cast<uint32_t>(whole.size());
            EXPECT_EQ(stream(in, wide, length, pieces), whole);
            EXPECT_EQ(stream(in, wide, length - 1, pieces), Bytes());
        }
    }
    // Feeding past the announced length, or ending short of it, gives nothing.
    Bytes out(16);
    RLEcompress coder;
    const Bytes in = Repeat(10, 4);
    ASSERT_TRUE(coder.Begin(8, 9, out.data(), 8));
    EXPECT_FALSE(coder.Feed(in.data(), 10));
    EXPECT_EQ(coder.End(), 0u);
    ASSERT_TRUE(coder.Begin(8, 10, out.data(), 8));
    EXPECT_TRUE(coder.Feed(in.data(), 5));
    EXPECT_EQ(coder.End(), 0u);
    EXPECT_FALSE(coder.Begin(4, 10, out.data(), 8));  // pieces of 8 or 16 bits only
}

TEST(RleCoder, PackedPixelsAreTakenMostSignificantFirst) {
    // 4-bit pixels: 0x11 holds two pixels of 1; 0xF0 holds 15 then 0.
    const Bytes in = Cat({Repeat(6, 0x11), {0xF0, 0xF0, 0xF0}, Repeat(6, 0x22)});
    // Twelve 1s, then 15 0 15 0 15 0 (a literal block), then twelve 2s.
    const Bytes expected = {0x0C, 0x01, 0x00, 0x06, 0x0F, 0x00, 0x0F, 0x00, 0x0F, 0x00, 0x0C, 0x02, 0x00};
    Bytes padded = Cat({in, Repeat(40, 0x33)});
    Bytes out = Compress(padded, false, RLEcompress::kMaxRun, 4);
    ASSERT_GE(out.size(), expected.size() - 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), Bytes(expected.begin(), expected.begin() + 12));
    // Eighty 3s follow (forty bytes of 0x33) and close the stream.
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), (Bytes{0x50, 0x03, 0x00}));
    // Unsupported pixel sizes are refused.
    EXPECT_EQ(Compress(padded, false, RLEcompress::kMaxRun, 3), Bytes());
}

// --- Pixel preparation ---

struct Prepared {
    uint32_t rowBytes = 0;
    std::vector<uint8_t> palette;
    uint32_t paletteCount = 0;
    std::vector<uint8_t> pixels;
    uint32_t length = 0;
    uint32_t bits = 0;
    int compressed = -1;
};

Prepared Prepare(const std::vector<uint8_t>& file, const std::string& name) {
    testing::TempDir dir;
    BMPfile bmp;
    Prepared p;
    if (!bmp.LoadBMP(dir.Write("in.bmp", file), nullptr)) return p;
    p.rowBytes =
        PrepareImagePixels(&bmp, &p.palette, &p.paletteCount, &p.pixels, &p.length, &p.bits, &p.compressed, name);
    return p;
}

TEST(PrepareImagePixels, CompressionThresholdAndNameRules) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::string file;
        int compressed;
        uint32_t length;
        uint32_t rowBytes;
    } cases[] = {
        {"800 bytes never tried", 20, 20, "a.bmp", 0, 800, 40},
        {"exactly 2000 not tried", 40, 25, "a.bmp", 0, 2000, 80},
        {"2050 tried", 41, 25, "a.bmp", 1, 0, 82},
        {"one colour 100x100", 100, 100, "a.bmp", 1, 121, 200},
        {".unc keeps it", 100, 100, "logo.unc.bmp", 0, 20000, 200},
        {".tr keeps it", 100, 100, "logo.trF800.bmp", 0, 20000, 200},
        {"folder named .tr", 100, 100, "x.tr/logo.bmp", 0, 20000, 200},
        {"upper-case .UNC compresses", 100, 100, "logo.UNC.bmp", 1, 121, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared p = Prepare(testing::Bmp24Solid(c.width, c.height, 0x336699), c.file);
        EXPECT_EQ(p.rowBytes, c.rowBytes);
        EXPECT_EQ(p.bits, 16u);
        EXPECT_EQ(p.compressed, c.compressed);
        EXPECT_EQ(p.pixels.size(), static_cast<size_t>(c.width * c.height * 2));
        if (c.length) {
            EXPECT_EQ(p.length, c.length);
        }
        if (!c.compressed) {
            // Uncompressed: RGB565 of 0x336699 in little-endian order.
            EXPECT_EQ(p.pixels[0], 0x33);
            EXPECT_EQ(p.pixels[1], 0x33);
        }
    }
}

// For an 8-bit image the threshold counts pixels (one byte each): exactly
// 2000 stays as it is, one more is compressed.
TEST(PrepareImagePixels, PaletteCompressionThreshold) {
    struct Case {
        int width;
        int height;
        int compressed;
    } cases[] = {{40, 50, 0}, {2000, 1, 0}, {2001, 1, 1}, {23, 87, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Prepared p = Prepare(testing::Bmp8(c.width, c.height, 4, [](int, int) { return 1u; }), "a.bmp");
        EXPECT_EQ(p.bits, 8u);
        EXPECT_EQ(p.compressed, c.compressed);
        if (!c.compressed) {
            EXPECT_EQ(p.length, static_cast<uint32_t>(c.width * c.height));
        } else {
            EXPECT_LT(p.length, static_cast<uint32_t>(c.width * c.height));
        }
    }
}

TEST(PrepareImagePixels, PaletteImagesAndFailures) {
    // 8-bit, 16 palette entries, one colour: compressed, palette of 64 bytes.
    Prepared p = Prepare(testing::Bmp8(100, 30, 16, [](int, int) { return 3u; }), "a.bmp");
    EXPECT_EQ(p.bits, 8u);
    EXPECT_EQ(p.rowBytes, 100u);
    EXPECT_EQ(p.paletteCount, 16u);
    EXPECT_EQ(p.palette.size(), 64u);
    EXPECT_EQ(p.compressed, 1);
    EXPECT_EQ(p.length, 3000u / 254 * 2 + 2 + 1);

    // 4-bit images come out as 8-bit indices with their palette.
    imagegen::BmpLayout s4;
    s4.width = 7;
    s4.height = 3;
    s4.bitCount = 4;
    for (uint32_t i = 0; i < 16; ++i) s4.palette.push_back(i);
    s4.pixel = [](int x, int y) { return static_cast<uint32_t>((x + y) % 16); };
    p = Prepare(imagegen::MakeBmp(s4), "a.bmp");
    EXPECT_EQ(p.bits, 8u);
    EXPECT_EQ(p.length, 21u);
    EXPECT_EQ(p.paletteCount, 16u);
    EXPECT_EQ(p.pixels[8], 2);  // row 1, column 1

    // Noise: compression fails, stored as it is.
    std::mt19937 rng(5);
    p = Prepare(testing::Bmp8(100, 30, 256, [&](int, int) { return static_cast<uint32_t>(rng() % 256); }), "a.bmp");
    EXPECT_EQ(p.compressed, 0);
    EXPECT_EQ(p.length, 3000u);

    // A zero-width image fails.
    EXPECT_EQ(Prepare(testing::Bmp24(0, 5), "a.bmp").rowBytes, 0u);

    // Missing outputs fail.
    testing::TempDir dir;
    BMPfile bmp;
    ASSERT_EQ(bmp.LoadBMP(dir.Write("a.bmp", testing::Bmp8(4, 4, 2, [](int, int) { return 1u; })), nullptr), 1);
    std::vector<uint8_t> pixels;
    uint32_t length = 0, bits = 0;
    int compressed = 7;
    EXPECT_EQ(PrepareImagePixels(&bmp, nullptr, nullptr, &pixels, &length, &bits, &compressed, "a.bmp"), 0u);
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(PrepareImagePixels(nullptr, nullptr, nullptr, &pixels, &length, &bits, &compressed, "a.bmp"), 0u);
}

}  // namespace
}  // namespace panelcast
