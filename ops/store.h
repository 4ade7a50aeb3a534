// "Store in Controller" as the front ends run it: the dialog's fields are
// locked while it runs, the image is chosen (ops/image_choice.h) once the
// controller has been found to be of the selected type, and device/ programs
// it.
#pragma once

#include <functional>
#include <string>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "readback/bin_file.h"

namespace panelcast {

// The dialog fields a store reads and changes besides the connection and the
// Status text.
struct StoreFields {
    bool controlsEnabled = true;  // the EnableControls group (Store, Port and Baud are in it)
    bool busy = false;
    bool focusOnStore = false;         // set when the store ends for want of a controller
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
    // See ProgramRequest::reconnectWhenNotBack.
    bool reconnectWhenNotBack = true;
};

struct StoreReport : StoreResult {
    std::string headerPath;  // the macro header file written with a built image, if any
};

// "Store in Controller": ProgramController with the image chosen for a store,
// the fields locked from the start to the end, and the CRC Value field set to
// a build's checksum.
StoreReport StoreInController(CSerial& serial, ConnectionState& connection, StoreFields& fields,
                              const StoreRequest& request, Clock& clock, Ui* ui);

// How a store ended, in one line: the summary after a good store, else
// "Store failed while sending data (76 %): the controller stopped
// answering", "Cancelled while erasing", and so on. `selected` is the type
// the store asked for; `openFailure` says why the port did not open.
std::string StoreEndLine(const StoreResult& result, ControllerType selected, const std::string& openFailure = "");

}  // namespace panelcast
