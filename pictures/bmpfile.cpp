#include "pictures/bmpfile.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "format/binary_image.h"

namespace panelcast {
namespace {

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kHeaders = kFileHeader + kInfoHeader;
constexpr uint32_t kCoreHeader = 12;  // OS/2 1.x: 16-bit sizes, no compression, 3-byte palette entries
constexpr uint32_t kLongestHeaders = kFileHeader + 124;  // covers the colour masks of every header size
constexpr uint32_t kRowReadBytes = 256 * 1024;           // rows are read in stretches of about this size
constexpr uint32_t kOs2Header = 64;  // OS/2 2.x: the 40-byte layout, but compression 3 and 4 mean other codings

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;

// The colour masks sit right after the 40 bytes of the usual header: either
// behind it (40-byte header) or as the next fields of a longer one.
constexpr uint32_t kMasksAt = kHeaders;

const char kCompressed[] = "This BMP is compressed and will be skipped.";
const char kBeyondEnd[] = "This BMP's palette or pixel data lies beyond the end of the file!";
const char kPaletteIntoPixels[] = "This BMP's palette runs into its pixel data and will be skipped.";
const char kMasksBeyondEnd[] = "This BMP's colour masks lie beyond the end of the file!";
const char kRleOutside[] = "This BMP's RLE data reaches outside the image and will be skipped.";
const char kRleShort[] = "This BMP's RLE data ends before its end-of-bitmap code and will be skipped.";
const char kRleTopDown[] =
    "This BMP's RLE data is stored top-down (negative height), which the format does not allow; "
    "it will be skipped.";

std::string SizeMessage(uint32_t fileSize, uint32_t infoSize, uint32_t bytesPerLine, uint32_t height) {
    const uint32_t product = bytesPerLine * height;
    char text[512];
    std::snprintf(text, sizeof text,
                  "This BMP's size (%d) does not match the BMP's header info:\n"
                  "header:                         %5d\n"
                  "info:                           %5d\n"
                  "bytesPerLine: %2d * height %3d = %5d\n"
                  "----------------------------------------\n"
                  "Total                            %6d\n",
                  static_cast<int>(fileSize), static_cast<int>(kFileHeader), static_cast<int>(infoSize),
                  static_cast<int>(bytesPerLine), static_cast<int>(height), static_cast<int>(product),
                  static_cast<int>(product + kFileHeader + infoSize));
    return text;
}

bool SupportedDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool KnownInfoSize(uint32_t size) {
    switch (size) {
        case kCoreHeader:
        case kInfoHeader:
        case 52:  // + red, green and blue masks
        case 56:  // + alpha mask
        case kOs2Header:
        case 108:  // + colour space
        case 124:  // + rendering intent and profile
            return true;
        default: return false;
    }
}

// Turns a colour mask into its position and width; false unless it is one
// unbroken run of bits inside a pixel of `bits` bits.
template <typename Channel>
bool MaskChannel(uint32_t mask, uint32_t bits, Channel& channel) {
    if (mask == 0 || (bits < 32 && (mask >> bits) != 0)) return false;
    channel.shift = static_cast<uint32_t>(std::countr_zero(mask));
    const uint32_t run = mask >> channel.shift;
    if ((run & (run + 1)) != 0) return false;
    channel.bits = static_cast<uint32_t>(std::popcount(run));
    return true;
}

std::string MaskMessage(uint32_t red, uint32_t green, uint32_t blue) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "This BMP's colour masks (red 0x%08X, green 0x%08X, blue 0x%08X) are not supported and it will "
                  "be skipped. Each mask must be one unbroken run of bits inside the pixel, and no two may overlap.",
                  red, green, blue);
    return text;
}

// Scales a component of `width` bits to `to` bits. Narrower components repeat
// their bits so that full scale stays full scale: 5 bits to 6 give
// (v << 1) | (v >> 4), and 0x7FFF in 5-5-5 becomes white in RGB565.
uint32_t Scale(uint32_t value, uint32_t width, uint32_t to) {
    const uint32_t v = width >= 32 ? value : value & ((1u << width) - 1);
    if (width >= to) return v >> (width - to);
    uint32_t repeated = v;
    uint32_t have = width;
    while (have < to) {
        repeated = (repeated << width) | v;
        have += width;
    }
    return repeated >> (have - to);
}

