// Macro file and font list commands: check-macro, fonts.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/console_ui.h"
#include "ops/workspace.h"
#include "sources/font_list.h"
#include "sources/macro_check.h"

namespace panelcast::cli {
namespace {

// The single FILE argument of a command, or empty when the arguments are not
// exactly one file name.
std::string SingleFile(const Args& args) {
    if (args.size() != 1 || args[0].empty()) return {};
    if (args[0][0] == '-' && args[0] != "-") return {};
    return args[0];
}

}  // namespace

int CmdCheckMacro(const Args& args) {
    const char* usage = "check-macro FILE";
    const std::string file = SingleFile(args);
    if (file.empty()) return Usage(usage);
    ConsoleUi ui;
    MacroTable table;
    const MacroCheckResult result = CheckMacroFile(file, table, &ui);
    if (!result.accepted) return 1;
    std::printf("version %d\n", table.fileVersion);
    for (int k = 1; k <= result.macroCount; ++k) std::printf("%d %s\n", k, table.macroNames[k].c_str());
    return 0;
}

int CmdFonts(const Args& args) {
    const char* usage = "fonts LIST";
    const std::string list = SingleFile(args);
    if (list.empty()) return Usage(usage);
    // The glyph files are resolved against the list's own folder, as after
    // choosing the list in the dialog.
    ConsoleUi ui;
    FontList fonts;
    if (!LoadFontList(list, FontListFolder(list), fonts, &ui)) return 1;
    for (int i = 0; i < fonts.fontCount; ++i) {
        const FontEntry& e = fonts.entries[static_cast<size_t>(i)];
        std::printf("%s\t%d\t%s\n", std::string(e.Alias()).c_str(), static_cast<int>(FontKindOf(e.fontPath)),
                    e.fontPath.c_str());
    }
    return 0;
}

}  // namespace panelcast::cli
