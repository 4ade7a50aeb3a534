/*
 * Builds the device image in one buffer: a header with a directory of entries, an optional macro
 * section, one record per listed picture (GIF files copied whole, BMPs turned into bitmap records
 * with prepared pixels), and then the fonts, each placed at a 4-byte aligned offset below
 * kImageCapacity. BuildBinaryImage creates a Builder, and its Run calls the steps in a fixed
 * order. The steps share pos_ (the next free offset), the ImageArea over img_, and the abandoned_
 * flag. Once abandoned_ is set, no more rows or fonts are built and Finish returns no image. A
 * problem with one row is put to the Ui: Ok skips that row, while Cancel, or having no Ui,
 * abandons the build.
 */
#include "builder/builder.h"

#include <algorithm>
#include <cstring>

#include "builder/file_limits.h"
#include "builder/image_area.h"
#include "builder/macro_section.h"
#include "builder/pixels.h"
#include "pictures/bmpfile.h"
#include "platform/file_reader.h"

namespace panelcast {
namespace {

// The header's entry count is a 16-bit field (see WriteHeaderAndDirectory). Entry 0 counts against
// this limit, so the message offers kMaxEntries - 1 = 65534 images and fonts.
constexpr uint32_t kMaxEntries = 65535;

// Gives the value of one hex digit in either case, or -1 for any other character, which
// TransparentColourOf reads as "no colour".
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Done means the record was written. Skipped leaves the row's entry empty and moves on. SkipRest
// stops the rows but keeps the build (out of space). Abandon gives up the whole build.
enum class RowOutcome { Done, Skipped, SkipRest, Abandon };

// Why a bitmap record cannot describe a prepared image: its row length is a
// 16-bit field, its palette has at most 256 entries, and an image without
// pixels would leave a record that reads as damaged.
std::optional<std::string> RecordCannotHold(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t bits,
                                            uint32_t paletteCount) {
    if (width == 0 || height == 0)
        return "The image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ").";
    if (rowBytes > 0xFFFF)
        return "A row of " + std::to_string(width) + " pixels takes " + std::to_string(rowBytes) +
               " bytes; a bitmap record holds at most 65535 bytes per row.";
    if (bits == 8 && paletteCount > kMaxPaletteEntries)
        return "The image has " + std::to_string(paletteCount) + " palette entries; a bitmap record holds at most 256.";
    return std::nullopt;
}

class Builder {
public:
    Builder(const BuildInputs& in, FontList& fonts, Clock& clock, Ui* ui)
        : in_(in), fonts_(fonts), clock_(clock), ui_(ui) {}

    std::optional<BinaryImage> Run();

private:
    // With no Ui nobody can agree to a skip, so the build is abandoned. Ok maps to Skipped and any
    // other answer to Abandon; the out-of-space callers turn Skipped into SkipRest.
    RowOutcome Ask(const std::string& text, const std::string& path) {
        if (!ui_) return RowOutcome::Abandon;
        const MsgAnswer a = ui_->MessageBox(text, path, MsgIcon::Error, MsgButtons::OkCancel);
        return a == MsgAnswer::Ok ? RowOutcome::Skipped : RowOutcome::Abandon;
    }
    void Status(const std::string& text) {
        if (ui_) ui_->SetStatus(text);
    }
    // Dispatches pending events; once the application asks to quit, the build
    // is abandoned and no more pumping happens.
    void Pump() {
        // quit_ latches, so a quit request is acted on only once and Pump is never called again
        // after it.
        if (quit_ || !ui_) return;
        if (!ui_->Pump()) {
            quit_ = true;
            abandoned_ = true;
        }
    }
    // Fills directory entry i, which WriteHeaderAndDirectory has already laid out, so i must be
    // below the entry count given there. The address is the device address, kDeviceBase + offset.
    void Entry(uint32_t i, EntryType type, uint32_t offset, uint32_t size) {
        uint8_t* e = area_->At(EntryOffset(i));
        e[EntryField::kType] = static_cast<uint8_t>(type);
        SetLE32(e + EntryField::kAddress, kDeviceBase + offset);
        SetLE32(e + EntryField::kSize, size);
    }
    // The steps of Run, in order.
    void ReadFontList();
    bool DirectoryFits(uint64_t entries);
    void WriteHeaderAndDirectory(uint32_t entries);
    void MacroStage();
    void ImageRows(uint32_t rows);
    void FontStage(uint32_t rows);
    std::optional<BinaryImage> Finish();

