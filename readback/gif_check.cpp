/*
 * Checks whether giflib can decode a stored GIF item all the way to its trailer, one frame row at
 * a time. CheckGif walks the records of one file. Extensions are read and dropped. Each image
 * descriptor is checked for a size and a colour table, and its rows are then decoded into a single
 * reused row buffer. A running pixel total across all frames is capped by kMaxCheckedGifPixels.
 * AddGifDecodeChecks runs CheckGif on every GIF item that an ImageInspection located with a
 * correct signature, and copies the results into that item's notes and problems.
 */
#include "readback/gif_check.h"

#include <vector>

#include "format/binary_image.h"
#include "pictures/gif_reader.h"
#include "readback/inspect.h"

namespace panelcast {
namespace {}  // namespace

// The first failure ends the walk: `problem` is set and returned together with the notes gathered
// up to then. A file that decodes returns no problem, with notes only for frames that were cut
// short.
GifCheck CheckGif(const uint8_t* bytes, size_t size) {
    GifCheck check;
    const GifMemoryReader reader(bytes, size);
    GifFileType* gif = reader.Gif();
    if (!gif) {
        check.problem = "giflib cannot read its header: " + GifErrorText(reader.OpenError());
        return check;
    }
    // Returns a copy of `check`, so notes already pushed travel with the problem.
    auto fail = [&](const std::string& what) {
        check.problem = what;
        return check;
    };
    // Used for failures that giflib reports itself: the text of its error code is added after
    // `where`.
    auto failed = [&](const std::string& where) { return fail(where + ": " + GifErrorText(gif->Error)); };

    std::vector<GifPixelType> row;
    uint64_t pixels = 0;
    int frames = 0;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return failed("giflib cannot decode it after " + std::to_string(frames) +
                          (frames == 1 ? " frame" : " frames"));
        if (record == TERMINATE_RECORD_TYPE) break;
        // An extension's data blocks are read one after another until giflib hands back no block;
        // their content is never examined.
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed("giflib cannot read an extension");
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed("giflib cannot read an extension");
            }
            continue;
        }
        // Record types other than extensions, images and the trailer are passed over without
        // reading.
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return failed("giflib cannot read frame " + std::to_string(frames + 1) + "'s descriptor");
        ++frames;
        const std::string frame = "frame " + std::to_string(frames);
        const int width = gif->Image.Width;
        const int height = gif->Image.Height;
        if (width <= 0 || height <= 0)
            return fail(frame + " has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        // Either the frame's own colour table or the file's global one will do.
        if (!gif->Image.ColorMap && !gif->SColorMap) return fail(frame + " has no colour table");
        // The total counts every frame so far. Two frames of 8192 x 8192 are 2^26 pixels each, so
        // the first passes at exactly the limit and the second stops the check.
        pixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (pixels > kMaxCheckedGifPixels)
            return fail("its frames hold more than " + std::to_string(kMaxCheckedGifPixels) +
                        " pixels: too large to check");
        // One row buffer serves every frame; it is resized to the current frame's width.
        row.resize(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            if (DGifGetLine(gif, row.data(), width) == GIF_OK) continue;
            if (gif->Error != D_GIF_ERR_EOF_TOO_SOON)
                return failed("giflib cannot decode " + frame + " at row " + std::to_string(y + 1) + " of " +
                              std::to_string(height));
            // The data ended with their end code before the last pixel:
            // the rest of the frame is left empty. The blocks after the end
            // code are passed over to reach the next record.
            check.notes.push_back(frame + "'s pixel data end in row " + std::to_string(y + 1) + " of " +
                                  std::to_string(height) + "; the rest shows empty");
            GifByteType* block = nullptr;
            do {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
                    return failed("giflib cannot read past the end of " + frame + "'s data");
            } while (block);
            // Rows after the cut are not read; the outer loop goes on to the next record.
            break;
        }
    }
    // A file with only extensions and a trailer decodes, but it shows nothing.
    if (frames == 0) return fail("it holds no picture");
    return check;
}

// `bytes` is the whole image, so an item's offset is its stored address less kDeviceBase, the same
// mapping the inspection used.
void AddGifDecodeChecks(const uint8_t* bytes, size_t length, ImageInspection& inspection) {
    for (EntryView& e : inspection.entries) {
        // Only an item the inspection found with its signature in place: a
        // wrong signature is a problem of its own already.
        if (!e.gif || (e.gif->signature != "GIF87a" && e.gif->signature != "GIF89a") || e.address < kDeviceBase)
            continue;
        const uint64_t offset = uint64_t{e.address} - kDeviceBase;
        // The check subtracts so that offset plus size cannot wrap. With length 100, an item at
        // offset 90 with 20 bytes is skipped.
        if (offset > length || e.size > length - offset) continue;
        GifCheck check = CheckGif(bytes + offset, e.size);
        for (std::string& note : check.notes) e.notes.push_back(std::move(note));
        if (check.problem) e.problems.push_back("the GIF cannot be decoded: " + *check.problem);
    }
}

}  // namespace panelcast
