// The two ways UpdateImageCrc computes the checksum, reachable on their own
// so that tests can check each one whatever processor runs them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panelcast::detail {

// Slicing-by-8 tables: any processor, any length.
uint16_t UpdateImageCrcTable(uint16_t crc, const uint8_t* data, size_t length);

#if defined(__x86_64__)
// True when the processor has PCLMULQDQ and SSE4.1.
bool CpuCanFoldCrc();

// Carry-less multiply folding over 16-byte blocks, the table for the rest.
// Any length; call it only when CpuCanFoldCrc() is true.
uint16_t UpdateImageCrcFold(uint16_t crc, const uint8_t* data, size_t length);
#endif

}  // namespace panelcast::detail
