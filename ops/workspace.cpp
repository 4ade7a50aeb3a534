/*
 * Runs the operations the front ends perform on a Workspace: editing the image rows, the macro
 * file and the font list, building an image from them, saving or loading a .BIN file, and storing.
 * Edits to the inputs clear ws.loaded.isLoaded, so a later store builds from the lists instead of
 * the loaded image, and most also clear the CRC Value field. BuildSource and WorkspaceStoreRequest
 * capture the workspace by reference, so it must outlive the sources and requests they return.
 * Store and SaveToBinFile first refuse any output that would overwrite an input.
 */
#include "ops/workspace.h"

#include <memory>
#include <utility>

#include "builder/builder.h"
#include "builder/macro_section.h"
#include "core/path_text.h"
#include "ops/image_choice.h"
#include "ops/image_rows.h"
#include "pictures/image_list.h"
#include "platform/file_reader.h"
#include "platform/output_collision.h"
#include "sources/font_list.h"

namespace panelcast {
namespace {

// The Macro File field is read into 260 characters.
constexpr size_t kMacroFieldLimit = 260;

}  // namespace

std::string FontListFolder(const std::string& listPath) {
    const size_t name = FileNameStart(listPath);
    // A list path with no folder part, such as "fonts.txt", gives ".".
    return name == 0 ? std::string(".") : listPath.substr(0, name - 1);
}

std::vector<int> AddImageRows(Workspace& ws, const std::vector<std::string>& paths, bool sorted) {
    std::vector<int> inserted;
    inserted.reserve(paths.size());
    // Each path is inserted with -1 as the position, and the index InsertRow returns is kept, one
    // per path, in order.
    for (const auto& path : paths) inserted.push_back(InsertRow(ws.rows, -1, path, sorted));
    ws.loaded.isLoaded = false;
    return inserted;
}

void PreferDroppedRows(Workspace& ws) { ws.loaded.isLoaded = false; }

void RemoveImageRows(Workspace& ws, const std::vector<int>& selected) {
    const size_t before = ws.rows.size();
    RemoveRows(ws.rows, selected);
    // The CRC field is cleared only when at least one row was removed; an empty or unmatched
    // selection leaves it.
    if (ws.rows.size() != before) ws.fields.crcField.clear();
    ws.loaded.isLoaded = false;
}

bool LoadBmpList(Workspace& ws, const std::string& listPath, Ui* ui, bool sorted, std::vector<int>* inserted) {
    std::vector<std::string> listed;
    // The current row count is passed to the list loader; the rows it listed are added even when
    // it returns false, so a partly read list still adds what was read.
    const bool whole = LoadImageList(listPath, listed, ui, ws.rows.size());
    for (const auto& row : listed) {
        const int at = InsertRow(ws.rows, -1, row, sorted);
        if (inserted) inserted->push_back(at);
    }
    if (!listed.empty()) ws.fields.crcField.clear();
    ws.loaded.isLoaded = false;
    return whole;
}

MacroCheckResult AddMacroFile(Workspace& ws, const std::string& chosen, Ui* ui, const MacroWarningLimit& limit) {
    // The macro table is cleared before every check; an empty chosen rechecks the file already
    // set, and with no file set the default result comes back.
    ws.macros.Clear();
    if (!chosen.empty()) {
        ws.macroFile = chosen;
        ws.loaded.isLoaded = false;
        ws.fields.crcField.clear();
    }
    if (ws.macroFile.empty()) return {};
    return CheckMacroFile(ws.macroFile, ws.macros, ui, limit);
}

// Keeps at most the first 260 characters of the field text.
std::string MacroFieldPath(const std::string& fieldText) { return fieldText.substr(0, kMacroFieldLimit); }

void SetFontList(Workspace& ws, const std::string& listPath) {
    ws.fontListFile = listPath;
    ws.fontFolder = FontListFolder(listPath);
}

bool AddFontList(Workspace& ws, const std::string& listPath, const std::string& folder, Ui* ui) {
    // fontCount is reset even when listPath is empty and nothing else changes.
    ws.fonts.fontCount = 0;
    if (listPath.empty()) return false;
    // The field names only a list the user may read.
    if (CanReadFile(listPath)) ws.fontListFile = listPath;
    ws.fontFolder = folder;
    int accepted = 0;
    const bool whole = LoadFontList(listPath, folder, ws.fonts, ui, &accepted);
    if (accepted != 0) ws.fields.crcField.clear();
    ws.loaded.isLoaded = false;
    return whole;
}

ImageSource BuildSource(Workspace& ws, Clock& clock, Ui* ui) {
    // ws and clock are captured by reference and read when the source is called, so edits made
    // after BuildSource returns still count.
    return [&ws, &clock, ui]() {
        BuildInputs inputs;
        inputs.rows = ws.rows;
        if (!ws.macroFile.empty()) {
            inputs.macroField = ws.macroFile;
            inputs.macros = &ws.macros;
        }
        inputs.fontListField = ws.fontListFile;
        inputs.fontFolder = ws.fontFolder;
        inputs.askOnUnreadableGif = ws.askOnUnreadableGif;
        inputs.header = ws.header;
        inputs.onGifStored = ws.onGifStored;
        BuildResult result = BuildBinaryImage(inputs, ws.fonts, clock, ui);
        // Every build shows the capacity in the "Max SD file size" field.
        if (!result.maxFileSizeText.empty()) ws.connection.maxFileSizeText = result.maxFileSizeText;
        return std::move(result.image);
    };
}

namespace {

void ApplyChecksumFields(Workspace& ws, const BinFileOutcome& outcome) {
    // Only the fields that the outcome carries are changed.
    if (outcome.crcField) ws.fields.crcField = *outcome.crcField;
    if (outcome.expectedChecksumText) ws.fields.expectedChecksumText = *outcome.expectedChecksumText;
}

}  // namespace

std::vector<std::string> GlyphFiles(const Workspace& ws) {
    std::vector<std::string> files;
    if (ws.fontListFile.empty()) return files;
    auto fonts = std::make_unique<FontList>();
    int accepted = 0;
    // Loaded again without a Ui, so no messages are shown; only accepted entries are listed, and
    // at most kMaxFonts of them.
    LoadFontList(ws.fontListFile, ws.fontFolder, *fonts, nullptr, &accepted);
    for (int i = 0; i < accepted && i < kMaxFonts; ++i)
        files.push_back(fonts->entries[static_cast<size_t>(i)].fontPath);
    return files;
}

std::string WriteCollision(const Workspace& ws, const std::string& binPath) {
    std::vector<NamedFile> inputs;
    for (const std::string& row : ws.rows) inputs.push_back({row, "an image"});
    if (!ws.macroFile.empty()) inputs.push_back({ws.macroFile, "the macro file"});
    if (!ws.fontListFile.empty()) inputs.push_back({ws.fontListFile, "the font list"});
    for (const std::string& glyphs : GlyphFiles(ws)) inputs.push_back({glyphs, "a glyph file of the font list"});
    std::vector<NamedFile> outputs;
    if (!binPath.empty()) outputs.push_back({binPath, "the .BIN file"});
    // The header counts as an output only when a macro file is set and header writing is on; the
    // default path, derived from the macro file, uses LinkRule::Replace, and a set path uses
    // Follow unless it came from a project file.
    if (!ws.macroFile.empty() && ws.header.write) {
        if (ws.header.path.empty())
            outputs.push_back({MacroHeaderPath(ws.macroFile), "the macro header file", LinkRule::Replace});
        else
            outputs.push_back({ws.header.path, "the macro header file",
                               ws.header.fromProjectFile ? LinkRule::Replace : LinkRule::Follow});
    }
    return FindOutputCollision(inputs, outputs);
}

BinFileOutcome SaveToBinFile(Workspace& ws, const std::string& path, Clock& clock, Ui* ui) {
    // A collision shows a Write Error and returns an empty outcome, so no checksum field changes.
    if (const std::string collision = WriteCollision(ws, path); !collision.empty()) {
        ShowError(ui, collision, "Write Error");
        return {};
    }
    BinFileOutcome outcome = SaveBinFile(path, ws.controllerType, ws.loaded, BuildSource(ws, clock, ui), ui);
    ApplyChecksumFields(ws, outcome);
    return outcome;
}

BinFileOutcome LoadFromBinFile(Workspace& ws, const std::string& path, Ui* ui) {
    BinFileOutcome outcome = LoadBinFile(path, ws.controllerType, ws.loaded, ui);
    ApplyChecksumFields(ws, outcome);
    // Only the row list and the macro and font list paths are cleared; ws.macros and ws.fonts are
    // left as they are.
    if (outcome.clearWorkingSet) {
        // The loaded image replaces the lists as the source of the next store.
        ws.rows.clear();
        ws.macroFile.clear();
        ws.fontListFile.clear();
    }
    return outcome;
}

StoreRequest WorkspaceStoreRequest(Workspace& ws, const std::string& portText, const std::string& baudText,
                                   std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui) {
    StoreRequest request;
    request.portText = portText;
    request.baudText = baudText;
    request.controllerType = ws.controllerType;
    request.loaded = &ws.loaded;
    request.build = BuildSource(ws, clock, ui);
    request.extraSettings = std::move(extraSettings);
    request.reconnectWhenNotBack = ws.reconnectAfterStore;
    return request;
}

StoreReport Store(Workspace& ws, CSerial& serial, const std::string& portText, const std::string& baudText,
                  std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui) {
    // With no .BIN path, only the macro header counts as an output; a collision is reported as
    // NoImage at the PreparingImage stage, and the port is not touched.
    if (const std::string collision = WriteCollision(ws, ""); !collision.empty()) {
        ShowError(ui, collision, "Write Error");
        StoreReport refused;
        refused.outcome = StoreOutcome::NoImage;
        refused.stage = StoreStage::PreparingImage;
        return refused;
    }
    const StoreRequest request = WorkspaceStoreRequest(ws, portText, baudText, std::move(extraSettings), clock, ui);
    return StoreInController(serial, ws.connection, ws.fields, request, clock, ui);
}

}  // namespace panelcast
