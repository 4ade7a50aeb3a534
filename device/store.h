// Store in Controller: connect, check the controller type, obtain the image,
// erase, program, write the validity word, compare checksums, load, then send
// the extra settings the user ticked. One function with explicit inputs, so
// the dialog and the command line put the same bytes on the wire and show the
// same texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "image/bin_file.h"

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
// carriage return, line feed or NUL, which would end the command early and
// make the rest of the value a command of its own.
struct SettingsCommand {
    std::string command;
    std::string refusal;  // non-empty: nothing is sent, this box is shown
    std::string refusalCaption;
};

// The ticked settings in the order they are sent.
std::vector<SettingsCommand> SettingsCommands(const ExtraSettings& settings);

// Sends the ticked settings; a failed send or a missing selection shows its
// box and the next setting follows. Returns how many were not sent.
int SendExtraSettings(CSerial& serial, const ExtraSettings& settings, Ui* ui);

// "Programmed %u byte%s in %0.1f second%s (%0.1fKB/s)" for an image of
// `imageSize` bytes whose data step took `elapsedMs` (0 counts as 1).
std::string ProgrammedSummary(uint32_t imageSize, uint32_t elapsedMs);

// Letter case aside, the same text.
bool SameChecksumText(const std::string& a, const std::string& b);

// The checksum a controller reports for an image it holds: the image's first
// two bytes never reach it (the validity word takes their place), and it
// counts them as the layout mark of every image this program builds.
std::string StoredImageChecksumText(const uint8_t* image, uint32_t size);

// The dialog fields a store reads and changes besides the connection and the
// Status text.
struct StoreFields {
    bool controlsEnabled = true;  // the EnableControls group (Store, Port and Baud are in it)
    bool busy = false;
    bool focusOnStore = false;  // set when the store ends for want of a controller
    std::string crcField;              // the "CRC Value" field
    std::string expectedChecksumText;  // what the controller's checksum must match
    std::string deviceChecksumText = "???";
    // Called after each change of these fields or of the connection, so a
    // front end can show them while the store runs.
    std::function<void()> changed;
};

// Where the image comes from: the loaded .BIN file when it is set to be
// stored, otherwise a build.
struct StoreRequest {
    std::string portText;  // Port box: an entry such as ttyUSB0, or a device path
    std::string baudText;  // Baud box
    ControllerType controllerType = ControllerType::M;
    const LoadedImage* loaded = nullptr;
    ImageSource build;
    // Read when the settings are sent, so changes made while the image is
    // programmed are the ones that count. Null: no settings.
    std::function<ExtraSettings()> extraSettings;
};

enum class StoreOutcome {
    Programmed,          // the image is loaded and the summary shown
    PortNotOpened,       // the port could not be opened or set up (CSerial::OpenFailure says why)
    NoController,        // the port opened, but Connect found no controller on it
    WrongController,     // the controller is not of the selected type
    NoImage,             // the build or conversion gave nothing
    TooLarge,            // the image does not fit the controller's memory
    EraseFailed,
    ProgrammingFailed,
    ValidityWordFailed,
    LoadFailed,          // "*LOAD" was refused
    ControllerNotBack,   // the controller did not answer after programming
    Interrupted,         // the front end asked to stop; transfer closed, port closed
};

struct StoreResult {
    StoreOutcome outcome = StoreOutcome::NoController;
    bool checksumMismatch = false;  // reported, but the store went on
    int settingsNotSent = 0;        // "*prevCons" and extra settings that failed or lacked a selection
    std::string headerPath;         // the macro header file written with a built image, if any
    uint32_t imageSize = 0;
    double seconds = 0.0;  // the data step
    double rate = 0.0;     // KB/s over the data step

    // The image is programmed, checked and loaded.
    bool Succeeded() const { return outcome == StoreOutcome::Programmed && !checksumMismatch; }
};

// "Store in Controller". The port is closed at the end of every store that
// gets past the controller type and the image; the early ends leave it as
// the dialog expects (open and connected after a type mismatch or a failed
// build). When `ui` reports a quit while pumping, or the serial link's cancel
// check fires, the store stops at once: an open transfer is closed with " Q",
// nothing more is sent, and the port is closed.
StoreResult StoreInController(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                              const StoreRequest& request, Clock& clock, Ui* ui);

// A short text for an outcome, for front ends that print one.
const char* StoreOutcomeText(StoreOutcome outcome);

}  // namespace panelcast
