#include "device/connection.h"

namespace panelcast {

std::string PortDevicePath(const std::string& portText) {
#ifdef _WIN32
    // A path (with a "\" or "/") stays; a name such as COM3 or COM10 is
    // opened in the device namespace, where every COM port is found.
    if (portText.find_first_of("\\/") != std::string::npos) return portText;
    // "COM3:", as the system's own tools write a device, names COM3.
    if (portText.size() > 1 && portText.back() == ':') return "\\\\.\\" + portText.substr(0, portText.size() - 1);
    return "\\\\.\\" + portText;
#else
    // A text with a "/" anywhere is a path (./sim-tty from the current
    // folder, /dev/serial/by-id/...); only a bare name is under /dev.
    if (portText.find('/') != std::string::npos) return portText;
    return "/dev/" + portText;
#endif
}

std::string ModeString(const std::string& baudText) { return "baud=" + baudText + " parity=N data=8 stop=1"; }

namespace {
const char* const kLinkLostText = "The serial link was lost: the controller stopped answering.";

void SetStatus(Ui* ui, const char* text) {
    if (ui) ui->SetStatus(text);
}
}  // namespace

void Connect(CSerial& serial, ConnectionState& state, const std::string& portText, const std::string& baudText, Ui* ui,
             const NoticeSink& notice) {
    if (state.connected) {
        if (portText == state.portText && baudText == state.baudText) return;
        // The Port or Baud box changed since: the open port is another
        // controller's, or at another rate. It is closed, and the one the
        // boxes name is opened, so that no operation talks to a controller
        // the boxes do not show.
        SetStatus(ui, "Disconnecting");
        serial.Close();
        state.connected = false;
    }
    if (const StepResult opened = serial.Open(PortDevicePath(portText), ModeString(baudText)); !opened.Ok()) {
        Tell(notice, opened.notices);
        SetStatus(ui, "Error Connecting");
        state.downloadableSizeText = std::string(" ");
        state.maxFileSizeText = std::string(" ");
    } else {
        SetStatus(ui, "Connecting");
        state.downloadableSizeText = std::string("Checking...");
        const bool ready = serial.IsDeviceReady();
        if (ready) {
            state.memorySize = serial.GetMemorySize();
            state.maxFileSize = serial.GetMaxFileSize();
        }
        if (!ready || serial.LinkLost()) {
            // A cancelled probe found nothing because it stopped asking; a
            // link that went dead while the sizes were asked for is no
            // connection either.
            if (ready)
                Tell(notice, {{kLinkLostText, "Failed to Connect"}});
            else if (!serial.Cancelled())
                Tell(notice, {{"No Valid Vistelx device found", "Failed to Connect"}});
            SetStatus(ui, "Error Connecting");
            state.downloadableSizeText = std::string(" ");
        } else {
            SetStatus(ui, "Connected");
            state.downloadableSizeText = std::to_string(state.memorySize);
            state.maxFileSizeText = std::to_string(state.maxFileSize);
            state.connected = true;
            state.portText = portText;
            state.baudText = baudText;
        }
    }
    state.connectCaption = std::string(state.connected ? "Disconnect" : "Connect");
}

void Disconnect(CSerial& serial, ConnectionState& state, Ui* ui) {
    SetStatus(ui, "Disconnecting");
    serial.Close();
    SetStatus(ui, "Disconnected");
    state.downloadableSizeText = std::string("?");
    state.maxFileSizeText = std::string("?");
}

std::optional<ControllerAnswer> DetectController(CSerial& serial, ConnectionState& state, const std::string& portText,
                                                 const std::string& baudText, Ui* ui, const NoticeSink& notice,
                                                 ControllerType& controllerType) {
    Connect(serial, state, portText, baudText, ui, notice);
    if (!state.connected) return std::nullopt;
    ControllerAnswer answer = serial.QueryControllerType();
    if (answer == ControllerAnswer::Unknown && serial.LinkLost()) {
        Tell(notice, {{kLinkLostText, "Direct IO"}});
        return std::nullopt;
    }
    // Asked to stop while the type was asked for: no answer, and nothing to
    // say about the controller.
    if (answer == ControllerAnswer::Unknown && serial.Cancelled()) return std::nullopt;
    switch (answer) {
        case ControllerAnswer::VistelM: controllerType = ControllerType::M; break;
        case ControllerAnswer::VistelMPlus: controllerType = ControllerType::MPlus; break;
        case ControllerAnswer::VistelKL: controllerType = ControllerType::KL; break;
        case ControllerAnswer::Unknown:
            controllerType = ControllerType::M;
            Tell(notice, {{"Unknown controller", "Direct IO"}});
            break;
    }
    return answer;
}

}  // namespace panelcast
