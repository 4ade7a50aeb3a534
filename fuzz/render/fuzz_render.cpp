// Feeds arbitrary bytes to the renderer: as a binary image (every entry
// rendered, the rendered pictures on a contact sheet) and as an image file
// (BMP or GIF) rendered the way the dialog's thumbnail and `bmp-info
// --render` do it. Nothing may crash, read or write outside a buffer, or
// allocate past the limits scripts/fuzz sets; every refusal says why.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/capacity_block.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/fuzz_support.h"
#include "readback/inspect.h"
#include "readback/render.h"

namespace {

using panelcast::fuzz::Require;

bool StartsWith(const uint8_t* data, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    return size >= n && std::memcmp(data, text, n) == 0;
}

// A rendered picture has the pixels its size says and stays within the cap.
void CheckPicture(const panelcast::RgbaImage& image) {
    Require(static_cast<uint64_t>(image.width) * image.height <= panelcast::kMaxRenderPixels);
    Require(image.pixels.size() == static_cast<size_t>(image.width) * image.height * 4);
}

void RenderEntries(const uint8_t* data, size_t size) {
    const panelcast::ImageInspection inspection = panelcast::InspectImage(data, size);
    if (!inspection.valid) return;
    panelcast::ContactSheetMaker sheet;
    for (const panelcast::EntryView& entry : inspection.entries) {
        std::string problem;
        const auto image = panelcast::RenderEntry(data, size, entry, &problem);
        if (!image) {
            Require(!problem.empty());
            continue;
        }
        CheckPicture(*image);
        sheet.Add(entry.index, *image);
    }
    Require(sheet.Drawn() <= panelcast::kSheetTiles);
    CheckPicture(sheet.Finish());
}

void RenderFile(const uint8_t* data, size_t size) {
    // The name by the content, as a user names the file.
    const bool gif = StartsWith(data, size, "GIF");
    const std::string path = panelcast::fuzz::WriteInputFile(gif ? "input.gif" : "input.bmp", data, size);
    if (path.empty()) return;
    std::string problem;
    const auto image = panelcast::RenderImageFile(path, &problem);
    if (!image) {
        Require(!problem.empty() && problem.find('\n') == std::string::npos);
        return;
    }
    CheckPicture(*image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RenderEntries(data, size);
    // The BMP seeds of fuzz_bmp start with a byte that picks their name.
    if (size > 1 && !StartsWith(data, size, "BM") && !StartsWith(data, size, "GIF") &&
        (StartsWith(data + 1, size - 1, "BM") || StartsWith(data + 1, size - 1, "GIF"))) {
        ++data;
        --size;
    }
    RenderFile(data, size);
    return 0;
}
