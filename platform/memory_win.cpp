/*
 * Reserves and commits pages in one call; release frees the whole reservation and ignores the
 * size.
 */
#include <windows.h>

#include "platform/memory.h"

namespace panelcast {

void* MapPages(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void UnmapPages(void* pages, size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace panelcast
