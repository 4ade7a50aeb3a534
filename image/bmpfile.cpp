/*
 * Loads a whole BMP or GIF file into one buffer, checks its headers, and then serves sizes, pixels
 * and palette from that buffer. LoadBMP or LoadGIF must succeed first: each begins with Reset, and
 * each accessor returns 0 or null while valid_ is clear or when the loaded kind (isGif_) does not
 * match. For BMPs the loader records the palette offset, the pixel offset and the padded row
 * stride, and it checks that what ConvertTo565, CopyRowsTopDown and CopyPalette later read lies
 * inside the buffer. Every failure clears the state and reports through ShowError.
 */
#include "image/bmpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace panelcast {
namespace {

// Little-endian header reads; callers must already know the bytes exist.
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The BMP file header and the 40-byte info header, so a palette starts at kHeaders = 54.
constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kHeaders = kFileHeader + kInfoHeader;

// Builds the mismatch report: the file size against 14 + 40 header bytes plus bytesPerLine x
// height. Example: width 10 at 24 bits gives 30 bytes per line, so with height 20 the total is 600
// + 54 = 654.
std::string SizeMessage(uint32_t fileSize, uint32_t bytesPerLine, uint32_t height) {
    const uint32_t product = bytesPerLine * height;
    char text[512];
    std::snprintf(text, sizeof text,
                  "This BMP's size (%d) does not match the BMP's header info:\n"
                  "header:                         %5d\n"
                  "info:                           %5d\n"
                  "bytesPerLine: %2d * height %3d = %5d\n"
                  "----------------------------------------\n"
                  "Total                            %6d\n",
                  static_cast<int>(fileSize), static_cast<int>(kFileHeader), static_cast<int>(kInfoHeader),
                  static_cast<int>(bytesPerLine), static_cast<int>(height), static_cast<int>(product),
                  static_cast<int>(product + kHeaders));
    return text;
}

bool SupportedDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// Swapping with an empty vector releases the buffer's memory rather than only clearing it, so a
// failed or replaced load holds nothing.
void BMPfile::Reset() {
    colorCount_ = imageBytes_ = bytesPerLine_ = paletteCount_ = 0;
    paletteOffset_ = pixelOffset_ = stride_ = widthFull_ = fileSize_ = 0;
    valid_ = 0;
    isGif_ = false;
    std::vector<uint8_t>().swap(buffer_);
}

// Each failing path comes through here, so the object is invalid before the message is shown; 0 is
// the loaders' failure result.
int BMPfile::Fail(Ui* owner, const std::string& fileName, const std::string& message) {
    Reset();
    ShowError(owner, message, fileName);
    return 0;
}

// `opened` turns true only once the path names a regular file; the loaders use it to tell "Failed
// to find" apart from an incomplete read. O_NONBLOCK keeps the open from waiting on a FIFO before
// fstat rejects it.
bool BMPfile::ReadWholeFile(const std::string& fileName, bool& opened) {
    opened = false;
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    opened = true;
    // The file size is a 32-bit quantity throughout the image format.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
        ::close(fd);
        return false;
    }
    buffer_.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // Reads until the buffer is full; EINTR retries, while an error or an early end of file stops
    // the loop and makes the result false.
    while (got < buffer_.size()) {
        ssize_t n = ::read(fd, buffer_.data() + got, buffer_.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The real byte count; LoadBMP later replaces it with the header's bfSize.
    fileSize_ = static_cast<uint32_t>(buffer_.size());
    return got == buffer_.size();
}

int BMPfile::LoadBMP(const std::string& fileName, Ui* owner) {
    Reset();
    bool opened = false;
    bool complete = ReadWholeFile(fileName, opened);
    if (!opened) return Fail(owner, fileName, "Failed to find BMP file!");
    if (buffer_.size() < kHeaders || !complete) return Fail(owner, fileName, "Could not read entire file!");

    const uint8_t* file = buffer_.data();
    if (file[0] != 'B' || file[1] != 'M')
        return Fail(owner, fileName, "Does not appear to be a BMP file! (no \"BM\" at start of file)");
    const uint32_t bfSize = LE32(file + 2);
    // bfSize may be smaller than the file but not larger; a file with trailing bytes is accepted
    // and reports bfSize as its size.
    if (fileSize_ < bfSize) return Fail(owner, fileName, "Does not appear to be a BMP file! (Bad Header)");

    const uint8_t* info = file + kFileHeader;
    // Fields of the info header: width at file byte 18, height at 22, bit depth at 28, compression
    // at 30, colours used at 46; the accessors read these same bytes again.
    const uint32_t bfOffBits = LE32(file + 10);
    const uint32_t width = LE32(info + 4);
    const uint32_t height = LE32(info + 8);
    const uint32_t bits = LE16(info + 14);
    const uint32_t compression = LE32(info + 16);
    const uint32_t clrUsed = LE32(info + 32);

    fileSize_ = bfSize;
    // clrUsed wins when set; otherwise 2^bits, except that 1 bit gives 1 and 32 bits gives 2^24.
    // UsablePaletteCount turns the 1-bit case back into 2 entries.
    if (clrUsed != 0) {
        colorCount_ = clrUsed;
    } else if (bits == 1) {
        colorCount_ = 1;
    } else if (bits >= 32) {
        colorCount_ = 1u << 24;  // alpha carries no colour
    } else {
        colorCount_ = 1u << bits;
    }
    paletteCount_ = colorCount_;
    // Unpadded bytes per row in 32-bit arithmetic, rounded down: width 10 at 4 bits gives 5, width
    // 3 at 1 bit gives 0.
    bytesPerLine_ = (bits * width) >> 3;

    if (compression != 0) return Fail(owner, fileName, "This BMP is compressed and will be skipped.");
    // This check uses unpadded rows; the padded rows are checked against the buffer below.
    if (fileSize_ < bytesPerLine_ * height + kHeaders)
        return Fail(owner, fileName, SizeMessage(fileSize_, bytesPerLine_, height));

    if (!SupportedDepth(bits)) {
        return Fail(owner, fileName,
                    "This BMP has " + std::to_string(bits) +
                        " bits per pixel and will be skipped. Only 1, 4, 8, 16, 24 and 32 bits are supported.");
    }

    // Everything the pixel routines and the palette copy read must lie in the
    // buffer: the palette after the 40-byte info header and every padded row
    // from bfOffBits on. 64-bit arithmetic, so no header value can wrap it.
    const uint64_t rowBits = static_cast<uint64_t>(bits) * width;
    // Rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, (240 + 31) / 32 = 8 words, a
    // stride of 32 bytes of which 30 are used.
    const uint64_t stride = ((rowBits + 31) / 32) * 4;
    const uint64_t fileLength = buffer_.size();
    const uint64_t paletteEntries = bits <= 8 ? (clrUsed != 0 ? clrUsed : (1u << bits)) : 0;
    // True when bits x width overflowed the 32-bit bytesPerLine_, which would no longer match the
    // real row.
    const bool rowLengthWrapped = (rowBits >> 3) != bytesPerLine_;
    if (rowLengthWrapped || kHeaders + paletteEntries * 4 > fileLength ||
        static_cast<uint64_t>(bfOffBits) + stride * height > fileLength) {
        return Fail(owner, fileName, "This BMP's palette or pixel data lies beyond the end of the file!");
    }

    // Only palette images get a palette offset; deeper images keep 0, and IsPaletteImage stops
    // CopyPalette from using it.
    if (bits <= 8) paletteOffset_ = kHeaders;
    pixelOffset_ = bfOffBits;
    stride_ = static_cast<uint32_t>(stride);
    widthFull_ = width;
    imageBytes_ = bytesPerLine_ * height;
    valid_ = 1;
    return 1;
}

int BMPfile::LoadGIF(const std::string& fileName, Ui* owner) {
    Reset();
    bool opened = false;
    bool complete = ReadWholeFile(fileName, opened);
    if (!opened) return Fail(owner, fileName, "Failed to find GIF file!");
    if (buffer_.size() < 6 || !complete) return Fail(owner, fileName, "Could not read entire file!");
    const uint8_t* f = buffer_.data();
    // The version's middle digit is not looked at. The 7-byte screen
    // descriptor after the signature must be there for the accessors.
    if (f[0] != 'G' || f[1] != 'I' || f[2] != 'F' || f[3] != '8' || f[5] != 'a' || buffer_.size() < 13)
        return Fail(owner, fileName, "Does not appear to be a GIF file! (Bad Header)");
    // Nothing beyond the signature and the 13-byte header is looked at here.
    isGif_ = true;
    valid_ = 1;
    return 1;
}

// Case-sensitive test of the last three characters: "a.gif" and "A.GIF" match, "a.Gif" does not,
// and no dot is required, so "logif" matches too.
bool BMPfile::IsGifName(const std::string& fileName) {
    if (fileName.size() < 3) return false;
    std::string tail = fileName.substr(fileName.size() - 3);
    return tail == "gif" || tail == "GIF";
}

// Width and height come back masked to their low 16 bits; RowCount gives the full 32-bit height
// that the row walks use.
uint32_t BMPfile::GetWidth() const { return valid_ && !isGif_ ? LE32(buffer_.data() + 18) & 0xFFFF : 0; }
uint32_t BMPfile::GetHeight() const { return valid_ && !isGif_ ? LE32(buffer_.data() + 22) & 0xFFFF : 0; }
uint32_t BMPfile::GetBitsPerPixel() const { return valid_ && !isGif_ ? LE16(buffer_.data() + 28) : 0; }
uint32_t BMPfile::GetBytesPerLine() const { return valid_ ? bytesPerLine_ : 0; }
uint32_t BMPfile::GetImageBytes() const { return valid_ ? imageBytes_ : 0; }
uint32_t BMPfile::GetPaletteCount() const { return valid_ ? paletteCount_ : 0; }
uint32_t BMPfile::GetColorCount() const { return valid_ ? colorCount_ : 0; }
uint32_t BMPfile::GetFileSize() const { return valid_ ? fileSize_ : 0; }
const uint8_t* BMPfile::GetFileBytes() const { return valid_ ? buffer_.data() : nullptr; }

// GIF logical screen descriptor: width and height at 6 and 8, packed fields at 10. Bits per pixel
// is the low three bits plus one; colour count is 2 to the power of bits 4 to 6 plus one, so a
// packed byte of 0xF7 gives 8 bits and 256 colours.
uint32_t BMPfile::GetGifWidth() const { return valid_ && isGif_ ? LE16(buffer_.data() + 6) : 0; }
uint32_t BMPfile::GetGifHeight() const { return valid_ && isGif_ ? LE16(buffer_.data() + 8) : 0; }
uint32_t BMPfile::GetGifBitsPerPixel() const { return valid_ && isGif_ ? (buffer_[10] & 7u) + 1 : 0; }
uint32_t BMPfile::GetGifColorCount() const {
    return valid_ && isGif_ ? 1u << (((buffer_[10] >> 4) & 7u) + 1) : 0;
}

uint32_t BMPfile::RowCount() const { return valid_ && !isGif_ ? LE32(buffer_.data() + 22) : 0; }

bool BMPfile::IsPaletteImage() const { return valid_ && !isGif_ && GetBitsPerPixel() <= 8; }

// A 1-bit BMP with clrUsed 0 has paletteCount_ 1 from LoadBMP; this returns the 2 entries such a
// file holds. Other palette images keep paletteCount_.
uint32_t BMPfile::UsablePaletteCount() const {
    if (!IsPaletteImage()) return 0;
    if (GetBitsPerPixel() == 1 && LE32(buffer_.data() + 46) == 0) return 2;
    return paletteCount_;
}

// BMP rows are stored bottom-up, so stored row 0 is the picture's bottom line; callers walk from
// RowCount() - 1 down to 0 for top-down output.
const uint8_t* BMPfile::Row(uint32_t storedRow) const {
    return buffer_.data() + pixelOffset_ + static_cast<size_t>(storedRow) * stride_;
}

// Writes one RGB565 word per pixel, top row first; `out` needs bytesPerLine_ / bytesPerPixel words
// for every row. Only 16, 24 and 32 bits are converted; other depths write nothing and return 0.
int BMPfile::ConvertTo565(uint16_t* out) const {
    if (!valid_ || isGif_) return 0;
    const uint32_t bits = GetBitsPerPixel();
    if (bits != 16 && bits != 24 && bits != 32) return 0;
    const uint32_t height = RowCount();
    const uint32_t bytesPerPixel = bits / 8;
    for (uint32_t r = height; r-- > 0;) {
        const uint8_t* row = Row(r);
        // Only the unpadded part of each row is read; for 32-bit pixels the fourth byte is
        // skipped.
        for (uint32_t o = 0; o + bytesPerPixel <= bytesPerLine_; o += bytesPerPixel) {
            uint32_t blue;
            uint32_t green;
            uint32_t red;
            if (bits == 16) {
                // 5-5-5: widen each component to 8 bits before packing.
                const uint32_t w = static_cast<uint32_t>(row[o] | (row[o + 1] << 8));
                // Example: 0x7FFF gives 248 for each component, which packs to 0xFFDF, green's
                // lowest bit staying 0.
                red = ((w >> 10) & 31) << 3;
                green = ((w >> 5) & 31) << 3;
                blue = (w & 31) << 3;
            } else {
                blue = row[o];
                green = row[o + 1];
                red = row[o + 2];
            }
            *out++ = static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        }
    }
    return 1;
}

// Output is one byte per pixel, top row first: depths of 8 or more copy bytesPerLine_ bytes per
// row, smaller depths unpack each pixel into its own byte.
int BMPfile::CopyRowsTopDown(uint8_t* out) const {
    if (!valid_ || isGif_) return 0;
    const uint32_t bits = GetBitsPerPixel();
    const uint32_t height = RowCount();
    for (uint32_t r = height; r-- > 0;) {
        const uint8_t* row = Row(r);
        if (bits >= 8) {
            std::copy(row, row + bytesPerLine_, out);
            out += bytesPerLine_;
            continue;
        }
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < widthFull_; ++x) {
            // Pixels are packed from the most significant bit: at 4 bits, x = 3 sits at bit 12,
            // byte 1 shifted by 8 - 4 - 4 = 0, its low nibble.
            const uint32_t bit = x * bits;
            *out++ = static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & mask);
        }
    }
    return 1;
}

// Copies each entry's stored B, G, R bytes and sets the fourth to 0; `out` needs 4 x
// UsablePaletteCount bytes.
int BMPfile::CopyPalette(uint8_t* out) const {
    if (!IsPaletteImage()) return 0;
    const uint8_t* pal = buffer_.data() + paletteOffset_;
    const uint32_t count = UsablePaletteCount();
    for (uint32_t i = 0; i < count; ++i) {
        out[4 * i] = pal[4 * i];
        out[4 * i + 1] = pal[4 * i + 1];
        out[4 * i + 2] = pal[4 * i + 2];
        out[4 * i + 3] = 0;
    }
    return 1;
}

}  // namespace panelcast
