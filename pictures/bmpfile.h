// Reads one BMP or GIF file, checks it and hands out its header values and
// pixel rows. A BMP's headers are read and checked at load; its palette and
// rows are read from the file, which stays open, when they are asked for, so
// a large BMP never has to be held whole. A GIF is read whole.
//
// The info header's own size says where its fields are: the 12-byte OS/2
// header (16-bit width and height, 3-byte palette entries) and the 40-, 52-,
// 56-, 64-, 108- and 124-byte headers (the palette follows the header, however
// long). Beyond the classic 8- and 24-bit images, 1- and 4-bit palette images,
// 16- and 32-bit true-colour images (5-5-5, or any colour masks given with
// BI_BITFIELDS or BI_ALPHABITFIELDS; alpha ignored) and RLE8 and RLE4 images
// are read: CopyRowsTopDown gives palette images one index byte per pixel and
// ConvertTo565 turns every true-colour depth into RGB565. Other depths and
// compressions are refused at load. Whatever the pixel routines read lies
// inside the file: a file whose palette or padded rows reach past its end, or
// whose RLE stream is damaged, is refused at load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"
#include "format/image_bytes.h"
#include "platform/file_reader.h"

namespace panelcast {

class BMPfile {
public:
    BMPfile() = default;
    virtual ~BMPfile();
    BMPfile(const BMPfile&) = delete;
    BMPfile& operator=(const BMPfile&) = delete;

    // Each resets the object first and returns 1 when the file is usable, else 0.
    // With a non-null `owner` every failure is shown in an error box captioned
    // with `fileName`.
    int LoadBMP(const std::string& fileName, Ui* owner);
    int LoadGIF(const std::string& fileName, Ui* owner);

    // True when the name ends in exactly "gif" or exactly "GIF".
    static bool IsGifName(const std::string& fileName);

    // BMP accessors (0 while not valid).
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetBitsPerPixel() const;
    uint32_t GetBytesPerLine() const;
    uint32_t GetImageBytes() const;
    uint32_t GetPaletteCount() const;
    uint32_t GetColorCount() const;

    // Both kinds.
    uint32_t GetFileSize() const;
    // GIF only: the whole file.
    const uint8_t* GetFileBytes() const;

    // GIF accessors (0 while not valid).
    uint32_t GetGifWidth() const;
    uint32_t GetGifHeight() const;
    uint32_t GetGifBitsPerPixel() const;
    uint32_t GetGifColorCount() const;

    bool IsValid() const { return valid_ != 0; }
    // Whether the pixels are palette indices (1, 4 or 8 bits per pixel).
    bool IsPaletteImage() const;
    // Pixels per row as stored: the full 32-bit width from the info header.
    uint32_t PixelsPerRow() const { return valid_ ? widthFull_ : 0; }
    // Rows as stored: the full 32-bit biHeight (GetHeight keeps 16 bits).
    uint32_t RowCount() const;
    // Palette entries that the pixel indices can address. Equals the palette
    // count except for a 1-bit image without biClrUsed, whose two entries are
    // both used although its colour count reads 1.
    uint32_t UsablePaletteCount() const;

    // Pixel routines: 1 on success, 0 (doing nothing) while not valid.
    // One RGB565 word per pixel, rows top-down; for 16-, 24- and 32-bit images.
    // They also fail (0) when the file can no longer be read.
    int ConvertTo565(uint16_t* out) const;
    // The same for the `count` top-down rows from row `top` on.
    int ConvertRowsTo565(uint32_t top, uint32_t count, uint16_t* out) const;
    // One byte per pixel, rows top-down: the unpadded rows of an 8-bit image,
    // the expanded indices of a 1- or 4-bit image, or the decoded RLE8/RLE4
    // stream (pixels that the stream skips are index 0).
    int CopyRowsTopDown(uint8_t* out) const;
    int CopyRows(uint32_t top, uint32_t count, uint8_t* out) const;
    // How many rows one read of the file covers: callers that work in
    // stretches of rows use it so every read is a whole stretch.
    uint32_t RowsPerRead() const;
    // UsablePaletteCount() entries of 4 bytes: blue, green, red, 0.
    int CopyPalette(uint8_t* out) const;

private:
    void Reset();
    int Fail(Ui* owner, const std::string& fileName, const std::string& message);
    bool OpenFile(const std::string& fileName, bool& opened);
    void CloseFile();
    bool ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const;
    bool ReadWholeFile(const std::string& fileName, bool& opened);
    // The stored rows holding top-down rows [top, top + count), lowest first.
    const uint8_t* ReadRows(uint32_t top, uint32_t count) const;

    // Loading a BMP, step by step. Each step returns the message that refuses
    // the file, or nothing when it may go on.
    struct Headers;  // the header fields loading goes by
    using Refusal = std::optional<std::string>;
    Refusal ReadHeaders(const std::string& fileName, Headers& h);
    void ReadInfoFields(Headers& h);
    void CountColours(const Headers& h);
    Refusal CheckCoding(const Headers& h) const;
    Refusal CheckExtent(const Headers& h) const;
    Refusal ReadColourMasks(const Headers& h);
    Refusal ReadRleStream(const Headers& h);
    void Keep(const Headers& h);

    // Where one colour component sits in a true-colour pixel.
    struct Channel {
        uint32_t shift = 0;
        uint32_t bits = 0;
    };

    uint32_t colorCount_ = 0;
    uint32_t imageBytes_ = 0;
    uint32_t bytesPerLine_ = 0;
    uint32_t paletteCount_ = 0;
    uint32_t paletteOffset_ = 0;  // 0 when the image has no palette
    uint32_t pixelOffset_ = 0;
    uint32_t stride_ = 0;
    uint32_t widthFull_ = 0;
    uint32_t heightFull_ = 0;  // biHeight as stored (a negative height reads huge)
    uint32_t bits_ = 0;
    uint32_t clrUsed_ = 0;
    uint32_t compression_ = 0;  // 0, or RLE8 (1) or RLE4 (2) once loaded
    uint32_t paletteEntryBytes_ = 4;
    Channel red_, green_, blue_;  // true-colour images only
    uint32_t fileSize_ = 0;
    int valid_ = 0;
    bool isGif_ = false;
    FileReader file_;  // a BMP stays open for its palette and rows
    uint64_t fileLength_ = 0;
    std::string openError_;       // why the file could not be opened
    ImageBytes buffer_;           // a BMP's headers, or a whole GIF
    std::vector<uint8_t> rle_;    // an RLE8/RLE4 stream
    mutable ImageBytes decoded_;  // that stream decoded, once asked for
    mutable ImageBytes rows_;     // the last stretch of stored rows read
};

}  // namespace panelcast
