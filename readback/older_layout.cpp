/*
 * Converts an image in the older layout into a `BinaryImage` in the current layout, and checks a
 * converted image by inspecting it. `Converter` writes a current header and directory into `out_`
 * through `area_`, then appends entry 0's macro index and names, then each later item in directory
 * order, with `pos_` as the write cursor. Each older address becomes an offset that is checked
 * against the loaded length before any read, and each append is checked against the device
 * capacity. The first failure stops the run, keeps its message in `error_` and yields nullopt.
 * Addresses inside copied records are relocated by keeping their distance from the record's start.
 */
#include "readback/older_layout.h"

#include <algorithm>

#include "builder/image_area.h"
#include "readback/inspect.h"

namespace panelcast {
namespace {

class Converter {
public:
    Converter(const uint8_t* in, uint32_t length) : in_(in), length_(length) {}

    std::optional<BinaryImage> Run(std::string* error);

private:
    // True when [offset, offset + bytes) lies inside the loaded bytes.
    bool Inside(uint64_t offset, uint64_t bytes) const { return offset + bytes <= length_; }
    // Offset of an older device address, or a value past every buffer.
    static uint64_t OlderOffset(uint32_t address) {
        // Addresses below the older base map to a huge offset, so `Inside` rejects them without
        // `offset + bytes` wrapping.
        return address >= kOlderDeviceBase ? address - kOlderDeviceBase : UINT64_MAX / 2;
    }
    bool Fail(const std::string& what) {
        error_ = "Cannot convert the older-layout image: " + what;
        return false;
    }
    // `Room(0)` checks only that what is already reserved fits.
    bool Room(uint64_t bytes) {
        if (pos_ + bytes <= kImageCapacity) return true;
        return Fail("the converted image would not fit the device memory.");
    }
    bool Macros();
    bool Item(uint32_t i);
    // Writes directory entry `i` of the new image; fields never written keep the 0xFF from the
    // erase in `Run`.
    void Entry(uint32_t i, uint8_t type, uint32_t address, uint32_t size) {
        uint8_t* e = At(EntryOffset(i));
        e[EntryField::kType] = type;
        SetLE32(e + EntryField::kAddress, address);
        SetLE32(e + EntryField::kSize, size);
    }
    uint32_t Here() const { return kDeviceBase + static_cast<uint32_t>(pos_); }
    uint8_t* At(uint64_t offset) { return area_->At(offset); }

