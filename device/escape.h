// Wire encoding of data bytes inside a transfer line: a space escapes the
// eight byte values that the controller's line discipline would act on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panelcast {

// The largest chunk the controller may ask for, and the room its encoded
// line needs (every byte escaped, plus a NUL).
constexpr size_t kMaxChunk = 256;
constexpr size_t kMaxEncodedChunk = 2 * kMaxChunk + 1;

// The letter sent after the escape space for `byte`, or 0 when the byte is
// sent as itself.
char EscapeLetter(uint8_t byte);

// Encodes `length` bytes into `out` (room for 2 * length) and returns the
// encoded length.
size_t EncodeChunk(const uint8_t* data, size_t length, char* out);

}  // namespace panelcast