// Walks an RLE8 (or, with `four`, RLE4) stream of a bottom-up image of
// width x height pixels. With `out` it writes one index byte per pixel there,
// rows top-down; without, it only checks the stream. Returns the message for
// a damaged stream, or nullptr. Every code is read inside [data, data + size)
// and every pixel is written inside the image. Common writers encode the
// stored row with its padding (a 7-pixel RLE8 row as 8 pixels), so runs may
// reach into the padding, whose pixels are dropped; nothing may go past it,
// nor above the row over the top one.
const char* WalkRle(const uint8_t* data, size_t size, uint32_t width, uint32_t height, bool four, uint8_t* out) {
    const uint64_t rowBits = static_cast<uint64_t>(width) * (four ? 4 : 8);
    const uint64_t padded = ((rowBits + 31) / 32) * 32 / (four ? 4 : 8);
    uint64_t x = 0;
    uint64_t y = 0;
    size_t at = 0;
    auto put = [&](uint8_t index) {
        if (out && x < width) out[(static_cast<size_t>(height) - 1 - y) * width + x] = index;
        ++x;
    };
    for (;;) {
        if (size - at < 2) return kRleShort;
        const uint32_t count = data[at];
        const uint8_t code = data[at + 1];
        at += 2;
        if (count != 0) {
            // An encoded run: count pixels of one byte (RLE4: its two nibbles in turn).
            if (y >= height || x + count > padded) return kRleOutside;
            for (uint32_t i = 0; i < count; ++i)
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? code >> 4 : code & 15) : code);
            continue;
        }
        switch (code) {
            case 0:  // end of line
                x = 0;
                if (++y > height) return kRleOutside;
                break;
            case 1:  // end of bitmap
                return nullptr;
            case 2:  // delta: move right and up
                if (size - at < 2) return kRleShort;
                x += data[at];
                y += data[at + 1];
                at += 2;
                if (x > padded || y > height) return kRleOutside;
                break;
            default: {
                // Absolute block: `code` pixels as they are, padded to an even byte count.
                const size_t bytes = four ? (code + 1u) / 2 : code;
                if (size - at < bytes + (bytes & 1)) return kRleShort;
                if (y >= height || x + code > padded) return kRleOutside;
                for (uint32_t i = 0; i < code; ++i) {
                    const uint8_t b = data[at + (four ? i / 2 : i)];
                    put(four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 15) : b);
                }
                at += bytes + (bytes & 1);
                break;
            }
        }
    }
}

}  // namespace

void BMPfile::Reset() {
    colorCount_ = imageBytes_ = bytesPerLine_ = paletteCount_ = 0;
    paletteOffset_ = pixelOffset_ = stride_ = widthFull_ = fileSize_ = 0;
    heightFull_ = bits_ = clrUsed_ = compression_ = 0;
    paletteEntryBytes_ = 4;
    red_ = green_ = blue_ = Channel{};
    valid_ = 0;
    isGif_ = false;
    CloseFile();
    fileLength_ = 0;
    buffer_.clear();
    rle_.clear();
    decoded_.clear();
    // The row buffer keeps its memory: one object reads image after image.
}

BMPfile::~BMPfile() { CloseFile(); }

int BMPfile::Fail(Ui* owner, const std::string& fileName, const std::string& message) {
    Reset();
    ShowError(owner, message, fileName);
    return 0;
}

bool BMPfile::OpenFile(const std::string& fileName, bool& opened) {
    opened = file_.Open(fileName);
    if (!opened) {
        openError_ = file_.Error();
        return false;
    }
    fileLength_ = file_.Size();
    // The file size is a 32-bit quantity throughout the image format.
    return fileLength_ <= 0xFFFFFFFFu;
}

void BMPfile::CloseFile() { file_.Close(); }

bool BMPfile::ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const {
    return file_.ReadAt(offset, out, bytes) == bytes;
}

bool BMPfile::ReadWholeFile(const std::string& fileName, bool& opened) {
    // The file size is a 32-bit quantity throughout the image format.
    const FileRead read = panelcast::ReadWholeFile(fileName, 0xFFFFFFFFu, buffer_);
    opened = read.failure != ReadFailure::Open;
    if (!opened) openError_ = read.error;
    fileLength_ = read.size;
    fileSize_ = static_cast<uint32_t>(buffer_.size());
    return read.ok();
}

