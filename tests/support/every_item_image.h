// A small binary image in the current layout with one item of every kind:
// macros, a skipped row, a 16-bit and an 8-bit bitmap, a one-colour RLE
// bitmap, a transparent one, a GIF and a font (360 bytes). The command-line
// tests decode it and the .BIN fuzz target starts from it.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/format/image_layout_fixture.h"
#include "tools/image_writer.h"

namespace panelcast::testing {

inline std::vector<uint8_t> EveryItemImage() {
    ImageComposer c(8);
    c.Macros({"START", "MENU"}, {{"t \"hi\""}, {"m 1 //START", "text"}});
    c.Bitmap(1, EntryType::Bitmap, 2, 1, 16, {1, 2, 3, 4});
    c.Bitmap(3, EntryType::Bitmap, 3, 1, 8, {0, 1, 1}, {1, 2, 3, 0, 4, 5, 6, 0});
    // 600 pixels of one colour: runs of 254, 254 and 92, then the end byte.
    c.Bitmap(4, EntryType::BitmapRle, 30, 20, 16, {254, 0x34, 0x12, 254, 0x34, 0x12, 92, 0x34, 0x12, 0});
    c.Bitmap(5, EntryType::BitmapTransparent, 1, 1, 16, {0, 0xF8}, {}, 0xF800);
    c.Gif(6, imagegen::MakeGif(10, 20, 1));
    c.Font(7, "PLAIN", FontKind::Plain, std::vector<uint8_t>(10, 0x55));
    return c.Finish();
}

}  // namespace panelcast::testing
