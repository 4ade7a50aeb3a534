// The image checksum (CRC-16/MODBUS) and the layout marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/controller_type.h"

namespace panelcast {

constexpr uint16_t kMarkCurrent = 0xFEEC;  // every image this program builds
constexpr uint16_t kMarkOther = 0xFEEB;    // files made elsewhere, older layout

// CRC-16/MODBUS of the first `length` bytes; 0xFFFF for length 0.
uint16_t ComputeImageCrc(const uint8_t* data, size_t length);

// Continues a CRC over more bytes (start with 0xFFFF).
uint16_t UpdateImageCrc(uint16_t crc, const uint8_t* data, size_t length);

// The layout mark a .BIN file must carry for the selected controller.
uint16_t ExpectedImageMark(ControllerType type);

// "0x%04X", as the CRC Value field shows it.
std::string FormatChecksum(uint16_t crc);

}  // namespace panelcast
