/*
 * Reads and writes the few values kept between runs through a SettingsStore, and maps stored text
 * back onto the Port and Baud entries and the controller radio buttons. RestoreSettings reads what
 * SaveSettings writes: port and baud as the box texts, the controller as "TRUE" or "FALSE".
 */
#include "ops/settings.h"

#include "core/path_text.h"
#include "core/text.h"

namespace panelcast {
namespace {

// Index of the first entry equal to text with letter case ignored, or -1 when none is.
int FindNoCase(const std::vector<std::string>& entries, const std::string& text) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualIgnoringCase(entries[i], text)) return static_cast<int>(i);
    return -1;
}

constexpr size_t kSettingCapacity = 260;

}  // namespace

// A text of 260 characters or more reads as empty and so restores nothing; 259 characters still
// come through.
std::string ReadSetting(SettingsStore& store, const std::string& name) {
    std::string text = store.Read(name);
    return text.size() < kSettingCapacity ? text : std::string();
}

void WriteSetting(SettingsStore& store, const std::string& name, const std::string& text) { store.Write(name, text); }

// The character just before the file name, the separator, is left out of folder; a name start of 0
// means no separator, and folder is left unchanged.
bool FolderOfFile(const std::string& path, std::string& folder) {
    const size_t name = FileNameStart(path);
    if (name == 0) return false;
    folder = path.substr(0, name - 1);
    return true;
}

void StoreFolderOf(SettingsStore& store, const std::string& name, const std::string& path) {
    std::string folder;
    if (FolderOfFile(path, folder)) WriteSetting(store, name, folder);
}

RestoredSettings RestoreSettings(SettingsStore& store, const std::vector<std::string>& portEntries, int portIndex,
                                 const std::vector<std::string>& baudEntries, int baudIndex,
                                 ControllerType controllerType,
                                 const std::function<bool(const std::string&)>& isDevice) {
    // Each value starts from the caller's current selection and changes only when a stored text
    // matches; an empty stored text changes nothing.
    RestoredSettings r;
    r.portIndex = portIndex;
    r.baudIndex = baudIndex;
    r.controllerType = controllerType;
    const std::string port = ReadSetting(store, kPortSetting);
    if (!port.empty()) {
        const int i = FindNoCase(portEntries, port);
        if (i >= 0)
            r.portIndex = i;
        else if (isDevice && isDevice(port))
            r.typedPort = port;
    }
    const std::string baud = ReadSetting(store, kBaudSetting);
    if (!baud.empty()) {
        const int i = FindNoCase(baudEntries, baud);
        if (i >= 0) r.baudIndex = i;
    }
    const std::string controller = ReadSetting(store, kControllerSetting);
    if (!controller.empty()) {
        r.changeRadios = true;
        // Any other stored text sets changeRadios but leaves both radios unticked, and the type
        // falls back to M.
        r.radioM = EqualIgnoringCase(controller, "TRUE");
        r.radioMPlus = EqualIgnoringCase(controller, "FALSE");
        r.controllerType = r.radioMPlus ? ControllerType::MPlus : ControllerType::M;
    }
    return r;
}

void SaveSettings(SettingsStore& store, const std::string& portText, const std::string& baudText,
                  ControllerType controllerType) {
    if (!portText.empty()) WriteSetting(store, kPortSetting, portText);
    if (!baudText.empty()) WriteSetting(store, kBaudSetting, baudText);
    WriteSetting(store, kControllerSetting, controllerType == ControllerType::MPlus ? "FALSE" : "TRUE");
}

}  // namespace panelcast
