// Feeds arbitrary bytes as a macro file to the check and, when it accepts the
// file, to the macro stage of a build: the section it lays out must inspect
// without a problem, and its header file must name every macro.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builder/macro_section.h"
#include "core/clock.h"
#include "format/binary_image.h"
#include "format/crc.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/fuzz_support.h"
#include "readback/inspect.h"
#include "sources/macro_check.h"

namespace {

using namespace panelcast;
using fuzz::CountingUi;
using fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registered, so the header file the stage writes is removed at exit.
    static const bool header = !fuzz::WriteInputFile("input.h", data, 0).empty();
    Require(header);
    const std::string path = fuzz::WriteInputFile("input.mac", data, size);
    if (path.empty()) return 0;
    MacroTable table;
    CountingUi ui;
    const MacroCheckResult check = CheckMacroFile(path, table, &ui);
    if (!check.accepted) return 0;

    // A directory of one entry (the macros), the section right after it.
    BinaryImage image;
    image.data.assign(1 << 20, 0xFF);
    SetLE16(image.data.data(), kMarkCurrent);
    SetLE16(image.data.data() + 2, 1);
    uint32_t position = kHeaderBytes + kEntryBytes;
    VirtualClock clock;
    CountingUi buildUi;
    if (!BuildMacroSection(image, &position, path, table, clock, &buildUi)) {
        // Refused only with its reason shown: the file reads differently in
        // the build (pieces split otherwise) or does not fit.
        Require(buildUi.boxes == 1);
        return 0;
    }
    Require(buildUi.boxes == 0);
    image.size = RoundUp4(position);
    SetLE32(image.data.data() + 4, image.size);
    const ImageInspection in = InspectImage(image.Bytes(), image.size);
    Require(in.valid && in.ProblemCount() == 0);
    Require(in.entries[0].macros && in.entries[0].macros->macros.size() == static_cast<size_t>(check.macroCount));

    Require(image.headerPath == MacroHeaderPath(path));
    Require(WriteMacroHeader(image, &buildUi));
    for (int k = 1; k <= check.macroCount; ++k)
        Require(image.headerText.find(" " + table.macroNames[static_cast<size_t>(k)] + " ") != std::string::npos);
    return 0;
}
