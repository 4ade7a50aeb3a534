// Decoding a binary image in the current layout for people: the header, every
// directory entry and what each item holds. Every address and size is checked
// against the bytes at hand before anything is read through it; whatever does
// not fit is reported as a problem of its entry and the rest is still decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panelcast {

struct PaletteView {
    uint32_t headerAddress = 0;
    uint32_t entryCount = 0;
    uint32_t entriesAddress = 0;  // 0 when there are no entries
};

struct BitmapView {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytesPerRow = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t pixelAddress = 0;
    uint32_t pixelBytes = 0;                    // from the pixel address to the end of the record
    std::optional<PaletteView> palette;         // 8-bit records
    std::optional<uint16_t> transparentColour;  // BitmapTransparent
    // BitmapRle: the pixels the stream decodes to before it stops, and whether
    // it is exactly width x height pixels followed by its end byte.
    std::optional<uint64_t> rlePixels;
    bool rleExact = false;
};

struct MacroView {
    uint32_t number = 0;  // 256 for a stored 0
    std::string name;
    uint32_t bodyAddress = 0;
    uint16_t lineCount = 0;
    std::vector<std::string> lines;  // as stored, without their zero bytes
};

struct MacroSectionView {
    uint32_t namesAddress = 0;
    uint32_t namesLength = 0;  // L: the bytes of the names after the 6-byte head
    std::vector<MacroView> macros;
};

struct FontView {
    std::string alias;
    uint8_t kind = 0;
    uint32_t dataAddress = 0;
    uint32_t dataSize = 0;
};

struct GifView {
    std::string signature;  // "GIF87a" or "GIF89a"
    uint16_t width = 0;     // the logical screen
    uint16_t height = 0;
};

struct EntryView {
    uint32_t index = 0;
    uint8_t typeByte = 0;
    std::string typeName;  // an `EntryType` name, or "type 0xNN" for an unknown one
    uint32_t address = 0;
    uint32_t size = 0;

    std::optional<BitmapView> bitmap;
    std::optional<MacroSectionView> macros;
    std::optional<FontView> font;
    std::optional<GifView> gif;

    std::vector<std::string> notes;     // worth knowing, not a fault
    std::vector<std::string> problems;  // damage or inconsistency
};

struct ImageInspection {
    // False when the bytes are not an image in the current layout at all;
    // `error` then says why and nothing else is filled in.
    bool valid = false;
    std::string error;

    uint16_t mark = 0;
    uint16_t entryCount = 0;
    uint32_t totalSize = 0;
    uint64_t length = 0;                // the bytes inspected
    std::vector<std::string> problems;  // of the image as a whole
    std::vector<EntryView> entries;

    size_t ProblemCount() const;
};

// Decodes the `length` bytes at `bytes` (a .BIN file's contents, or the
// `size` bytes of a built image).
ImageInspection InspectImage(const uint8_t* bytes, size_t length);

// The inspection as text lines: header, one line per directory entry, then
// the details of every item, then the number of problems.
std::vector<std::string> DescribeInspection(const ImageInspection& inspection);

// The name of an `EntryType` value, or nullptr for an unknown one.
const char* EntryTypeName(uint8_t type);
// The name of a `FontKind` value, or nullptr for an unknown one.
const char* FontKindName(uint8_t kind);

}  // namespace panelcast
