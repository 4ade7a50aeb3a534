// .BIN files: one binary image, byte for byte. Loading as the dialog's "Load
// from .bin file" does it, written once here so the dialog and the command
// line share it; saving (which image is saved) is in ops/image_choice.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/controller_type.h"
#include "core/ui.h"
#include "format/binary_image.h"
#include "platform/file_writer.h"

namespace panelcast {

// The image read by the last load.
struct LoadedImage {
    ImageBytes bytes;          // `size` bytes, zero past the file's data
    uint32_t size = 0;         // the image length rounded up to a multiple of 4
    bool isLoaded = false;     // the image to store instead of a build
    bool olderLayout = false;  // the last loaded file is in the older layout

    void Release() {
        ImageBytes().swap(bytes);
        isLoaded = false;
    }
};

// What a load or save leaves for the dialog's fields. A field left empty
// (nullopt) keeps its text.
struct BinFileOutcome {
    bool ok = false;
    // The load ran to its end: the lists, the macro file and font list fields
    // and the image panel are to be emptied.
    bool clearWorkingSet = false;
    // The save reached its end: the image panel is to be emptied.
    bool clearImageInfo = false;
    std::optional<std::string> crcField;              // the CRC Value field
    std::optional<std::string> expectedChecksumText;  // for Store in Controller
    uint32_t imageSize = 0;                           // the size of the saved image
    // The files a save put in place (the .BIN file, then the macro header
    // file), also when a later step failed, and the one whose write failed.
    std::vector<std::string> written;
    std::string notWritten;
    std::string headerPath;  // the macro header file put in place with it, if any
    // The layout mark a load found at the file's start (none for a file it
    // could not read two bytes of).
    std::optional<uint16_t> layoutMark;
};

// The line that follows "Wrong BIN file format for selected controller type":
// which controller type the file's layout mark (`mark`, none for a file
// shorter than two bytes) is for, and the way forward with `selected`.
std::string WrongMarkAdvice(std::optional<uint16_t> mark, ControllerType selected);

// The file name without its folder (after the last "/", and on Windows "\" too).
std::string BaseName(const std::string& path);

// Reads `path` into `loaded`, checking its layout mark against `type` and
// recognising the older layout. Status texts and boxes go to `ui`.
BinFileOutcome LoadBinFile(const std::string& path, ControllerType type, LoadedImage& loaded, Ui* ui);

// Produces the image to save or store: the builder with its inputs bound.
// Returns nothing when the build failed or was abandoned (it has reported why).
using ImageSource = std::function<std::optional<BinaryImage>()>;

}  // namespace panelcast
