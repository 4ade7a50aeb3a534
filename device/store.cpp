/*
 * Runs a "Store in Controller" as a fixed table of steps over one serial link, and builds the
 * settings commands and status texts that run uses. ProgramController makes a StoreRun, whose Run
 * walks the table: each step's act does its wire work, a stop from the wrapping QuitWatch or the
 * serial cancel check ends the store, then an optional judge turns the act's flags into an
 * outcome. Failures from erasing on are mostly recorded by Fail rather than ending the run at
 * once, so later steps test the erased_, programmed_ and ok_ flags and skip their work, while
 * waiting, loading and sending settings still run. End fixes the reported stage and closes the
 * port for every outcome but the early ones.
 */
#include "device/store.h"

#include <cstdio>
#include <optional>

#include "core/text.h"
#include "format/crc.h"

namespace panelcast {
namespace {

constexpr const char* kMemoryCaption = "External Memory";
// Shown when SendLine reports a failure, both for the extra settings and for "*prevCons".
constexpr const char* kSendFailed = "'Control Port' set failed!";

// Passes everything on to the front end's Ui and remembers whether it asked
// to stop while pumping, so the store can end as soon as a step returns.
class QuitWatch : public StatusKeepingUi {
public:
    using StatusKeepingUi::StatusKeepingUi;

    // Once the wrapped Ui's Pump has returned false, quit_ stays set, so later pumps keep
    // returning false even if the wrapped Ui would go on; with no wrapped Ui only an earlier quit
    // stops it.
    bool Pump() override {
        if (inner_ && !inner_->Pump()) quit_ = true;
        return !quit_;
    }
    // Keeps the last transfer percentage in whole numbers, rounded down: 512 of 2048 bytes gives
    // 25. Other stages, and a total of 0 that would divide by zero, leave it unchanged before the
    // call is passed on.
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override {
        if (stage == ProgressStage::Transfer && total > 0) percentSent_ = static_cast<int>(done * 100 / total);
        StatusKeepingUi::Progress(stage, done, total);
    }

