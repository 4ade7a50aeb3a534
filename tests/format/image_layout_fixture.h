// Binary images laid out in code, item by item, for the tests and the fuzz
// seeds: the current layout as the builder writes it, and the older layout
// as the conversion reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/binary_image.h"
#include "sources/font_list.h"

namespace panelcast::testing {

// The current layout: header, directory of Empty entries, then items
// appended in build order with the builder's alignment rules.
class ImageComposer {
public:
    explicit ImageComposer(uint16_t entries) : bytes_(kHeaderBytes + kEntryBytes * entries, 0xFF) {
        SetLE16(bytes_.data(), 0xFEEC);
        SetLE16(bytes_.data() + 2, entries);
        SetLE32(bytes_.data() + 4, 0);
        for (uint16_t i = 0; i < entries; ++i) Entry(i, EntryType::Empty, 0, 0);
    }

    static uint32_t Address(uint64_t offset) { return static_cast<uint32_t>(kDeviceBase + offset); }
    uint32_t Position() const { return static_cast<uint32_t>(bytes_.size()); }

    void Entry(uint32_t i, EntryType type, uint32_t address, uint32_t size) {
        uint8_t* e = bytes_.data() + kHeaderBytes + kEntryBytes * i;
        e[0] = static_cast<uint8_t>(type);
        SetLE32(e + 4, address);
        SetLE32(e + 8, size);
    }

    // Macro section at the current position (the end of the directory):
    // index, names block, bodies; entry 0 filled in.
    void Macros(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& bodies) {
        const uint32_t n = static_cast<uint32_t>(names.size());
        const uint32_t index = Position();
        Entry(0, EntryType::Macros, Address(index), n);
        bytes_.resize(bytes_.size() + 8 * n, 0xFF);
        std::vector<uint8_t> block{0xA5, 0xA5, 1, 0, 0, 0, 0};  // name 0 is empty
        for (const auto& name : names) {
            block.insert(block.end(), name.begin(), name.end());
            block.push_back(0);
        }
        SetLE16(block.data() + 4, static_cast<uint16_t>(block.size() - 6));
        bytes_.insert(bytes_.end(), block.begin(), block.end());
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t* ix = bytes_.data() + index + 8 * k;
            SetLE32(ix, Address(Position()));
            SetLE16(ix + 4, static_cast<uint16_t>(bodies[k].size()));
            ix[6] = static_cast<uint8_t>(k + 1);
            for (const auto& line : bodies[k]) {
                bytes_.insert(bytes_.end(), line.begin(), line.end());
                bytes_.push_back(0);
            }
        }
    }

    // A bitmap record: 16-bit when `palette` is empty and `bitsPerPixel` 16,
    // else 8-bit with `palette` (4 bytes per entry). `pixels` is stored as
    // given (raw rows or an RLE stream). Returns the record's offset.
    uint32_t Bitmap(uint32_t entry, EntryType type, uint16_t width, uint16_t height, uint16_t bitsPerPixel,
                    const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette = {},
                    uint16_t transparent = 0) {
        Align();
        if (Position() % 4096 > 4076) bytes_.resize((Position() / 4096 + 1) * 4096, 0xFF);
        const uint32_t rec = Position();
        const uint32_t paletteBytes = bitsPerPixel == 8 ? 12 + static_cast<uint32_t>(palette.size()) : 0;
        const uint32_t recordBytes = 20 + paletteBytes + static_cast<uint32_t>(pixels.size());
        bytes_.resize(rec + 20 + paletteBytes, 0xFF);
        uint8_t* r = bytes_.data() + rec;
        SetLE16(r, width);
        SetLE16(r + 2, height);
        SetLE16(r + 4, static_cast<uint16_t>(width * (bitsPerPixel / 8)));
        SetLE16(r + 6, bitsPerPixel);
        SetLE32(r + 8, Address(rec + 20 + paletteBytes));
        if (type == EntryType::BitmapTransparent)
            SetLE32(r + 12, transparent);
        else
            SetLE32(r + 12, bitsPerPixel == 8 ? Address(rec + 20) : 0);
        SetLE32(r + 16, 0);
        if (bitsPerPixel == 8) {
            const uint32_t count = static_cast<uint32_t>(palette.size() / 4);
            SetLE32(r + 20, count);
            r[24] = 0;
            SetLE32(r + 28, count ? Address(rec + 32) : 0);
            std::copy(palette.begin(), palette.end(), bytes_.begin() + rec + 32);
        }
        bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
        Align();
        Entry(entry, type, Address(rec), recordBytes);
        return rec;
    }

