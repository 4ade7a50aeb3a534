#include <sys/mman.h>

#include "platform/memory.h"

namespace panelcast {

void* MapPages(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Huge pages where the system allows them: 2 MiB per fault instead of 4 KiB.
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void UnmapPages(void* pages, size_t bytes) { ::munmap(pages, bytes); }

}  // namespace panelcast