    RowOutcome GifRow(uint32_t i, const std::string& path);
    RowOutcome BmpRow(uint32_t i, const std::string& path);
    bool Font(uint32_t entry, const FontEntry& font);

    const BuildInputs& in_;
    FontList& fonts_;
    Clock& clock_;
    Ui* ui_;
    BinaryImage img_;
    std::optional<ImageArea> area_;  // over img_ once the build starts
    BMPfile bmp_;                    // kept, with its buffers, from image to image
    PixelWriter pixels_;
    // Offset of the next free byte in img_. It starts just past the directory and only grows.
    uint32_t pos_ = 0;
    bool abandoned_ = false;
    // Set when the fonts do not fit, so that Finish leaves the "Store operation aborted" status in
    // place instead of showing "Done".
    bool fontsTooLarge_ = false;
    bool quit_ = false;
};

// Each GIF gets its own BMPfile and is stored byte for byte. An unreadable or oversized file is
// put to the user only when askOnUnreadableGif is set; otherwise it is skipped without asking.
RowOutcome Builder::GifRow(uint32_t i, const std::string& path) {
    BMPfile gif;
    if (const auto tooLarge = ImageFileTooLarge(path)) {
        ShowError(ui_, *tooLarge, path);
        return in_.askOnUnreadableGif ? Ask("Failed to find image file!", path) : RowOutcome::Skipped;
    }
    if (!gif.LoadGIF(path, ui_))
        return in_.askOnUnreadableGif ? Ask("Failed to find image file!", path) : RowOutcome::Skipped;
    pos_ = RoundUp4(pos_);
    // The sum is taken in 64 bits so that pos_ plus the file size cannot wrap before it is
    // compared with the capacity.
    if (static_cast<uint64_t>(pos_) + gif.GetFileSize() > kImageCapacity) {
        const RowOutcome a = Ask("Ran out of storage space.  This image and all remaining will be skipped.", path);
        return a == RowOutcome::Skipped ? RowOutcome::SkipRest : a;
    }
    std::memcpy(area_->At(pos_), gif.GetFileBytes(), gif.GetFileSize());
    area_->Cover(pos_, pos_ + gif.GetFileSize());
    if (in_.onGifStored) in_.onGifStored(path, gif.GetFileBytes(), gif.GetFileSize());
    Entry(i, EntryType::Gif, pos_, gif.GetFileSize());
    // The next record starts at the 4-byte boundary after this file.
    pos_ = RoundUp4(pos_ + gif.GetFileSize());
    return RowOutcome::Done;
}

// Each check runs before any bytes are placed, so a refused BMP leaves the image and pos_ as they
// were, apart from the alignment step.
RowOutcome Builder::BmpRow(uint32_t i, const std::string& path) {
    if (const auto tooLarge = ImageFileTooLarge(path)) return Ask(*tooLarge + "  This BMP will be skipped.", path);
    if (!bmp_.LoadBMP(path, ui_)) return Ask("Failed to find image file!", path);
    // Sizes the record's 16-bit fields cannot hold are refused before any
    // pixel is prepared.
    if (bmp_.PixelsPerRow() > 0xFFFF || bmp_.RowCount() > 0xFFFF)
        return Ask("The image is " + std::to_string(bmp_.PixelsPerRow()) + " x " + std::to_string(bmp_.RowCount()) +
                       " pixels; a bitmap record holds at most 65535 x 65535.  This BMP will be skipped.",
                   path);
    // A rowBytes of 0 means the pixel layout could not be planned.
    const PixelLayout layout = PlanImagePixels(bmp_, path);
    if (layout.rowBytes == 0) return Ask("BMP Compression failed!  This BMP will be skipped.", path);
    const uint32_t bits = layout.bits;
    const uint32_t paletteCount = bits == 8 ? bmp_.UsablePaletteCount() : 0;
    if (const auto why = RecordCannotHold(bmp_.PixelsPerRow(), bmp_.RowCount(), layout.rowBytes, bits, paletteCount))
        return Ask(*why + "  This BMP will be skipped.", path);

    pos_ = RoundUp4(pos_);
    // A record never starts with fewer than 20 bytes left in its 4096-byte page.
    if (pos_ % kPageBytes > kPageBytes - kBitmapHeaderBytes) pos_ = (pos_ / kPageBytes + 1) * kPageBytes;
    // The palette header plus one entry per usable colour, only for 8-bit images.
    const uint64_t paletteBytes = bits == 8 ? kPaletteHeaderBytes + uint64_t{kPaletteEntryBytes} * paletteCount : 0;
    // Clamped to the capacity so that the room passed to Write, kImageCapacity - pixelAt, cannot
    // wrap below zero.
    const uint64_t pixelAt = std::min<uint64_t>(pos_ + kBitmapHeaderBytes + paletteBytes, kImageCapacity);

    // The pixels go straight to their place in the image, coded or plain.
    uint32_t length = 0;
    bool compressed = false;
    // Write reports the length it wrote and whether it used the coded form; that choice decides
    // between Bitmap and BitmapRle below.
    const PixelWriter::Result written =
        pixels_.Write(bmp_, layout, area_->At(pixelAt), kImageCapacity - pixelAt, &length, &compressed);
    if (written == PixelWriter::Result::NoRoom) {
        const RowOutcome a = Ask("Ran out of storage space.  This BMP and all remaining will be skipped.", path);
        return a == RowOutcome::Skipped ? RowOutcome::SkipRest : a;
    }
    // The palette is copied after the pixels, to just past its header. A failure of either shows
    // the read error and then asks whether to skip.
    if (written != PixelWriter::Result::Written ||
        (bits == 8 && !bmp_.CopyPalette(area_->At(pos_ + kBitmapHeaderBytes + kPaletteHeaderBytes)))) {
        ShowError(ui_, "Could not read entire file!", path);
        return Ask("Failed to find image file!", path);
    }
    const uint64_t recordBytes = kBitmapHeaderBytes + paletteBytes + length;

    // The fixed fields (with the palette header's unused bytes) read 0xFF
    // until set; the palette entries and the pixels are written in full.
    const uint64_t fieldsEnd = pos_ + kBitmapHeaderBytes + (bits == 8 ? kPaletteHeaderBytes : 0);
    area_->Erase(fieldsEnd);
    area_->Cover(fieldsEnd, pixelAt + length);
    uint8_t* rec = area_->At(pos_);
    const uint32_t address = kDeviceBase + pos_;
    SetLE16(rec + BitmapField::kWidth, static_cast<uint16_t>(bmp_.GetWidth()));
    SetLE16(rec + BitmapField::kHeight, static_cast<uint16_t>(bmp_.GetHeight()));
    SetLE16(rec + BitmapField::kRowBytes, static_cast<uint16_t>(layout.rowBytes));
    SetLE16(rec + BitmapField::kBitsPerPixel, static_cast<uint16_t>(bits));
    // Example: with a 20-byte header and no palette, pixelAt - pos_ is 20, so this field holds the
    // record's own address + 20.
    SetLE32(rec + BitmapField::kPixelAddress, address + static_cast<uint32_t>(pixelAt - pos_));
    // For 8-bit images this points at the palette header, which sits right after the bitmap
    // header. It is overwritten below when the name gives a transparent colour.
    SetLE32(rec + BitmapField::kPaletteOrColour, bits == 8 ? address + kBitmapHeaderBytes : 0);
    SetLE32(rec + BitmapField::kReserved, 0);
    if (bits == 8) {
        uint8_t* header = rec + kBitmapHeaderBytes;
        SetLE32(header + PaletteField::kEntryCount, paletteCount);
        header[PaletteField::kZero] = 0;
        // An empty palette gets address 0 instead of pointing past its header.
        SetLE32(header + PaletteField::kEntriesAddress,
                paletteCount ? address + kBitmapHeaderBytes + kPaletteHeaderBytes : 0);
    }

    EntryType type = compressed ? EntryType::BitmapRle : EntryType::Bitmap;
    // A colour taken from the file name replaces the palette-or-colour field and marks the entry
    // as transparent, in place of the RLE or plain type.
    if (auto colour = TransparentColourOf(path)) {
        SetLE32(rec + BitmapField::kPaletteOrColour, *colour);
        type = EntryType::BitmapTransparent;
    }
    Entry(i, type, pos_, static_cast<uint32_t>(recordBytes));
    pos_ = RoundUp4(pos_ + static_cast<uint32_t>(recordBytes));
    return RowOutcome::Done;
}

// Writes a header, then the font file read straight into the image after it. Returning false makes
// FontStage abandon the build.
bool Builder::Font(uint32_t entry, const FontEntry& font) {
    FileReader file;
    if (!file.Open(font.fontPath)) {
        ShowError(ui_, "Font file not found\n" + font.fontPath + ": " + file.Error(), "Error ");
        return false;
    }
    const uint64_t size = file.Size();
    pos_ = RoundUp4(pos_);
    // size is 64-bit, so the whole sum is 64-bit and cannot wrap.
    if (pos_ + kFontHeaderBytes + size > kImageCapacity) {
        ShowError(ui_, "Font file(s) too large for device", "Error ");
        fontsTooLarge_ = true;
        Status("Store operation aborted");
        return false;
    }
    area_->Erase(pos_ + kFontHeaderBytes);
    uint8_t* rec = area_->At(pos_);
    const uint32_t address = kDeviceBase + pos_;
    SetLE32(rec + FontField::kAliasAddress, address + FontField::kAlias);
    SetLE32(rec + FontField::kDataAddress, address + kFontHeaderBytes);
    // Copies exactly kFontAliasBytes, so font.alias must hold at least that many bytes.
    std::memcpy(rec + FontField::kAlias, font.alias.data(), kFontAliasBytes);
    rec[FontField::kKind] = static_cast<uint8_t>(FontKindOf(font.fontPath));
    SetLE32(rec + FontField::kDataSize, static_cast<uint32_t>(size));
    // Straight into the image: a font is never copied on its way in.
    if (file.Read(rec + kFontHeaderBytes, static_cast<size_t>(size)) != size) {
        ShowError(ui_, "Font file could not be read completely", font.fontPath);
        return false;
    }
    area_->Cover(pos_ + kFontHeaderBytes, pos_ + kFontHeaderBytes + size);
    Entry(entry, EntryType::Font, pos_, static_cast<uint32_t>(size));
    // Not rounded here; the next Font rounds pos_ before it starts, and Finish rounds the total.
    pos_ += kFontHeaderBytes + static_cast<uint32_t>(size);
    return true;
}

// Example: 3 rows and 2 fonts give 6 entries. Rows use entries 1 to 3 and fonts use 4 and 5; entry
// 0 is not given to any row or font here.
std::optional<BinaryImage> Builder::Run() {
    ReadFontList();
    const uint32_t rows = static_cast<uint32_t>(in_.rows.size());
    const uint64_t entries = static_cast<uint64_t>(rows) + static_cast<uint32_t>(fonts_.fontCount) + 1;
    if (!DirectoryFits(entries)) return std::nullopt;
    WriteHeaderAndDirectory(static_cast<uint32_t>(entries));
    MacroStage();
    ImageRows(rows);
    FontStage(rows);
    return Finish();
}

// The font list is read again at every build, so the fonts are the files as
// they are now; a list that fails abandons the build.
void Builder::ReadFontList() {
    // An empty field means no fonts, and the count is reset so a count left from an earlier build
    // is not reused.
    if (in_.fontListField.empty()) {
        fonts_.fontCount = 0;
        return;
    }
    if (!LoadFontList(in_.fontListField, in_.fontFolder, fonts_, ui_)) {
        fonts_.fontCount = 0;
        abandoned_ = true;
    }
}

bool Builder::DirectoryFits(uint64_t entries) {
    if (entries <= kMaxEntries) return true;
    ShowError(ui_,
              "Too many images and fonts: the directory holds at most " + std::to_string(kMaxEntries - 1) + " of them.",
              "Error ");
    Status("Done");
    return false;
}

// The image starts erased, with every directory entry empty; the total size
// stays 0 until the build is kept.
void Builder::WriteHeaderAndDirectory(uint32_t entries) {
    area_.emplace(img_);
    area_->Erase(kHeaderBytes + kEntryBytes * static_cast<uint64_t>(entries));
    uint8_t* d = area_->At(0);
    SetLE16(d + HeaderField::kMark, kMarkCurrent);
    // Cannot truncate, because DirectoryFits has already held entries to at most 65535.
    SetLE16(d + HeaderField::kEntryCount, static_cast<uint16_t>(entries));
    SetLE32(d + HeaderField::kTotalSize, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = d + EntryOffset(i);
        e[EntryField::kType] = static_cast<uint8_t>(EntryType::Empty);
        SetLE32(e + EntryField::kAddress, 0);
        SetLE32(e + EntryField::kSize, 0);
    }
    pos_ = EntryOffset(entries);
}

void Builder::MacroStage() {
    if (!in_.macros) return;
    const uint32_t from = pos_;
    // BuildMacroSection writes at pos_ and advances it; a failure abandons the build but leaves
    // pos_ as it returned it.
    if (BuildMacroSection(img_, &pos_, in_.macroField, *in_.macros, clock_, ui_, in_.header))
        area_->Cover(from, pos_);  // every byte of the section is written
    else
        abandoned_ = true;
}

void Builder::ImageRows(uint32_t rows) {
    bool skipRest = false;
    // Row i takes directory entry i + 1. The loop stops at an abandon or at the first SkipRest.
    for (uint32_t i = 0; i < rows && !abandoned_ && !skipRest; ++i) {
        Status("Compressing BMP " + std::to_string(i + 1) + "/" + std::to_string(rows) + "...");
        Pump();  // a quit abandons the build, but the row in hand is still built
        const std::string& path = in_.rows[i];
        const RowOutcome outcome = BMPfile::IsGifName(path) ? GifRow(i + 1, path) : BmpRow(i + 1, path);
        if (outcome == RowOutcome::Abandon) abandoned_ = true;
        if (outcome == RowOutcome::SkipRest) skipRest = true;
    }
}

void Builder::FontStage(uint32_t rows) {
    if (fonts_.fontCount == 0 || abandoned_) return;
    for (int j = 0; j < fonts_.fontCount; ++j) {
        Pump();  // after a quit the fonts still go in, and the result is discarded
        // Font j takes entry rows + j + 1, right after the last image entry.
        if (!Font(rows + static_cast<uint32_t>(j) + 1, fonts_.entries[static_cast<size_t>(j)])) {
            abandoned_ = true;
            return;
        }
    }
}

// A kept build records its total size, rounded up to 4 bytes; one that holds
// nothing but the header and an empty entry 0 gives no image.
std::optional<BinaryImage> Builder::Finish() {
    std::optional<BinaryImage> result;
    if (!abandoned_) {
        const uint32_t size = RoundUp4(pos_);
        // Example: with no rows, no fonts and no macro bytes, entries is 1 and pos_ stays at
        // EntryOffset(1), so no image is returned.
        if (size > EntryOffset(1)) {
            SetLE32(area_->At(0) + HeaderField::kTotalSize, size);
            area_->Finish(size);
            result = std::move(img_);
        }
    }
    if (!fontsTooLarge_) Status("Done");
    return result;
}

}  // namespace

// Reads the four characters after the first ".tr" as a hex colour; for example "logo.tr001F.bmp"
// gives 0x001F = 31. Too few characters or any non-hex digit gives no colour.
std::optional<uint16_t> TransparentColourOf(const std::string& path) {
    const size_t at = path.find(".tr");
    if (at == std::string::npos || at + 7 > path.size()) return std::nullopt;
    int value = 0;
    for (size_t k = at + 3; k < at + 7; ++k) {
        const int digit = HexValue(path[k]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<uint16_t>(value);
}

BuildResult BuildBinaryImage(const BuildInputs& inputs, FontList& fonts, Clock& clock, Ui* ui) {
    BuildResult result;
    // Set whether or not an image results, so callers can always report the capacity.
    result.maxFileSizeText = std::to_string(kImageCapacity);
    Builder builder(inputs, fonts, clock, ui);
    result.image = builder.Run();
    return result;
}

}  // namespace panelcast