    uint32_t Gif(uint32_t entry, const std::vector<uint8_t>& file) {
        Align();
        const uint32_t at = Position();
        bytes_.insert(bytes_.end(), file.begin(), file.end());
        Align();
        Entry(entry, EntryType::Gif, Address(at), static_cast<uint32_t>(file.size()));
        return at;
    }

    uint32_t Font(uint32_t entry, const std::string& alias, FontKind kind, const std::vector<uint8_t>& data) {
        Align();
        const uint32_t rec = Position();
        bytes_.resize(rec + kFontHeaderBytes, 0);
        uint8_t* r = bytes_.data() + rec;
        SetLE32(r, Address(rec + 8));
        SetLE32(r + 4, Address(rec + kFontHeaderBytes));
        std::copy(alias.begin(), alias.begin() + std::min<size_t>(alias.size(), 9), r + 8);
        r[18] = static_cast<uint8_t>(kind);
        r[19] = 0xFF;
        SetLE32(r + 20, static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        Entry(entry, EntryType::Font, Address(rec), static_cast<uint32_t>(data.size()));
        return rec;
    }

    // The finished image: the end rounded up to a multiple of 4, which is
    // also the header's total size.
    std::vector<uint8_t> Finish() {
        Align();
        SetLE32(bytes_.data() + 4, Position());
        return bytes_;
    }

private:
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0xFF);
    }
    std::vector<uint8_t> bytes_;
};

// The older layout: header, 9-byte directory entries and items placed by
// the caller at explicit offsets in a file of fixed length.
class OlderComposer {
public:
    OlderComposer(uint16_t entries, size_t length) : bytes(length, 0) {
        SetLE16(bytes.data(), 0xFEEB);
        SetLE16(bytes.data() + 2, entries);
    }
    void Entry(uint32_t i, uint8_t type, uint32_t offset, uint32_t size) {
        uint8_t* e = bytes.data() + 4 + 9 * i;
        e[0] = type;
        SetLE32(e + 1, offset == 0 && type == 0 ? 0 : kOlderDeviceBase + offset);
        SetLE32(e + 5, size);
    }
    // A 16-bit record of `width` x `height` at `offset`, pixels right after it.
    void Bitmap16(uint32_t entry, uint32_t offset, uint16_t width, uint16_t height) {
        const uint32_t pixels = 2u * width * height;
        Entry(entry, 1, offset, 20 + pixels);
        uint8_t* r = bytes.data() + offset;
        SetLE16(r, width);
        SetLE16(r + 2, height);
        SetLE16(r + 4, static_cast<uint16_t>(2 * width));
        SetLE16(r + 6, 16);
        SetLE32(r + 8, kOlderDeviceBase + offset + 20);
        SetLE32(r + 12, 0);
        SetLE32(r + 16, 0);
        for (uint32_t k = 0; k < pixels; ++k) r[20 + k] = static_cast<uint8_t>(k * 13);
    }
    // The mark by which a .BIN file is recognised as being in the older layout.
    void MarkAsOlderFile() { SetLE32(bytes.data() + bytes.size() - 68, 0x00005AA5); }

    std::vector<uint8_t> bytes;
};

}  // namespace panelcast::testing
