// The dialog's controller controls as plain data: the Connect button and the
// three controller radio buttons that "Detect Controller Via Serial Port"
// sets.
#pragma once

#include <optional>
#include <string>

#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"

namespace panelcast {

// Shows each box the device layer tells as an error box on `ui`, at once.
NoticeSink ErrorBoxes(Ui* ui);

// The Connect button: connects when its caption reads "Connect", else
// disconnects.
void ToggleConnection(CSerial& serial, ConnectionState& state, const std::string& portText, const std::string& baudText,
                      Ui* ui);

// The three controller radio buttons.
struct ControllerRadios {
    bool kl = false;
    bool m = false;
    bool mPlus = false;
};

// The radio an answer checks; none for an unknown controller.
ControllerRadios RadiosFor(ControllerAnswer answer);

// "Detect Controller Via Serial Port" with the radios: DetectController, and
// with an answer the radios set to it. Without one the radios are left
// alone.
std::optional<ControllerAnswer> DetectControllerRadios(CSerial& serial, ConnectionState& state,
                                                       const std::string& portText, const std::string& baudText, Ui* ui,
                                                       ControllerType& controllerType, ControllerRadios& radios);

}  // namespace panelcast
