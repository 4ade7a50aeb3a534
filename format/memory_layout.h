// The byte layout of the binary image the controller's external memory holds,
// and of the older layout it is converted from: record sizes, field offsets,
// layout marks and validity words. All multi-byte fields are little-endian.
//
// Header at 0: layout mark (2), entry count (2), total size (4); then one
// 12-byte directory entry per item: type (1), filler (3), address (4), size (4).
// Addresses are device addresses: the byte's offset plus kDeviceBase.
#pragma once

#include <cstdint>

namespace panelcast {

constexpr uint32_t kImageCapacity = 0x3900000;  // 59768832 bytes
constexpr uint32_t kDeviceBase = 0x30700000;
constexpr uint32_t kOlderDeviceBase = 0x100000;

// A bitmap record never starts with fewer than its fixed 20 bytes left in
// one of these pages.
constexpr uint32_t kPageBytes = 4096;

// The first two bytes of an image: its layout mark.
constexpr uint16_t kMarkCurrent = 0xFEEC;  // every image this program builds
constexpr uint16_t kMarkOther = 0xFEEB;    // files made elsewhere, older layout

// The word written at the controller's addresses 0 and 1 once all other bytes
// are in place (and carried by the erase command), by controller type.
constexpr uint16_t kValidityWordM = 0xFEEB;        // VistelM
constexpr uint16_t kValidityWordDefault = 0xFEEC;  // VistelM Plus and VistelK/L

// Header, at offset 0.
constexpr uint32_t kHeaderBytes = 8;
struct HeaderField {
    static constexpr uint32_t kMark = 0;        // 2 bytes
    static constexpr uint32_t kEntryCount = 2;  // 2 bytes
    static constexpr uint32_t kTotalSize = 4;   // 4 bytes
};

// Directory entry, from offset kHeaderBytes on; bytes 1 to 3 are filler.
constexpr uint32_t kEntryBytes = 12;
struct EntryField {
    static constexpr uint32_t kType = 0;     // 1 byte, an EntryType
    static constexpr uint32_t kAddress = 4;  // 4 bytes; 0 for an empty entry
    static constexpr uint32_t kSize = 8;     // 4 bytes
};
constexpr uint32_t EntryOffset(uint32_t i) { return kHeaderBytes + kEntryBytes * i; }

// A directory entry's type byte: what its item is.
enum class EntryType : uint8_t {
    Empty = 0,
    Bitmap = 1,
    BitmapRle = 2,
    Macros = 3,
    Font = 4,
    BitmapTransparent = 5,
    Gif = 6,
};

// Bitmap record: the fixed part, then for 8 bits per pixel the palette header
// and the palette entries, then the pixel data.
constexpr uint32_t kBitmapHeaderBytes = 20;
struct BitmapField {
    static constexpr uint32_t kWidth = 0;         // 2 bytes
    static constexpr uint32_t kHeight = 2;        // 2 bytes
    static constexpr uint32_t kRowBytes = 4;      // 2 bytes, per device row
    static constexpr uint32_t kBitsPerPixel = 6;  // 2 bytes, 8 or 16
    static constexpr uint32_t kPixelAddress = 8;  // 4 bytes
    // 4 bytes: the transparent colour (low 16 bits) of a BitmapTransparent
    // record; otherwise the palette header's address for 8 bits per pixel,
    // else 0.
    static constexpr uint32_t kPaletteOrColour = 12;
    static constexpr uint32_t kReserved = 16;  // 4 bytes, 0
};

// Palette header, right after the bitmap record's fixed part; bytes 5 to 7
// are filler.
constexpr uint32_t kPaletteHeaderBytes = 12;
struct PaletteField {
    static constexpr uint32_t kEntryCount = 0;      // 4 bytes
    static constexpr uint32_t kZero = 4;            // 1 byte, 0
    static constexpr uint32_t kEntriesAddress = 8;  // 4 bytes; 0 without entries
};
constexpr uint32_t kPaletteEntryBytes = 4;  // blue, green, red, 0
constexpr uint32_t kMaxPaletteEntries = 256;

// Font record: this header, then the glyph font file's bytes.
constexpr uint32_t kFontHeaderBytes = 24;
struct FontField {
    static constexpr uint32_t kAliasAddress = 0;  // 4 bytes: record + kAlias
    static constexpr uint32_t kDataAddress = 4;   // 4 bytes: record + kFontHeaderBytes
    static constexpr uint32_t kAlias = 8;         // kFontAliasBytes, zero-terminated
    static constexpr uint32_t kKind = 18;         // 1 byte, a FontKind; 19 is filler
    static constexpr uint32_t kDataSize = 20;     // 4 bytes
};
constexpr uint32_t kFontAliasBytes = 10;

// Macro section: the index (one entry per macro), the names block, the bodies.
constexpr uint32_t kMacroIndexEntryBytes = 8;
struct MacroIndexField {
    static constexpr uint32_t kBodyAddress = 0;  // 4 bytes: the first body line
    static constexpr uint32_t kLineCount = 4;    // 2 bytes
    static constexpr uint32_t kNumber = 6;       // 1 byte, low 8 bits; 7 is filler
};

// Names block: a 6-byte head, then the names, each ending in a zero byte.
constexpr uint32_t kNamesHeadBytes = 6;
constexpr uint16_t kNamesSignature = 0xA5A5;  // starts the macro names block
constexpr uint16_t kNamesVersion = 1;
struct NamesField {
    static constexpr uint32_t kSignature = 0;  // 2 bytes, kNamesSignature
    static constexpr uint32_t kVersion = 2;    // 2 bytes, kNamesVersion
    static constexpr uint32_t kLength = 4;     // 2 bytes: the names' bytes after the head
};

// The older layout: a 4-byte header (mark, entry count), 9-byte directory
// entries, 7-byte macro index entries and 23-byte font record headers;
// bitmap records and the names block are laid out as in the current one.
constexpr uint32_t kOlderHeaderBytes = 4;
constexpr uint32_t kOlderEntryBytes = 9;
struct OlderEntryField {
    static constexpr uint32_t kType = 0;     // 1 byte; its low 4 bits are the EntryType
    static constexpr uint32_t kAddress = 1;  // 4 bytes
    static constexpr uint32_t kSize = 5;     // 4 bytes
};
constexpr uint32_t OlderEntryOffset(uint32_t i) { return kOlderHeaderBytes + kOlderEntryBytes * i; }
constexpr uint32_t kOlderIndexBytes = 7;
struct OlderIndexField {
    static constexpr uint32_t kNumber = 0;       // 1 byte
    static constexpr uint32_t kBodyAddress = 1;  // 4 bytes
    static constexpr uint32_t kLineCount = 5;    // 2 bytes
};
constexpr uint32_t kOlderFontHeaderBytes = 23;
struct OlderFontField {
    static constexpr uint32_t kKind = 8;       // 1 byte
    static constexpr uint32_t kAlias = 9;      // kFontAliasBytes
    static constexpr uint32_t kDataSize = 19;  // 4 bytes
};

// Each record's last field ends where the record's fixed part does.
static_assert(HeaderField::kTotalSize + 4 == kHeaderBytes);
static_assert(EntryField::kSize + 4 == kEntryBytes);
static_assert(BitmapField::kReserved + 4 == kBitmapHeaderBytes);
static_assert(PaletteField::kEntriesAddress + 4 == kPaletteHeaderBytes);
static_assert(FontField::kAlias + kFontAliasBytes == FontField::kKind && FontField::kDataSize + 4 == kFontHeaderBytes);
static_assert(MacroIndexField::kNumber + 2 == kMacroIndexEntryBytes);
static_assert(NamesField::kLength + 2 == kNamesHeadBytes);
static_assert(OlderEntryField::kSize + 4 == kOlderEntryBytes);
static_assert(OlderIndexField::kLineCount + 2 == kOlderIndexBytes);
static_assert(OlderFontField::kAlias + kFontAliasBytes == OlderFontField::kDataSize &&
              OlderFontField::kDataSize + 4 == kOlderFontHeaderBytes);

// A .BIN file in the older layout carries this mark 68 bytes before its end;
// its last 20 bytes are not part of the image.
constexpr uint32_t kOlderLayoutMark = 0x00005AA5;
constexpr uint32_t kOlderLayoutTail = 68;
constexpr uint32_t kOlderLayoutTrailer = 20;

}  // namespace panelcast
