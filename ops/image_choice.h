// Which image "Save to .bin file" and "Store in Controller" send, decided in
// one place: with VistelK/L selected and an older-layout image loaded, that
// image converted; otherwise a loaded image set to be stored, as it is;
// otherwise a build, whose macro header file goes with it once it is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/controller_type.h"
#include "core/ui.h"
#include "format/binary_image.h"
#include "readback/bin_file.h"

namespace panelcast {

// What the image is chosen for. They differ where the dialog always did:
// Save converts an older-layout image it still holds even after the rows
// changed, and never saves a loaded image as it is (it builds instead);
// Store converts or sends only a loaded image that is set to be stored.
enum class ImageUse { Save, Store };

struct ChosenImage {
    std::optional<BinaryImage> owned;  // made for this use: converted or built
    const uint8_t* bytes = nullptr;    // the image: `owned`'s bytes or the loaded ones
    uint32_t size = 0;
    bool built = false;  // a build: its macro header file is written once it is kept
    // What the controller's checksum must match: "N/A" for a converted image,
    // the build's checksum; nothing for a loaded image (the load set it).
    std::optional<std::string> expectedChecksumText;

    explicit operator bool() const { return bytes != nullptr; }
};

// Converts, takes the loaded image or builds, as the rule above says. The
// conversion's error box and the build's boxes and statuses go to `ui`.
// Nothing chosen (a failed conversion or build) leaves `bytes` null.
ChosenImage ChooseImage(ImageUse use, ControllerType type, const LoadedImage& loaded, const ImageSource& build, Ui* ui);

// Writes the macro header file of a built image (nothing for any other):
// called once the image is kept. `inPlace` and `headerPath` (when given) tell
// whether and where a new header file was put.
bool WriteChosenHeader(const ChosenImage& image, Ui* ui, bool* inPlace = nullptr, std::string* headerPath = nullptr);

// Saves as "Save to .bin file" does: the chosen image, written under a
// temporary name beside `path` and renamed over it only once every byte is on
// disk, so a failed build or write never damages or truncates an existing
// file; then the macro header file of a build.
BinFileOutcome SaveBinFile(const std::string& path, ControllerType type, const LoadedImage& loaded,
                           const ImageSource& build, Ui* ui);

// The same save with the image given by `choose`, called once `path` has been
// found writable; nothing chosen ends the save there.
BinFileOutcome SaveChosenImage(const std::string& path, const std::function<ChosenImage()>& choose, Ui* ui);

}  // namespace panelcast
