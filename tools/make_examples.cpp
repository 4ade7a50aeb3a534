// Writes the example project's images into a folder (default examples/images):
// 24-bit and 8-bit BMPs, one that compresses and one that does not, a BMP
// kept uncompressed by its name, and a GIF. Deterministic, so the committed
// files can be checked against a fresh run.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/image_writer.h"

using panelcast::imagegen::BmpLayout;
using panelcast::imagegen::MakeBmp;
using panelcast::imagegen::MakeGif;

namespace {

// A small fixed pseudo-random sequence (same bytes on every platform).
uint32_t Next(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (panelcast::imagegen::WriteFileBytes(path, bytes)) return true;
    std::fprintf(stderr, "make-examples: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "examples/images";

    // A banner in flat bands of colour: long runs, compresses well.
    BmpLayout banner;
    banner.width = 160;
    banner.height = 48;
    banner.pixel = [](int x, int y) -> uint32_t {
        if (y < 8 || y >= 40) return 0x1F3F7F;
        return (x / 40) % 2 ? 0xF0F0F0 : 0xE07020;
    };

    // A photo-like 24-bit image: every pixel differs, never compresses.
    BmpLayout photo;
    photo.width = 64;
    photo.height = 40;
    photo.pixel = [](int x, int y) -> uint32_t {
        uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729 + 1);
        for (int i = 0; i < 3; ++i) Next(s);
        return Next(s) & 0xFFFFFF;
    };

    // An 8-bit icon sheet with a 16-colour palette and large flat areas.
    BmpLayout icons;
    icons.width = 96;
    icons.height = 32;
    icons.bitCount = 8;
    icons.clrUsed = 16;
    for (uint32_t i = 0; i < 16; ++i) icons.palette.push_back((i * 17) << 16 | (255 - i * 17) << 8 | (i * 9));
    icons.pixel = [](int x, int y) -> uint32_t {
        const int cx = x % 32 - 16;
        const int cy = y - 16;
        return cx * cx + cy * cy < 100 ? static_cast<uint32_t>(1 + x / 32) : 0u;
    };

    // A small button whose name keeps it uncompressed and gives it a transparent colour.
    BmpLayout button;
    button.width = 24;
    button.height = 12;
    button.bitCount = 24;
    button.pixel = [](int x, int y) -> uint32_t { return (x < 2 || y < 2) ? 0xF80000 : 0x4080C0; };

    bool ok = Write(dir + "/banner.bmp", MakeBmp(banner)) && Write(dir + "/photo.bmp", MakeBmp(photo)) &&
              Write(dir + "/icons.bmp", MakeBmp(icons)) && Write(dir + "/button.trF800.bmp", MakeBmp(button)) &&
              Write(dir + "/spinner.gif", MakeGif(32, 32, 4));
    return ok ? 0 : 1;
}
