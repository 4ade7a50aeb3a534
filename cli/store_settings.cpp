/*
 * Binds the extra-settings options to an ExtraSettings and, for --project, fills in the ones the
 * command line left out. Each option's callback sets both the tick flag and the value, so a
 * setting counts as chosen only when its option is given. kProjectSettings pairs each option name
 * with the fields it owns. TakeProjectSettings uses that table to copy exactly those fields for
 * the options given zero times. It reads the options' counts, so it only makes sense after the
 * parse.
 */
#include "cli/store_settings.h"

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "cli/arguments.h"

namespace panelcast::cli {
namespace {

// An extra-settings option: given, it ticks its check box with its value.
template <typename T>
CLI::Option* AddSetting(CLI::App& app, const char* name, bool& ticked, T& value, const std::string& description) {
    // The callback receives the value already converted to T, and it captures the flag and the
    // field by reference into the caller's settings.
    return app.add_option_function<T>(
        name,
        [&ticked, &value](const T& given) {
            ticked = true;
            value = given;
        },
        description);
}

// The extra settings a project gives for each option not on the command line.
struct ProjectSetting {
    // Must match the name DeclareExtraSettings registers, because TakeProjectSettings looks the
    // option up by this string.
    const char* option;
    // Copies the flag together with its value, so a project setting arrives ticked or unticked
    // with its own text or index.
    void (*take)(ExtraSettings& to, const ExtraSettings& from);
};
// One entry per declared option; an option missing here would never be taken from the project.
const ProjectSetting kProjectSettings[] = {
    {"--power-on-macro",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.powerOnMacro = from.powerOnMacro;
         to.powerOnMacroText = from.powerOnMacroText;
     }},
    {"--splash",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.splash = from.splash;
         to.splashText = from.splashText;
     }},
    {"--typematic",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.typematic = from.typematic;
         to.typematicDelay = from.typematicDelay;
         to.typematicRepeat = from.typematicRepeat;
     }},
    {"--debounce",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.debounce = from.debounce;
         to.debounceText = from.debounceText;
     }},
    {"--orientation",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.orientation = from.orientation;
         to.orientationIndex = from.orientationIndex;
     }},
    {"--control-port",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.controlPort = from.controlPort;
         to.controlPortIndex = from.controlPortIndex;
     }},
    {"--aux-escape",
     [](ExtraSettings& to, const ExtraSettings& from) {
         to.auxEscape = from.auxEscape;
         to.auxEscapeText = from.auxEscapeText;
     }},
};

}  // namespace

void DeclareExtraSettings(CLI::App& app, ExtraSettings& settings) {
    // These tables pair the words accepted with the index stored: "flipped" is stored as 1. The
    // control port keys equal their values, so only 0 to 3 get through.
    static const std::map<std::string, int> kOrientations = {{"normal", 0}, {"flipped", 1}};
    static const std::map<std::string, int> kControlPorts = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    ExtraSettings& s = settings;
    AddSetting(app, "--power-on-macro", s.powerOnMacro, s.powerOnMacroText,
               "after programming, set the macro run at power-on: its number or name (sends \"*PONMAC TEXT\")")
        ->type_name("TEXT");
    AddSetting(app, "--splash", s.splash, s.splashText,
               "set the splash screen: the bitmap's number in the image (sends \"*SPL TEXT\")")
        ->type_name("TEXT");
    // Written out rather than through AddSetting because one option fills two fields. "--typematic
    // 30 5" ticks typematic and stores delay "30" and repeat "5", both kept as text.
    app.add_option_function<std::pair<std::string, std::string>>(
           "--typematic",
           [&s](const std::pair<std::string, std::string>& delayAndRepeat) {
               s.typematic = true;
               // The pair's first value goes to the delay and the second to the repeat.
               std::tie(s.typematicDelay, s.typematicRepeat) = delayAndRepeat;
           },
           "set the touch typematic parameters: DELAY before a held touch repeats, in the controller's units" +
               DialogOr(" (the dialog's \"Delay\" field)", "") +
               ", and REPEAT, the interval between repeats in units of 10 ms (sends "
               "\"typematic DELAY REPEAT\")")
        ->type_name("DELAY REPEAT")
        ->option_text("DELAY REPEAT");
    AddSetting(app, "--debounce", s.debounce, s.debounceText,
               "set the touch debounce time in milliseconds (sends \"*debounce TEXT\")")
        ->type_name("MS");
    // The index stored is the table's number for the word, not the word itself.
    AddSetting(app, "--orientation", s.orientation, s.orientationIndex,
               "set the video orientation (sends \"orient 0\" or \"orient 1\")")
        ->transform(OneOf(kOrientations))
        ->type_name("normal|flipped");
    AddSetting(app, "--control-port", s.controlPort, s.controlPortIndex,
               "make COM0 to COM3 the controller's control (main) port (sends \"*comNmain\")")
        ->transform(OneOf(kControlPorts))
        ->type_name("0|1|2|3");
    AddSetting(app, "--aux-escape", s.auxEscape, s.auxEscapeText,
               "set the aux port's escape value: the byte as two hexadecimal digits, such as 1B (sends "
               "\"*auxEsc TEXT\")")
        ->type_name("HEX");
}

void TakeProjectSettings(const CLI::App& app, ExtraSettings& settings, const ExtraSettings& fromProject) {
    // A count of zero means the option was absent, so the project's whole setting replaces the
    // default, flag included. If the project ticks --splash with "2" and the command line omits
    // --splash, the store gets splash ticked with "2". A --debounce given on the command line
    // keeps its own value.
    for (const ProjectSetting& s : kProjectSettings)
        if (app.get_option(s.option)->count() == 0) s.take(settings, fromProject);
}

}  // namespace panelcast::cli
