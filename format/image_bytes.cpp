/*
 * Keeps an image's bytes in one block whose size class decides where it comes from: blocks of at
 * least kMappedFrom bytes come from MapPages and go back through UnmapPages, and smaller ones use
 * the global operator new and delete. ImageBytes records the capacity it allocated, so Release can
 * tell which kind of block it holds. resize grows that capacity in steps and copies only the bytes
 * in use. assign and Free are built on the same pair of helpers.
 */
#include "format/image_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace panelcast {
namespace {

// Blocks this large come from the kernel directly. Under AddressSanitizer
// every block comes from the checked heap, so overruns are still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedFrom = SIZE_MAX;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kMappedFrom = SIZE_MAX;
#else
constexpr size_t kMappedFrom = size_t{1} << 20;
#endif
#else
constexpr size_t kMappedFrom = size_t{1} << 20;
#endif

uint8_t* Allocate(size_t bytes) {
    if (bytes >= kMappedFrom) {
        void* p = MapPages(bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<uint8_t*>(p);
    }
    return static_cast<uint8_t*>(::operator new(bytes));
}

// The branch depends on `bytes`, so callers must pass the capacity the block was allocated with,
// never the current size.
void Release(uint8_t* p, size_t bytes) {
    if (!p) return;
    if (bytes >= kMappedFrom)
        UnmapPages(p, bytes);
    else
        ::operator delete(p);
}

}  // namespace

void ImageBytes::resize(size_t n) {
    if (n > capacity_) {
        // Doubles while the capacity is under half of kMappedFrom, then grows by half. For
        // example, with a 1 MiB threshold and a capacity of 600 KiB, growing to 601 KiB gives 900
        // KiB. A first resize from 0 takes exactly n.
        const size_t capacity = std::max(n, capacity_ < kMappedFrom / 2 ? capacity_ * 2 : capacity_ + capacity_ / 2);
        uint8_t* fresh = Allocate(capacity);
        if (size_) std::memcpy(fresh, bytes_, size_);
        Release(bytes_, capacity_);
        bytes_ = fresh;
        capacity_ = capacity;
    }
    size_ = n;
}

void ImageBytes::assign(size_t n, uint8_t value) {
    // Setting the size to zero first means a reallocating resize copies no old bytes that the
    // memset would overwrite anyway.
    clear();
    resize(n);
    if (n) std::memset(bytes_, value, n);
}

void ImageBytes::Free() {
    Release(bytes_, capacity_);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace panelcast
