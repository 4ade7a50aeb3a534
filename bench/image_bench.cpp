// Throughput of the image pipeline's hot loops, each in bytes of input per
// second, beside a memcpy of the same size as the reference; each the median
// of five runs in wall time.
#include <benchmark/benchmark.h>
#include <crcutil/generic_crc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "builder/rle.h"
#include "format/crc.h"
#include "format/crc_detail.h"
#include "pictures/bmpfile.h"
#include "tools/image_writer.h"

namespace {

constexpr size_t kCapacity = 0x3900000;  // 57 MiB

// Fills n bytes from a Mersenne Twister seeded with seed, keeping the low 8 bits of each draw. The
// same seed always gives the same bytes, so runs compare like with like.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The reference rate: one memcpy of kCapacity bytes per iteration. dst is never read, so
// DoNotOptimize and ClobberMemory keep the compiler from dropping the copy.
void BM_Memcpy57MiB(benchmark::State& state) {
    std::vector<uint8_t> src = Noise(kCapacity, 1), dst(kCapacity);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kCapacity);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Rated in input bytes per iteration, the same unit as every other benchmark here, so the
    // rates can be set side by side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCapacity));
}
BENCHMARK(BM_Memcpy57MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ComputeImageCrc57MiB(benchmark::State& state) {
    std::vector<uint8_t> src = Noise(kCapacity, 2);
    // The CRC result goes through DoNotOptimize so that the call is not removed as unused.
    for (auto _ : state) benchmark::DoNotOptimize(panelcast::ComputeImageCrc(src.data(), src.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCapacity));
}
BENCHMARK(BM_ComputeImageCrc57MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The CRCs side by side on one 64 MiB buffer, medians of five runs.
const std::vector<uint8_t>& CrcInput() {
    // A function-local static, built once on first use and shared by all four CRC benchmarks. 64u
    // << 20 is 67108864 bytes.
    static const std::vector<uint8_t> input = Noise(64u << 20, 5);
    return input;
}

// Times any callable taking (pointer, length) over the shared input. Taking it as a template type
// lets each lambda be inlined.
template <typename Crc>
void RunCrc(benchmark::State& state, Crc crc) {
    const std::vector<uint8_t>& src = CrcInput();
    for (auto _ : state) benchmark::DoNotOptimize(crc(src.data(), src.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Crc64MiB_Dispatched(benchmark::State& state) {
    // Starts from 0xFFFF, the same start value as the table and libcrcutil runs.
    RunCrc(state, [](const uint8_t* p, size_t n) { return panelcast::UpdateImageCrc(0xFFFF, p, n); });
}

void BM_Crc64MiB_Table(benchmark::State& state) {
    RunCrc(state, [](const uint8_t* p, size_t n) { return panelcast::detail::UpdateImageCrcTable(0xFFFF, p, n); });
}

void BM_Crc64MiB_ZlibCrc32(benchmark::State& state) {
    // zlib's 32-bit CRC from 0 is a different CRC, timed here only as a throughput reference. 64
    // MiB fits in uInt.
    RunCrc(state, [](const uint8_t* p, size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}

// libcrcutil set up for the same CRC: reflected 0xA001, degree 16, start
// 0xFFFF and no final XOR (not "canonical").
void BM_Crc64MiB_Crcutil(benchmark::State& state) {
    using Crc = crcutil::GenericCrc<crcutil::uint64, crcutil::uint64, crcutil::uint64, 4>;
    // Static, so its tables are built once rather than on every run.
    static const Crc modbus(0xA001, 16, false);
    // If the check string does not give 0x4B37, the benchmark is skipped rather than reporting a
    // rate for a different CRC.
    if (modbus.CrcDefault("123456789", 9, 0xFFFF) != 0x4B37) {
        state.SkipWithError("libcrcutil does not give the check value");
        return;
    }
    RunCrc(state, [](const uint8_t* p, size_t n) { return modbus.CrcDefault(p, n, 0xFFFF); });
}

#define CRC_BENCHMARK(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
CRC_BENCHMARK(BM_Crc64MiB_Dispatched);
CRC_BENCHMARK(BM_Crc64MiB_Table);
CRC_BENCHMARK(BM_Crc64MiB_ZlibCrc32);
CRC_BENCHMARK(BM_Crc64MiB_Crcutil);

// Arguments: pixels per side scale (1 = 1920x1080, 2 = 3840x2160), noise (0/1).
void BM_Compress16(benchmark::State& state) {
    // The pixel count is 1920 × 1080 × scale², so scale 2 gives 8294400 pixels. With two bytes per
    // pixel, scale 1 gives 4147200 bytes.
    const size_t pixels = 1920u * 1080u * static_cast<size_t>(state.range(0) * state.range(0));
    // noise 0 gives one repeated byte, so the input is a single long run; noise 1 gives random
    // bytes with few runs.
    std::vector<uint8_t> in = state.range(1) ? Noise(pixels * 2, 3) : std::vector<uint8_t>(pixels * 2, 0x5A);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        // A fresh coder each iteration, so no state carries over between runs; its construction is
        // part of the timed loop.
        panelcast::RLEcompress coder;
        benchmark::DoNotOptimize(coder.Compress16(16, in.data(), out.data(), static_cast<uint32_t>(in.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Compress16)
    ->ArgNames({"scale", "noise"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Compress8(benchmark::State& state) {
    // One byte per pixel, so scale 1 gives 2073600 bytes.
    const size_t pixels = 1920u * 1080u * static_cast<size_t>(state.range(0) * state.range(0));
    std::vector<uint8_t> in = state.range(1) ? Noise(pixels, 4) : std::vector<uint8_t>(pixels, 0x5A);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        panelcast::RLEcompress coder;
        benchmark::DoNotOptimize(coder.Compress8(8, in.data(), out.data(), static_cast<uint32_t>(in.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Compress8)
    ->ArgNames({"scale", "noise"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Builds a 1920x1080 BMP in memory and loads it through a temporary file with LoadBMP. Only the
// conversion is timed.
void BM_ConvertTo565_1920x1080(benchmark::State& state) {
    panelcast::imagegen::BmpLayout layout;
    layout.width = 1920;
    layout.height = 1080;
    // Masked to 24 bits, with colours that vary with both x and y rather than being constant.
    layout.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; };
    const std::vector<uint8_t> bytes = panelcast::imagegen::MakeBmp(layout);
    // mkstemp rewrites the XXXXXX in place, so the path must be a writable array.
    char path[] = "/tmp/panelcast-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("cannot write the test image");
        return;
    }
    close(fd);
    panelcast::BMPfile bmp;
    const int loaded = bmp.LoadBMP(path, nullptr);
    // Removed right after loading, since only the loaded bmp is needed for timing.
    unlink(path);
    if (!loaded) {
        state.SkipWithError("cannot load the test image");
        return;
    }
    std::vector<uint16_t> out(1920u * 1080u);
    for (auto _ : state) benchmark::DoNotOptimize(bmp.ConvertTo565(out.data()));
    // Rated by the loaded image's own byte count, not by the size of the 565 output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bmp.GetImageBytes()));
}
BENCHMARK(BM_ConvertTo565_1920x1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