struct BMPfile::Headers {
    uint32_t infoSize = 0;
    uint32_t end = 0;          // the file header and the info header
    uint32_t fileSize = 0;     // bfSize
    uint32_t pixelOffset = 0;  // bfOffBits
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    bool masked = false;  // 16 or 32 bits with colour masks in the file
    bool rle = false;     // RLE8 or RLE4
    uint64_t stride = 0;  // a stored row with its padding
};

int BMPfile::LoadBMP(const std::string& fileName, Ui* owner) {
    Reset();
    Headers h;
    Refusal refusal = ReadHeaders(fileName, h);
    if (!refusal) {
        ReadInfoFields(h);
        CountColours(h);
        refusal = CheckCoding(h);
    }
    if (!refusal) refusal = CheckExtent(h);
    if (!refusal) refusal = ReadColourMasks(h);
    if (!refusal) refusal = ReadRleStream(h);
    if (refusal) return Fail(owner, fileName, *refusal);
    Keep(h);
    return 1;
}

// Reads the headers (the longest with its colour masks) and checks the file
// header and the info header's size; the palette and the rows are read from
// the open file when asked for.
BMPfile::Refusal BMPfile::ReadHeaders(const std::string& fileName, Headers& h) {
    bool opened = false;
    bool complete = OpenFile(fileName, opened);
    if (!opened) return "Failed to find BMP file!\n" + fileName + ": " + openError_;
    if (complete) {
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(fileLength_, kLongestHeaders)));
        complete = ReadAt(0, buffer_.data(), buffer_.size());
    }
    fileSize_ = static_cast<uint32_t>(fileLength_);
    // Only the OS/2 header makes the headers shorter than the usual 54 bytes.
    h.infoSize = buffer_.size() >= kFileHeader + 4 ? LE32(buffer_.data() + kFileHeader) : 0;
    const uint32_t shortest = h.infoSize == kCoreHeader ? kFileHeader + kCoreHeader : kHeaders;
    if (fileLength_ < shortest || !complete) return "Could not read entire file!";

    const uint8_t* file = buffer_.data();
    if (file[0] != 'B' || file[1] != 'M') return "Does not appear to be a BMP file! (no \"BM\" at start of file)";
    h.fileSize = LE32(file + 2);
    if (fileSize_ < h.fileSize) return "Does not appear to be a BMP file! (Bad Header)";
    if (!KnownInfoSize(h.infoSize)) {
        return "This BMP's info header is " + std::to_string(h.infoSize) +
               " bytes long and will be skipped. Only headers of 12, 40, 52, 56, 64, 108 and 124 bytes "
               "are supported.";
    }
    h.end = kFileHeader + h.infoSize;
    if (fileLength_ < h.end) return "Could not read entire file!";
    return std::nullopt;
}

// Each field from where this header keeps it.
void BMPfile::ReadInfoFields(Headers& h) {
    const uint8_t* file = buffer_.data();
    const uint8_t* info = file + kFileHeader;
    h.pixelOffset = LE32(file + 10);
    if (h.infoSize == kCoreHeader) {
        h.width = LE16(info + 4);
        h.height = LE16(info + 6);
        h.bits = LE16(info + 10);
        paletteEntryBytes_ = 3;
    } else {
        h.width = LE32(info + 4);
        h.height = LE32(info + 8);
        h.bits = LE16(info + 14);
        h.compression = LE32(info + 16);
        h.clrUsed = LE32(info + 32);
    }
    h.masked = (h.compression == kBitfields || h.compression == kAlphaBitfields) && (h.bits == 16 || h.bits == 32) &&
               h.infoSize != kOs2Header;
    h.rle = (h.compression == kRle8 && h.bits == 8) || (h.compression == kRle4 && h.bits == 4);
    const uint64_t rowBits = static_cast<uint64_t>(h.bits) * h.width;
    h.stride = ((rowBits + 31) / 32) * 4;
}

void BMPfile::CountColours(const Headers& h) {
    fileSize_ = h.fileSize;
    if (h.clrUsed != 0) {
        colorCount_ = h.clrUsed;
    } else if (h.bits == 1) {
        colorCount_ = 1;
    } else if (h.bits >= 32) {
        colorCount_ = 1u << 24;  // alpha carries no colour
    } else {
        colorCount_ = 1u << h.bits;
    }
    paletteCount_ = colorCount_;
    bytesPerLine_ = (h.bits * h.width) >> 3;
}

