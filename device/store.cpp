#include "device/store.h"

#include <cstdio>
#include <optional>

#include "core/text.h"
#include "image/binary_image.h"
#include "image/crc.h"
#include "image/macro_section.h"
#include "image/older_layout.h"

namespace panelcast {
namespace {

constexpr const char* kMemoryCaption = "External Memory";
constexpr const char* kSendFailed = "'Control Port' set failed!";

// Passes everything on to the front end's Ui and remembers whether it asked
// to stop while pumping, so the store can end as soon as a step returns.
class QuitWatch : public Ui {
public:
    explicit QuitWatch(Ui* inner) : inner_(inner) {}

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override {
        if (inner_) return inner_->MessageBox(text, caption, icon, buttons);
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
    void SetStatus(const std::string& text) override {
        status_ = text;
        if (inner_) inner_->SetStatus(text);
    }
    bool Pump() override {
        if (inner_ && !inner_->Pump()) quit_ = true;
        return !quit_;
    }
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override {
        if (inner_) inner_->Progress(stage, done, total);
    }

    bool Quit() const { return quit_; }
    const std::string& Status() const { return status_; }

private:
    Ui* inner_;
    bool quit_ = false;
    std::string status_;
};

// The image a store sends, with the buffer it owns when it made one.
struct StoreImage {
    std::optional<BinaryImage> owned;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

}  // namespace

std::vector<SettingsCommand> SettingsCommands(const ExtraSettings& s) {
    std::vector<SettingsCommand> out;
    // A typed value ends in the command's own line end; one that holds a line
    // end of its own would split it.
    auto typed = [&out](const char* keyword, const std::string& value, const std::string& command) {
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            out.push_back({"", "The value for " + std::string(keyword) +
                                   " holds a line break or a NUL byte, which would end the command early; it was "
                                   "not sent.",
                           keyword});
        } else {
            out.push_back({command, "", ""});
        }
    };
    if (s.powerOnMacro) typed("*PONMAC", s.powerOnMacroText, "*PONMAC " + s.powerOnMacroText + "\n");
    if (s.splash) typed("*SPL", s.splashText, "*SPL " + s.splashText + "\n");
    if (s.typematic)
        typed("typematic", s.typematicDelay + s.typematicRepeat,
              "typematic " + s.typematicDelay + " " + s.typematicRepeat + "\n");
    if (s.debounce) typed("*debounce", s.debounceText, "*debounce " + s.debounceText + "\n");
    if (s.orientation) {
        if (s.orientationIndex < 0) out.push_back({"", "No item selected", "orient"});
        else out.push_back({"orient " + std::to_string(s.orientationIndex), "", ""});
    }
    if (s.controlPort) {
        if (s.controlPortIndex < 0) out.push_back({"", "No item selected", "*com main"});
        else out.push_back({"*com" + std::to_string(s.controlPortIndex) + "main", "", ""});
    }
    if (s.auxEscape) typed("*auxEsc", s.auxEscapeText, "*auxEsc " + s.auxEscapeText + "\n");
    return out;
}

int SendExtraSettings(CSerial& serial, const ExtraSettings& settings, Ui* ui) {
    int notSent = 0;
    for (const SettingsCommand& c : SettingsCommands(settings)) {
        if (!c.refusal.empty()) {
            ShowError(ui, c.refusal, c.refusalCaption);
            ++notSent;
        } else if (!serial.SendLine(c.command)) {
            ShowError(ui, kSendFailed, kMemoryCaption);
            ++notSent;
        }
    }
    return notSent;
}

std::string ProgrammedSummary(uint32_t imageSize, uint32_t elapsedMs) {
    if (elapsedMs == 0) elapsedMs = 1;
    const double seconds = elapsedMs / 1000.0;
    const double rate = imageSize / seconds / 1000.0;
    char text[160];
    std::snprintf(text, sizeof text, "Programmed %u byte%s in %0.1f second%s (%0.1fKB/s)", imageSize,
                  Plural(imageSize), seconds, seconds == 1.0 ? "" : "s", rate);
    return text;
}

bool SameChecksumText(const std::string& a, const std::string& b) { return EqualIgnoringCase(a, b); }

std::string StoredImageChecksumText(const uint8_t* image, uint32_t size) {
    const uint8_t mark[2] = {kMarkCurrent & 0xFF, kMarkCurrent >> 8};
    if (size < 2) return FormatChecksum(ComputeImageCrc(mark, 2));
    return FormatChecksum(UpdateImageCrc(UpdateImageCrc(0xFFFF, mark, 2), image + 2, size - 2));
}

const char* StoreOutcomeText(StoreOutcome outcome) {
    switch (outcome) {
        case StoreOutcome::Programmed: return "programmed";
        case StoreOutcome::PortNotOpened: return "the port could not be opened";
        case StoreOutcome::NoController: return "no controller answered";
        case StoreOutcome::WrongController: return "wrong controller type selected";
        case StoreOutcome::NoImage: return "no image to store";
        case StoreOutcome::TooLarge: return "the image is larger than the controller's memory";
        case StoreOutcome::EraseFailed: return "erasing failed";
        case StoreOutcome::ProgrammingFailed: return "programming failed";
        case StoreOutcome::ValidityWordFailed: return "writing the validity word failed";
        case StoreOutcome::LoadFailed: return "the controller refused to load the image";
        case StoreOutcome::ControllerNotBack: return "the controller did not answer after programming";
        case StoreOutcome::Interrupted: return "interrupted";
    }
    return "?";
}

StoreResult StoreInController(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                              const StoreRequest& request, Clock& clock, Ui* frontEnd) {
    QuitWatch watch(frontEnd);
    Ui* ui = &watch;
    StoreResult result;
    auto changed = [&] {
        if (fields.changed) fields.changed();
    };
    auto stopped = [&] { return watch.Quit() || serial.Cancelled(); };

    // Start: lock the dialog.
    fields.controlsEnabled = false;
    fields.busy = true;
    fields.focusOnStore = false;
    changed();

    // Every end that gets past the type and the image closes the port.
    auto finish = [&](StoreOutcome outcome) {
        result.outcome = outcome;
        serial.Close();
        connection.connected = false;
        connection.connectCaption = "Connect";
        fields.controlsEnabled = true;
        fields.busy = false;
        changed();
        return result;
    };
    auto unlock = [&](StoreOutcome outcome) {
        result.outcome = outcome;
        fields.controlsEnabled = true;
        fields.busy = false;
        changed();
        return result;
    };

    Connect(serial, connection, request.portText, request.baudText, ui);
    changed();
    if (stopped()) return finish(StoreOutcome::Interrupted);
    if (!connection.connected) {
        fields.focusOnStore = true;
        return unlock(serial.OpenFailure().empty() ? StoreOutcome::NoController : StoreOutcome::PortNotOpened);
    }

    ControllerType answered;
    if (AnswerToType(serial.QueryControllerType(), answered) && answered != request.controllerType) {
        ShowError(ui, "Wrong Controller Type selected", "Controller Type");
        return unlock(StoreOutcome::WrongController);
    }
    if (stopped()) return finish(StoreOutcome::Interrupted);

    // The image: the loaded file (converted from the older layout for a
    // VistelK/L), or a fresh build.
    StoreImage image;
    if (request.loaded && request.loaded->isLoaded) {
        const LoadedImage& loaded = *request.loaded;
        if (request.controllerType == ControllerType::KL && loaded.olderLayout) {
            std::string error;
            image.owned = ConvertOlderLayoutImage(loaded.bytes.data(), loaded.size, &error);
            if (!image.owned && !error.empty()) ShowError(ui, error, kConversionErrorCaption);
        } else {
            image.bytes = loaded.bytes.data();
            image.size = loaded.size;
        }
    } else if (request.build) {
        image.owned = request.build();
        // The macro header file goes with a built image that is kept.
        if (image.owned && !WriteMacroHeader(*image.owned, ui)) image.owned.reset();
        if (image.owned) result.headerPath = image.owned->headerPath;
        if (image.owned) {
            fields.expectedChecksumText = FormatChecksum(ComputeImageCrc(image.owned->Bytes(), image.owned->size));
            fields.crcField = fields.expectedChecksumText;
            changed();
        }
    }
    if (image.owned) {
        image.bytes = image.owned->Bytes();
        image.size = image.owned->size;
    }
    if (stopped()) return finish(StoreOutcome::Interrupted);
    if (!image.bytes || image.size < 2) return unlock(StoreOutcome::NoImage);
    result.imageSize = image.size;
    // A loaded file whose checksum was not computed on loading ("N/A") is
    // checked against the image actually sent rather than failing every time.
    const std::string compareWith = fields.expectedChecksumText == "N/A"
                                        ? StoredImageChecksumText(image.bytes, image.size)
                                        : fields.expectedChecksumText;

    bool ok = true;
    StoreOutcome failure = StoreOutcome::Programmed;
    auto fail = [&](StoreOutcome why) {
        ok = false;
        if (failure == StoreOutcome::Programmed) failure = why;
    };
    std::string summary;

    // Programming: erase, data, validity word, checksum.
    if (image.size > connection.memorySize) {
        char text[200];
        std::snprintf(text, sizeof text, "Record is too large: %d byte%s > %d byte%s", static_cast<int>(image.size),
                      Plural(image.size), static_cast<int>(connection.memorySize), Plural(connection.memorySize));
        ShowError(ui, text, "Record");
        fail(StoreOutcome::TooLarge);
    } else {
        ui->SetStatus("Erasing...");
        const bool erased = serial.EraseBlocks(ui, image.size);
        if (stopped()) return finish(StoreOutcome::Interrupted);
        if (!erased) {
            ShowError(ui, "Erase failed!", kMemoryCaption);
            fail(StoreOutcome::EraseFailed);
        } else {
            ui->SetStatus("Sending data...");
            const uint32_t start = clock.TickMs();
            const bool sent = serial.ProgramData(image.bytes + 2, image.size - 2, ui, ui);
            // Only the data step is timed.
            uint32_t elapsed = clock.TickMs() - start;
            if (stopped()) return finish(StoreOutcome::Interrupted);
            if (!sent) {
                ShowError(ui, "Programming failed!", kMemoryCaption);
                fail(StoreOutcome::ProgrammingFailed);
            } else {
                if (elapsed == 0) elapsed = 1;
                result.seconds = elapsed / 1000.0;
                result.rate = image.size / result.seconds / 1000.0;
                summary = ProgrammedSummary(image.size, elapsed);

                const bool marked = serial.ProgramValidityWord(ui);
                if (stopped()) return finish(StoreOutcome::Interrupted);
                if (!marked) {
                    ShowError(ui, "Validity Word Programming failed!", kMemoryCaption);
                    fail(StoreOutcome::ValidityWordFailed);
                }
                fields.deviceChecksumText = serial.ReadDeviceChecksum();
                changed();
                if (stopped()) return finish(StoreOutcome::Interrupted);
                // A mismatch is reported only; the load and the summary follow.
                if (!SameChecksumText(fields.deviceChecksumText, compareWith)) {
                    ShowError(ui,
                              "CRC value check failed!\nExpected: " + compareWith + ", got " +
                                  fields.deviceChecksumText,
                              kMemoryCaption);
                    result.checksumMismatch = true;
                }
            }
        }
    }
    image.owned.reset();

    // Common end: wait for the controller to come back, load, summarise.
    ui->SetStatus("Programming.");
    connection.connected = false;
    changed();
    for (int attempt = 0; attempt < 5 && !stopped(); ++attempt) {
        if (serial.IsDeviceReady()) {
            connection.connected = true;
            break;
        }
        ui->SetStatus(watch.Status() + ".");
    }
    if (stopped()) return finish(StoreOutcome::Interrupted);
    if (!connection.connected) {
        // It did not come back: open the port afresh; no load, no summary.
        Connect(serial, connection, request.portText, request.baudText, ui);
        changed();
        if (ok) fail(StoreOutcome::ControllerNotBack);
    } else {
        if (ok && !serial.LoadImage(ui)) {
            if (stopped()) return finish(StoreOutcome::Interrupted);
            ShowError(ui, "*LOAD failed!", kMemoryCaption);
            fail(StoreOutcome::LoadFailed);
        }
        if (ok) {
            ui->SetStatus(summary);
            if (!serial.SendLine("*prevCons")) {
                ShowError(ui, kSendFailed, kMemoryCaption);
                ++result.settingsNotSent;
            }
        } else {
            ui->SetStatus("Error during programming.");
        }
    }
    if (stopped()) return finish(StoreOutcome::Interrupted);

    // The extra settings, read now so late changes count.
    if (request.extraSettings) result.settingsNotSent += SendExtraSettings(serial, request.extraSettings(), ui);
    return finish(failure);
}

}  // namespace panelcast
