// Connecting to and identifying the controller: the operations behind the
// Connect button and "Detect Controller Via Serial Port". They work on a
// plain state object that the front end shows in its controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/controller_type.h"
#include "core/ui.h"
#include "device/serial.h"

namespace panelcast {

// The Baud box entries, in their order.
inline constexpr const char* kBaudRates[] = {"460800", "230400", "115200", "57600", "38400", "19200", "9600"};

// What the dialog shows of the connection; the Status text goes to the Ui.
struct ConnectionState {
    bool connected = false;
    uint32_t memorySize = 0;
    uint32_t maxFileSize = 0;
    std::string downloadableSizeText = "?";  // "Downloadable size"
    std::string maxFileSizeText = "?";       // "Max SD file size"
    std::string connectCaption = "Connect";  // the Connect button
    // The Port and Baud texts the open connection was made with.
    std::string portText;
    std::string baudText;
};

// The device path of a Port box entry: "/dev/" + name, or the text itself
// when it is a path (holds a "/": taken from the current folder when it does
// not start with one).
std::string PortDevicePath(const std::string& portText);
// "baud=%s parity=N data=8 stop=1".
std::string ModeString(const std::string& baudText);

// `ui` receives the Status texts, `notice` the boxes.
void Connect(CSerial& serial, ConnectionState& state, const std::string& portText, const std::string& baudText, Ui* ui,
             const NoticeSink& notice);
void Disconnect(CSerial& serial, ConnectionState& state, Ui* ui);
// "Detect Controller Via Serial Port": connects, asks the controller its
// type and sets `controllerType` (VistelM for an unknown answer). Returns the
// answer, or nothing (`controllerType` untouched) when no controller was
// connected or the link was lost or cancelled before it answered.
std::optional<ControllerAnswer> DetectController(CSerial& serial, ConnectionState& state, const std::string& portText,
                                                 const std::string& baudText, Ui* ui, const NoticeSink& notice,
                                                 ControllerType& controllerType);

}  // namespace panelcast
