// Byte buffers for whole binary images.
//
// An image buffer may be as large as the device memory (57 MiB) and is
// usually overwritten right after it is sized, so it is never filled up
// front: resize leaves new bytes as they are, and a large buffer comes
// straight from the kernel as untouched (huge) pages, so a build pays only
// for the pages it actually writes. Otherwise it behaves like a vector of
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace panelcast {

class ImageBytes {
public:
    ImageBytes() = default;
    ImageBytes(const ImageBytes& other) { assign(other.begin(), other.end()); }
    ImageBytes(ImageBytes&& other) noexcept { swap(other); }
    ImageBytes& operator=(const ImageBytes& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ImageBytes& operator=(ImageBytes&& other) noexcept {
        ImageBytes(static_cast<ImageBytes&&>(other)).swap(*this);
        return *this;
    }
    ~ImageBytes() { Free(); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }
    uint8_t* begin() { return bytes_; }
    uint8_t* end() { return bytes_ + size_; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + size_; }

    // New bytes are not initialised. Throws std::bad_alloc when memory runs out.
    void resize(size_t n);
    void clear() { size_ = 0; }
    void assign(size_t n, uint8_t value);
    template <std::input_iterator It>
    void assign(It first, It last) {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        clear();
        resize(n);
        uint8_t* out = bytes_;
        for (; first != last; ++first) *out++ = static_cast<uint8_t>(*first);
    }
    void swap(ImageBytes& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void Free();

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace panelcast
