/*
 * Lets giflib decode a GIF held in memory: the reader passes its own address as user data, and the
 * callback copies bytes from a position that only moves forward.
 */
#include "pictures/gif_reader.h"

#include <algorithm>
#include <cstring>

namespace panelcast {

GifMemoryReader::GifMemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {
    gif_ = DGifOpen(this, Read, &openError_);
}

GifMemoryReader::~GifMemoryReader() {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
}

int GifMemoryReader::Read(GifFileType* gif, GifByteType* out, int wanted) {
    auto* self = static_cast<GifMemoryReader*>(gif->UserData);
    if (wanted <= 0) return 0;
    // Clamped to the bytes left, so reading past the end copies nothing and returns fewer than
    // wanted.
    const size_t n = std::min(static_cast<size_t>(wanted), self->size_ - self->at_);
    std::memcpy(out, self->data_ + self->at_, n);
    self->at_ += n;
    return static_cast<int>(n);
}

std::string GifErrorText(int code) {
    const char* text = code != 0 ? GifErrorString(code) : nullptr;
    if (text) return text;
    return code != 0 ? "giflib error " + std::to_string(code) : "the data is damaged or ends early";
}

}  // namespace panelcast
