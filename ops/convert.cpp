/*
 * Converts a bin file in the older layout into a current-layout image and saves it to `out`. The
 * file is loaded, converted, then checked both by the converter's own check and by giflib decode
 * checks. Only a clean image, or a failed conversion, reaches the save step. The outcome's result
 * tells which step stopped it, and its status is the status text the keeper held at that point.
 */
#include "ops/convert.h"

#include <optional>
#include <utility>

#include "format/binary_image.h"
#include "format/crc.h"
#include "ops/image_choice.h"
#include "readback/bin_file.h"
#include "readback/gif_check.h"
#include "readback/inspect.h"
#include "readback/older_layout.h"

namespace panelcast {
namespace {

// The GIF items of a converted image that giflib cannot decode, as inspect
// would list them.
std::vector<std::string> GifDecodeProblems(const BinaryImage& image) {
    ImageInspection inspection = InspectImage(image.Bytes(), image.size);
    // Problem counts per entry before the GIF checks. Only the problems added after these counts
    // are reported; for example, an entry with 2 problems before and 3 after gives one line.
    std::vector<size_t> before;
    for (const EntryView& e : inspection.entries) before.push_back(e.problems.size());
    AddGifDecodeChecks(image.Bytes(), image.size, inspection);
    std::vector<std::string> problems;
    for (size_t i = 0; i < inspection.entries.size(); ++i) {
        const EntryView& e = inspection.entries[i];
        for (size_t k = before[i]; k < e.problems.size(); ++k)
            problems.push_back("entry " + std::to_string(e.index) + ": " + e.problems[k]);
    }
    return problems;
}

}  // namespace

ConvertOutcome ConvertBinFile(const std::string& in, const std::string& out, Ui* ui) {
    ConvertOutcome outcome;
    StatusKeepingUi keeper(ui);
    LoadedImage loaded;
    // Loaded as a KL image, with status kept by `keeper` rather than shown.
    const BinFileOutcome load = LoadBinFile(in, ControllerType::KL, loaded, &keeper);
    if (!load.ok) {
        // A file refused because it already carries the current layout mark is reported apart from
        // other load failures.
        outcome.result = load.layoutMark == kMarkCurrent ? ConvertResult::AlreadyCurrent : ConvertResult::NotLoaded;
        outcome.status = keeper.Status();
        return outcome;
    }
    if (!loaded.olderLayout) {
        // The status is left empty here.
        outcome.result = ConvertResult::NotOlderLayout;
        return outcome;
    }

    std::string error;
    std::optional<BinaryImage> image = ConvertOlderLayoutImage(loaded.bytes.data(), loaded.size, &error);
    // The loaded bytes are not read again after conversion.
    loaded.Release();
    const bool converted = image.has_value();
    // A written file must pass inspect: an older file whose items are
    // damaged converts into damaged records, and is refused.
    if (image) {
        outcome.problems = ConvertedImageProblems(*image);
        for (std::string& p : GifDecodeProblems(*image)) outcome.problems.push_back(std::move(p));
        if (!outcome.problems.empty()) {
            outcome.result = ConvertResult::Damaged;
            return outcome;
        }
    }

    // Saved as "Save to .bin file" saves a converted image: the output must
    // be writable before the conversion's failure is told.
    bool chosen = false;
    // Cleared so the outcome's status reflects only the save.
    keeper.ClearStatus();
    const BinFileOutcome save = SaveChosenImage(
        out,
        [&] {
            chosen = true;
            ChosenImage result;
            // A failed conversion yields an empty choice; its error, if any, is shown under the
            // conversion caption.
            if (!converted) {
                if (!error.empty()) ShowError(&keeper, error, kConversionErrorCaption);
                return result;
            }
            result.owned = std::move(image);
            result.bytes = result.owned->Bytes();
            result.size = result.owned->size;
            result.expectedChecksumText = "N/A";
            return result;
        },
        &keeper);
    outcome.status = keeper.Status();
    if (save.ok) {
        outcome.result = ConvertResult::Converted;
    } else if (!chosen || (!converted && !error.empty())) {
        outcome.result = ConvertResult::Refused;
    } else if (!converted) {
        outcome.result = ConvertResult::Empty;
    } else {
        outcome.result = ConvertResult::NotSaved;
    }
    return outcome;
}

}  // namespace panelcast
