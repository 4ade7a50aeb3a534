// GIFs of 35 bytes that once took the renderer down, in code so every test
// level (renderer, command line) uses the same bytes. The fuzz target of the
// renderer keeps them in its corpus too.
#pragma once

#include <cstdint>
#include <vector>

namespace panelcast::testing {

// A 10 x 20 GIF that ends right after the descriptor and colour table of its
// first frame (10 x 12400 pixels, interlaced): giflib reports the missing
// data without an error code, for which GifErrorString has no text (a null
// pointer).
inline std::vector<uint8_t> GifWithoutErrorCode() {
    return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0a, 0x00, 0x14, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x5b,
            0x35, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x70, 0x30, 0xd0, 0x00, 0x70, 0x30, 0x00, 0x00, 0x00};
}

// A GIF whose logical screen (`screen` true) or first frame is 65535 x 65535
// pixels, the other 1 x 1: 16 GiB as RGBA.
inline std::vector<uint8_t> HugeGif(bool screen) {
    const uint8_t big[] = {0xff, 0xff, 0xff, 0xff}, one[] = {0x01, 0x00, 0x01, 0x00};
    const uint8_t* s = screen ? big : one;
    const uint8_t* f = screen ? one : big;
    return {'G',  'I',  'F',  '8',  '9',  'a',  s[0], s[1], s[2], s[3], 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
            0xff, 0x2c, 0x00, 0x00, 0x00, 0x00, f[0], f[1], f[2], f[3], 0x00, 0x02, 0x02, 0x4c, 0x01, 0x00, 0x3b};
}

}  // namespace panelcast::testing
