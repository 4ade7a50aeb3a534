// What the controller will show: one item of a binary image turned into
// RGBA pixels exactly as stored, a contact sheet of several, and PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "readback/inspect.h"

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

// The largest picture rendered, in pixels: 4096 x 4096 (64 MiB as RGBA). A
// GIF's logical screen or first frame, a bitmap record or an image file
// larger than that is refused with a message before anything of its size is
// allocated, so a 35-byte GIF that declares 65535 x 65535 pixels costs
// nothing. Far more than any display the controllers drive.
inline constexpr uint64_t kMaxRenderPixels = 4096ull * 4096;

// The pixels one run renders at most, all its pictures together (a GIF
// counts its logical screen and its first frame, which it decodes, a bitmap
// its width x height): the pictures past it are not rendered and say why, so
// a small file that declares many large pictures costs a bounded time.
inline constexpr uint64_t kMaxRunRenderPixels = 2 * kMaxRenderPixels;

// What is left of a run's pixels. Charge takes a picture's pixels before it
// is decoded, or says why it is not.
class RenderBudget {
public:
    explicit RenderBudget(uint64_t pixels = kMaxRunRenderPixels) : total_(pixels), left_(pixels) {}
    std::optional<std::string> Charge(uint64_t pixels);

private:
    uint64_t total_;
    uint64_t left_;
};

// Renders directory entry `entry` of the image whose bytes `inspection`
// describes. Bitmaps (plain, RLE, transparent; 16-bit RGB565 or 8-bit with
// their stored palette) and GIFs (their first frame) render; anything else,
// or an entry with a problem, gives nothing and `problem` says why (the
// entry's first problem, as `inspect` reports it, or why it cannot be
// decoded: a damaged GIF, a picture over kMaxRenderPixels, no memory).
// With `budget`, the picture's pixels are charged to it first.
std::optional<RgbaImage> RenderEntry(const uint8_t* bytes, size_t length, const EntryView& entry, std::string* problem,
                                     RenderBudget* budget = nullptr);

// One image file (BMP or GIF) as the controller will show it: built alone
// into an image the way a build stores it, then rendered. Nothing (and
// `problem` set to a one-line reason) when the file cannot be read, stored or
// rendered. Any file gives an answer quickly: sizes are checked before the
// build. Safe to call from any thread (it shares no state and writes no file).
std::optional<RgbaImage> RenderImageFile(const std::string& path, std::string* problem, RenderBudget* budget = nullptr);

// The most pictures one contact sheet draws; the entries of the others are
// listed in its caption.
inline constexpr uint32_t kSheetTiles = 100;

// A contact sheet built one picture at a time: each is scaled to its cell
// when it is added, so the caller can drop it, and what the maker keeps is
// bounded by kSheetTiles cells whatever the number of pictures.
class ContactSheetMaker {
public:
    void Add(uint32_t entry, const RgbaImage& picture);
    // The pictures on a neutral grey, each in a cell with its entry number
    // under it; when some were left out, a caption under the cells lists them.
    RgbaImage Finish() const;

    uint32_t Drawn() const { return static_cast<uint32_t>(cells_.size()); }
    uint32_t LeftOut() const { return leftOut_; }
    // The entries left out as ranges, "101-250,262,..." (the dots when there
    // are more ranges than are kept).
    std::string LeftOutText() const;

private:
    std::vector<std::pair<uint32_t, RgbaImage>> cells_;
    uint32_t leftOut_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> leftOutRanges_;  // the first few
    bool moreRanges_ = false;
};

// The items on one sheet as ContactSheetMaker draws them.
RgbaImage ContactSheet(const std::vector<std::pair<uint32_t, RgbaImage>>& items);

// The image scaled down (never up) to fit `maxWidth` x `maxHeight`, on a
// checkerboard so transparency shows.
RgbaImage Thumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight);
// Thumbnail, but a small image is first enlarged by the largest whole factor
// that fits, each pixel a square block, so a 24 x 12 button is not a speck.
RgbaImage FittedThumbnail(const RgbaImage& image, uint32_t maxWidth, uint32_t maxHeight);

// PNG files through libpng. WritePng encodes in memory and writes the file
// with the programs' one file writer, so an existing PNG is replaced only by a
// complete one; `error` gets the encoder's or the system's reason.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error, LinkRule links = LinkRule::Follow,
              bool sync = true);
std::optional<RgbaImage> ReadPng(const std::string& path, std::string* error);

}  // namespace panelcast
