// Store in Controller on the wire: connect, check the controller type, take
// the image the caller chose, erase, program, write the validity word,
// compare checksums, load, then send the extra settings the user ticked. It
// knows bytes and settings only; which image is stored is decided by ops/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"

namespace panelcast {

// The "Extra Settings" controls: each check box with its value.
struct ExtraSettings {
    bool powerOnMacro = false;
    std::string powerOnMacroText;  // "ID or Name"
    bool splash = false;
    std::string splashText;  // "Bitmap number"
    bool typematic = false;
    std::string typematicDelay;   // "Delay"
    std::string typematicRepeat;  // "Repeat (x10mS)"
    bool debounce = false;
    std::string debounceText;  // "Delay (mS)"
    bool orientation = false;
    int orientationIndex = 0;  // "Normal" 0, "Flipped" 1; -1: nothing selected
    bool controlPort = false;
    int controlPortIndex = 0;  // "COM0" 0 .. "COM3" 3; -1: nothing selected
    bool auxEscape = false;
    std::string auxEscapeText;  // "ASCII Hex Value"
};

// One ticked setting: the command to send (without the carriage return that
// SendLine adds), or the box that says why it is not sent: a drop-down list
// without a selection ("No item selected"), or a typed value holding a
// control byte (see SettingValueProblem).
struct SettingsCommand {
    std::string command;
    std::string refusal;  // non-empty: nothing is sent, this box is shown
    std::string refusalCaption;
};

// The ticked settings in the order they are sent.
std::vector<SettingsCommand> SettingsCommands(const ExtraSettings& settings);

// Why the typed value of the setting `keyword` ("*SPL") cannot be sent, or
// empty. A carriage return, line feed or NUL would end the command early
// and make the rest of the value a command of its own; every other control
// byte (below 0x20, and DEL) is acted on by the controller's receiver:
// XOFF stops it answering until it is powered off, ESC and BS edit the line.
std::string SettingValueProblem(const std::string& keyword, const std::string& value);

// The refusals of every ticked typed setting whose value SettingValueProblem
// refuses, as the boxes SettingsCommands would give them. A store checks
// them before it opens the port, so nothing is sent.
std::vector<SettingsCommand> RefusedSettingValues(const ExtraSettings& settings);

// Sends the ticked settings; a failed send or a missing selection tells its
// box and the next setting follows. Returns how many were not sent.
int SendExtraSettings(CSerial& serial, const ExtraSettings& settings, const NoticeSink& notice);

// "Programmed %u byte%s in %0.1f second%s (%0.1fKB/s)" for an image of
// `imageSize` bytes whose data step took `elapsedMs` (0 counts as 1).
std::string ProgrammedSummary(uint32_t imageSize, uint32_t elapsedMs);

// What a store whose checksum check failed says in place of its summary,
// the failure first: "CRC value check failed after programming %u bytes:
// expected EXPECTED, got GOT".
std::string ChecksumMismatchLine(uint32_t imageSize, const std::string& expected, const std::string& got);

// The hexadecimal number a checksum text starts with ("0x" and up to eight
// digits): a reply may run on past it (a line feed in place of the carriage
// return, a prompt). Nothing when it starts otherwise.
std::optional<uint32_t> LeadingHexNumber(const std::string& text);

// The same checksum: the hexadecimal numbers the two texts start with ("0x"
// and its digits, whatever follows them) are equal; texts that do not start
// with one, letter case aside, the same text.
bool SameChecksumText(const std::string& a, const std::string& b);

// The checksum a controller reports for an image it holds: the image's first
// two bytes never reach it (the validity word takes their place), and it
// counts them as the layout mark of every image this program builds.
std::string StoredImageChecksumText(const uint8_t* image, uint32_t size);

// The image a store programs: `size` bytes, and the checksum text the
// controller's must match ("N/A": the checksum of the bytes sent).
struct StoreImage {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    std::string expectedChecksumText;
    // Keeps the bytes alive while they are programmed when they were made for
    // this store; released once the programming ends.
    std::shared_ptr<const void> owner;
};

// What a store sends and where.
struct ProgramRequest {
    std::string portText;  // Port box: an entry such as ttyUSB0, or a device path
    std::string baudText;  // Baud box
    ControllerType controllerType = ControllerType::M;
    // Called once the controller is connected and of the selected type, so
    // nothing is built or converted for a controller that cannot take it.
    // Nothing (or fewer than two bytes): the store ends without programming.
    std::function<std::optional<StoreImage>()> obtainImage;
    // Read when the settings are sent, so changes made while the image is
    // programmed are the ones that count. Null: no settings.
    std::function<ExtraSettings()> extraSettings;
    // Called after each change of the connection while the store runs.
    std::function<void()> changed;
    // Receives each box of the store the moment it arises.
    NoticeSink notice;
    // The checksum text the controller reported for the programmed image
    // (`changed` follows).
    std::function<void(const std::string&)> checksumRead;
    // A controller that does not come back after programming is connected
    // afresh and sent the settings (true), or left disconnected with no
    // more boxes (false: the store ends there).
    bool reconnectWhenNotBack = true;
};

// The stages of a store, in their order.
enum class StoreStage {
    Connecting,
    CheckingType,
    PreparingImage,
    Erasing,
    SendingData,
    WritingValidityWord,
    ReadingChecksum,
    WaitingForController,
    Loading,
    SendingSettings,
};

// "connecting", "sending data", ...: the stage as the end of a store names it.
const char* StoreStageText(StoreStage stage);

enum class StoreOutcome {
    Programmed,       // the image is loaded and the summary shown
    PortNotOpened,    // the port could not be opened or set up (CSerial::OpenFailure says why)
    NoController,     // the port opened, but Connect found no controller on it
    WrongController,  // the controller is not of the selected type
    NoImage,          // the build or conversion gave nothing
    TooLarge,         // the image does not fit the controller's memory
    MemoryUnknown,    // the controller did not answer the memory query
    EraseFailed,
    ProgrammingFailed,
    ValidityWordFailed,
    LoadFailed,         // "*LOAD" was refused
    ControllerNotBack,  // the controller did not answer after programming
    Interrupted,        // the front end asked to stop; transfer closed, port closed
    SettingRefused,     // a ticked setting's value holds a control byte: nothing was sent
};

struct StoreResult {
    StoreOutcome outcome = StoreOutcome::NoController;
    bool checksumMismatch = false;  // reported, but the store went on
    int settingsNotSent = 0;        // "*prevCons" and extra settings that failed or lacked a selection
    uint32_t imageSize = 0;
    double seconds = 0.0;  // the data step
    double rate = 0.0;     // KB/s over the data step
    // Where it ended: the stage of the first failure, else the stage it
    // was in when it stopped or ended.
    StoreStage stage = StoreStage::Connecting;
    int percentSent = -1;                                   // of the data step, rounded down; -1 before it began
    ControllerAnswer answered = ControllerAnswer::Unknown;  // the type query's answer
    std::string expectedChecksumText;                       // what the controller's checksum had to match
    std::string deviceChecksumText;                         // what it reported; empty before the check
    bool linkLost = false;                                  // a read or write failed on the port
    std::string summary;                                    // "Programmed ...", once the data step succeeded

    // The image is programmed, checked and loaded.
    bool Succeeded() const { return outcome == StoreOutcome::Programmed && !checksumMismatch; }
};

// The device side of "Store in Controller", in this order: connect, check
// the controller type, obtain the image, erase, program the data, write the
// validity word, compare checksums, wait for the controller, load, send the
// settings. The port is closed at the end of every store that gets past the
// controller type and the image; the early ends leave it as the dialog
// expects (open and connected after a type mismatch or when there is no
// image). When `ui` reports a quit while pumping, or the serial link's cancel
// check fires, the store stops at once: an open transfer is closed with " Q",
// nothing more is sent, and the port is closed.
StoreResult ProgramController(CSerial& serial, ConnectionState& connection, const ProgramRequest& request, Clock& clock,
                              Ui* ui);

// A short text for an outcome, for front ends that print one.
const char* StoreOutcomeText(StoreOutcome outcome);

}  // namespace panelcast
