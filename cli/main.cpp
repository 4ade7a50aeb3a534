// panelcast-cli: the scriptable front end over the same operations as the dialog.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_ui.h"

namespace panelcast::cli {
namespace {

struct CommandInfo {
    const char* name;
    const char* usage;
    const char* summary;
    Runner (*declare)(CLI::App& app);
};

const CommandInfo kCommands[] = {
    {"crc", "crc FILE", "prints the CRC-16/MODBUS of the file's bytes", DeclareCrc},
    {"bmp-info", "bmp-info FILE [--row N] [--render OUT.png]",
     "shows the selected-image panel for a BMP or GIF; renders it as the controller will show it", DeclareBmpInfo},
    {"build",
     "build [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl] --out FILE.bin "
     "[--on-image-error abort|skip]",
     "builds the binary image from images, a macro file and a font list and saves it", DeclareBuild},
    {"ports", "ports", "lists the serial ports of the Port box", DeclarePorts},
    {"check-macro", "check-macro FILE", "checks a macro file and lists its macros", DeclareCheckMacro},
    {"fonts", "fonts LIST", "reads a font list and prints its fonts", DeclareFonts},
    {"detect", "detect --port P [--baud B]", "tells which controller answers on a serial port", DeclareDetect},
    {"inspect", "inspect FILE.bin [--render DIR]",
     "decodes a binary image and reports every problem in it; renders its pictures as PNG files", DeclareInspect},
    {"convert", "convert OLD.bin --out NEW.bin", "converts an older-layout .BIN to the current layout",
     DeclareConvert},
    {"store",
     "store --port P [--baud B] --controller KL|M|MPlus (--bin FILE | build options)\n"
     "        [--power-on-macro TEXT] [--splash TEXT] [--typematic DELAY REPEAT] [--debounce TEXT]\n"
     "        [--orientation normal|flipped] [--control-port 0|1|2|3] [--aux-escape TEXT]\n"
     "        build options: [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl]\n"
     "                       [--on-image-error abort|skip]",
     "programs a .BIN or a fresh build into a controller, with its extra settings", DeclareStore},
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: panelcast-cli COMMAND [ARGS]   (panelcast-cli COMMAND --help for its options)\n");
    std::fprintf(out, "       panelcast-cli --version\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
}

std::string UsageLine(const CommandInfo& c) { return std::string("usage: panelcast-cli ") + c.usage + "\n"; }

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The line naming what is wrong with a command line: an option the command
// does not have, else an option given more than once (it holds more values
// than it takes). Empty when neither: other usage errors (a missing or
// refused value, a stray argument) get the usage alone.
std::string NamedMisuse(const CLI::App& app, const CommandInfo& c) {
    const std::string prefix = std::string("panelcast-cli ") + c.name + ": ";
    // CLI11 leaves over the options it does not know, and "--" when it was
    // given (what follows it goes to the positional arguments).
    const std::vector<std::string> leftovers = app.remaining();
    for (const std::string& arg : leftovers)
        if (LooksLikeOption(arg) && arg != "--") return prefix + "unknown option " + arg + "\n";
    // CLI11 takes "-5" for a number and makes it a positional argument; no
    // command takes a negative number, so before "--" it is an option too.
    if (std::find(leftovers.begin(), leftovers.end(), "--") == leftovers.end()) {
        for (const CLI::Option* option : app.get_options()) {
            if (!option->get_positional()) continue;
            for (const std::string& arg : option->results())
                if (LooksLikeOption(arg)) return prefix + "unknown option " + arg + "\n";
        }
    }
    for (const CLI::Option* option : app.get_options()) {
        const int most = option->get_items_expected_max();
        if (most > 0 && option->count() > static_cast<size_t>(most))
            return prefix + "option " + option->get_name() + " given more than once\n";
    }
    return {};
}

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace
}  // namespace panelcast::cli

int main(int argc, char** argv) {
    using namespace panelcast::cli;
    // The command is always the first argument, and its arguments are parsed
    // by a CLI11 app of its own rather than a subcommand: a subcommand hands
    // what follows "--" back to the top level once its positionals are
    // filled, so "--" would end the options only some of the time.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("panelcast-cli %s\n", PANELCAST_VERSION);
        return 0;
    }
    const CommandInfo* command = FindCommand(first);
    if (!command) {
        if (argc > 1) std::fprintf(stderr, "panelcast-cli: unknown command '%s'\n", argv[1]);
        PrintHelp(stderr);
        return kUsageError;
    }

    CLI::App app(command->summary, std::string("panelcast-cli ") + command->name);
    app.formatter_fn([command](const CLI::App*, const std::string&, CLI::AppFormatMode) {
        return std::string("panelcast-cli ") + command->name + ": " + command->summary + "\n" + UsageLine(*command);
    });
    app.failure_message([command](const CLI::App* parsed, const CLI::Error&) {
        return NamedMisuse(*parsed, *command) + UsageLine(*command);
    });
    const Runner run = command->declare(app);
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError& e) {
        // --help prints the command's help with status 0.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    if (const std::string misuse = NamedMisuse(app, *command); !misuse.empty()) {
        std::fputs((misuse + UsageLine(*command)).c_str(), stderr);
        return kUsageError;
    }
    InstallInterruptHandlers();
    const int status = run();
    if (status == kUsageError) std::fputs(UsageLine(*command).c_str(), stderr);
    return status;
}
