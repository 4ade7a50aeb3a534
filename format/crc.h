// The image checksum (CRC-16/MODBUS) and the layout mark each controller
// expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/controller_type.h"
#include "format/memory_layout.h"

namespace panelcast {

// CRC-16/MODBUS of the first `length` bytes; 0xFFFF for length 0.
uint16_t ComputeImageCrc(const uint8_t* data, size_t length);

// Continues a CRC over more bytes (start with 0xFFFF).
uint16_t UpdateImageCrc(uint16_t crc, const uint8_t* data, size_t length);

// The layout mark a .BIN file must carry for the selected controller.
uint16_t ExpectedImageMark(ControllerType type);

// "0x%04X", as the CRC Value field shows it.
std::string FormatChecksum(uint16_t crc);

}  // namespace panelcast
