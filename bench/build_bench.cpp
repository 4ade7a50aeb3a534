// Builds a near-full binary image (about 50 MiB of device pixel data from
// 24-bit and 8-bit images, some compressing, some not) and reports the build's input rate
// and peak memory beside a memcpy of the same input size.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "image/builder.h"
#include "tools/image_writer.h"

namespace {

// Peak resident memory of this process since the last reset, in bytes.
uint64_t PeakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

uint64_t CurrentRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

void ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    namespace fs = std::filesystem;
    char templ[] = "/tmp/panelcast-build-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const fs::path dir = templ;

    panelcast::BuildInputs inputs;
    uint64_t inputBytes = 0;
    std::mt19937 rng(11);
    // 14 true-colour images (10 of noise) and 8 palette images (4 of noise).
    for (int i = 0; i < 22; ++i) {
        panelcast::imagegen::BmpLayout s;
        s.width = 1920;
        s.height = 1080;
        const bool noise = i < 14 ? i < 10 : i < 18;
        if (i < 14) {
            s.bitCount = 24;
            s.pixel = [&, noise](int x, int y) -> uint32_t {
                return noise ? (rng() & 0xFFFFFF) : (y < 540 ? 0x2040A0u : static_cast<uint32_t>(x / 64) * 0x010101u);
            };
        } else {
            s.bitCount = 8;
            for (uint32_t c = 0; c < 256; ++c) s.palette.push_back(c * 0x010101u);
            s.pixel = [&, noise](int x, int) -> uint32_t { return noise ? rng() & 0xFF : static_cast<uint32_t>(x / 128); };
        }
        const auto bytes = panelcast::imagegen::MakeBmp(s);
        const fs::path path = dir / ("img" + std::to_string(i) + ".bmp");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        inputs.rows.push_back(path.string());
        inputBytes += bytes.size();
    }

    // Reference: a memcpy of the same size.
    std::vector<uint8_t> src(inputBytes, 1), dst(inputBytes);
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), inputBytes);
    const double memcpySeconds = Seconds(std::chrono::steady_clock::now() - t0);
    std::vector<uint8_t>().swap(src);
    std::vector<uint8_t>().swap(dst);

    panelcast::FontList fonts;
    panelcast::VirtualClock clock;
    double best = 1e9;
    uint64_t peak = 0;
    uint32_t size = 0;
    for (int run = 0; run < 3; ++run) {
        const uint64_t before = CurrentRss();
        ResetPeakRss();
        t0 = std::chrono::steady_clock::now();
        auto result = panelcast::BuildBinaryImage(inputs, fonts, clock, nullptr);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
        peak = std::max(peak, PeakRss() - std::min(before, PeakRss()));
        if (!result.image) {
            std::fprintf(stderr, "build failed\n");
            return 1;
        }
        size = result.image->size;
    }
    fs::remove_all(dir);

    const double mib = 1024.0 * 1024.0;
    const double capacity = static_cast<double>(panelcast::kImageCapacity);
    std::printf("input: %.1f MiB of BMP files (22 images, 1920x1080, 24- and 8-bit); image size %.1f MiB\n",
                static_cast<double>(inputBytes) / mib, size / mib);
    std::printf("memcpy of the same size: %8.1f MB/s\n", static_cast<double>(inputBytes) / memcpySeconds / 1e6);
    std::printf("whole build (best of 3): %8.1f MB/s of BMP input (%.0f ms)  [target >= 200 MB/s]\n",
                static_cast<double>(inputBytes) / best / 1e6, best * 1e3);
    std::printf("peak memory of a build:  %8.1f MiB = %.2f x the %.0f MiB capacity  [target < 2.5 x]\n",
                static_cast<double>(peak) / mib, static_cast<double>(peak) / capacity, capacity / mib);
    return 0;
}