    bool Quit() const { return quit_; }
    int PercentSent() const { return percentSent_; }

private:
    bool quit_ = false;
    // Stays -1 until the first transfer progress report, which StoreResult.percentSent reports as
    // not begun.
    int percentSent_ = -1;
};

}  // namespace

namespace {

// The box of a drop-down list without a selection.
constexpr const char* kNoItemSelected = "No item selected";

// The names the controller's receiver gives the control bytes it acts on.
std::string ControlByteName(unsigned char c) {
    // Unlisted bytes get their hex value, so 0x01 reads "the control byte 0x01".
    switch (c) {
        case 0x08: return "BS (0x08)";
        case 0x11: return "XON (0x11)";
        case 0x13: return "XOFF (0x13)";
        case 0x1B: return "ESC (0x1B)";
        case 0x7F: return "DEL (0x7F)";
        default: return Format("the control byte 0x%02X", c);
    }
}

}  // namespace

std::string SettingValueProblem(const std::string& keyword, const std::string& value) {
    // The three-character constructor is needed: built from the literal alone, the string would
    // stop at the NUL and the search would miss NUL bytes. These three get their own message and
    // are checked before the loop, which would otherwise catch them too.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return "The value for " + keyword +
               " holds a line break or a NUL byte, which would end the command early; it was not sent.";
    for (const char ch : value) {
        // The cast makes bytes 0x80 and above compare as large values, so they pass as text; a
        // plain char could be negative and be refused.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return "The value for " + keyword + " holds " + ControlByteName(c) +
                   ", which the controller acts on instead of taking it as text (XON, XOFF, ESC, BS, DEL and "
                   "every control byte are refused); it was not sent.";
    }
    // Empty means the value may be sent, an empty value included.
    return std::string();
}

std::vector<SettingsCommand> SettingsCommands(const ExtraSettings& s) {
    // Each ticked setting yields exactly one entry, in this fixed order, whether it is sent or
    // refused; unticked ones yield none.
    std::vector<SettingsCommand> out;
    // A typed value ends in the command's own line end; a control byte in
    // it would split the command or be acted on by the controller.
    auto typed = [&out](const char* keyword, const std::string& value, const std::string& command) {
        // A refused value gives an entry with no command and the keyword as the box caption.
        if (std::string problem = SettingValueProblem(keyword, value); !problem.empty())
            out.push_back({"", std::move(problem), keyword});
        else
            out.push_back({command, "", ""});
    };
    if (s.powerOnMacro) typed("*PONMAC", s.powerOnMacroText, "*PONMAC " + s.powerOnMacroText + "\n");
    if (s.splash) typed("*SPL", s.splashText, "*SPL " + s.splashText + "\n");
    // Both typed fields are checked in one call by joining them, so a control byte in either
    // refuses the whole command under the name "typematic".
    if (s.typematic)
        typed("typematic", s.typematicDelay + s.typematicRepeat,
              "typematic " + s.typematicDelay + " " + s.typematicRepeat + "\n");
    if (s.debounce) typed("*debounce", s.debounceText, "*debounce " + s.debounceText + "\n");
    if (s.orientation) {
        // -1 is the list without a selection; the refusal is the shared "No item selected" text,
        // which RefusedSettingValues recognises by its contents.
        if (s.orientationIndex < 0)
            out.push_back({"", kNoItemSelected, "orient"});
        else
            out.push_back({"orient " + std::to_string(s.orientationIndex), "", ""});
    }
    if (s.controlPort) {
        if (s.controlPortIndex < 0)
            out.push_back({"", kNoItemSelected, "*com main"});
        else
            out.push_back({"*com" + std::to_string(s.controlPortIndex) + "main", "", ""});
    }
    if (s.auxEscape) typed("*auxEsc", s.auxEscapeText, "*auxEsc " + s.auxEscapeText + "\n");
    return out;
}

std::vector<SettingsCommand> RefusedSettingValues(const ExtraSettings& settings) {
    std::vector<SettingsCommand> refused;
    // Missing selections are left out by comparing the text with kNoItemSelected, so only
    // control-byte refusals stop a store; a missing selection is told later by SendExtraSettings
    // while the store goes on.
    for (SettingsCommand& c : SettingsCommands(settings))
        if (!c.refusal.empty() && c.refusal != kNoItemSelected) refused.push_back(std::move(c));
    return refused;
}

int SendExtraSettings(CSerial& serial, const ExtraSettings& settings, const NoticeSink& notice) {
    int notSent = 0;
    // Refusals and failed sends both count, and the loop never stops early, so one bad setting
    // does not keep the later ones from being sent.
    for (const SettingsCommand& c : SettingsCommands(settings)) {
        if (!c.refusal.empty()) {
            Tell(notice, {{c.refusal, c.refusalCaption}});
            ++notSent;
        } else if (!serial.SendLine(c.command)) {
            Tell(notice, {{kSendFailed, kMemoryCaption}});
            ++notSent;
        }
    }
    return notSent;
}

std::string ChecksumMismatchLine(uint32_t imageSize, const std::string& expected, const std::string& got) {
    // With imageSize 4096, expected "0x1A2B" and got "0x0000" the line names 4096 bytes, then
    // "expected 0x1A2B, got 0x0000".
    return Format("CRC value check failed after programming %u byte%s: expected %s, got %s", imageSize,
                  Plural(imageSize), expected.c_str(), got.c_str());
}

std::string ProgrammedSummary(uint32_t imageSize, uint32_t elapsedMs) {
    // A zero time counts as 1 ms so the rate is not a division by zero; JudgeProgramData makes the
    // same change so its seconds and rate match this text.
    if (elapsedMs == 0) elapsedMs = 1;
    const double seconds = elapsedMs / 1000.0;
    // Kilobytes here are 1000 bytes: 65536 bytes in 2000 ms gives 2.0 seconds and 65536 / 2.0 /
    // 1000 = 32.768, printed as 32.8KB/s.
    const double rate = imageSize / seconds / 1000.0;
    char text[160];
    std::snprintf(text, sizeof text, "Programmed %u byte%s in %0.1f second%s (%0.1fKB/s)", imageSize, Plural(imageSize),
                  seconds, seconds == 1.0 ? "" : "s", rate);
    return text;
}

std::optional<uint32_t> LeadingHexNumber(const std::string& text) {
    // Needs "0x" or "0X" and at least one more character; "0x" alone or "1A2B" give nothing.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    uint32_t value = 0;
    size_t digits = 0;
    // At most eight digits are read, exactly what fits in 32 bits, so the shift never loses bits;
    // "0x123456789" yields 0x12345678.
    for (size_t i = 2; i < text.size() && digits < 8; ++i, ++digits) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        // The first non-hex character ends the number before digits is counted, so "0x1A\r>" gives
        // 0x1A with two digits.
        if (d < 0) break;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    // Catches "0xZ": a prefix with no digit after it.
    if (digits == 0) return std::nullopt;
    return value;
}

bool SameChecksumText(const std::string& a, const std::string& b) {
    const std::optional<uint32_t> x = LeadingHexNumber(a), y = LeadingHexNumber(b);
    // Compared as numbers, so letter case, leading zeros and trailing text do not matter: "0x1a2b"
    // and "0X1A2B\r" match, as do "0x01A" and "0x1A".
    if (x && y) return *x == *y;
    // When either text has no leading hex number, the whole texts must match apart from letter
    // case, as "N/A" and "n/a" do.
    return EqualIgnoringCase(a, b);
}

std::string StoredImageChecksumText(const uint8_t* image, uint32_t size) {
    // Low byte first: the mark is fed to the checksum in this order in place of the image's own
    // first two bytes.
    const uint8_t mark[2] = {kMarkCurrent & 0xFF, kMarkCurrent >> 8};
    // An image under two bytes has no data past the mark, so only the mark is counted; the size -
    // 2 below would wrap around for such a size.
    if (size < 2) return FormatChecksum(ComputeImageCrc(mark, 2));
    // The running checksum starts from 0xFFFF, takes the two mark bytes, then the image from
    // offset 2: for a 10-byte image, the mark and bytes 2 to 9.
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
        case StoreOutcome::MemoryUnknown: return "the controller did not report its memory size";
        case StoreOutcome::EraseFailed: return "erasing failed";
        case StoreOutcome::ProgrammingFailed: return "programming failed";
        case StoreOutcome::ValidityWordFailed: return "writing the validity word failed";
        case StoreOutcome::LoadFailed: return "the controller refused to load the image";
        case StoreOutcome::ControllerNotBack: return "the controller did not answer after programming";
        case StoreOutcome::Interrupted: return "interrupted";
        case StoreOutcome::SettingRefused: return "a setting's value holds a control byte";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

const char* StoreStageText(StoreStage stage) {
    switch (stage) {
        case StoreStage::Connecting: return "connecting";
        case StoreStage::CheckingType: return "checking the controller type";
        case StoreStage::PreparingImage: return "preparing the image";
        case StoreStage::Erasing: return "erasing";
        case StoreStage::SendingData: return "sending data";
        case StoreStage::WritingValidityWord: return "writing the validity word";
        case StoreStage::ReadingChecksum: return "reading the checksum";
        case StoreStage::WaitingForController: return "waiting for the controller";
        case StoreStage::Loading: return "loading the image";
        case StoreStage::SendingSettings: return "sending the settings";
    }
    return "?";
}

namespace {

// One store, as the sequence of its steps. Each step's `act` does its work
// (on the wire, mostly); after it the store ends at once when a stop was
// asked for; then its `judge` says how the work went. Either may end the
// store with an outcome. A failed programming step skips the steps after it
// that need it, and the store goes on to the common end (wait, load,
// settings), as the controller has left its programming mode.
class StoreRun {
public:
    // Keeps references to the port, connection, request and clock, so all of them must outlive
    // Run; the caller's Ui is wrapped by watch_ and the steps use only the wrapper.
    StoreRun(CSerial& serial, ConnectionState& connection, const ProgramRequest& request, Clock& clock, Ui* ui)
        : serial_(serial), connection_(connection), request_(request), clock_(clock), watch_(ui) {}

    StoreResult Run() {
        using Phase = std::optional<StoreOutcome> (StoreRun::*)();
        struct Step {
            StoreStage stage;
            Phase act;
            Phase judge;
        };
        // Two entries share Connecting and two share Loading so that their failures report those
        // stages. A step with no judge ends the store only through its act's return or a stop.
        static constexpr Step kSteps[] = {
            {StoreStage::Connecting, &StoreRun::CheckSettingValues, nullptr},
            {StoreStage::Connecting, &StoreRun::Connect, &StoreRun::RequireConnection},
            {StoreStage::CheckingType, &StoreRun::CheckControllerType, nullptr},
            {StoreStage::PreparingImage, &StoreRun::ObtainImage, &StoreRun::RequireImage},
            {StoreStage::Erasing, &StoreRun::Erase, &StoreRun::JudgeErase},
            {StoreStage::SendingData, &StoreRun::ProgramData, &StoreRun::JudgeProgramData},
            {StoreStage::WritingValidityWord, &StoreRun::ProgramValidityWord, &StoreRun::JudgeValidityWord},
            {StoreStage::ReadingChecksum, &StoreRun::ReadChecksum, &StoreRun::CompareChecksum},
            {StoreStage::WaitingForController, &StoreRun::WaitForController, nullptr},
            {StoreStage::Loading, &StoreRun::Load, &StoreRun::JudgeLoad},
            {StoreStage::Loading, &StoreRun::Summarise, nullptr},
            {StoreStage::SendingSettings, &StoreRun::SendSettings, nullptr},
        };
        for (const Step& step : kSteps) {
            stage_ = step.stage;
            // A step's own outcome ends the store before the stop check, so a refusal is not
            // reported as Interrupted.
            if (auto end = (this->*step.act)()) return End(*end);
            // The stop check comes after each act and before its judge, so a stopped store reports
            // Interrupted at the stage it was in, not a failure its judge would have found.
            if (Stopped()) return End(StoreOutcome::Interrupted);
            if (step.judge)
                if (auto end = (this->*step.judge)()) return End(*end);
        }
        // Programmed unless Fail recorded a failure; a checksum mismatch does not change it.
        return End(failure_);
    }

private:
    Ui* ui() { return &watch_; }
    void Show(const std::string& text, const std::string& caption) { Tell(request_.notice, {{text, caption}}); }
    // Passes on the boxes a step asked for; true when it did its work.
    bool Take(const StepResult& step) {
        Tell(request_.notice, step.notices);
        return step.Ok();
    }
    // Either the front end's quit, seen while pumping, or the serial link's own cancel check
    // counts as a stop.
    bool Stopped() const { return watch_.Quit() || serial_.Cancelled(); }
    void Changed() {
        if (request_.changed) request_.changed();
    }
    // Every failure clears ok_, but only the first is kept, with the stage it happened in;
    // Programmed in failure_ means none yet.
    void Fail(StoreOutcome why) {
        ok_ = false;
        if (failure_ == StoreOutcome::Programmed) {
            failure_ = why;
            failedStage_ = stage_;
        }
    }
    // Every end that gets past the type and the image closes the port; the
    // early ones leave it as it is.
    StoreResult End(StoreOutcome outcome) {
        result_.outcome = outcome;
        // The first failure's stage is reported when the store ends with that failure; an
        // Interrupted end, or one with another outcome, reports the current stage. A programming
        // failure in SendingData thus still reports SendingData after the run has gone on to
        // SendingSettings.
        result_.stage =
            outcome != StoreOutcome::Interrupted && failure_ != StoreOutcome::Programmed && outcome == failure_
                ? failedStage_
                : stage_;
        result_.percentSent = watch_.PercentSent();
        result_.linkLost = serial_.LinkLost();
        // These outcomes all arise before erasing (setting check, connection, type, image), so the
        // port and connection state are left as they are for the dialog.
        const bool early = outcome == StoreOutcome::NoController || outcome == StoreOutcome::PortNotOpened ||
                           outcome == StoreOutcome::WrongController || outcome == StoreOutcome::NoImage ||
                           outcome == StoreOutcome::SettingRefused;
        if (!early) {
            serial_.Close();
            connection_.connected = false;
            connection_.connectCaption = "Connect";
        }
        return result_;
    }

    // A value the controller would act on stops the store before the port
    // is touched; the values are read again when the settings are sent.
    std::optional<StoreOutcome> CheckSettingValues() {
        if (!request_.extraSettings) return std::nullopt;
        const std::vector<SettingsCommand> refused = RefusedSettingValues(request_.extraSettings());
        // Every refused value is shown, not just the first, before the store ends.
        for (const SettingsCommand& c : refused) Show(c.refusal, c.refusalCaption);
        if (refused.empty()) return std::nullopt;
        return StoreOutcome::SettingRefused;
    }

    std::optional<StoreOutcome> Connect() {
        // The helper records success in connection_; this act never ends the store itself,
        // RequireConnection decides.
        panelcast::Connect(serial_, connection_, request_.portText, request_.baudText, ui(), request_.notice);
        Changed();
        return std::nullopt;
    }
    std::optional<StoreOutcome> RequireConnection() {
        if (connection_.connected) return std::nullopt;
        // An empty open failure means the port opened but no controller answered.
        return serial_.OpenFailure().empty() ? StoreOutcome::NoController : StoreOutcome::PortNotOpened;
    }

    std::optional<StoreOutcome> CheckControllerType() {
        ControllerType answered;
        result_.answered = serial_.QueryControllerType();
        // Only an answer AnswerToType maps to a type that differs from the selected one ends the
        // store; an answer it cannot map lets the store go on.
        if (AnswerToType(result_.answered, answered) && answered != request_.controllerType) {
            Show("Wrong Controller Type selected", "Controller Type");
            return StoreOutcome::WrongController;
        }
        return std::nullopt;
    }

    std::optional<StoreOutcome> ObtainImage() {
        if (request_.obtainImage) {
            // A callback returning nothing, or no callback, leaves image_ empty and RequireImage
            // ends the store with NoImage.
            if (auto image = request_.obtainImage()) image_ = std::move(*image);
        }
        return std::nullopt;
    }
    std::optional<StoreOutcome> RequireImage() {
        // Fewer than two bytes counts as no image: the first two bytes are never sent, and
        // ProgramData's size - 2 needs at least two.
        if (!image_.bytes || image_.size < 2) return StoreOutcome::NoImage;
        result_.imageSize = image_.size;
        // A loaded file whose checksum was not computed on loading ("N/A") is
        // checked against the image actually sent rather than failing every time.
        compareWith_ = image_.expectedChecksumText == "N/A" ? StoredImageChecksumText(image_.bytes, image_.size)
                                                            : image_.expectedChecksumText;
        result_.expectedChecksumText = compareWith_;
        return std::nullopt;
    }

    std::optional<StoreOutcome> Erase() {
        // No answer to the memory query leaves the size 0: not a size to
        // compare the image with.
        if (connection_.memorySize == 0) {
            Show("The controller did not report its memory size.", kMemoryCaption);
            // Fail does not end the store: the step returns nothing, erased_ stays false, and the
            // programming steps skip down to the common end.
            Fail(StoreOutcome::MemoryUnknown);
            return std::nullopt;
        }
        // An image of 70000 bytes with 65536 of memory is refused here with both sizes in the box;
        // an image exactly the memory size passes.
        if (image_.size > connection_.memorySize) {
            char text[200];
            std::snprintf(text, sizeof text, "Record is too large: %d byte%s > %d byte%s",
                          static_cast<int>(image_.size), Plural(image_.size), static_cast<int>(connection_.memorySize),
                          Plural(connection_.memorySize));
            Show(text, "Record");
            Fail(StoreOutcome::TooLarge);
            return std::nullopt;
        }
        ui()->SetStatus("Erasing...");
        erased_ = serial_.EraseBlocks(ui(), image_.size).Ok();
        return std::nullopt;
    }
    std::optional<StoreOutcome> JudgeErase() {
        // ok_ is checked so that a size failure above, which also leaves erased_ false, does not
        // add an "Erase failed!" box.
        if (ok_ && !erased_) {
            Show("Erase failed!", kMemoryCaption);
            Fail(StoreOutcome::EraseFailed);
        }
        return std::nullopt;
    }

    std::optional<StoreOutcome> ProgramData() {
        if (!erased_) return std::nullopt;
        ui()->SetStatus("Sending data...");
        // Unsigned subtraction below gives the right elapsed time even if the tick count wraps
        // once between the two reads.
        const uint32_t start = clock_.TickMs();
        // The first two bytes are left out (offset 2, size - 2); ProgramValidityWord writes that
        // place separately.
        const StepResult sent = serial_.ProgramData(image_.bytes + 2, image_.size - 2, ui(), request_.notice);
        // Only the data step is timed, not a box shown after it.
        elapsedMs_ = clock_.TickMs() - start;
        // Take passes on the step's boxes whether or not it succeeded.
        programmed_ = Take(sent);
        return std::nullopt;
    }
    std::optional<StoreOutcome> JudgeProgramData() {
        // Skipped after a failed erase, whose box is already shown.
        if (!erased_) return std::nullopt;
        if (!programmed_) {
            Show("Programming failed!", kMemoryCaption);
            Fail(StoreOutcome::ProgrammingFailed);
            return std::nullopt;
        }
        // The same 0-to-1 ms change as ProgrammedSummary, so seconds and rate agree with the
        // summary text.
        if (elapsedMs_ == 0) elapsedMs_ = 1;
        result_.seconds = elapsedMs_ / 1000.0;
        result_.rate = image_.size / result_.seconds / 1000.0;
        summary_ = ProgrammedSummary(image_.size, elapsedMs_);
        result_.summary = summary_;
        return std::nullopt;
    }

    std::optional<StoreOutcome> ProgramValidityWord() {
        // Written only after the data went through, so a failed image is not marked valid.
        if (programmed_) marked_ = Take(serial_.ProgramValidityWord(ui(), request_.notice));
        return std::nullopt;
    }
    std::optional<StoreOutcome> JudgeValidityWord() {
        if (programmed_ && !marked_) {
            Show("Validity Word Programming failed!", kMemoryCaption);
            Fail(StoreOutcome::ValidityWordFailed);
        }
        return std::nullopt;
    }

    std::optional<StoreOutcome> ReadChecksum() {
        // No read without programmed data; deviceChecksumText then stays empty.
        if (!programmed_) return std::nullopt;
        deviceChecksumText_ = serial_.ReadDeviceChecksum();
        result_.deviceChecksumText = deviceChecksumText_;
        if (request_.checksumRead) request_.checksumRead(deviceChecksumText_);
        Changed();
        return std::nullopt;
    }
    std::optional<StoreOutcome> CompareChecksum() {
        // A mismatch is reported only; the load and the summary follow.
        if (programmed_ && !SameChecksumText(deviceChecksumText_, compareWith_)) {
            Show("CRC value check failed!\nExpected: " + compareWith_ + ", got " + deviceChecksumText_, kMemoryCaption);
            result_.checksumMismatch = true;
        }
        return std::nullopt;
    }

    // The common end of every store that reached the programming steps: the
    // image is no longer needed; the controller is given five tries to come
    // back.
    std::optional<StoreOutcome> WaitForController() {
        // Resetting the image drops owner, releasing bytes made for this store.
        image_ = StoreImage{};
        ui()->SetStatus("Programming.");
        // The connection reads as down while the controller restarts, and Changed lets the front
        // end show it.
        connection_.connected = false;
        Changed();
        // Up to five IsDeviceReady tries; each miss adds a dot, so the status runs
        // "Programming..", "Programming..." and so on, and a stop ends the tries early.
        for (int attempt = 0; attempt < 5 && !Stopped(); ++attempt) {
            if (serial_.IsDeviceReady()) {
                connection_.connected = true;
                break;
            }
            ui()->SetStatus(watch_.Status() + ".");
        }
        return std::nullopt;
    }

    std::optional<StoreOutcome> Load() {
        // back_ records whether the wait succeeded; Load may reconnect below, so later steps read
        // back_ rather than connected.
        back_ = connection_.connected;
        if (!back_) {
            // It did not come back: open the port afresh (unless the front end
            // rather ends here); no load, no summary.
            if (ok_) {
                // stage_ is set back so the failure records WaitingForController rather than
                // Loading; the ok_ guard keeps an earlier failure as the one reported.
                stage_ = StoreStage::WaitingForController;
                Fail(StoreOutcome::ControllerNotBack);
            }
            // Returning failure_ ends the store here; as it is not an early outcome, End closes
            // the port. With no earlier failure it is ControllerNotBack.
            if (!request_.reconnectWhenNotBack) return failure_;
            // Reconnecting lets SendSettings still reach the controller; back_ stays false, so
            // there is no load and no summary.
            panelcast::Connect(serial_, connection_, request_.portText, request_.baudText, ui(), request_.notice);
            Changed();
            return std::nullopt;
        }
        if (ok_) loaded_ = serial_.LoadImage(ui()).Ok();
        return std::nullopt;
    }
    std::optional<StoreOutcome> JudgeLoad() {
        // back_ and ok_ keep a controller that did not come back, or an earlier failure, from also
        // being reported as a load failure.
        if (back_ && ok_ && !loaded_) {
            Show("*LOAD failed!", kMemoryCaption);
            Fail(StoreOutcome::LoadFailed);
        }
        return std::nullopt;
    }

    // The summary and "*prevCons" after a good load, else the error status.
    std::optional<StoreOutcome> Summarise() {
        if (!back_) return std::nullopt;
        // After a failure only the error status is shown; the failure boxes were told when they
        // arose.
        if (!ok_) {
            ui()->SetStatus("Error during programming.");
            return std::nullopt;
        }
        // A checksum that differs does not stop the load, but the line says
        // so first: the store did not succeed.
        if (result_.checksumMismatch)
            ui()->SetStatus(ChecksumMismatchLine(result_.imageSize, compareWith_, deviceChecksumText_));
        else
            ui()->SetStatus(summary_);
        // A failed "*prevCons" counts with the settings in settingsNotSent, and the store goes on.
        if (!serial_.SendLine("*prevCons")) {
            Show(kSendFailed, kMemoryCaption);
            ++result_.settingsNotSent;
        }
        return std::nullopt;
    }

    // The extra settings, read now so late changes count.
    std::optional<StoreOutcome> SendSettings() {
        // Runs after any failure that did not end the store; a value changed to hold a control
        // byte during programming is refused and counted by SendExtraSettings rather than stopping
        // the store.
        if (request_.extraSettings)
            result_.settingsNotSent += SendExtraSettings(serial_, request_.extraSettings(), request_.notice);
        return std::nullopt;
    }

    CSerial& serial_;
    ConnectionState& connection_;
    const ProgramRequest& request_;
    Clock& clock_;
    QuitWatch watch_;
    StoreResult result_;
    StoreImage image_;
    // The checksum the controller must report: the image's own text, or the one computed from the
    // bytes when that text is "N/A".
    std::string compareWith_;
    std::string summary_;
    std::string deviceChecksumText_;
    uint32_t elapsedMs_ = 0;
    // ok_ drops on any failure; failure_ and failedStage_ keep only the first.
    bool ok_ = true;
    StoreOutcome failure_ = StoreOutcome::Programmed;
    StoreStage stage_ = StoreStage::Connecting;
    StoreStage failedStage_ = StoreStage::Connecting;
    // Each of these flags says its step did its work; the steps after it test them to skip.
    bool erased_ = false;
    bool programmed_ = false;
    bool marked_ = false;
    bool back_ = false;
    bool loaded_ = false;
};

}  // namespace

StoreResult ProgramController(CSerial& serial, ConnectionState& connection, const ProgramRequest& request, Clock& clock,
                              Ui* ui) {
    // A fresh StoreRun for each call, so no flags or result carry over between stores.
    return StoreRun(serial, connection, request, clock, ui).Run();
}

}  // namespace panelcast
