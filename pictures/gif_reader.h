// giflib decoding a GIF held in memory: the one read callback and the one
// error text for the checks and the rendering of GIF items.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace panelcast {

// giflib's decoder over `size` bytes at `data` (which must outlive it),
// closed when the reader goes.
class GifMemoryReader {
public:
    GifMemoryReader(const uint8_t* data, size_t size);
    ~GifMemoryReader();
    GifMemoryReader(const GifMemoryReader&) = delete;
    GifMemoryReader& operator=(const GifMemoryReader&) = delete;

    // The decoder, past the header and the screen descriptor; null when
    // giflib could not read them (OpenError() then has its code).
    GifFileType* Gif() const { return gif_; }
    int OpenError() const { return openError_; }

private:
    static int Read(GifFileType* gif, GifByteType* out, int wanted);

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    int openError_ = 0;
    GifFileType* gif_ = nullptr;
};

// giflib's text for an error code. GifErrorString has none (a null pointer)
// for codes it does not know, and the decoder reports some failures without
// setting a code at all.
std::string GifErrorText(int code);

}  // namespace panelcast
