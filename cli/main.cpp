// panelcast-cli: the scriptable front end over the same operations as the dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/console_ui.h"

namespace panelcast::cli {
namespace {

const Command kCommands[] = {
    {"crc", "crc FILE", CmdCrc},
    {"bmp-info", "bmp-info FILE [--row N]", CmdBmpInfo},
    {"build", "build [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl] --out FILE.bin [--on-image-error abort|skip]", CmdBuild},
    {"ports", "ports", CmdPorts},
    {"check-macro", "check-macro FILE", CmdCheckMacro},
    {"fonts", "fonts LIST", CmdFonts},
    {"detect", "detect --port P [--baud B]", CmdDetect},
    {"inspect", "inspect FILE.bin", CmdInspect},
    {"convert", "convert OLD.bin --out NEW.bin", CmdConvert},
    {"store", "store --port P [--baud B] --controller KL|M|MPlus (--bin FILE | build options)\n"
              "        [--power-on-macro TEXT] [--splash TEXT] [--typematic DELAY REPEAT] [--debounce TEXT]\n"
              "        [--orientation normal|flipped] [--control-port 0|1|2|3] [--aux-escape TEXT]\n"
              "        build options: [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl]\n"
              "                       [--on-image-error abort|skip]", CmdStore},
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: panelcast-cli COMMAND [ARGS]\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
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
    InstallInterruptHandlers();
    for (const auto& c : kCommands) {
        if (!std::strcmp(argv[1], c.name)) return c.run(Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "panelcast-cli: unknown command '%s'\n", argv[1]);
    PrintHelp(stderr);
    return 2;
}
