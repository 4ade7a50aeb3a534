/*
 * Picks the image that a save or a store sends, and carries a save through to disk. ChooseImage
 * converts an older-layout image for VistelK/L, points at a loaded image for Store, or builds one.
 * The ChosenImage it returns keeps any image it made in `owned`, with `bytes` pointing into it.
 * SaveChosenImage checks that the path is writable, calls the chooser and writes the bytes
 * durably. Only after that does it write a build's macro header file through WriteChosenHeader, so
 * no header goes out for an image that was not kept.
 */
#include "ops/image_choice.h"

#include <cstring>

#include "builder/macro_section.h"
#include "format/crc.h"
#include "platform/file_writer.h"
#include "readback/older_layout.h"

namespace panelcast {

ChosenImage ChooseImage(ImageUse use, ControllerType type, const LoadedImage& loaded, const ImageSource& build,
                        Ui* ui) {
    ChosenImage chosen;
    // Save goes by whether loaded bytes are still held, while Store goes by whether the load is
    // still marked loaded.
    const bool held = use == ImageUse::Save ? !loaded.bytes.empty() : loaded.isLoaded;
    if (held && type == ControllerType::KL && loaded.olderLayout) {
        std::string error;
        chosen.owned = ConvertOlderLayoutImage(loaded.bytes.data(), loaded.size, &error);
        if (!chosen.owned) {
            // An empty error shows no box, and the caller sees only the null `bytes`.
            if (!error.empty()) ShowError(ui, error, kConversionErrorCaption);
            return chosen;
        }
        chosen.expectedChecksumText = "N/A";
    } else if (use == ImageUse::Store && loaded.isLoaded) {
        chosen.bytes = loaded.bytes.data();
        chosen.size = loaded.size;
        return chosen;
    } else {
        // A missing build function counts as a failed build.
        chosen.owned = build ? build() : std::nullopt;
        if (!chosen.owned) return chosen;
        chosen.built = true;
        chosen.expectedChecksumText = FormatChecksum(ComputeImageCrc(chosen.owned->Bytes(), chosen.owned->size));
    }
    chosen.bytes = chosen.owned->Bytes();
    chosen.size = chosen.owned->size;
    return chosen;
}

bool WriteChosenHeader(const ChosenImage& image, Ui* ui, bool* inPlace, std::string* headerPath) {
    if (inPlace) *inPlace = false;
    if (!image.built || !image.owned) return true;
    if (headerPath) *headerPath = image.owned->headerPath;
    return WriteMacroHeader(*image.owned, ui, inPlace);
}

BinFileOutcome SaveBinFile(const std::string& path, ControllerType type, const LoadedImage& loaded,
                           const ImageSource& build, Ui* ui) {
    return SaveChosenImage(
        path, [&] { return ChooseImage(ImageUse::Save, type, loaded, build, ui); }, ui);
}

BinFileOutcome SaveChosenImage(const std::string& path, const std::function<ChosenImage()>& choose, Ui* ui) {
    BinFileOutcome outcome;
    // The file must be writable before anything is built, as opening it
    // first would tell.
    if (const std::string problem = WritableProblem(path); !problem.empty()) {
        ShowError(ui, problem, path);
        return outcome;
    }
    outcome.crcField = "";

    const ChosenImage image = choose();
    if (!image) return outcome;
    if (ui) ui->SetStatus("Saving...");
    outcome.expectedChecksumText = image.expectedChecksumText;
    outcome.crcField = outcome.expectedChecksumText;

    const std::string name = BaseName(path);
    const FileWriteResult written = WriteFileDurably(path, image.bytes, image.size);
    // This is set before the write's result is judged, so the failed path and the written path
    // both carry it.
    outcome.clearImageInfo = true;
    if (!written.inPlace) {
        ShowError(ui, "Error: " + written.error, "Write Error");
        // Unlike a plain "Saved", say that the file was not written.
        if (ui) ui->SetStatus("File not saved - \"" + name + "\"");
        outcome.notWritten = path;
        return outcome;
    }
    outcome.written.push_back(path);
    if (ui) ui->SetStatus("Saved \"" + name + "\" (" + std::to_string(image.size) + " bytes)");
    outcome.imageSize = image.size;
    // In place, but its folder could not be synced: said, and not a success.
    if (!written.ok) {
        ShowError(ui, "Error: " + written.error, "Write Error");
        return outcome;
    }
    bool headerInPlace = false;
    std::string headerPath;
    // `ok` is assigned only here, so each earlier return leaves it as BinFileOutcome starts it. An
    // image that was not built yields true.
    outcome.ok = WriteChosenHeader(image, ui, &headerInPlace, &headerPath);
    if (headerInPlace) {
        outcome.written.push_back(headerPath);
        outcome.headerPath = headerPath;
    } else if (!outcome.ok) {
        outcome.notWritten = headerPath;
    }
    return outcome;
}

}  // namespace panelcast
