#include "ops/store.h"

#include <memory>
#include <utility>

#include "ops/image_choice.h"

namespace panelcast {

StoreReport StoreInController(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                              const StoreRequest& request, Clock& clock, Ui* ui) {
    auto changed = [&] {
        if (fields.changed) fields.changed();
    };
    // Start: lock the dialog.
    fields.controlsEnabled = false;
    fields.busy = true;
    fields.focusOnStore = false;
    changed();

    StoreReport report;
    static const LoadedImage kNothingLoaded;
    const LoadedImage& loaded = request.loaded ? *request.loaded : kNothingLoaded;

    ProgramRequest program;
    program.portText = request.portText;
    program.baudText = request.baudText;
    program.controllerType = request.controllerType;
    program.extraSettings = request.extraSettings;
    program.changed = changed;
    program.checksumRead = [&fields](const std::string& text) { fields.deviceChecksumText = text; };
    program.obtainImage = [&]() -> std::optional<StoreImage> {
        ChosenImage chosen = ChooseImage(ImageUse::Store, request.controllerType, loaded, request.build, ui);
        if (!chosen) return std::nullopt;
        if (chosen.built) {
            // The macro header file goes with a built image that is kept.
            std::string headerPath;
            if (!WriteChosenHeader(chosen, ui, nullptr, &headerPath)) return std::nullopt;
            report.headerPath = headerPath;
            fields.expectedChecksumText = *chosen.expectedChecksumText;
            fields.crcField = fields.expectedChecksumText;
            changed();
        }
        StoreImage image;
        image.bytes = chosen.bytes;
        image.size = chosen.size;
        image.expectedChecksumText = fields.expectedChecksumText;
        if (chosen.owned) {
            auto owner = std::make_shared<BinaryImage>(std::move(*chosen.owned));
            image.bytes = owner->Bytes();
            image.owner = std::move(owner);
        }
        return image;
    };

    static_cast<StoreResult&>(report) = ProgramController(serial, connection, program, clock, ui);

    // Every end unlocks the dialog; one for want of a controller puts the
    // focus on Store.
    fields.focusOnStore = report.outcome == StoreOutcome::NoController || report.outcome == StoreOutcome::PortNotOpened;
    fields.controlsEnabled = true;
    fields.busy = false;
    changed();
    return report;
}

}  // namespace panelcast
