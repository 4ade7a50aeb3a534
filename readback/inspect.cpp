/*
 * Checks a binary image byte for byte and reports what it finds as text. ReadHeader first checks
 * the layout mark, that the directory lies inside the file and that the stated total size agrees
 * with the file's length; only then are entries read. ReadEntry reads each directory entry and
 * decides whether its item is decoded. One Inspector, shared by all entries of the image, decodes
 * each item by its type, adds problems and notes to that entry, and records the byte ranges each
 * item claims. CheckOverlaps must run after every entry is decoded, since it compares all claimed
 * ranges at once. DescribeInspection turns the result into output lines.
 */
#include "readback/inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "core/text.h"
#include "format/binary_image.h"
#include "format/memory_layout.h"
#include "sources/macro_table.h"

namespace panelcast {
namespace {

// Takes 64 bits so that sums such as kDeviceBase plus the total size print in full; at least eight
// digits are shown.
std::string Hex32(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return text;
}

std::string Hex16(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// Only the low byte is shown, whatever else `v` holds.
std::string Hex8(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

std::string N(uint64_t v) { return std::to_string(v); }

// Stored text with control bytes shown as \xNN, so a line cannot disturb the
// terminal or the line structure of the output.
std::string Printable(const std::string& text) {
    // Only bytes below 0x20 and 0x7F are escaped; bytes from 0x80 up pass unchanged. For example,
    // "A", newline, "B" becomes A\x0AB.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A half-open span [begin, end) of image offsets, and the directory index of the entry that
// claimed it.
struct Range {
    uint64_t begin;
    uint64_t end;
    uint32_t entry;
};

// Holds the state of one image's inspection across all of its entries: the claimed ranges, the RLE
// streams already run and the one macro section decoded. Entries are decoded in directory order,
// so the first entry to claim a stream or a macro section keeps it.
class Inspector {
public:
    // `limit` is the header's total size, not the file's length, so items are judged against what
    // the header states. `directoryEnd` is the first offset an item may use.
    Inspector(const uint8_t* bytes, uint64_t limit, uint64_t directoryEnd)
        : b_(bytes), limit_(limit), directoryEnd_(directoryEnd) {}

    void Decode(EntryView& e);
    // Adds "overlaps entry J" to every item whose bytes share bytes with an
    // earlier one.
    void CheckOverlaps(std::vector<EntryView>& entries);

private:
    // Maps an image offset to the device address the controller sees it at.
    static uint32_t Address(uint64_t offset) { return static_cast<uint32_t>(kDeviceBase + offset); }
    // Tested by subtraction so offset plus bytes cannot wrap. With limit 100, offset 96 with 4
    // bytes fits and offset 97 with 4 bytes does not.
    bool Inside(uint64_t offset, uint64_t bytes) const { return offset <= limit_ && bytes <= limit_ - offset; }
    // The offset of [address, address + bytes) when it lies in the image after
    // the directory; otherwise adds a problem naming `what` and returns nothing.
    std::optional<uint64_t> Locate(EntryView& e, uint32_t address, uint64_t bytes, const std::string& what);
    // Adds a problem but does not stop the decoding.
    void Aligned(EntryView& e, uint64_t offset) {
        if (offset % 4 != 0) e.problems.push_back("the item does not start at a multiple of 4 bytes");
    }
    // An empty span is not recorded, so it can never take part in an overlap.
    void Claim(const EntryView& e, uint64_t begin, uint64_t end) {
        if (end > begin) ranges_.push_back({begin, end, e.index});
    }

    // Where a bitmap record lies: `end` is the entry's end when the record is
    // `whole`, else the end of its fixed part.
    struct RecordSpan {
        uint64_t begin;
        uint64_t end;
        bool whole;
    };
    void Bitmap(EntryView& e);
    BitmapView ReadBitmapHeader(EntryView& e, EntryType type, uint64_t rec, uint32_t& paletteOrColour);
    RecordSpan BitmapSpan(EntryView& e, uint64_t rec);
    bool CheckBitmapShape(EntryView& e, const BitmapView& v);
    std::optional<uint64_t> PixelStart(EntryView& e, EntryType type, BitmapView& v, const RecordSpan& span,
                                       uint32_t paletteOrColour);
    void CheckPixelData(EntryView& e, EntryType type, BitmapView& v, const RecordSpan& span, uint64_t pixelStart);
    void Rle(EntryView& e, BitmapView& v, uint64_t offset, uint64_t bytes);

    void Macros(EntryView& e);
    bool FirstMacroSection(EntryView& e);
    // Reads the names block's head into `s`. False when the names cannot be
    // read; `*readEnd` is then where what could be read ends.
    bool ReadNamesHead(EntryView& e, MacroSectionView& s, uint64_t head, uint64_t* readEnd);
    std::vector<std::string> ReadNames(EntryView& e, uint64_t begin, uint64_t end);
    void CheckNames(EntryView& e, const std::vector<std::string>& names, uint32_t n);
    uint64_t ReadBodies(EntryView& e, MacroSectionView& s, uint64_t index, uint32_t n,
                        const std::vector<std::string>& names, uint64_t bodies);
    std::optional<uint64_t> BodyStart(EntryView& e, const MacroView& m, const std::string& macro, uint64_t next);
    bool ReadLines(EntryView& e, MacroView& m, const std::string& macro, uint64_t body, uint64_t* end);
    void Font(EntryView& e);
    void Gif(EntryView& e);

    const uint8_t* b_;
    uint64_t limit_;
    uint64_t directoryEnd_;
    std::vector<Range> ranges_;
    // The RLE streams run so far, disjoint, by start: a stream that shares
    // bytes with one of them is not run again, so no byte is decoded twice.
    std::map<uint64_t, Range> streams_;
    // The entry whose macro section was decoded; only one is.
    std::optional<uint32_t> macroSection_;
};

// The two checks run in order: first the whole span must lie in [kDeviceBase, kDeviceBase +
// limit_], then its start must not fall before the directory's end. An address below kDeviceBase
// fails the first check without any subtraction.
std::optional<uint64_t> Inspector::Locate(EntryView& e, uint32_t address, uint64_t bytes, const std::string& what) {
    const std::string where = what + " at " + Hex32(address) + " (" + Plural(bytes, "byte", "bytes") + ")";
    if (address < kDeviceBase || !Inside(address - kDeviceBase, bytes)) {
        e.problems.push_back(where + " lies outside the image (" + Hex32(kDeviceBase) + " to " +
                             Hex32(kDeviceBase + limit_) + ")");
        return std::nullopt;
    }
    const uint64_t offset = address - kDeviceBase;
    if (offset < directoryEnd_) {
        e.problems.push_back(where + " overlaps the header and directory, which end at " +
                             Hex32(kDeviceBase + directoryEnd_));
        return std::nullopt;
    }
    return offset;
}

// Only reached for types that ReadEntry accepted, so the low four bits name a known entry type.
// The high bits were already reported there.
void Inspector::Decode(EntryView& e) {
    switch (static_cast<EntryType>(e.typeByte & 0x0F)) {
        case EntryType::Empty:
            if (e.address != 0 || e.size != 0) e.problems.push_back("an empty entry should have address 0 and size 0");
            return;
        case EntryType::Bitmap:
        case EntryType::BitmapRle:
        case EntryType::BitmapTransparent: Bitmap(e); return;
        case EntryType::Macros: Macros(e); return;
        case EntryType::Font: Font(e); return;
        case EntryType::Gif: Gif(e); return;
    }
}

// `e.bitmap` is set even when later checks failed, so the description still shows the header
// fields as they were read.
void Inspector::Bitmap(EntryView& e) {
    const auto type = static_cast<EntryType>(e.typeByte & 0x0F);
    const auto rec = Locate(e, e.address, kBitmapHeaderBytes, "the bitmap record header");
    if (!rec) return;
    Aligned(e, *rec);
    uint32_t paletteOrColour = 0;
    BitmapView v = ReadBitmapHeader(e, type, *rec, paletteOrColour);
    const RecordSpan span = BitmapSpan(e, *rec);
    if (CheckBitmapShape(e, v))
        if (const auto pixelStart = PixelStart(e, type, v, span, paletteOrColour))
            CheckPixelData(e, type, v, span, *pixelStart);
    e.bitmap = v;
}

// The field at kPaletteOrColour is returned separately: a transparent record keeps its colour
// there, an 8-bit record the palette header address, and a 16-bit one zero, as PixelStart checks.
BitmapView Inspector::ReadBitmapHeader(EntryView& e, EntryType type, uint64_t rec, uint32_t& paletteOrColour) {
    const uint8_t* r = b_ + rec;
    BitmapView v;
    v.width = GetLE16(r + BitmapField::kWidth);
    v.height = GetLE16(r + BitmapField::kHeight);
    v.bytesPerRow = GetLE16(r + BitmapField::kRowBytes);
    v.bitsPerPixel = GetLE16(r + BitmapField::kBitsPerPixel);
    v.pixelAddress = GetLE32(r + BitmapField::kPixelAddress);
    paletteOrColour = GetLE32(r + BitmapField::kPaletteOrColour);
    if (type == EntryType::BitmapTransparent) {
        v.transparentColour = static_cast<uint16_t>(paletteOrColour);
        if (paletteOrColour > 0xFFFF)
            e.problems.push_back("the transparent colour field " + Hex32(paletteOrColour) +
                                 " has bits above the low 16 set");
    }
    return v;
}

// The record proper: header, palette part and pixel data, as far as the
// entry's size and the image allow.
Inspector::RecordSpan Inspector::BitmapSpan(EntryView& e, uint64_t rec) {
    // A record is only `whole` when its size covers the header and lies inside the image;
    // otherwise only the 20-byte header is claimed and its contents past that are not read.
    bool whole = true;
    if (e.size < kBitmapHeaderBytes) {
        e.problems.push_back("the entry's size " + N(e.size) + " is smaller than the 20-byte record header");
        whole = false;
    } else if (!Inside(rec, e.size)) {
        e.problems.push_back("the record (" + Plural(e.size, "byte", "bytes") + " at " + Hex32(e.address) +
                             ") runs past the end of the image");
        whole = false;
    }
    // For a whole record at offset 0x40 with size 0x60, the claim is [0x40, 0xA0).
    const RecordSpan span{rec, whole ? rec + e.size : rec + kBitmapHeaderBytes, whole};
    Claim(e, span.begin, span.end);
    return span;
}

// Only an unsupported bits-per-pixel value stops the decoding; a wrong row width or zero size is
// listed and checking goes on.
bool Inspector::CheckBitmapShape(EntryView& e, const BitmapView& v) {
    if (v.bitsPerPixel != 8 && v.bitsPerPixel != 16) {
        e.problems.push_back(N(v.bitsPerPixel) + " bits per pixel; a bitmap record has 8 or 16");
        return false;
    }
    // The product is cast to 16 bits. For example, 100 pixels at 16 bits need 200 bytes per row.
    const uint16_t rowBytes = static_cast<uint16_t>(v.width * (v.bitsPerPixel / 8u));
    if (v.bytesPerRow != rowBytes)
        e.problems.push_back(N(v.bytesPerRow) + " bytes per row; " + N(v.width) + " pixels of " + N(v.bitsPerPixel) +
                             " bits need " + N(rowBytes));
    if (v.width == 0 || v.height == 0)
        e.problems.push_back("the bitmap has no pixels (" + N(v.width) + " x " + N(v.height) + ")");
    return true;
}

// Where the pixel data must start: after the header, or after the palette
// (which is read and checked). Nothing when that cannot be told.
std::optional<uint64_t> Inspector::PixelStart(EntryView& e, EntryType type, BitmapView& v, const RecordSpan& span,
                                              uint32_t paletteOrColour) {
    // The first offset after the fixed header, where a 16-bit record's pixels and an 8-bit
    // record's palette header begin.
    const uint64_t header = span.begin + kBitmapHeaderBytes;
    // A 16-bit record has no palette, so its pixels start right after the header.
    if (v.bitsPerPixel != 8) {
        if (type != EntryType::BitmapTransparent && paletteOrColour != 0)
            e.problems.push_back("offset 12 of a 16-bit record holds " + Hex32(paletteOrColour) + ", not 0");
        if (!span.whole) return std::nullopt;
        return header;
    }
    if (type != EntryType::BitmapTransparent && paletteOrColour != Address(header))
        e.problems.push_back("the palette header address is " + Hex32(paletteOrColour) + ", not " +
                             Hex32(Address(header)) + " (offset 20 of the record)");
    // Without a whole record, the palette cannot be read safely, so no pixel start is given.
    if (!span.whole) return std::nullopt;
    if (header + kPaletteHeaderBytes > span.end) {
        e.problems.push_back("the record is too short for its palette header");
        return std::nullopt;
    }
    PaletteView p;
    p.headerAddress = Address(header);
    p.entryCount = GetLE32(b_ + header + PaletteField::kEntryCount);
    p.entriesAddress = GetLE32(b_ + header + PaletteField::kEntriesAddress);
    const uint64_t entries = header + kPaletteHeaderBytes;
    v.palette = p;
    // A count over the limit is only listed; the size check below still decides whether the
    // entries fit.
    if (p.entryCount > kMaxPaletteEntries)
        e.problems.push_back(N(p.entryCount) + " palette entries; an 8-bit palette has at most 256");
    if (p.entryCount == 0 && p.entriesAddress != 0)
        e.problems.push_back("the palette has no entries but its entry address is " + Hex32(p.entriesAddress));
    if (p.entryCount != 0 && p.entriesAddress != Address(entries))
        e.problems.push_back("the palette entry address is " + Hex32(p.entriesAddress) + ", not " +
                             Hex32(Address(entries)) + " (right after the palette header)");
    // `entries` is at most `span.end` here, because the palette header was checked to fit, so the
    // subtraction cannot wrap.
    if (static_cast<uint64_t>(p.entryCount) * kPaletteEntryBytes > span.end - entries) {
        e.problems.push_back("the palette of " + N(p.entryCount) + " entries runs past the end of its record");
        return std::nullopt;
    }
    return entries + static_cast<uint64_t>(p.entryCount) * kPaletteEntryBytes;
}

// The pixel data address, then the pixels: an RLE stream is run, plain
// pixels must fill the rest of the record exactly.
void Inspector::CheckPixelData(EntryView& e, EntryType type, BitmapView& v, const RecordSpan& span,
                               uint64_t pixelStart) {
    // A pixel address other than the expected one is reported. Decoding then goes on from the
    // stated address if it lies between the expected start and the record's end, and otherwise
    // stops.
    const uint64_t recEnd = span.end;
    if (v.pixelAddress != Address(pixelStart)) {
        e.problems.push_back("the pixel data address is " + Hex32(v.pixelAddress) + ", not " +
                             Hex32(Address(pixelStart)) +
                             (v.bitsPerPixel == 8 ? " (right after the palette)" : " (right after the record header)"));
        if (v.pixelAddress < kDeviceBase || v.pixelAddress - kDeviceBase < pixelStart ||
            v.pixelAddress - kDeviceBase > recEnd)
            return;
    }
    const uint64_t pixels = v.pixelAddress - kDeviceBase;
    // The pixel data are taken to run to the end of the record.
    v.pixelBytes = static_cast<uint32_t>(recEnd - pixels);
    // Plain pixels must match exactly. For example, 10 x 4 at 8 bits need 40 bytes.
    const uint64_t expected = static_cast<uint64_t>(v.width) * v.height * (v.bitsPerPixel / 8u);
    if (type == EntryType::BitmapRle) {
        // The streams run so far are disjoint; only the one starting last
        // before this one's end can share bytes with it.
        auto next = streams_.lower_bound(recEnd);
        if (next != streams_.begin() && std::prev(next)->second.end > pixels) {
            e.problems.push_back("the RLE stream was not run: its bytes are those of entry " +
                                 N(std::prev(next)->second.entry) + "'s stream");
        } else {
            // The stream is recorded before it is run; an empty stream is not recorded but is
            // still run, and it then faults at once.
            if (recEnd > pixels) streams_[pixels] = {pixels, recEnd, e.index};
            Rle(e, v, pixels, recEnd - pixels);
        }
    } else if (v.pixelBytes != expected) {
        e.problems.push_back("the record holds " + Plural(v.pixelBytes, "byte", "bytes") + " of pixel data; " +
                             N(v.width) + " x " + N(v.height) + " at " + N(v.bitsPerPixel) + " bits per pixel need " +
                             N(expected));
    }
}

// Runs the RLE stream as the controller does: runs and literal blocks until
// width x height pixels are drawn, then one zero end byte.
void Inspector::Rle(EntryView& e, BitmapView& v, uint64_t offset, uint64_t bytes) {
    // Traced for 4 x 1 at 16 bits with the bytes 03 v v 00 01 v v 00: count 3 draws 3 pixels from
    // one value; count 0 then 1 gives a literal block of one value, reaching 4; the final 00 is
    // the end byte at the last position, so the stream is exact.
    const uint8_t* p = b_ + offset;
    const uint32_t valueBytes = v.bitsPerPixel / 8;
    const uint64_t expected = static_cast<uint64_t>(v.width) * v.height;
    const std::string want = N(v.width) + " x " + N(v.height) + " = " + N(expected) + " pixels";
    uint64_t pos = 0;
    uint64_t pixels = 0;
    std::string fault;
    while (pixels < expected && fault.empty()) {
        if (pos >= bytes) {
            fault = "the RLE stream runs to the end of its record after " + N(pixels) + " of " + want;
            break;
        }
        // A nonzero count is a run: one pixel value repeated `count` times.
        const uint8_t count = p[pos++];
        if (count != 0) {
            if (valueBytes > bytes - pos) {
                fault = "the RLE stream runs to the end of its record after " + N(pixels) + " of " + want;
                break;
            }
            pos += valueBytes;
            pixels += count;
            continue;
        }
        // A zero count must be followed by a nonzero literal length; a second zero or the end of
        // the record means the stream stopped short.
        if (pos >= bytes || p[pos] == 0) {
            fault = "the RLE stream ends after " + N(pixels) + " of " + want;
            break;
        }
        const uint8_t literal = p[pos++];
        if (static_cast<uint64_t>(literal) * valueBytes > bytes - pos) {
            fault = "the RLE stream runs to the end of its record after " + N(pixels) + " of " + want;
            break;
        }
        pos += static_cast<uint64_t>(literal) * valueBytes;
        pixels += literal;
    }
    // Checked in this order once enough pixels are drawn: too many pixels, then a missing end
    // byte, then bytes left over after the end byte.
    if (fault.empty()) {
        if (pixels > expected) {
            fault = "the RLE stream decodes to " + N(pixels) + " pixels, more than " + want;
        } else if (pos >= bytes || p[pos] != 0) {
            fault = "the RLE stream has no end byte after its " + want;
        } else if (pos + 1 < bytes) {
            fault = "the RLE stream has " + Plural(bytes - pos - 1, "byte", "bytes") +
                    " after its end byte, before the end of the record";
        }
    }
    // The pixel count is kept even when the stream faulted; the description only shows it when
    // `rleExact` is set.
    v.rlePixels = pixels;
    v.rleExact = fault.empty();
    if (!fault.empty()) e.problems.push_back(fault);
}

// For a macro entry, `size` is the number of macros, not a byte count. The section is laid out as
// the index (n fixed-size entries), then the names head, then the names, then the bodies, one
// after another.
void Inspector::Macros(EntryView& e) {
    if (!FirstMacroSection(e)) return;
    const uint32_t n = e.size;
    const auto index = Locate(e, e.address, uint64_t{kMacroIndexEntryBytes} * n, "the macro index");
    if (!index) return;
    Aligned(e, *index);

    MacroSectionView s;
    const uint64_t head = *index + uint64_t{kMacroIndexEntryBytes} * n;
    uint64_t readEnd = head;
    // When the names cannot be read, only the index and whatever was read of the names head are
    // claimed.
    if (!ReadNamesHead(e, s, head, &readEnd)) {
        Claim(e, *index, readEnd);
        e.macros = std::move(s);
        return;
    }
    const uint64_t bodies = head + kNamesHeadBytes + s.namesLength;
    const std::vector<std::string> names = ReadNames(e, head + kNamesHeadBytes, bodies);
    CheckNames(e, names, n);
    // The claim runs from the index to the end that ReadBodies reports.
    Claim(e, *index, ReadBodies(e, s, *index, n, names, bodies));
    e.macros = std::move(s);
}

// The macro count, and whether this is the first macro section: an image has
// one, and decoding another (or the same one again) would only repeat the
// work, once per entry.
bool Inspector::FirstMacroSection(EntryView& e) {
    // More than 256 macros is listed but still decoded; only a zero count or a second section
    // stops here.
    const uint32_t n = e.size;
    if (n == 0) {
        e.problems.push_back("a macro section with no macros; without macros the entry is Empty");
        return false;
    }
    if (n > static_cast<uint32_t>(kMaxMacros)) e.problems.push_back(N(n) + " macros; a macro file holds at most 256");
    if (macroSection_) {
        e.problems.push_back("a second macro section, not decoded (entry " + N(*macroSection_) + "'s was)");
        return false;
    }
    // The index is recorded before decoding, so the first section counts as decoded even if it
    // turns out to be broken.
    macroSection_ = e.index;
    return true;
}

// `*readEnd` is the head itself when the head does not fit, or the end of the head when only the
// names overflow.
bool Inspector::ReadNamesHead(EntryView& e, MacroSectionView& s, uint64_t head, uint64_t* readEnd) {
    s.namesAddress = Address(head);
    if (!Inside(head, kNamesHeadBytes)) {
        e.problems.push_back("the names block at " + Hex32(s.namesAddress) + " lies outside the image");
        *readEnd = head;
        return false;
    }
    const uint16_t signature = GetLE16(b_ + head + NamesField::kSignature);
    const uint16_t version = GetLE16(b_ + head + NamesField::kVersion);
    s.namesLength = GetLE16(b_ + head + NamesField::kLength);
    // A wrong signature or version is listed but reading continues, since the length field may
    // still be usable.
    if (signature != kNamesSignature || version != kNamesVersion)
        e.problems.push_back("the names block starts with " + Hex16(signature) + " " + Hex16(version) +
                             ", not 0xA5A5 0x0001");
    if (!Inside(head + kNamesHeadBytes, s.namesLength)) {
        e.problems.push_back("the names block (" + Plural(s.namesLength, "byte", "bytes") +
                             " of names) runs past the end of the image");
        *readEnd = head + kNamesHeadBytes;
        return false;
    }
    return true;
}

// The zero-terminated names in [begin, end).
std::vector<std::string> Inspector::ReadNames(EntryView& e, uint64_t begin, uint64_t end) {
    // Consecutive zero bytes give empty names, and these count too; trailing bytes with no zero
    // byte are dropped with a problem.
    std::vector<std::string> names;
    const uint8_t* at = b_ + begin;
    const uint8_t* const stop = b_ + end;
    while (at < stop) {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<size_t>(stop - at)));
        if (!zero) {
            e.problems.push_back("the last name of the names block has no zero byte");
            break;
        }
        names.emplace_back(reinterpret_cast<const char*>(at), static_cast<size_t>(zero - at));
        at = zero + 1;
    }
    return names;
}

// n macros need n + 1 names because macro numbers index the names directly and name 0 is empty;
// for example, 3 macros need 4 names.
void Inspector::CheckNames(EntryView& e, const std::vector<std::string>& names, uint32_t n) {
    if (names.size() < static_cast<uint64_t>(n) + 1)
        e.problems.push_back("the names block holds " + Plural(names.size(), "name", "names") + "; " +
                             Plural(n, "macro needs", "macros need") + " " + N(static_cast<uint64_t>(n) + 1) +
                             " (name 0 is empty)");
    if (!names.empty() && !names[0].empty())
        e.problems.push_back("name 0 is \"" + Printable(names[0]) + "\"; it should be empty");
}

// Bodies follow the names, one macro after another in index order. Lines are
// read only forwards, so every byte is read once however the index points.
// Returns the end of the section as far as its lines show it.
uint64_t Inspector::ReadBodies(EntryView& e, MacroSectionView& s, uint64_t index, uint32_t n,
                               const std::vector<std::string>& names, uint64_t bodies) {
    // `next` advances past each macro's lines, so the index order sets where each body must start.
    uint64_t next = bodies;  // where the next body should start
    uint64_t sectionEnd = next;
    bool linesLost = false;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* ix = b_ + index + uint64_t{kMacroIndexEntryBytes} * k;
        const std::string entry = "index entry " + N(k + 1ull);
        // An index entry with all 8 bytes 0xFF gets no MacroView at all.
        if (GetLE32(ix) == 0xFFFFFFFFu && GetLE32(ix + 4) == 0xFFFFFFFFu) {  // all 8 bytes erased
            e.problems.push_back(entry + " was never filled in");
            continue;
        }
        MacroView m;
        m.bodyAddress = GetLE32(ix + MacroIndexField::kBodyAddress);
        m.lineCount = GetLE16(ix + MacroIndexField::kLineCount);
        // A number byte of 0 stands for macro 256.
        m.number = ix[MacroIndexField::kNumber] == 0 ? 256 : ix[MacroIndexField::kNumber];
        const std::string macro = "macro " + N(m.number) + " (" + entry + ")";
        // The name is looked up by macro number, not by index position.
        if (m.number < names.size())
            m.name = names[m.number];
        else
            e.problems.push_back(macro + " has no name in the names block");
        // A macro whose body cannot be placed is still listed, without lines, and `next` stays
        // where it was.
        if (const auto body = BodyStart(e, m, macro, next)) {
            if (!ReadLines(e, m, macro, *body, &next)) linesLost = true;
            sectionEnd = std::max(sectionEnd, next);
        }
        s.macros.push_back(std::move(m));
    }
    // Lines that ran to the end of the image show no real extent of the
    // section; claiming them would make every later item look overlapped.
    return linesLost ? bodies : sectionEnd;
}

// Where a macro's lines are read from: nothing when they lie outside the
// image or before the end of the previous macro's.
std::optional<uint64_t> Inspector::BodyStart(EntryView& e, const MacroView& m, const std::string& macro,
                                             uint64_t next) {
    // A body exactly at the limit is accepted; it then either has no lines or fails to find a zero
    // byte.
    const bool below = m.bodyAddress < kDeviceBase;
    const uint64_t body = below ? 0 : m.bodyAddress - kDeviceBase;
    if (below || body > limit_) {
        e.problems.push_back(macro + ": its lines at " + Hex32(m.bodyAddress) + " lie outside the image");
        return std::nullopt;
    }
    // Example with next at 0x200: a body at 0x210 is reported but read, leaving a gap; one at
    // 0x1F0 is reported and skipped, since reading it would reread bytes already read.
    if (body != next) {
        e.problems.push_back(macro + ": its lines start at " + Hex32(m.bodyAddress) + ", not at " +
                             Hex32(Address(next)) + " right after the previous macro's");
        if (body < next) return std::nullopt;
    }
    return body;
}

// Reads the macro's lines from `body` on and sets `*end` after the last.
// False when a line has no zero byte before the end of the image.
bool Inspector::ReadLines(EntryView& e, MacroView& m, const std::string& macro, uint64_t body, uint64_t* end) {
    // Each line ends at its zero byte. The search runs to the image's limit, so a line may extend
    // past the section into later items.
    uint64_t at = body;
    for (uint32_t j = 0; j < m.lineCount; ++j) {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(b_ + at, 0, static_cast<size_t>(limit_ - at)));
        if (!zero) {
            e.problems.push_back(macro + ": line " + N(j + 1ull) + " of " + N(m.lineCount) +
                                 " has no zero byte before the end of the image");
            *end = limit_;
            return false;
        }
        m.lines.emplace_back(reinterpret_cast<const char*>(b_ + at), static_cast<size_t>(zero - (b_ + at)));
        at = static_cast<uint64_t>(zero - b_) + 1;
    }
    *end = at;
    return true;
}

void Inspector::Font(EntryView& e) {
    const auto rec = Locate(e, e.address, kFontHeaderBytes, "the font record header");
    if (!rec) return;
    Aligned(e, *rec);
    const uint8_t* r = b_ + *rec;
    FontView f;
    const char* alias = reinterpret_cast<const char*>(r + FontField::kAlias);
    // The alias is taken up to its first zero byte or the field's full width, whichever comes
    // first.
    f.alias.assign(alias, strnlen(alias, kFontAliasBytes));
    f.kind = r[FontField::kKind];
    f.dataAddress = GetLE32(r + FontField::kDataAddress);
    f.dataSize = GetLE32(r + FontField::kDataSize);
    const uint32_t aliasAddress = GetLE32(r + FontField::kAliasAddress);
    // The record must point at its own alias field and at the data right after its header.
    if (aliasAddress != e.address + FontField::kAlias)
        e.problems.push_back("the alias address is " + Hex32(aliasAddress) + ", not " +
                             Hex32(e.address + uint64_t{FontField::kAlias}));
    if (f.dataAddress != e.address + kFontHeaderBytes)
        e.problems.push_back("the font data address is " + Hex32(f.dataAddress) + ", not " +
                             Hex32(e.address + uint64_t{kFontHeaderBytes}));
    if (!FontKindName(f.kind)) e.problems.push_back("unknown font kind " + N(f.kind));
    if (f.dataSize != e.size)
        e.problems.push_back("the record says " + Plural(f.dataSize, "byte", "bytes") + " of font data, the entry " +
                             N(e.size));
    // If the data do not fit, only the header is claimed, so nothing past the image enters the
    // overlap check.
    if (!Inside(*rec + kFontHeaderBytes, e.size)) {
        e.problems.push_back("the font data (" + Plural(e.size, "byte", "bytes") + ") run past the end of the image");
        Claim(e, *rec, *rec + kFontHeaderBytes);
    } else {
        Claim(e, *rec, *rec + kFontHeaderBytes + e.size);
    }
    e.font = std::move(f);
}

// The whole item is claimed before its header is checked, so even a file with a bad signature
// takes part in the overlap check.
void Inspector::Gif(EntryView& e) {
    const auto at = Locate(e, e.address, e.size, "the GIF file");
    if (!at) return;
    Aligned(e, *at);
    Claim(e, *at, *at + e.size);
    // Ten bytes are the six-byte signature plus the 16-bit logical screen width and height.
    if (e.size < 10) {
        e.problems.push_back("the GIF file has " + Plural(e.size, "byte", "bytes") +
                             ", too few for its header and logical screen size");
        return;
    }
    const uint8_t* g = b_ + *at;
    GifView v;
    v.signature.assign(reinterpret_cast<const char*>(g), 6);
    if (v.signature != "GIF87a" && v.signature != "GIF89a") {
        e.problems.push_back("the item does not start with GIF87a or GIF89a");
        // A signature that is not a GIF one is stored escaped, so it prints safely.
        v.signature = Printable(v.signature);
    }
    v.width = GetLE16(g + 6);
    v.height = GetLE16(g + 8);
    e.gif = std::move(v);
}

// After sorting by start, a sweep keeps the furthest end reached so far and the entry that reached
// it; each range starting before that end is reported against that entry. Example: entry 1 at
// [100, 200), entry 2 at [150, 180) and entry 3 at [190, 250) give the pairs 1 and 2, then 1 and
// 3.
void Inspector::CheckOverlaps(std::vector<EntryView>& entries) {
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.entry < b.entry;
    });
    // Which of two overlapping items is wrong cannot be told from the bytes:
    // both are told, each pair once.
    std::set<std::pair<uint32_t, uint32_t>> told;
    uint64_t reach = 0;
    uint32_t reachEntry = 0;
    for (const Range& r : ranges_) {
        // Ranges of the same entry never count against each other, and each pair is told only
        // once.
        if (r.begin < reach && r.entry != reachEntry &&
            told.insert({std::min(r.entry, reachEntry), std::max(r.entry, reachEntry)}).second) {
            entries[r.entry].problems.push_back("its bytes overlap those of entry " + N(reachEntry));
            entries[reachEntry].problems.push_back("its bytes overlap those of entry " + N(r.entry));
        }
        if (r.end > reach) {
            reach = r.end;
            reachEntry = r.entry;
        }
    }
}

