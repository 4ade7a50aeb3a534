// Checking a controller against an image without writing to it: connect,
// check the controller type as a store does, ask the controller's checksum
// and compare it with the image's. Nothing is erased, programmed or loaded.
// A store that runs only when the controller holds another image is built on
// it. Both work on one port; a front end serving several ports calls them
// once per port, each with its own serial link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/image_choice.h"
#include "ops/store.h"
#include "readback/bin_file.h"

namespace panelcast {

struct Workspace;

enum class VerifyOutcome {
    Matches,          // the controller's checksum is the image's
    Differs,          // it reported another checksum, or none
    PortNotOpened,    // CSerial::OpenFailure says why
    NoController,     // the port opened, but no controller answered
    WrongController,  // a controller of another type answered
    NoImage,          // the build or the conversion gave nothing
    Interrupted,      // the front end asked to stop
};

struct VerifyRequest {
    std::string portText;  // Port box: an entry such as ttyUSB0, or a device path
    std::string baudText;  // Baud box
    ControllerType controllerType = ControllerType::M;
    const LoadedImage* loaded = nullptr;  // a loaded image set to be stored wins over the build
    ImageSource build;
};

struct VerifyResult {
    VerifyOutcome outcome = VerifyOutcome::NoController;
    ControllerAnswer answered = ControllerAnswer::Unknown;  // the type query's answer
    // "0x%04X": what the controller reports for the image once it holds it.
    std::string expectedChecksumText;
    // The controller's reply to the checksum query, as it came; empty
    // before the query.
    std::string reportedChecksumText;
    // The image compared, so that a store that follows need not build it
    // again. Null when none was chosen.
    std::shared_ptr<ChosenImage> image;

    bool Matches() const { return outcome == VerifyOutcome::Matches; }
};

// Connects (nothing happens when already connected), checks the type as a
// store does ("Wrong Controller Type selected" on a mismatch; an unknown
// answer passes), chooses the image as a store would, then sends the
// checksum query. The port is left open and connected, as Detect Controller
// leaves it; the caller closes it or stores next. No macro header file is
// written.
VerifyResult VerifyController(CSerial& serial, ConnectionState& connection, const VerifyRequest& request, Ui* ui);

// The number a checksum text such as "0x1A2B" stands for; nothing when the
// text is not "0x" and one to four hexadecimal digits, whatever follows
// them.
std::optional<uint16_t> ChecksumValue(const std::string& text);

// How a check ended, in one line: "The controller holds this image (CRC
// 0x1A2B)", "The controller's checksum 0x1A2C differs from the image's
// 0x1A2B", or why no comparison was made.
std::string VerifyEndLine(const VerifyResult& result, ControllerType selected, const std::string& openFailure = "");

// A store that first checks what the controller holds.
struct ChangedStoreReport {
    VerifyResult check;
    // The controller held the image: nothing was erased or programmed, and
    // only the ticked extra settings were sent.
    bool skipped = false;
    int settingsNotSent = 0;           // when skipped
    std::optional<StoreReport> store;  // when the check found another image and the store ran
    std::string headerPath;            // the macro header file written with a built image, if any
};

// store --if-changed: the check above; when the controller holds the image,
// the ticked extra settings and the close of the port, and nothing else;
// when it holds another one, "Store in Controller" of the same image (built
// once) over the connection the check opened. Any other end of the check
// ends there, the port left as the check left it.
ChangedStoreReport StoreIfChanged(Workspace& ws, CSerial& serial, const std::string& portText,
                                  const std::string& baudText, std::function<ExtraSettings()> extraSettings,
                                  Clock& clock, Ui* ui);

// The same for a front end that keeps the connection and the store's fields
// itself (one set per port when it stores into several controllers): the
// image, port, baud rate, type and settings come from `request`.
ChangedStoreReport StoreIfChanged(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                                  StoreRequest request, Clock& clock, Ui* ui);

}  // namespace panelcast
