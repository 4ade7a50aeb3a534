/*
 * Builds small BMP and GIF files byte by byte in memory, together with an RLE code builder and a
 * plain file writer. MakeBmp first derives every offset and the total length, allocates a zeroed
 * buffer, then patches header fields with PutLE16/PutLE32 and fills the palette and rows; any
 * field it does not write stays zero. RleStream appends codes to its own buffer, and each method
 * returns the stream so calls chain; its Bytes() have the form BmpLayout::pixelData takes. MakeGif
 * emits a fixed layout whose image data is only a clear code, one index and an end code.
 */
#include "tools/image_writer.h"

#include <algorithm>
#include <cstdio>

namespace panelcast::imagegen {

// Writes the low byte first. The caller must keep o + 1 inside the vector, since operator[] does
// not check.
void PutLE16(std::vector<uint8_t>& b, size_t o, uint16_t v) {
    b[o] = static_cast<uint8_t>(v);
    b[o + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows are padded to whole 32-bit words. At 24 bits a width of 160 gives 3840 bits and a stride of
// 480 bytes, and a width of 5 gives 120 bits, rounded to 4 words or 16 bytes. A negative width
// produces no row data but is still written into the header as given.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
    const uint32_t absHeight = static_cast<uint32_t>(s.height < 0 ? -s.height : s.height);
    const uint32_t width = static_cast<uint32_t>(s.width < 0 ? 0 : s.width);
    const uint32_t rowBits = width * s.bitCount;
    const uint32_t stride = ((rowBits + 31) / 32) * 4;
    const bool core = s.infoSize == 12;
    const uint32_t entryBytes = core ? 3 : 4;
    const bool masked = s.compression == 3 || s.compression == 6;
    // With the 40-byte header, the masks follow it as 12 bytes (three masks) for compression 3 or
    // 16 bytes (with alpha) for compression 6. Larger headers hold the masks inside themselves, so
    // no bytes are added.
    const uint32_t maskBytes = masked && s.infoSize == 40 ? (s.compression == 6 ? 16 : 12) : 0;
    const uint32_t paletteAt = 14 + s.infoSize + maskBytes;
    const uint32_t paletteBytes = static_cast<uint32_t>(s.palette.size()) * entryBytes;
    const uint32_t offBits = paletteAt + paletteBytes;
    const bool given = !s.pixelData.empty();
    // 14 is the file header. For a 160x48 image at 24 bits with a 40-byte header, offBits is 54,
    // pixelBytes is 480*48 = 23040, and the file is 23094 bytes.
    const uint32_t pixelBytes = given ? static_cast<uint32_t>(s.pixelData.size()) : stride * absHeight;
    const uint32_t fileSize = offBits + pixelBytes;

    std::vector<uint8_t> b(fileSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLE32(b, 2, fileSize);
    PutLE32(b, 10, offBits);
    PutLE32(b, 14, s.infoSize);
    // The 12-byte header holds 16-bit width and height, so larger values are truncated, and it has
    // no compression or colour-count fields.
    if (core) {
        PutLE16(b, 18, static_cast<uint16_t>(s.width));
        PutLE16(b, 20, static_cast<uint16_t>(s.height));
        PutLE16(b, 22, 1);
        PutLE16(b, 24, s.bitCount);
    } else {
        PutLE32(b, 18, static_cast<uint32_t>(s.width));
        PutLE32(b, 22, static_cast<uint32_t>(s.height));
        PutLE16(b, 26, 1);
        PutLE16(b, 28, s.bitCount);
        PutLE32(b, 30, s.compression);
        PutLE32(b, 34, pixelBytes);
        PutLE32(b, 46, s.clrUsed);
        if (masked) {
            // The masks start at offset 54, which is just after a 40-byte header or at the mask
            // fields inside a larger one. A 40-byte header takes 3 or 4 masks from maskBytes, 52
            // takes 3, and 56 or more takes 4.
            const uint32_t count = s.infoSize == 40 ? maskBytes / 4 : (s.infoSize >= 56 ? 4 : 3);
            for (uint32_t i = 0; i < count; ++i) PutLE32(b, 54 + 4 * i, s.masks[i]);
        }
        if (s.infoSize >= 108) PutLE32(b, 14 + 56, 0x73524742);  // colour space "sRGB"
    }
    // 0x00RRGGBB is stored blue, green, red. The fourth byte of 4-byte entries stays zero from the
    // buffer.
    for (size_t i = 0; i < s.palette.size(); ++i) {
        const uint32_t c = s.palette[i];
        uint8_t* entry = b.data() + paletteAt + entryBytes * i;
        entry[0] = static_cast<uint8_t>(c);
        entry[1] = static_cast<uint8_t>(c >> 8);
        entry[2] = static_cast<uint8_t>(c >> 16);
    }
    // Given data is copied unchanged and the pixel callback is never called.
    if (given) {
        std::copy(s.pixelData.begin(), s.pixelData.end(), b.begin() + offBits);
        return b;
    }
    for (uint32_t y = 0; y < absHeight; ++y) {
        // Bottom-up storage for a positive height.
        const uint32_t stored = s.height < 0 ? y : absHeight - 1 - y;
        uint8_t* row = b.data() + offBits + stored * stride;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = s.pixel(static_cast<int>(x), static_cast<int>(y));
            switch (s.bitCount) {
                case 32:
                    for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
                    break;
                case 24:
                    // The low byte comes first, so 0xRRGGBB lands as blue, green, red.
                    for (int i = 0; i < 3; ++i) row[3 * x + i] = static_cast<uint8_t>(v >> (8 * i));
                    break;
                case 16:
                    row[2 * x] = static_cast<uint8_t>(v);
                    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                case 8: row[x] = static_cast<uint8_t>(v); break;
                case 4:
                case 2:
                case 1: {
                    // The leftmost pixel takes the high bits of a byte. At 4 bits, x = 2 starts at
                    // bit 8 and is shifted by 4 into the high nibble of byte 1, and x = 3 starts
                    // at bit 12 with a shift of 0. The zeroed buffer lets the values be ORed in.
                    const uint32_t bit = x * s.bitCount;
                    const uint32_t shift = 8 - s.bitCount - (bit % 8);
                    const uint32_t mask = (1u << s.bitCount) - 1;
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | ((v & mask) << shift));
                    break;
                }
                // Other depths leave the row all zero.
                default: break;
            }
        }
    }
    return b;
}

// Emits the encoded-run pair: count, then value.
RleStream& RleStream::Run(uint8_t count, uint8_t value) { return Raw({count, value}); }

// Emits 0, the pixel count, then the data. For RLE4, two pixels share a byte with the first in the
// high nibble, and an odd count leaves the last low nibble 0. The data is then padded to an even
// length; for example, 5 pixels in RLE4 make 3 bytes, padded to 4.
RleStream& RleStream::Absolute(const std::vector<uint8_t>& pixels) {
    bytes_.push_back(0);
    bytes_.push_back(static_cast<uint8_t>(pixels.size()));
    const size_t start = bytes_.size();
    if (four_) {
        for (size_t i = 0; i < pixels.size(); i += 2) {
            const uint8_t low = i + 1 < pixels.size() ? pixels[i + 1] & 15 : 0;
            bytes_.push_back(static_cast<uint8_t>((pixels[i] << 4) | low));
        }
    } else {
        bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
    }
    if ((bytes_.size() - start) % 2 != 0) bytes_.push_back(0);
    return *this;
}

// These three are escape pairs: 0 0 ends a line and 0 1 ends the bitmap. Delta writes 0 2 followed
// by `right` and `up` as given.
RleStream& RleStream::EndOfLine() { return Raw({0, 0}); }
RleStream& RleStream::Delta(uint8_t right, uint8_t up) { return Raw({0, 2, right, up}); }
RleStream& RleStream::EndOfBitmap() { return Raw({0, 1}); }

RleStream& RleStream::Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The packed byte is 0x80 | n<<4 | n with n = bits - 1, so 4 bits gives 0xB3 and a table of 16
// entries. Each entry's three bytes are the index times fixed multipliers, truncated to 8 bits.
// `bits` must be at least 1.
std::vector<uint8_t> MakeGif(uint16_t width, uint16_t height, int bits) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    b.push_back(static_cast<uint8_t>(width));
    b.push_back(static_cast<uint8_t>(width >> 8));
    b.push_back(static_cast<uint8_t>(height));
    b.push_back(static_cast<uint8_t>(height >> 8));
    // Global colour table present, colour resolution and table size from bits.
    const uint8_t n = static_cast<uint8_t>(bits - 1);
    b.push_back(static_cast<uint8_t>(0x80 | (n << 4) | n));
    b.push_back(0);  // background colour index
    b.push_back(0);  // pixel aspect ratio
    for (int i = 0; i < (1 << bits); ++i) {
        b.push_back(static_cast<uint8_t>(i * 37));
        b.push_back(static_cast<uint8_t>(i * 91));
        b.push_back(static_cast<uint8_t>(i * 53));
    }
    // Image descriptor covering the screen, no local table.
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    b.push_back(static_cast<uint8_t>(width));
    b.push_back(static_cast<uint8_t>(width >> 8));
    b.push_back(static_cast<uint8_t>(height));
    b.push_back(static_cast<uint8_t>(height >> 8));
    // A packed field of 0 means no local table and no interlace.
    b.push_back(0);
    // LZW data: minimum code size, then a stream that clears and ends at once.
    // Decoders fill the rest with the background colour; enough for a sample.
    const uint8_t minCode = static_cast<uint8_t>(bits < 2 ? 2 : bits);
    b.push_back(minCode);
    const uint32_t clear = 1u << minCode;
    const uint32_t end = clear + 1;
    const uint32_t codeBits = minCode + 1u;
    // clear, index 0, end packed LSB first.
    uint32_t acc = clear | (0u << codeBits) | (end << (2 * codeBits));
    const uint32_t total = 3 * codeBits;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < total; i += 8) data.push_back(static_cast<uint8_t>(acc >> i));
    // This is a single sub-block with its length byte first; for bits up to 8 it is at most 4
    // bytes.
    b.push_back(static_cast<uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);     // block terminator
    b.push_back(0x3B);  // trailer
    return b;
}

// Returns false if the open fails, if fewer bytes were written than given, or if the close fails.
// The file is closed even after a short write.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace panelcast::imagegen
