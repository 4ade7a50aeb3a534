// panelcast-cli: the scriptable front end over the same operations as the dialog.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cli/commands.h"
#include "cli/console_ui.h"

namespace panelcast::cli {
namespace {

struct Option {
    const char* name;
    int values;  // how many arguments follow it
};

const Option kBuildOptions[] = {{"--list", 1}, {"--macro", 1}, {"--fonts", 1}, {"--on-image-error", 1}};

struct CommandInfo {
    Command command;
    const char* summary;
    std::initializer_list<Option> options;
    bool buildOptions = false;
};

const CommandInfo kCommands[] = {
    {{"crc", "crc FILE", CmdCrc}, "prints the CRC-16/MODBUS of the file's bytes", {}},
    {{"bmp-info", "bmp-info FILE [--row N] [--render OUT.png]", CmdBmpInfo},
     "shows the selected-image panel for a BMP or GIF; renders it as the controller will show it",
     {{"--row", 1}, {"--render", 1}}},
    {{"build",
      "build [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl] --out FILE.bin "
      "[--on-image-error abort|skip]",
      CmdBuild},
     "builds the binary image from images, a macro file and a font list and saves it",
     {{"--out", 1}},
     true},
    {{"ports", "ports", CmdPorts}, "lists the serial ports of the Port box", {}},
    {{"check-macro", "check-macro FILE", CmdCheckMacro}, "checks a macro file and lists its macros", {}},
    {{"fonts", "fonts LIST", CmdFonts}, "reads a font list and prints its fonts", {}},
    {{"detect", "detect --port P [--baud B]", CmdDetect}, "tells which controller answers on a serial port",
     {{"--port", 1}, {"--baud", 1}}},
    {{"inspect", "inspect FILE.bin [--render DIR]", CmdInspect},
     "decodes a binary image and reports every problem in it; renders its pictures as PNG files",
     {{"--render", 1}}},
    {{"convert", "convert OLD.bin --out NEW.bin", CmdConvert}, "converts an older-layout .BIN to the current layout",
     {{"--out", 1}}},
    {{"store",
      "store --port P [--baud B] --controller KL|M|MPlus (--bin FILE | build options)\n"
      "        [--power-on-macro TEXT] [--splash TEXT] [--typematic DELAY REPEAT] [--debounce TEXT]\n"
      "        [--orientation normal|flipped] [--control-port 0|1|2|3] [--aux-escape TEXT]\n"
      "        build options: [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl]\n"
      "                       [--on-image-error abort|skip]",
      CmdStore},
     "programs a .BIN or a fresh build into a controller, with its extra settings",
     {{"--port", 1},
      {"--baud", 1},
      {"--controller", 1},
      {"--bin", 1},
      {"--power-on-macro", 1},
      {"--splash", 1},
      {"--typematic", 2},
      {"--debounce", 1},
      {"--orientation", 1},
      {"--control-port", 1},
      {"--aux-escape", 1}},
     true},
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: panelcast-cli COMMAND [ARGS]   (panelcast-cli COMMAND --help for its options)\n");
    std::fprintf(out, "       panelcast-cli --version\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.command.name, c.summary);
}

const Option* FindOption(const CommandInfo& c, const std::string& arg) {
    for (const auto& o : c.options)
        if (arg == o.name) return &o;
    if (c.buildOptions)
        for (const auto& o : kBuildOptions)
            if (arg == o.name) return &o;
    return nullptr;
}

// Names an unknown or repeated option before the command parses its
// arguments: every option takes one value (two for --typematic) and may be
// given once. Returns 0 to go on, else the exit status.
int CheckOptions(const CommandInfo& c, const Args& args) {
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-') continue;
        const Option* o = FindOption(c, a);
        if (!o) {
            std::fprintf(stderr, "panelcast-cli %s: unknown option %s\n", c.command.name, a.c_str());
            return Usage(c.command.usage);
        }
        if (!seen.insert(a).second) {
            std::fprintf(stderr, "panelcast-cli %s: option %s given more than once\n", c.command.name, a.c_str());
            return Usage(c.command.usage);
        }
        i += static_cast<size_t>(o->values);
    }
    return 0;
}

}  // namespace

int Usage(const char* usage) {
    std::fprintf(stderr, "usage: panelcast-cli %s\n", usage);
    return 2;
}

}  // namespace panelcast::cli

int main(int argc, char** argv) {
    using namespace panelcast::cli;
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        PrintHelp(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("panelcast-cli %s\n", PANELCAST_VERSION);
        return 0;
    }
    InstallInterruptHandlers();
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.command.name) != 0) continue;
        const Args args(argv + 2, argv + argc);
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::printf("panelcast-cli %s: %s\nusage: panelcast-cli %s\n", c.command.name, c.summary, c.command.usage);
            return 0;
        }
        if (const int status = CheckOptions(c, args)) return status;
        return c.command.run(args);
    }
    std::fprintf(stderr, "panelcast-cli: unknown command '%s'\n", argv[1]);
    PrintHelp(stderr);
    return 2;
}
