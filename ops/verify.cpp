/*
 * Compares what a controller holds with the image a store would program, and builds on that a
 * store that runs only on a difference. VerifyController connects, checks the type, chooses the
 * image and reads the controller's checksum. It stops at a cancel, a missing controller, a wrong
 * type or a missing image, and keeps the chosen image in a shared pointer. StoreIfChanged runs
 * that check, then either sends only the extra settings and closes the port, or hands the same
 * image to StoreInController over the open connection.
 */
#include "ops/verify.h"

#include <utility>

#include "ops/controller.h"
#include "ops/workspace.h"

namespace panelcast {

VerifyResult VerifyController(CSerial& serial, ConnectionState& connection, const VerifyRequest& request, Ui* ui) {
    VerifyResult result;
    Connect(serial, connection, request.portText, request.baudText, ui, ErrorBoxes(ui));
    // Cancellation is checked after each step that talks to the port: the connect, the type query
    // and the checksum read.
    if (serial.Cancelled()) {
        result.outcome = VerifyOutcome::Interrupted;
        return result;
    }
    if (!connection.connected) {
        // A port that failed to open leaves an OpenFailure text; an open port with no controller
        // leaves it empty.
        result.outcome = serial.OpenFailure().empty() ? VerifyOutcome::NoController : VerifyOutcome::PortNotOpened;
        return result;
    }

    // The same check as a store's: an unknown answer passes.
    result.answered = serial.QueryControllerType();
    if (serial.Cancelled()) {
        result.outcome = VerifyOutcome::Interrupted;
        return result;
    }
    ControllerType answered;
    // AnswerToType fails for an answer it cannot map, so only a known type that differs stops the
    // check.
    if (AnswerToType(result.answered, answered) && answered != request.controllerType) {
        ShowError(ui, "Wrong Controller Type selected", "Controller Type");
        result.outcome = VerifyOutcome::WrongController;
        return result;
    }

    static const LoadedImage kNothingLoaded;
    auto chosen = std::make_shared<ChosenImage>(ChooseImage(
        ImageUse::Store, request.controllerType, request.loaded ? *request.loaded : kNothingLoaded, request.build, ui));
    // Fewer than two bytes leave no room for the layout mark that the checksum counts, so such an
    // image is treated as none.
    if (!*chosen || chosen->size < 2) {
        result.outcome = VerifyOutcome::NoImage;
        return result;
    }
    result.image = chosen;
    // Whatever the image's own first two bytes, the controller counts the
    // layout mark there (its validity word took their place).
    result.expectedChecksumText = StoredImageChecksumText(chosen->bytes, chosen->size);

    if (ui) ui->SetStatus("Reading the controller's checksum...");
    result.reportedChecksumText = serial.ReadDeviceChecksum(ui);
    if (serial.Cancelled()) {
        result.outcome = VerifyOutcome::Interrupted;
        return result;
    }
    // A reply that is not a checksum at all also ends as Differs.
    result.outcome = SameChecksumText(result.reportedChecksumText, result.expectedChecksumText)
                         ? VerifyOutcome::Matches
                         : VerifyOutcome::Differs;
    return result;
}

std::optional<uint16_t> ChecksumValue(const std::string& text) {
    const std::optional<uint32_t> value = LeadingHexNumber(text);
    // A value above 0xFFFF, such as 0x12345, gives nothing; 0x1A2B gives 6699.
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::string VerifyEndLine(const VerifyResult& r, ControllerType selected, const std::string& openFailure) {
    switch (r.outcome) {
        case VerifyOutcome::Matches: return "The controller holds this image (CRC " + r.expectedChecksumText + ")";
        case VerifyOutcome::Differs:
            // Differs is worded by whether the reply parses as a checksum; an empty reply, for
            // instance, is quoted as no checksum.
            if (!ChecksumValue(r.reportedChecksumText))
                return "The controller reported no checksum (\"" + r.reportedChecksumText + "\"); the image's is " +
                       r.expectedChecksumText;
            return "The controller's checksum " + r.reportedChecksumText + " differs from the image's " +
                   r.expectedChecksumText;
        case VerifyOutcome::PortNotOpened:
            return "Verify failed while connecting: " +
                   (openFailure.empty() ? std::string("the port could not be opened") : openFailure);
        case VerifyOutcome::NoController: return "Verify failed while connecting: no controller answered";
        case VerifyOutcome::WrongController:
            return std::string("Verify stopped: the controller is a ") + AnswerName(r.answered) + ", not the " +
                   ControllerTypeName(selected) + " selected";
        case VerifyOutcome::NoImage: return "Verify stopped: no image to compare";
        case VerifyOutcome::Interrupted: return "Cancelled";
    }
    // Reached only for a value outside the listed outcomes.
    return "?";
}

ChangedStoreReport StoreIfChanged(Workspace& ws, CSerial& serial, const std::string& portText,
                                  const std::string& baudText, std::function<ExtraSettings()> extraSettings,
                                  Clock& clock, Ui* ui) {
    // The workspace supplies the connection, the fields and a request built from its current lists
    // by WorkspaceStoreRequest.
    return StoreIfChanged(serial, ws.connection, ws.fields,
                          WorkspaceStoreRequest(ws, portText, baudText, std::move(extraSettings), clock, ui), clock,
                          ui);
}

ChangedStoreReport StoreIfChanged(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                                  StoreRequest request, Clock& clock, Ui* ui) {
    ChangedStoreReport report;
    // A setting the controller would act on stops it before the check
    // touches the port, as it stops a store.
    if (request.extraSettings) {
        // extraSettings is called here for the refusal check and again when the settings are sent,
        // so it may return different values each time.
        const std::vector<SettingsCommand> refused = RefusedSettingValues(request.extraSettings());
        if (!refused.empty()) {
            const NoticeSink boxes = ErrorBoxes(ui);
            for (const SettingsCommand& c : refused) Tell(boxes, {{c.refusal, c.refusalCaption}});
            // No check ran, so check keeps its default NoController outcome while store carries
            // SettingRefused.
            report.store.emplace();
            report.store->outcome = StoreOutcome::SettingRefused;
            return report;
        }
    }
    const VerifyRequest check{request.portText, request.baudText, request.controllerType, request.loaded,
                              request.build};
    report.check = VerifyController(serial, connection, check, ui);
    const std::shared_ptr<ChosenImage> image = report.check.image;

    // Matches is only set after an image was chosen, so image is not null here.
    if (report.check.Matches()) {
        // The image is kept as it is in the controller: a build's header
        // file goes with it as after a store.
        WriteChosenHeader(*image, ui, nullptr, &report.headerPath);
        report.skipped = true;
        if (ui)
            ui->SetStatus("The controller already holds this image (CRC " + report.check.expectedChecksumText +
                          "): nothing erased or programmed");
        if (request.extraSettings)
            report.settingsNotSent = SendExtraSettings(serial, request.extraSettings(), ErrorBoxes(ui));
        // The port is closed and the connection marked down, unlike a plain check, which leaves it
        // open.
        serial.Close();
        connection.connected = false;
        connection.connectCaption = "Connect";
        return report;
    }
    // Any outcome other than Differs returns with no store and with the port as the check left it.
    if (report.check.outcome != VerifyOutcome::Differs) return report;

    if (image->built) {
        // The image the check built is the one stored: built once.
        request.build = [image]() -> std::optional<BinaryImage> {
            std::optional<BinaryImage> built = std::move(image->owned);
            image->owned.reset();
            return built;
        };
    }
    report.store = StoreInController(serial, connection, fields, request, clock, ui);
    report.headerPath = report.store->headerPath;
    return report;
}

}  // namespace panelcast