    const uint8_t* in_;
    uint32_t length_;
    uint32_t count_ = 0;
    uint64_t pos_ = 0;
    BinaryImage out_;
    std::optional<ImageArea> area_;  // over out_ once the header is known
    std::string error_;
};

std::optional<BinaryImage> Converter::Run(std::string* error) {
    auto failed = [&]() -> std::optional<BinaryImage> {
        if (error) *error = error_;
        return std::nullopt;
    };
    if (!Inside(0, kOlderHeaderBytes)) {
        Fail("its header lies outside the loaded file.");
        return failed();
    }
    // The entry count is read at the same header field the current layout uses.
    count_ = GetLE16(in_ + HeaderField::kEntryCount);
    if (count_ == 0) {
        Fail("it has no directory entries.");
        return failed();
    }
    if (!Inside(kOlderHeaderBytes, static_cast<uint64_t>(kOlderEntryBytes) * count_)) {
        Fail("its directory lies outside the loaded file.");
        return failed();
    }
    // The cursor starts past the new header and directory; with 3 entries it is kHeaderBytes + 3 *
    // kEntryBytes.
    pos_ = kHeaderBytes + static_cast<uint64_t>(kEntryBytes) * count_;
    if (!Room(0)) return failed();
    area_.emplace(out_);
    area_->Erase(pos_);  // header and directory: entries not set read 0xFF
    SetLE16(At(HeaderField::kMark), kMarkCurrent);
    SetLE16(At(HeaderField::kEntryCount), static_cast<uint16_t>(count_));

    if (!Macros()) return failed();
    // Entry 0 is always the macro section, so the items start at 1.
    for (uint32_t i = 1; i < count_; ++i)
        if (!Item(i)) return failed();

    // The header keeps the unrounded end, while the area is finished at a multiple of 4: an end of
    // 1001 gives 1004.
    const uint32_t end = static_cast<uint32_t>(pos_);
    SetLE32(At(HeaderField::kTotalSize), end);
    area_->Finish(RoundUp4(end));
    if (error) error->clear();
    // This nullopt comes with an empty error, which tells an image with nothing past an empty
    // entry 0 apart from a failed conversion.
    if (out_.size <= EntryOffset(1)) return std::nullopt;  // nothing past an empty entry 0
    return std::move(out_);
}

bool Converter::Macros() {
    const uint8_t* entry = in_ + OlderEntryOffset(0);
    const uint32_t macros = GetLE32(entry + OlderEntryField::kSize);
    if (macros == 0) return true;  // new entry 0 keeps 0xFF in all its bytes

    // The older index holds `macros` records of kOlderIndexBytes each; the names follow it
    // directly.
    const uint64_t index = OlderOffset(GetLE32(entry + OlderEntryField::kAddress));
    if (!Inside(index, static_cast<uint64_t>(kOlderIndexBytes) * macros))
        return Fail("its macro index lies outside the loaded file.");
    const uint64_t namesAt = index + static_cast<uint64_t>(kOlderIndexBytes) * macros;
    // Names and bodies run up to the first item; without items, to the end.
    const uint64_t namesEnd =
        count_ > 1 ? OlderOffset(GetLE32(in_ + OlderEntryOffset(1) + OlderEntryField::kAddress)) : length_;
    // The `namesEnd < namesAt` case is rejected here before `namesEnd - namesAt` is taken, so that
    // subtraction cannot wrap.
    if (namesEnd < namesAt + kNamesHeadBytes || !Inside(namesAt, namesEnd - namesAt))
        return Fail("its macro names lie outside the loaded file.");

    if (!Room(uint64_t{kMacroIndexEntryBytes} * macros)) return false;
    const uint64_t newIndex = pos_;
    Entry(0, entry[OlderEntryField::kType], Here(), macros);
    pos_ += uint64_t{kMacroIndexEntryBytes} * macros;
    // The whole new index is set to 0xFF so the byte no field writes keeps that value.
    area_->Erase(pos_);  // an index entry's last byte is never set

    // Names and bodies are copied as one span, so each body keeps its distance from the first
    // body.
    const uint64_t copied = namesEnd - namesAt;
    if (!Room(copied)) return false;
    const uint32_t newNames = Here();
    std::copy(in_ + namesAt, in_ + namesEnd, At(pos_));
    area_->Cover(pos_, pos_ + copied);
    pos_ += copied;

    const uint32_t namesLength = GetLE16(in_ + namesAt + NamesField::kLength);
    // Bodies are taken to start right after the 6-byte names head and the L name bytes; a body's
    // new address is newFirstBody + (older address - older first body), e.g. 0x2200 + (0x1040 -
    // 0x1000) = 0x2240.
    const uint32_t newFirstBody = newNames + kNamesHeadBytes + namesLength;
    const uint32_t olderFirstBody = GetLE32(in_ + index + OlderIndexField::kBodyAddress);
    for (uint32_t k = 0; k < macros; ++k) {
        const uint8_t* older = in_ + index + static_cast<uint64_t>(kOlderIndexBytes) * k;
        uint8_t* fresh = At(newIndex + uint64_t{kMacroIndexEntryBytes} * k);
        SetLE32(fresh + MacroIndexField::kBodyAddress,
                newFirstBody + (GetLE32(older + OlderIndexField::kBodyAddress) - olderFirstBody));
        // The two bytes of the line count are copied as stored, in their byte order.
        fresh[MacroIndexField::kLineCount] = older[OlderIndexField::kLineCount];
        fresh[MacroIndexField::kLineCount + 1] = older[OlderIndexField::kLineCount + 1];
        fresh[MacroIndexField::kNumber] = older[OlderIndexField::kNumber];
    }
    return true;
}

bool Converter::Item(uint32_t i) {
    const uint8_t* entry = in_ + OlderEntryOffset(i);
    // Only the low four bits of the older type byte choose how the item is converted.
    const uint8_t type = entry[OlderEntryField::kType] & 0x0F;
    const uint32_t olderAddress = GetLE32(entry + OlderEntryField::kAddress);
    const uint32_t size = GetLE32(entry + OlderEntryField::kSize);
    const uint64_t from = OlderOffset(olderAddress);
    const std::string item = "item " + std::to_string(i);

    // An empty entry gets zero type, address and size, and takes no bytes or alignment.
    if (type == static_cast<uint8_t>(EntryType::Empty)) {
        Entry(i, 0, 0, 0);
        return true;
    }
    pos_ = RoundUp4(pos_);
    const uint32_t address = Here();

    if (type == static_cast<uint8_t>(EntryType::Font)) {
        // An older font is its older header followed by `size` data bytes; the new record replaces
        // that header with the current one.
        if (!Inside(from, kOlderFontHeaderBytes + static_cast<uint64_t>(size)))
            return Fail(item + " (a font) lies outside the loaded file.");
        if (!Room(kFontHeaderBytes + static_cast<uint64_t>(size))) return false;
        const uint8_t* older = in_ + from;
        // Header bytes not written below stay 0xFF.
        area_->Erase(pos_ + kFontHeaderBytes);
        uint8_t* rec = At(pos_);
        // The alias address points into the record's own header, and the data address to the bytes
        // right after it.
        SetLE32(rec + FontField::kAliasAddress, address + FontField::kAlias);
        SetLE32(rec + FontField::kDataAddress, address + kFontHeaderBytes);
        std::copy(older + OlderFontField::kAlias, older + OlderFontField::kAlias + kFontAliasBytes,
                  rec + FontField::kAlias);
        rec[FontField::kKind] = older[OlderFontField::kKind];
        SetLE32(rec + FontField::kDataSize, GetLE32(older + OlderFontField::kDataSize));
        std::copy(older + kOlderFontHeaderBytes, older + kOlderFontHeaderBytes + size, rec + kFontHeaderBytes);
        area_->Cover(pos_ + kFontHeaderBytes, pos_ + kFontHeaderBytes + size);
        pos_ += kFontHeaderBytes + static_cast<uint64_t>(size);
        // The directory size counts only the font data, not its header.
        Entry(i, type, address, size);
        return true;
    }

    if (!Inside(from, size)) return Fail(item + " lies outside the loaded file.");
    if (!Room(size)) return false;
    std::copy(in_ + from, in_ + from + size, At(pos_));
    area_->Cover(pos_, pos_ + size);
    // Every type other than Empty, Font and Gif is handled as a bitmap record.
    if (type != static_cast<uint8_t>(EntryType::Gif)) {
        // A bitmap record: relocate its pixel and palette addresses.
        if (size < kBitmapHeaderBytes) return Fail(item + " (a bitmap) is too short for its record header.");
        const uint8_t* older = in_ + from;
        uint8_t* rec = At(pos_);
        SetLE32(rec + BitmapField::kPixelAddress,
                address + (GetLE32(older + BitmapField::kPixelAddress) - olderAddress));
        // In a BitmapTransparent record this field is the colour, which stays as copied.
        if (type != static_cast<uint8_t>(EntryType::BitmapTransparent)) {
            const uint32_t palette = GetLE32(older + BitmapField::kPaletteOrColour);
            if (palette == 0) {
                SetLE32(rec + BitmapField::kPaletteOrColour, 0);
            } else {
                const uint64_t header = OlderOffset(palette);
                // Checking `header < from` first keeps `header - from` from wrapping; the whole
                // palette header must lie inside the record.
                if (header < from || header - from + kPaletteHeaderBytes > size)
                    return Fail(item + ": its palette header lies outside its record.");
                SetLE32(rec + BitmapField::kPaletteOrColour, address + (palette - olderAddress));
                // An entries address of 0 means the palette has no entries and stays 0.
                const uint32_t entries = GetLE32(in_ + header + PaletteField::kEntriesAddress);
                if (entries != 0)
                    SetLE32(rec + (header - from) + PaletteField::kEntriesAddress, address + (entries - olderAddress));
            }
        }
    }
    pos_ += size;
    Entry(i, type, address, size);
    return true;
}

}  // namespace

// Image-wide problems come first, then each entry's with an "entry N: " prefix; an image that is
// not valid gives only its error.
std::vector<std::string> ConvertedImageProblems(const BinaryImage& image) {
    const ImageInspection in = InspectImage(image.Bytes(), image.size);
    if (!in.valid) return {in.error};
    std::vector<std::string> problems = in.problems;
    for (const auto& e : in.entries)
        for (const auto& p : e.problems) problems.push_back("entry " + std::to_string(e.index) + ": " + p);
    return problems;
}

std::optional<BinaryImage> ConvertOlderLayoutImage(const uint8_t* bytes, uint32_t length, std::string* error) {
    // A null pointer is treated as zero bytes, so the header check reports it instead of reading
    // through it.
    if (!bytes) length = 0;
    Converter converter(bytes, length);
    return converter.Run(error);
}

}  // namespace panelcast