// Tells the older layout apart by its tail mark, 68 bytes before the end, and gives the conversion
// command; any other mark is simply not a binary image.
std::string MarkError(const uint8_t* bytes, size_t length, uint16_t mark) {
    if (mark == kMarkOther) {
        const bool older = length >= kOlderLayoutTail && GetLE32(bytes + length - kOlderLayoutTail) == kOlderLayoutMark;
        if (older)
            return "This file is in the older layout (layout mark 0xFEEB, and the older-layout mark 68 bytes before "
                   "its end). Convert it to the current layout first: panelcast-cli convert OLD.bin --out NEW.bin";
        return "The layout mark is 0xFEEB, not 0xFEEC: this file was not made in the current layout (and it is not "
               "in the older layout either: it has no older-layout mark 68 bytes before its end).";
    }
    return "Not a binary image: the layout mark is " + Hex16(mark) + ", not 0xFEEC.";
}

}  // namespace

// The array position equals the entry type's low-nibble value; any value past the list gives
// nullptr.
const char* EntryTypeName(uint8_t type) {
    static const char* const names[] = {"Empty", "Bitmap", "BitmapRle", "Macros", "Font", "BitmapTransparent", "Gif"};
    return type < std::size(names) ? names[type] : nullptr;
}

const char* FontKindName(uint8_t kind) {
    static const char* const names[] = {"Plain", "Ext", "Aa2", "Aa4", "Exf"};
    return kind < std::size(names) ? names[kind] : nullptr;
}

