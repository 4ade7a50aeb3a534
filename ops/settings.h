// The few values kept between runs (port, baud rate, controller, the folders
// of the file dialogs) and the rules that store and restore them. The store
// itself is a seam: QSettings in the dialog, a map in tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/controller_type.h"

namespace panelcast {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or "" when absent.
    virtual std::string Read(const std::string& name) = 0;
    virtual void Write(const std::string& name, const std::string& text) = 0;
};

// A store in memory, for tests.
class MemorySettings : public SettingsStore {
public:
    std::string Read(const std::string& name) override {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    void Write(const std::string& name, const std::string& text) override { values[name] = text; }
    std::map<std::string, std::string> values;
};

// Value names.
inline constexpr const char* kPortSetting = "Port";
inline constexpr const char* kBaudSetting = "Baud Rate";
inline constexpr const char* kControllerSetting = "Controller";
inline constexpr const char* kBmpAddFolder = "BMPFILE_ADD_LASTPATH";
inline constexpr const char* kBmpListSaveFolder = "BMPLIST_SAVE_LASTPATH";
inline constexpr const char* kBinSaveFolder = "BINARYFILE_SAVE_LASTPATH";
inline constexpr const char* kBinLoadFolder = "BINARYFILE_LOAD_LASTPATH";
inline constexpr const char* kFontListFolder = "FONTLISTLOAD_LASTPATH";

// A value is read into 260 bytes: a longer stored text reads as empty.
std::string ReadSetting(SettingsStore& store, const std::string& name);
void WriteSetting(SettingsStore& store, const std::string& name, const std::string& text);

// The folder of a chosen file: its path up to its last separator ("/", and
// on Windows "\" too), or nothing when it has none.
bool FolderOfFile(const std::string& path, std::string& folder);
// Stores the folder of `path` under `name` when it has one.
void StoreFolderOf(SettingsStore& store, const std::string& name, const std::string& path);

// What start-up restores into the Port and Baud boxes and the radio buttons.
struct RestoredSettings {
    int portIndex = 0;  // the selection, unchanged when nothing matched
    // A stored port that no entry matches but that names an existing device
    // (a typed /dev/serial/by-id link, the simulator's link): put in the box
    // as it was typed and selected.
    std::string typedPort;
    int baudIndex = 0;
    bool changeRadios = false;  // a "Controller" value was stored
    bool radioM = false;
    bool radioMPlus = false;
    ControllerType controllerType = ControllerType::M;
};

// Port and Baud select the entry equal to the stored text, letter case
// ignored; "Controller" checks VistelM for "TRUE" and VistelM Plus for
// "FALSE" (letter case ignored), so VistelK/L is never restored. A stored
// port that matches no entry is restored as typed when `isDevice` says the
// text names an existing device.
RestoredSettings RestoreSettings(SettingsStore& store, const std::vector<std::string>& portEntries, int portIndex,
                                 const std::vector<std::string>& baudEntries, int baudIndex,
                                 ControllerType controllerType,
                                 const std::function<bool(const std::string&)>& isDevice = nullptr);

// Port and Baud when they show a text; "Controller" always: "FALSE" for
// VistelM Plus, "TRUE" otherwise.
void SaveSettings(SettingsStore& store, const std::string& portText, const std::string& baudText,
                  ControllerType controllerType);

}  // namespace panelcast
