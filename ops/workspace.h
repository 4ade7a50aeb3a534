// The working set the dialog holds (image rows, macro file and font list with
// their tables, the loaded .BIN image, controller type, connection) and the
// operations both front ends drive over it: build, save, load, store. The
// front ends only read their controls into it and show what comes back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "image/bin_file.h"
#include "image/macro_section.h"
#include "sources/font_list.h"
#include "sources/macro_check.h"
#include "sources/macro_table.h"

namespace panelcast {

struct Workspace {
    std::vector<std::string> rows;  // the image list, in order
    std::string macroFile;          // the Macro File field
    MacroTable macros;
    std::string fontListFile;  // the Font List field
    std::string fontFolder;    // where the list's glyph file names resolve
    FontList fonts;
    LoadedImage loaded;
    ControllerType controllerType = ControllerType::M;
    ConnectionState connection;
    // Busy flag, lock state, CRC Value field and the checksum texts.
    StoreFields fields;
    // See BuildInputs: askOnUnreadableGif, header, onGifStored.
    bool askOnUnreadableGif = false;
    MacroHeaderChoice header;
    std::function<void(const std::string& path, const uint8_t* bytes, size_t size)> onGifStored;
};

// The folder a font list's glyph file names resolve against: the list's own
// folder (the text before its last "/"), "." for a bare file name.
std::string FontListFolder(const std::string& listPath);

// "Load BMP List": appends the images the list names to the rows. False when
// the list could not be read to its end (its message shown).
bool LoadBmpList(Workspace& ws, const std::string& listPath, Ui* ui);

// "Add Macro File": names the file in the field and checks it into the macro
// table.
MacroCheckResult AddMacroFile(Workspace& ws, const std::string& path, Ui* ui);

// Names a font list in the field; its glyph files resolve against its own
// folder. The list itself is read by every build.
void SetFontList(Workspace& ws, const std::string& listPath);

// The builder with the working set bound: rows, macro file, font list.
ImageSource BuildSource(Workspace& ws, Clock& clock, Ui* ui);

// "Save to .bin file" and "Load from .bin file". The outcome's fields are
// applied to the working set (CRC Value field, checksum text, and on a load
// the emptied lists).
BinFileOutcome SaveToBinFile(Workspace& ws, const std::string& path, Clock& clock, Ui* ui);
BinFileOutcome LoadFromBinFile(Workspace& ws, const std::string& path, Ui* ui);

// "Store in Controller" of the loaded image, or else of a build of the lists.
// `extraSettings` is read when the settings are sent (null: none).
StoreResult Store(Workspace& ws, CSerial& serial, const std::string& portText, const std::string& baudText,
                  std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui);

}  // namespace panelcast
