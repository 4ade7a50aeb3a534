// Writes the seed corpus of fuzz_bin: small images in the current layout and
// .BIN files in the older layout, with every kind of item.
#include <cstdio>
#include <string>
#include <vector>

#include "readback/older_layout.h"
#include "tests/format/image_layout_fixture.h"
#include "tests/support/every_item_image.h"
#include "tools/image_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace panelcast;

// Two macros, an 8-bit bitmap with a palette, a transparent bitmap, a GIF
// and a font, then the 68-byte tail with the older layout's mark.
Bytes Older() {
    testing::OlderComposer o(5, 400);
    o.Entry(0, 3, 64, 2);
    const uint8_t names[] = {0xA5, 0xA5, 1, 0, 9, 0, 0, 'O', 'N', 'E', 0, 'T', 'W', 'O', 0};
    std::copy(std::begin(names), std::end(names), o.bytes.begin() + 78);
    const char bodies[] = "x 1\0y\0z";
    std::copy(std::begin(bodies), std::end(bodies), o.bytes.begin() + 93);
    uint8_t* ix = o.bytes.data() + 64;
    ix[0] = 1;
    SetLE32(ix + 1, kOlderDeviceBase + 93);
    SetLE16(ix + 5, 1);
    ix[7] = 2;
    SetLE32(ix + 8, kOlderDeviceBase + 97);
    SetLE16(ix + 12, 2);
    // 8-bit 2 x 2 record at 104: palette header at +20, 2 entries, pixels at +40.
    o.Entry(1, 1, 104, 44);
    uint8_t* r = o.bytes.data() + 104;
    SetLE16(r, 2);
    SetLE16(r + 2, 2);
    SetLE16(r + 4, 2);
    SetLE16(r + 6, 8);
    SetLE32(r + 8, kOlderDeviceBase + 104 + 40);
    SetLE32(r + 12, kOlderDeviceBase + 104 + 20);
    SetLE32(r + 20, 2);
    SetLE32(r + 28, kOlderDeviceBase + 104 + 32);
    o.Bitmap16(2, 148, 1, 2);  // 24 bytes
    o.bytes[4 + 9 * 2] = 5;
    SetLE32(o.bytes.data() + 148 + 12, 0xF800);
    const Bytes gif = imagegen::MakeGif(4, 3, 1);
    o.Entry(3, 6, 172, static_cast<uint32_t>(gif.size()));
    std::copy(gif.begin(), gif.end(), o.bytes.begin() + 172);
    const uint32_t font = 172 + static_cast<uint32_t>(gif.size());
    o.Entry(4, 4, font, 6);
    const char alias[] = "BIGEXT";
    std::copy(alias, alias + 7, o.bytes.begin() + font + 9);
    o.bytes[font + 8] = 1;
    SetLE32(o.bytes.data() + font + 19, 6);
    o.bytes.resize(font + 23 + 6 + 20 + 68, 0);
    o.MarkAsOlderFile();
    return o.bytes;
}

Bytes SmallOlder() {
    testing::OlderComposer o(2, 24 + 28 + 88);
    o.Bitmap16(1, 24, 2, 2);
    o.MarkAsOlderFile();
    return o.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-bin-seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Bytes older = Older();
    std::string error;
    // The older file converted: the image as loading and saving it gives.
    Bytes loaded(older.begin(), older.end() - 20);
    const auto converted = ConvertOlderLayoutImage(loaded.data(), static_cast<uint32_t>(loaded.size()), &error);
    if (!converted) {
        std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
        return 1;
    }
    const Bytes seeds[] = {testing::EveryItemImage(), older, SmallOlder(),
                           Bytes(converted->Bytes(), converted->Bytes() + converted->size)};
    const char* names[] = {"current", "older", "older-small", "converted"};
    for (int i = 0; i < 4; ++i) {
        if (!panelcast::imagegen::WriteFileBytes(dir + "/" + names[i], seeds[i])) {
            std::perror(names[i]);
            return 1;
        }
    }
    return 0;
}
