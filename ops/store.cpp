/*
 * Runs a store for the dialog and puts its end into words. StoreInController locks the fields and
 * hands ProgramController a request whose obtainImage callback chooses the image only when called.
 * It then unlocks the fields whatever the outcome, calling fields.changed after each change so a
 * front end can redraw. StoreEndLine turns a StoreResult into one line, and FailureReason gives
 * the cause that follows the stage.
 */
#include "ops/store.h"

#include <memory>
#include <utility>

#include "core/text.h"
#include "ops/controller.h"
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
    // Stands in for a null request.loaded, so ChooseImage always gets a LoadedImage to read, a
    // default one here.
    static const LoadedImage kNothingLoaded;
    const LoadedImage& loaded = request.loaded ? *request.loaded : kNothingLoaded;

    ProgramRequest program;
    program.portText = request.portText;
    program.baudText = request.baudText;
    program.controllerType = request.controllerType;
    program.extraSettings = request.extraSettings;
    program.changed = changed;
    program.notice = ErrorBoxes(ui);
    program.reconnectWhenNotBack = request.reconnectWhenNotBack;
    program.checksumRead = [&fields](const std::string& text) { fields.deviceChecksumText = text; };
    // Captures report, fields, loaded and ui by reference, so it must not be called after this
    // function returns.
    program.obtainImage = [&]() -> std::optional<StoreImage> {
        ChosenImage chosen = ChooseImage(ImageUse::Store, request.controllerType, loaded, request.build, ui);
        if (!chosen) return std::nullopt;
        if (chosen.built) {
            // The macro header file goes with a built image that is kept.
            std::string headerPath;
            // A header that cannot be written gives no image, just as an image that was not chosen
            // does.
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
        // An owned image is moved into a shared owner kept in the StoreImage, and bytes is pointed
        // at the owner's copy, so the bytes live as long as image.owner.
        if (chosen.owned) {
            auto owner = std::make_shared<BinaryImage>(std::move(*chosen.owned));
            image.bytes = owner->Bytes();
            image.owner = std::move(owner);
        }
        return image;
    };

    // Assigns only the StoreResult part, so a headerPath that obtainImage set during the call is
    // kept.
    static_cast<StoreResult&>(report) = ProgramController(serial, connection, program, clock, ui);

    // Every end unlocks the dialog; one for want of a controller puts the
    // focus on Store.
    fields.focusOnStore = report.outcome == StoreOutcome::NoController || report.outcome == StoreOutcome::PortNotOpened;
    fields.controlsEnabled = true;
    fields.busy = false;
    changed();
    return report;
}

namespace {

// Why a store that went wrong failed, as its end line says it.
std::string FailureReason(const StoreResult& r, ControllerType selected, const std::string& openFailure) {
    switch (r.outcome) {
        case StoreOutcome::PortNotOpened: return openFailure.empty() ? "the port could not be opened" : openFailure;
        case StoreOutcome::WrongController:
            return std::string("the controller is a ") + AnswerName(r.answered) + ", not the " +
                   ControllerTypeName(selected) + " selected";
        case StoreOutcome::ProgrammingFailed:
        case StoreOutcome::EraseFailed:
            // A lost link, or any failure once data is being sent, is worded as the controller
            // going silent rather than with the outcome's own text.
            if (r.linkLost || r.stage == StoreStage::SendingData) return "the controller stopped answering";
            return StoreOutcomeText(r.outcome);
        case StoreOutcome::TooLarge:
            return "the image is larger than the controller's memory (" + std::to_string(r.imageSize) + " bytes)";
        default: return StoreOutcomeText(r.outcome);
    }
}

}  // namespace

std::string StoreEndLine(const StoreResult& r, ControllerType selected, const std::string& openFailure) {
    // A good store uses the checksum mismatch line when the controller's checksum differed, else
    // the summary, and appends the count of settings not sent when there are any.
    if (r.outcome == StoreOutcome::Programmed) {
        std::string line = r.checksumMismatch
                               ? ChecksumMismatchLine(r.imageSize, r.expectedChecksumText, r.deviceChecksumText)
                               : r.summary;
        if (r.settingsNotSent > 0)
            line += Format("; %d setting%s not sent", r.settingsNotSent, Plural(r.settingsNotSent));
        return line;
    }
    // A refused setting stops the store before the port is used, so no stage is named.
    if (r.outcome == StoreOutcome::SettingRefused)
        return std::string("Store stopped before connecting: ") + StoreOutcomeText(r.outcome) + "; nothing was sent";
    // The share of the data sent, from the data step on.
    std::string where = StoreStageText(r.stage);
    // The percentage is added only when one was recorded (not negative) and the stage is
    // SendingData or later in enum order; for example, 76 gives " (76 %)".
    if (r.percentSent >= 0 && r.stage >= StoreStage::SendingData) where += Format(" (%d %%)", r.percentSent);
    if (r.outcome == StoreOutcome::Interrupted) return "Cancelled while " + where;
    // A wrong controller or a missing image reads as "stopped"; every other failure reads as
    // "failed".
    const bool stopped = r.outcome == StoreOutcome::WrongController || r.outcome == StoreOutcome::NoImage;
    return std::string(stopped ? "Store stopped while " : "Store failed while ") + where + ": " +
           FailureReason(r, selected, openFailure);
}

}  // namespace panelcast
