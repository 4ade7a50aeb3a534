// The working set the dialog holds (image rows, macro file and font list with
// their tables, the loaded .BIN image, controller type, connection) and the
// operations both front ends drive over it: build, save, load, store. The
// front ends only read their controls into it and show what comes back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "builder/macro_section.h"
#include "core/clock.h"
#include "core/controller_type.h"
#include "core/ui.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "ops/store.h"
#include "readback/bin_file.h"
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
    // A store whose controller does not come back after programming connects
    // afresh (true) or ends disconnected without more boxes (false).
    bool reconnectAfterStore = true;
};

// The folder a font list's glyph file names resolve against: the list's own
// folder (the text before its last separator: "/", and on Windows "\" too),
// "." for a bare file name.
std::string FontListFolder(const std::string& listPath);

// The image rows as the list's buttons change them. Each returns the indexes
// the new rows took, in the order they were inserted (each index counted
// when its row went in), so a front end showing the rows can follow. With
// `sorted` a row goes to its sorted place instead of the end.
//
// "Add BMP": the files in the order given. The loaded image stops being the
// one to store.
std::vector<int> AddImageRows(Workspace& ws, const std::vector<std::string>& paths, bool sorted);

// A drop that added rows: they are what Store builds from, in whatever order
// the files came, so a .bin file dropped with them is loaded but not stored.
void PreferDroppedRows(Workspace& ws);
// "Remove BMP": the rows at the given indexes. Empties the CRC Value field
// when a row goes; the loaded image stops being the one to store.
void RemoveImageRows(Workspace& ws, const std::vector<int>& selected);
// "Load BMP List": the images the list names, after the rows there are
// (relative lines against the list's folder). Empties the CRC Value field
// when a row is added; the loaded image stops being the one to store. False when the list could not be read to its end
// (its message shown); the rows read before that are kept.
bool LoadBmpList(Workspace& ws, const std::string& listPath, Ui* ui, bool sorted = false,
                 std::vector<int>* inserted = nullptr);

// The dialog's Macro File field is read into 260 characters: the file a
// longer text names is its first 260 characters.
std::string MacroFieldPath(const std::string& fieldText);

// "Add Macro File": `chosen` is the file picked, or "" when the choice was
// cancelled. A chosen file is named (the loaded image stops being the one to
// store, the CRC Value field is emptied); then the file named is checked into
// the macro table, which is emptied first.
MacroCheckResult AddMacroFile(Workspace& ws, const std::string& chosen, Ui* ui, const MacroWarningLimit& limit = {});

// Names a font list in the field; its glyph files resolve against its own
// folder. The list itself is read by every build.
void SetFontList(Workspace& ws, const std::string& listPath);

// "Add Font List": names the list in the field when it can be read, and reads
// it with its glyph files resolved against `folder` (the dialog keeps that
// folder as a setting). A list with an accepted entry empties the CRC Value
// field; the loaded image stops being the one to store. True when every line
// was accepted. `listPath` "" is a cancelled choice: the fonts read are
// forgotten, and the field and the list the next build reads stay as they
// were.
bool AddFontList(Workspace& ws, const std::string& listPath, const std::string& folder, Ui* ui);

// The builder with the working set bound: rows, macro file, font list.
ImageSource BuildSource(Workspace& ws, Clock& clock, Ui* ui);

// The glyph files the working set's font list names, as the build will
// read them: those of the lines accepted before any line the list refuses.
// Nothing is shown.
std::vector<std::string> GlyphFiles(const Workspace& ws);

// A message naming both files when the .BIN file `binPath` ("" for a store)
// or the macro header a build writes is the same file as one the build reads
// (an image, the macro file, the font list, a glyph file) or as each other; empty when
// none is. Save and Store refuse to write anything then.
std::string WriteCollision(const Workspace& ws, const std::string& binPath);

// "Save to .bin file" and "Load from .bin file". The outcome's fields are
// applied to the working set (CRC Value field, checksum text, and on a load
// the emptied lists).
BinFileOutcome SaveToBinFile(Workspace& ws, const std::string& path, Clock& clock, Ui* ui);
BinFileOutcome LoadFromBinFile(Workspace& ws, const std::string& path, Ui* ui);

// The store of the working set on `portText` at `baudText`: its image built
// or loaded as Save would choose it, and the settings `extraSettings` reads
// when they are sent.
StoreRequest WorkspaceStoreRequest(Workspace& ws, const std::string& portText, const std::string& baudText,
                                   std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui);

// "Store in Controller" of the loaded image, or else of a build of the lists.
// `extraSettings` is read when the settings are sent (null: none).
StoreReport Store(Workspace& ws, CSerial& serial, const std::string& portText, const std::string& baudText,
                  std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui);

}  // namespace panelcast