// Header problems plus every entry's problems; notes are not counted.
size_t ImageInspection::ProblemCount() const {
    size_t n = problems.size();
    for (const auto& e : entries) n += e.problems.size();
    return n;
}

namespace {

// The header: the mark, the directory inside the file, the total size agreeing
// with the file's length. False, with the error set, when the file is not a
// binary image; the header's lesser problems are listed.
bool ReadHeader(const uint8_t* bytes, size_t length, ImageInspection& out, uint64_t& directoryEnd) {
    // The mark is checked first, so a short file with a wrong mark gets the mark error. A file of
    // 0 or 1 bytes skips the mark and gets the too-short error.
    if (length >= 2) {
        out.mark = GetLE16(bytes + HeaderField::kMark);
        if (out.mark != kMarkCurrent) {
            out.error = MarkError(bytes, length, out.mark);
            return false;
        }
    }
    if (length < kHeaderBytes) {
        out.error = "The file is too short for a binary image: " + Plural(length, "byte", "bytes") +
                    ", and its header alone has 8.";
        return false;
    }
    out.entryCount = GetLE16(bytes + HeaderField::kEntryCount);
    out.totalSize = GetLE32(bytes + HeaderField::kTotalSize);
    // Computed in 64 bits, so a large entry count cannot wrap.
    directoryEnd = kHeaderBytes + uint64_t{kEntryBytes} * out.entryCount;
    if (directoryEnd > length) {
        out.error = "The directory of " + Plural(out.entryCount, "entry", "entries") + " ends at offset " +
                    N(directoryEnd) + ", past the end of the file (" + Plural(length, "byte", "bytes") + ").";
        return false;
    }
    // A saved image is its total size rounded up to a multiple of 4.
    if (out.totalSize > length || RoundUp4(uint64_t{out.totalSize}) < length) {
        // The file's length must lie between the total size and that size rounded up to a multiple
        // of 4. A total of 1001 allows lengths 1001 to 1004; 1005 fails.
        out.error = "The header's total size (" + Plural(out.totalSize, "byte", "bytes") +
                    ") disagrees with the file's length (" + Plural(length, "byte", "bytes") + ").";
        return false;
    }
    // The problems from here on are lesser ones: they are listed, and inspection continues.
    if (out.entryCount == 0)
        out.problems.push_back("the directory has no entries; entry 0 (the macros) is always there");
    if (out.totalSize < directoryEnd)
        out.problems.push_back("the total size " + N(out.totalSize) + " ends inside the directory");
    if (out.totalSize > kImageCapacity)
        out.problems.push_back("the image is larger than the device memory (" + N(kImageCapacity) + " bytes)");
    return true;
}

// Directory entry `i`: its fields, its type and where that type may stand.
// True when its item is to be decoded.
bool ReadEntry(const uint8_t* bytes, uint32_t i, EntryView& e) {
    const uint8_t* d = bytes + EntryOffset(i);
    e.index = i;
    e.typeByte = d[EntryField::kType];
    e.address = GetLE32(d + EntryField::kAddress);
    e.size = GetLE32(d + EntryField::kSize);
    // An all-0xFF entry is accepted as unwritten only at index 0; anywhere else it is judged by
    // its type byte.
    const bool blank = std::all_of(d, d + kEntryBytes, [](uint8_t c) { return c == 0xFF; });
    if (i == 0 && blank) {
        // The conversion from the older layout leaves it so when there are no macros.
        e.typeName = "Empty";
        e.notes.push_back("entry 0 was left unwritten (all 0xFF): no macros, as converted from the older layout");
        return false;
    }
    // Only the low four bits choose the type.
    const uint8_t type = e.typeByte & 0x0F;
    if (!EntryTypeName(type)) {
        e.typeName = "type " + Hex8(e.typeByte);
        e.problems.push_back("unknown entry type " + N(e.typeByte));
        return false;
    }
    e.typeName = EntryTypeName(type);
    // High bits set in the type byte are a note for entry 0 but a problem for any other entry.
    if (e.typeByte != type) {
        const std::string text = "the type byte is " + Hex8(e.typeByte) + "; its low 4 bits give " + e.typeName;
        // The conversion copies entry 0's type byte from the older layout as it is.
        if (i == 0)
            e.notes.push_back(text + " (kept from the older layout)");
        else
            e.problems.push_back(text);
    }
    // Entry 0 may only be Empty or Macros, and Macros may only stand at entry 0; a violation is
    // listed, but the item is still decoded.
    if (i == 0 && type != static_cast<uint8_t>(EntryType::Empty) && type != static_cast<uint8_t>(EntryType::Macros))
        e.problems.push_back("entry 0 is for the macros, but it holds a " + e.typeName);
    if (i != 0 && type == static_cast<uint8_t>(EntryType::Macros))
        e.problems.push_back("only entry 0 holds the macros");
    return true;
}

}  // namespace