// Refuses codings and depths the pixel routines do not read, and stored rows
// the file is too short for.
BMPfile::Refusal BMPfile::CheckCoding(const Headers& h) const {
    if (h.compression != 0 && !h.masked && !h.rle) return kCompressed;
    // RLE data is shorter than the rows it describes, so only stored rows meet the size test.
    if (!h.rle && fileSize_ < bytesPerLine_ * h.height + h.end)
        return SizeMessage(fileSize_, h.infoSize, bytesPerLine_, h.height);
    if (!SupportedDepth(h.bits)) {
        return "This BMP has " + std::to_string(h.bits) +
               " bits per pixel and will be skipped. Only 1, 4, 8, 16, 24 and 32 bits are supported.";
    }
    return std::nullopt;
}

// Everything the pixel routines and the palette copy read must lie in the
// file: the palette from the end of the info header up to bfOffBits and
// every padded row (or the RLE stream) from bfOffBits on. 64-bit arithmetic,
// so no header value can wrap it.
BMPfile::Refusal BMPfile::CheckExtent(const Headers& h) const {
    const uint64_t rowBits = static_cast<uint64_t>(h.bits) * h.width;
    const uint64_t fileLength = fileLength_;
    const uint64_t paletteEntries = h.bits <= 8 ? (h.clrUsed != 0 ? h.clrUsed : (1u << h.bits)) : 0;
    const uint64_t paletteEnd = h.end + paletteEntries * paletteEntryBytes_;
    const uint64_t storedRows = h.rle ? 0 : h.stride * h.height;
    const bool rowLengthWrapped = (rowBits >> 3) != bytesPerLine_;
    if (rowLengthWrapped || paletteEnd > fileLength || static_cast<uint64_t>(h.pixelOffset) + storedRows > fileLength)
        return kBeyondEnd;
    if (paletteEntries != 0 && paletteEnd > h.pixelOffset) return kPaletteIntoPixels;
    return std::nullopt;
}

// Where each colour component sits in a 16- or 32-bit pixel: BI_RGB means
// 5-5-5 for 16 bits and 8-8-8 (alpha unused) for 32; otherwise the masks say.
BMPfile::Refusal BMPfile::ReadColourMasks(const Headers& h) {
    if (h.bits != 16 && h.bits != 32) return std::nullopt;
    uint32_t redMask = h.bits == 16 ? 0x7C00u : 0xFF0000u;
    uint32_t greenMask = h.bits == 16 ? 0x03E0u : 0x00FF00u;
    uint32_t blueMask = h.bits == 16 ? 0x001Fu : 0x0000FFu;
    if (h.masked) {
        if (h.infoSize == kInfoHeader && fileLength_ < kMasksAt + (h.compression == kAlphaBitfields ? 16u : 12u))
            return kMasksBeyondEnd;
        const uint8_t* file = buffer_.data();
        redMask = LE32(file + kMasksAt);
        greenMask = LE32(file + kMasksAt + 4);
        blueMask = LE32(file + kMasksAt + 8);
    }
    if (!MaskChannel(redMask, h.bits, red_) || !MaskChannel(greenMask, h.bits, green_) ||
        !MaskChannel(blueMask, h.bits, blue_) || (redMask & greenMask) != 0 || (redMask & blueMask) != 0 ||
        (greenMask & blueMask) != 0)
        return MaskMessage(redMask, greenMask, blueMask);
    return std::nullopt;
}

// An RLE8 or RLE4 stream is kept in memory (it is short, and it is walked
// twice) and walked once now, so a damaged one is refused at load.
BMPfile::Refusal BMPfile::ReadRleStream(const Headers& h) {
    if (!h.rle) return std::nullopt;
    if (h.height > 0x7FFFFFFFu) return kRleTopDown;
    // The stream may describe any size in a few bytes; what is decoded
    // must fit the controller's memory as plain indices.
    if (static_cast<uint64_t>(h.width) * h.height > kImageCapacity) {
        return "This BMP's RLE data describes " + std::to_string(h.width) + " x " + std::to_string(h.height) +
               " pixels, more than the controller's memory holds; it will be skipped.";
    }
    rle_.resize(static_cast<size_t>(fileLength_ - h.pixelOffset));
    if (!ReadAt(h.pixelOffset, rle_.data(), rle_.size())) return "Could not read entire file!";
    const char* damage = WalkRle(rle_.data(), rle_.size(), h.width, h.height, h.compression == kRle4, nullptr);
    if (damage) return damage;
    compression_ = h.compression;
    return std::nullopt;
}

