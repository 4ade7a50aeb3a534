// What the controller will show: one item of a binary image turned into
// RGBA pixels exactly as stored, a contact sheet of several, and PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/inspect.h"

namespace panelcast {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // R, G, B, A per pixel, rows top-down

    bool operator==(const RgbaImage&) const = default;
};

// RGB565 to 8 bits per channel: each channel's top bits repeated below it,
// so full scale stays full scale.
void Expand565(uint16_t colour, uint8_t& r, uint8_t& g, uint8_t& b);

// Renders directory entry `entry` of the image whose bytes `inspection`
// describes. Bitmaps (plain, RLE, transparent; 16-bit RGB565 or 8-bit with
// their stored palette) and GIFs (their first frame) render; anything else,
// or an entry with a problem, gives nothing and `problem` says why (the
// entry's first problem, as `inspect` reports it).
std::optional<RgbaImage> RenderEntry(const uint8_t* bytes, size_t length, const EntryView& entry,
                                     std::string* problem);

// One image file (BMP or GIF) as the controller will show it: built alone
// into an image the way a build stores it, then rendered. Nothing (and
// `problem` set) when the file cannot be read or stored.
std::optional<RgbaImage> RenderImageFile(const std::string& path, std::string* problem);

// The items on a neutral checkerboard, each scaled down to fit a cell, with
// its entry number under it.
RgbaImage ContactSheet(const std::vector<std::pair<uint32_t, RgbaImage>>& items);

// The image scaled down (never up) to fit `maxWidth` x `maxHeight`, on a
// checkerboard so transparency shows.
RgbaImage Thumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight);

// PNG files through libpng.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error);
std::optional<RgbaImage> ReadPng(const std::string& path, std::string* error);

}  // namespace panelcast