// A null pointer is treated as an empty file, which ReadHeader rejects as too short. `valid` is
// set only once the header passes.
ImageInspection InspectImage(const uint8_t* bytes, size_t length) {
    ImageInspection out;
    if (!bytes) length = 0;
    out.length = length;
    uint64_t directoryEnd = 0;
    if (!ReadHeader(bytes, length, out, directoryEnd)) return out;
    out.valid = true;

    // Items must lie within the total size the header states.
    Inspector inspector(bytes, out.totalSize, directoryEnd);
    // Each entry gets its index from ReadEntry, which CheckOverlaps uses to address `entries`.
    out.entries.resize(out.entryCount);
    for (uint32_t i = 0; i < out.entryCount; ++i) {
        if (ReadEntry(bytes, i, out.entries[i])) inspector.Decode(out.entries[i]);
    }
    // Must run after every entry is decoded, since each Decode may add claimed ranges.
    inspector.CheckOverlaps(out.entries);
    return out;
}

// An invalid image yields its error line alone. Otherwise the output is the header, the header's
// problems, one line per entry, then details for each entry that has any, and a final count.
std::vector<std::string> DescribeInspection(const ImageInspection& in) {
    std::vector<std::string> out;
    if (!in.valid) {
        out.push_back(in.error);
        return out;
    }
    out.push_back("mark " + Hex16(in.mark));
    out.push_back("entries " + N(in.entryCount));
    out.push_back("total size " + N(in.totalSize));
    for (const auto& p : in.problems) out.push_back("problem: " + p);
    for (const auto& e : in.entries)
        out.push_back("entry " + N(e.index) + ": " + e.typeName + " address " + Hex32(e.address) + " size " +
                      N(e.size));

    for (const auto& e : in.entries) {
        // Entries with nothing decoded and no notes or problems get no detail block.
        const bool details = e.bitmap || e.macros || e.font || e.gif || !e.notes.empty() || !e.problems.empty();
        if (!details) continue;
        out.push_back("item " + N(e.index) + " (" + e.typeName + "):");
        if (e.bitmap) {
            const BitmapView& v = *e.bitmap;
            out.push_back("  " + N(v.width) + " x " + N(v.height) + ", " + N(v.bytesPerRow) + " bytes per row, " +
                          N(v.bitsPerPixel) + " bits per pixel");
            if (v.palette)
                out.push_back("  palette header at " + Hex32(v.palette->headerAddress) + ": " +
                              Plural(v.palette->entryCount, "entry", "entries") + " at " +
                              Hex32(v.palette->entriesAddress));
            if (v.transparentColour) out.push_back("  transparent colour " + Hex16(*v.transparentColour));
            // A pixel byte count of zero means none was worked out, so it is left out.
            out.push_back("  pixel data at " + Hex32(v.pixelAddress) +
                          (v.pixelBytes ? ", " + Plural(v.pixelBytes, "byte", "bytes") : std::string()));
            // The RLE pixel count is shown only when the stream decoded exactly.
            if (v.rlePixels && v.rleExact)
                out.push_back("  RLE stream decodes to exactly " + N(v.width) + " x " + N(v.height) + " = " +
                              N(*v.rlePixels) + " pixels");
        }
        if (e.macros) {
            const MacroSectionView& s = *e.macros;
            out.push_back("  names block at " + Hex32(s.namesAddress) + ", " + Plural(s.namesLength, "byte", "bytes"));
            for (const auto& m : s.macros) {
                out.push_back("  macro " + N(m.number) + " " + Printable(m.name) + ": " +
                              Plural(m.lineCount, "line", "lines") + " at " + Hex32(m.bodyAddress));
                for (const auto& line : m.lines) out.push_back("    " + Printable(line));
            }
        }
        if (e.font) {
            const FontView& f = *e.font;
            const char* kind = FontKindName(f.kind);
            out.push_back("  alias \"" + Printable(f.alias) + "\", kind " + N(f.kind) + " (" +
                          (kind ? kind : "unknown") + "), " + Plural(f.dataSize, "byte", "bytes") +
                          " of font data at " + Hex32(f.dataAddress));
        }
        if (e.gif)
            out.push_back("  " + e.gif->signature + ", logical screen " + N(e.gif->width) + " x " + N(e.gif->height));
        for (const auto& n : e.notes) out.push_back("  note: " + n);
        for (const auto& p : e.problems) out.push_back("  problem: " + p);
    }
    // The total includes header problems as well as every entry's, but not notes.
    const size_t problems = in.ProblemCount();
    out.push_back(problems == 0 ? std::string("no problems found")
                                : Plural(problems, "problem", "problems") + " found");
    return out;
}

}  // namespace panelcast