void BMPfile::Keep(const Headers& h) {
    if (h.bits <= 8) paletteOffset_ = h.end;
    pixelOffset_ = h.pixelOffset;
    stride_ = static_cast<uint32_t>(h.stride);
    widthFull_ = h.width;
    heightFull_ = h.height;
    bits_ = h.bits;
    clrUsed_ = h.clrUsed;
    imageBytes_ = bytesPerLine_ * h.height;
    valid_ = 1;
}

int BMPfile::LoadGIF(const std::string& fileName, Ui* owner) {
    Reset();
    bool opened = false;
    bool complete = ReadWholeFile(fileName, opened);
    if (!opened) return Fail(owner, fileName, "Failed to find GIF file!\n" + fileName + ": " + openError_);
    if (buffer_.size() < 6 || !complete) return Fail(owner, fileName, "Could not read entire file!");
    const uint8_t* f = buffer_.data();
    // The version's middle digit is not looked at. The 7-byte screen
    // descriptor after the signature must be there for the accessors.
    if (f[0] != 'G' || f[1] != 'I' || f[2] != 'F' || f[3] != '8' || f[5] != 'a' || buffer_.size() < 13)
        return Fail(owner, fileName, "Does not appear to be a GIF file! (Bad Header)");
    isGif_ = true;
    valid_ = 1;
    return 1;
}

bool BMPfile::IsGifName(const std::string& fileName) {
    if (fileName.size() < 3) return false;
    std::string tail = fileName.substr(fileName.size() - 3);
    return tail == "gif" || tail == "GIF";
}

uint32_t BMPfile::GetWidth() const { return valid_ && !isGif_ ? widthFull_ & 0xFFFF : 0; }
uint32_t BMPfile::GetHeight() const { return valid_ && !isGif_ ? heightFull_ & 0xFFFF : 0; }
uint32_t BMPfile::GetBitsPerPixel() const { return valid_ && !isGif_ ? bits_ : 0; }
uint32_t BMPfile::GetBytesPerLine() const { return valid_ ? bytesPerLine_ : 0; }
uint32_t BMPfile::GetImageBytes() const { return valid_ ? imageBytes_ : 0; }
uint32_t BMPfile::GetPaletteCount() const { return valid_ ? paletteCount_ : 0; }
uint32_t BMPfile::GetColorCount() const { return valid_ ? colorCount_ : 0; }
uint32_t BMPfile::GetFileSize() const { return valid_ ? fileSize_ : 0; }
const uint8_t* BMPfile::GetFileBytes() const { return valid_ && isGif_ ? buffer_.data() : nullptr; }

uint32_t BMPfile::GetGifWidth() const { return valid_ && isGif_ ? LE16(buffer_.data() + 6) : 0; }
uint32_t BMPfile::GetGifHeight() const { return valid_ && isGif_ ? LE16(buffer_.data() + 8) : 0; }
uint32_t BMPfile::GetGifBitsPerPixel() const { return valid_ && isGif_ ? (buffer_[10] & 7u) + 1 : 0; }
uint32_t BMPfile::GetGifColorCount() const { return valid_ && isGif_ ? 1u << (((buffer_[10] >> 4) & 7u) + 1) : 0; }

uint32_t BMPfile::RowCount() const { return valid_ && !isGif_ ? heightFull_ : 0; }

bool BMPfile::IsPaletteImage() const { return valid_ && !isGif_ && GetBitsPerPixel() <= 8; }

uint32_t BMPfile::UsablePaletteCount() const {
    if (!IsPaletteImage()) return 0;
    if (bits_ == 1 && clrUsed_ == 0) return 2;
    return paletteCount_;
}

const uint8_t* BMPfile::ReadRows(uint32_t top, uint32_t count) const {
    // Stored rows run bottom-up, so the top-down rows [top, top + count) are
    // one stretch of the file ending at stored row height - 1 - top.
    const uint64_t lowest = static_cast<uint64_t>(heightFull_) - top - count;
    rows_.resize(static_cast<size_t>(count) * stride_);
    if (!ReadAt(pixelOffset_ + lowest * stride_, rows_.data(), rows_.size())) return nullptr;
    return rows_.data();
}

uint32_t BMPfile::RowsPerRead() const {
    return static_cast<uint32_t>(std::max<uint64_t>(1, kRowReadBytes / std::max<uint32_t>(stride_, 1)));
}

