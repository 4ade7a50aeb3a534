// Macro file and font list commands: check-macro, fonts.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "ops/workspace.h"
#include "platform/console.h"
#include "sources/font_list.h"
#include "sources/macro_check.h"

namespace panelcast::cli {
namespace {

int CheckMacro(const std::string& file) {
    ConsoleUi ui;
    MacroTable table;
    const MacroCheckResult result = CheckMacroFile(file, table, &ui);
    if (!result.accepted) return 1;
    Print(stdout, "version %d\n", table.fileVersion);
    for (int k = 1; k <= result.macroCount; ++k) Print(stdout, "%d %s\n", k, table.macroNames[k].c_str());
    return 0;
}

int Fonts(const std::string& list) {
    // The glyph files are resolved against the list's own folder, as after
    // choosing the list in the dialog.
    ConsoleUi ui;
    FontList fonts;
    if (!LoadFontList(list, FontListFolder(list), fonts, &ui)) return 1;
    for (int i = 0; i < fonts.fontCount; ++i) {
        const FontEntry& e = fonts.entries[static_cast<size_t>(i)];
        Print(stdout, "%s\t%d\t%s\n", std::string(e.Alias()).c_str(), static_cast<int>(FontKindOf(e.fontPath)),
              e.fontPath.c_str());
    }
    return 0;
}

// The one FILE argument of a command that reads a file.
Runner DeclareFileCommand(CLI::App& app, int (*run)(const std::string& file), const char* name,
                          const char* description) {
    auto file = std::make_shared<std::string>();
    app.add_option(name, *file, description)->required()->check(NotEmpty());
    return [file, run] { return run(*file); };
}

}  // namespace

Runner DeclareCheckMacro(CLI::App& app) {
    return DeclareFileCommand(app, CheckMacro, "FILE", "a macro file (.mac or .txt), versions 1 and 2");
}

Runner DeclareFonts(CLI::App& app) {
    return DeclareFileCommand(app, Fonts, "LIST",
                              "a font list (.qfl); its glyph files are found in the list's own folder");
}

}  // namespace panelcast::cli
