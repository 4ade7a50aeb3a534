#include "ops/workspace.h"

#include <utility>

#include "image/builder.h"
#include "image/image_list.h"

namespace panelcast {

std::string FontListFolder(const std::string& listPath) {
    const size_t slash = listPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : listPath.substr(0, slash);
}

bool LoadBmpList(Workspace& ws, const std::string& listPath, Ui* ui) {
    return LoadImageList(listPath, ws.rows, ui);
}

MacroCheckResult AddMacroFile(Workspace& ws, const std::string& path, Ui* ui) {
    ws.macroFile = path;
    return CheckMacroFile(path, ws.macros, ui);
}

void SetFontList(Workspace& ws, const std::string& listPath) {
    ws.fontListFile = listPath;
    ws.fontFolder = FontListFolder(listPath);
}

ImageSource BuildSource(Workspace& ws, Clock& clock, Ui* ui) {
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
    if (outcome.crcField) ws.fields.crcField = *outcome.crcField;
    if (outcome.expectedChecksumText) ws.fields.expectedChecksumText = *outcome.expectedChecksumText;
}

}  // namespace

BinFileOutcome SaveToBinFile(Workspace& ws, const std::string& path, Clock& clock, Ui* ui) {
    const BinFileOutcome outcome = SaveBinFile(path, ws.controllerType, ws.loaded, BuildSource(ws, clock, ui), ui);
    ApplyChecksumFields(ws, outcome);
    return outcome;
}

BinFileOutcome LoadFromBinFile(Workspace& ws, const std::string& path, Ui* ui) {
    const BinFileOutcome outcome = LoadBinFile(path, ws.controllerType, ws.loaded, ui);
    ApplyChecksumFields(ws, outcome);
    if (outcome.clearWorkingSet) {
        // The loaded image replaces the lists as the source of the next store.
        ws.rows.clear();
        ws.macroFile.clear();
        ws.fontListFile.clear();
    }
    return outcome;
}

StoreResult Store(Workspace& ws, CSerial& serial, const std::string& portText, const std::string& baudText,
                  std::function<ExtraSettings()> extraSettings, Clock& clock, Ui* ui) {
    StoreRequest request;
    request.portText = portText;
    request.baudText = baudText;
    request.controllerType = ws.controllerType;
    request.loaded = &ws.loaded;
    request.build = BuildSource(ws, clock, ui);
    request.extraSettings = std::move(extraSettings);
    return StoreInController(serial, ws.connection, ws.fields, request, clock, ui);
}

}  // namespace panelcast