int BMPfile::ConvertTo565(uint16_t* out) const { return ConvertRowsTo565(0, RowCount(), out); }

int BMPfile::ConvertRowsTo565(uint32_t top, uint32_t count, uint16_t* out) const {
    if (!valid_ || isGif_) return 0;
    const uint32_t bits = bits_;
    if (bits != 16 && bits != 24 && bits != 32) return 0;
    if (static_cast<uint64_t>(top) + count > heightFull_) return 0;
    const uint32_t bytesPerPixel = bits / 8;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, RowsPerRead());
        const uint8_t* block = ReadRows(top + done, n);
        if (!block) return 0;
        for (uint32_t k = n; k-- > 0;) {  // the block's last stored row is its top one
            const uint8_t* row = block + static_cast<size_t>(k) * stride_;
            if (bits == 24) {  // the common case, in a loop of its own
                const uint8_t* p = row;
                const uint8_t* const end = row + bytesPerLine_;
                auto one = [](const uint8_t* q) {
                    return static_cast<uint16_t>((q[2] >> 3) << 11 | (q[1] >> 2) << 5 | q[0] >> 3);
                };
                // Four pixels (twelve bytes) at a time, then the rest.
                for (; p + 12 <= end; p += 12, out += 4) {
                    out[0] = one(p);
                    out[1] = one(p + 3);
                    out[2] = one(p + 6);
                    out[3] = one(p + 9);
                }
                for (; p + 3 <= end; p += 3) *out++ = one(p);
                continue;
            }
            for (uint32_t o = 0; o + bytesPerPixel <= bytesPerLine_; o += bytesPerPixel) {
                const uint32_t w = bits == 16 ? LE16(row + o) : LE32(row + o);
                const uint32_t red = Scale(w >> red_.shift, red_.bits, 5);
                const uint32_t green = Scale(w >> green_.shift, green_.bits, 6);
                const uint32_t blue = Scale(w >> blue_.shift, blue_.bits, 5);
                *out++ = static_cast<uint16_t>((red << 11) | (green << 5) | blue);
            }
        }
        done += n;
    }
    return 1;
}

int BMPfile::CopyRowsTopDown(uint8_t* out) const { return CopyRows(0, RowCount(), out); }

int BMPfile::CopyRows(uint32_t top, uint32_t count, uint8_t* out) const {
    if (!valid_ || isGif_) return 0;
    const uint32_t bits = bits_;
    if (bits > 8 || static_cast<uint64_t>(top) + count > heightFull_) return 0;
    const size_t width = widthFull_;
    if (compression_ != 0) {
        // Decoded once, whole (an RLE stream is walked bottom-up), and checked
        // at load, so the walk cannot fail here.
        if (decoded_.empty() && width * heightFull_ != 0) {
            decoded_.assign(width * heightFull_, 0);
            WalkRle(rle_.data(), rle_.size(), widthFull_, heightFull_, compression_ == kRle4, decoded_.data());
        }
        if (count) std::copy_n(decoded_.data() + top * width, count * width, out);
        return 1;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, RowsPerRead());
        const uint8_t* block = ReadRows(top + done, n);
        if (!block) return 0;
        for (uint32_t k = n; k-- > 0;) {
            const uint8_t* row = block + static_cast<size_t>(k) * stride_;
            if (bits == 8) {
                out = std::copy(row, row + bytesPerLine_, out);
                continue;
            }
            const uint32_t mask = (1u << bits) - 1;
            for (uint32_t x = 0; x < widthFull_; ++x) {
                const uint32_t bit = x * bits;
                *out++ = static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & mask);
            }
        }
        done += n;
    }
    return 1;
}

int BMPfile::CopyPalette(uint8_t* out) const {
    if (!IsPaletteImage()) return 0;
    const uint32_t count = UsablePaletteCount();
    const size_t step = paletteEntryBytes_;
    // Inside the file: checked at load.
    std::vector<uint8_t> entries(static_cast<size_t>(count) * step);
    if (!ReadAt(paletteOffset_, entries.data(), entries.size())) return 0;
    const uint8_t* pal = entries.data();
    for (size_t i = 0; i < count; ++i) {
        out[4 * i] = pal[step * i];
        out[4 * i + 1] = pal[step * i + 1];
        out[4 * i + 2] = pal[step * i + 2];
        out[4 * i + 3] = 0;
    }
    return 1;
}

}  // namespace panelcast
