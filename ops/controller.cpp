/*
 * Drives the dialog's controller controls on top of the device layer's Connect, Disconnect and
 * DetectController. Notices those calls raise are shown at once as error boxes on `ui`.
 * ToggleConnection keeps the button caption in step with `state.connected`, and
 * DetectControllerRadios maps an answer onto the three radio flags.
 */
#include "ops/controller.h"

namespace panelcast {

// The sink holds only the `ui` pointer, so `ui` must outlive every call of it.
NoticeSink ErrorBoxes(Ui* ui) {
    return [ui](const Notice& notice) { ShowError(ui, notice.text, notice.caption); };
}

void ToggleConnection(CSerial& serial, ConnectionState& state, const std::string& portText, const std::string& baudText,
                      Ui* ui) {
    // The caption is switched before connecting, so Connect runs while the button already reads
    // "Disconnect".
    if (state.connectCaption == "Connect") {
        state.connectCaption = std::string("Disconnect");
        Connect(serial, state, portText, baudText, ui, ErrorBoxes(ui));
        // A failed connect is followed by Disconnect, so a half-opened port is closed before the
        // caption goes back to "Connect".
        if (!state.connected) Disconnect(serial, state, ui);
    } else {
        Disconnect(serial, state, ui);
        // Set here as well, so the caption resets even when Disconnect leaves the flag untouched.
        state.connected = false;
    }
    // Connect leaves "Disconnect" on success; every other way ends here.
    if (!state.connected) state.connectCaption = std::string("Connect");
}

ControllerRadios RadiosFor(ControllerAnswer answer) {
    ControllerRadios radios;
    switch (answer) {
        case ControllerAnswer::VistelM: radios.m = true; break;
        case ControllerAnswer::VistelMPlus: radios.mPlus = true; break;
        case ControllerAnswer::VistelKL: radios.kl = true; break;
        // Unknown leaves all three flags false.
        case ControllerAnswer::Unknown: break;
    }
    return radios;
}

std::optional<ControllerAnswer> DetectControllerRadios(CSerial& serial, ConnectionState& state,
                                                       const std::string& portText, const std::string& baudText, Ui* ui,
                                                       ControllerType& controllerType, ControllerRadios& radios) {
    const std::optional<ControllerAnswer> answer =
        DetectController(serial, state, portText, baudText, ui, ErrorBoxes(ui), controllerType);
    // With no answer, `radios` keeps its earlier values.
    if (answer) radios = RadiosFor(*answer);
    return answer;
}

}  // namespace panelcast
