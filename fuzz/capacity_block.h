// Included by exactly one file of a fuzz target whose runs allocate buffers of
// the device's full capacity (a conversion, a build).
//
// Under the sanitizers each fresh block of that size costs milliseconds of
// shadow memory upkeep, which would leave the fuzzer a few dozen runs a
// second; one block kept for the whole run and handed out again (still an
// ordinary heap block with redzones around it) makes a run a few
// milliseconds. Replaces the global operator new and delete.
#pragma once

#include <cstdlib>
#include <new>

#include "format/binary_image.h"

namespace {

void* gCapacityBlock = nullptr;
bool gCapacityBlockInUse = false;

}  // namespace

void* operator new(std::size_t n) {
    if (n == panelcast::kImageCapacity && !gCapacityBlockInUse) {
        if (!gCapacityBlock) gCapacityBlock = std::malloc(n);
        if (gCapacityBlock) {
            gCapacityBlockInUse = true;
            return gCapacityBlock;
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    if (p && p == gCapacityBlock) {
        gCapacityBlockInUse = false;
        return;
    }
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
