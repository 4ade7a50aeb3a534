// Feeds arbitrary bytes to the BMP and GIF readers, the pixel preparation and
// the panel computation: nothing may read or write outside a buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/image_info.h"
#include "builder/pixels.h"
#include "fuzz/fuzz_input_file.h"
#include "pictures/bmpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the name, so both readers and both name rules run.
    if (size < 1) return 0;
    const char* suffixes[] = {".bmp", ".gif", ".unc.bmp", ".trF800.bmp"};
    const std::string name = std::string("input") + suffixes[data[0] % 4];
    const std::string path = panelcast::fuzz::WriteInputFile(name, data + 1, size - 1);
    if (path.empty()) return 0;

    panelcast::BMPfile bmp;
    if (bmp.LoadBMP(path, nullptr)) {
        // Keep memory bounded: a header may describe a huge expanded image.
        const uint64_t pixels = static_cast<uint64_t>(bmp.PixelsPerRow()) * bmp.RowCount();
        if (pixels <= (1u << 22)) {
            std::vector<uint8_t> palette, out;
            uint32_t count = 0, length = 0, bits = 0;
            int compressed = 0;
            panelcast::PrepareImagePixels(&bmp, &palette, &count, &out, &length, &bits, &compressed, path);
            (void)panelcast::ComputeImageInfo(path, 0, nullptr);
        }
    }
    if (bmp.LoadGIF(path, nullptr)) {
        (void)bmp.GetGifWidth();
        (void)bmp.GetGifColorCount();
        (void)panelcast::ComputeImageInfo(path, 3, nullptr);
    }
    return 0;
}
