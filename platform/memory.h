// Memory taken from the system in whole pages, for the large image buffers.
#pragma once

#include <cstddef>

namespace panelcast {

// `bytes` of zeroed, writable memory, or null when the system has none.
void* MapPages(size_t bytes);
// Gives back what MapPages returned, with the same size.
void UnmapPages(void* pages, size_t bytes);

}  // namespace panelcast
