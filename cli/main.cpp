// panelcast-cli: the scriptable front end over the same operations as the dialog.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/suggest.h"
#include "platform/console.h"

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
    {"bmp-info", "bmp-info FILE [--row N] [--render OUT.png] [--json]",
     "shows the selected-image panel for a BMP or GIF; renders it as the controller will show it", DeclareBmpInfo},
    {"build",
     "build [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl] -o FILE.bin\n"
     "        [--on-image-error abort|skip] [--header PATH | --no-header]\n"
     "        [--project FILE.pcproj] [--save-project FILE.pcproj]",
     "builds the binary image from images, a macro file and a font list and saves it", DeclareBuild},
    {"ports", "ports [--probe] [--json]",
     "lists the serial ports, with what tells USB adapters apart and, probed, the controller on "
     "each",
     DeclarePorts},
    {"check-macro", "check-macro FILE", "checks a macro file and lists its macros", DeclareCheckMacro},
    {"fonts", "fonts LIST", "reads a font list and prints its fonts", DeclareFonts},
    {"detect", "detect -p PORT [-b BAUD|auto] [--json] [--trace FILE | -v] [-q]",
     "tells which controller answers on a serial port", DeclareDetect},
    {"inspect", "inspect FILE.bin [--render DIR] [--json] [-q]",
     "decodes a binary image and reports every problem in it; renders its pictures as PNG files", DeclareInspect},
    {"convert", "convert OLD.bin -o NEW.bin", "converts an older-layout .BIN to the current layout", DeclareConvert},
    {"store",
     "store -p PORT [-b BAUD] --controller KL|M|MPlus (--bin FILE | build options)\n"
     "        [--project FILE.pcproj]  (a project gives what the command line leaves out)\n"
     "        [--power-on-macro TEXT] [--splash TEXT] [--typematic DELAY REPEAT] [--debounce MS]\n"
     "        [--orientation normal|flipped] [--control-port 0|1|2|3] [--aux-escape HEX]\n"
     "        [--if-changed] [--trace FILE | -v] [-q]\n"
     "        build options: [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl]\n"
     "                       [--on-image-error abort|skip] [--header PATH | --no-header]",
     "programs a .BIN or a fresh build into a controller, with its extra settings", DeclareStore},
    {"verify",
     "verify -p PORT [-b BAUD] --controller KL|M|MPlus (--bin FILE | build options | --project FILE.pcproj)\n"
     "        [--json] [--trace FILE | -v] [-q]",
     "tells whether a controller holds an image, from its checksum, without writing to it", DeclareVerify},
    {"watch",
     "watch [build options | --project FILE.pcproj] -o FILE.bin\n"
     "        [--store -p PORT [-b BAUD] --controller KL|M|MPlus [store options]]",
     "rebuilds the .BIN file whenever an input is saved, and can store each new image into a controller", DeclareWatch},
};

const char kEnvironment[] =
    "environment:\n"
    "  PANELCAST_PORT  the port of detect, store, verify and watch when none is given\n"
    "  PANELCAST_BAUD  their baud rate when none is given (else 460800)\n"
    "  PANELCAST_PORTS the ports (comma-separated) to list and probe for a controller instead of those found\n";
const char kExitStatus[] =
    "exit status:\n"
    "  0  done; 1  failed or refused (the messages say why), or the output could not be written;\n"
    "  2  usage error; 128+N  ended by signal N (store and detect first close the transfer and the port)\n";

void PrintHelp(std::FILE* out) {
    Print(out, "usage: panelcast-cli COMMAND [ARGS]   (panelcast-cli COMMAND --help for its options)\n");
    Print(out, "       panelcast-cli --version\n\n");
    Print(out, "%s",
          DialogOr("Builds binary images for the Vistelx serial display controllers, saves and inspects them, and "
                   "programs them\ninto a controller over a serial line: the same operations, texts and bytes on "
                   "the wire as the dialog.\n\ncommands:\n",
                   "Builds binary images for the Vistelx serial display controllers, saves and inspects them, and "
                   "programs them\ninto a controller over a serial line.\n\ncommands:\n")
              .c_str());
    for (const auto& c : kCommands) Print(out, "  %-12s %s\n", c.name, c.summary);
    Print(out, "\n%s%s", kEnvironment, kExitStatus);
}

std::string UsageLine(const CommandInfo& c) { return std::string("usage: panelcast-cli ") + c.usage + "\n"; }

// Breaks `text` into lines of at most `width` characters at spaces, keeping
// its own line breaks.
std::string Wrap(const std::string& text, size_t width) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool firstLine = true;
    while (std::getline(lines, line)) {
        if (!firstLine) out += '\n';
        firstLine = false;
        size_t column = 0;
        std::istringstream words(line);
        std::string word;
        bool firstWord = true;
        while (words >> word) {
            if (!firstWord && column + 1 + word.size() > width) {
                out += '\n';
                column = 0;
            } else if (!firstWord) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
            firstWord = false;
        }
    }
    return out;
}

// COMMAND --help: the summary, the usage, then CLI11's list of every
// argument and option with its default, environment variable and the
// options it excludes.
class CommandFormatter : public CLI::Formatter {
public:
    explicit CommandFormatter(const CommandInfo& command) : command_(command) { column_width(kColumn); }

    std::string make_description(const CLI::App*) const override {
        return std::string("panelcast-cli ") + command_.name + ": " + command_.summary + "\n";
    }
    std::string make_usage(const CLI::App*, std::string) const override { return UsageLine(command_); }
    std::string make_option_desc(const CLI::Option* option) const override {
        return Wrap(option->get_description(), kLineWidth - kColumn);
    }
    std::string make_footer(const CLI::App*) const override {
        const std::string name = command_.name;
        return (name == "detect" || name == "store" || name == "verify" || name == "watch" || name == "ports"
                    ? std::string(kEnvironment)
                    : std::string()) +
               kExitStatus;
    }

private:
    static constexpr size_t kColumn = 30;
    static constexpr size_t kLineWidth = 100;
    const CommandInfo& command_;
};

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// An option's name as given, without its dashes and any "=VALUE".
std::string BareOptionName(const std::string& arg) {
    const size_t start = arg.find_first_not_of('-');
    if (start == std::string::npos) return {};
    return arg.substr(start, arg.find('=', start) - start);
}

// " (did you mean --out?)" for an option `arg` the command does not have,
// when one of its options is close; empty otherwise.
std::string OptionSuggestion(const std::string& arg, const std::vector<std::string>& dashedNames) {
    std::vector<std::string> bare;
    bare.reserve(dashedNames.size());
    for (const std::string& name : dashedNames) bare.push_back(BareOptionName(name));
    const std::string closest = ClosestTo(BareOptionName(arg), bare);
    if (closest.empty()) return {};
    for (const std::string& name : dashedNames)
        if (BareOptionName(name) == closest) return " (did you mean " + name + "?)";
    return {};
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

std::string UnknownOption(const CLI::App& app, const std::string& arg) {
    return "unknown option " + arg + OptionSuggestion(arg, OptionNames(app));
}

// An unknown option, or one given more than once (it holds more values than
// it takes), said plainly; empty for every other usage error, which CLI11's
// own message names.
std::string NamedMisuse(const CLI::App& app) {
    // CLI11 leaves over the options it does not know, and "--" when it was
    // given (what follows it goes to the positional arguments).
    const std::vector<std::string> leftovers = app.remaining();
    for (const std::string& arg : leftovers)
        if (LooksLikeOption(arg) && arg != "--") return UnknownOption(app, arg);
    // CLI11 takes "-5" for a number and makes it a positional argument; no
    // command takes a negative number, so before "--" it is an option too.
    if (std::find(leftovers.begin(), leftovers.end(), "--") == leftovers.end()) {
        for (const CLI::Option* option : app.get_options()) {
            if (!option->get_positional()) continue;
            for (const std::string& arg : option->results())
                if (LooksLikeOption(arg)) return UnknownOption(app, arg);
        }
    }
    for (const CLI::Option* option : app.get_options()) {
        const int most = option->get_items_expected_max();
        if (most > 0 && option->count() > static_cast<size_t>(most))
            return "option " + option->get_name() + " given more than once";
    }
    return {};
}

// Whether `option` was typed in `args` (as -b 9600, -b9600, --baud 9600 or
// --baud=9600) rather than taken from its environment variable.
bool TypedOnCommandLine(const CLI::Option& option, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        for (const std::string& name : option.get_lnames())
            if (arg == "--" + name || arg.rfind("--" + name + "=", 0) == 0) return true;
        for (const std::string& name : option.get_snames())
            if (arg.rfind("-" + name, 0) == 0) return true;
    }
    return false;
}

// CLI11 names the option in a value's error ("--baud: 12345 not in ...")
// also when the value came from the option's environment variable, which
// the user may not know is set: the message names the variable then.
std::string NameTheEnvironment(const CLI::App& app, const std::string& what, const std::vector<std::string>& args) {
    for (const CLI::Option* option : app.get_options()) {
        const std::string& variable = option->get_envname();
        const std::string prefix = option->get_name() + ": ";
        if (variable.empty() || what.rfind(prefix, 0) != 0 || TypedOnCommandLine(*option, args)) continue;
        return variable + " (in the environment, for " + option->get_name() + "): " + what.substr(prefix.size());
    }
    return what;
}

// What a usage error prints: what is wrong, the usage, where the help is.
std::string UsageError(const CommandInfo& c, const std::string& what) {
    return std::string("panelcast-cli ") + c.name + ": " + what + "\n" + UsageLine(c) + "Run 'panelcast-cli " + c.name +
           " --help' for every option.\n";
}

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Writes out what is left of stdout. A failed write (a full disk, an I/O
// error) turns the status into 1 with a message; a reader that has gone
// away (a closed pipe) ends the program quietly, as the pipe signal would.
int FinishStandardOutput(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return status;
    const int err = OutputError() != 0 ? OutputError() : EIO;
    if (err == EPIPE) return BrokenPipeStatus();
    Print(stderr, "panelcast-cli: cannot write the output: %s\n", std::strerror(err));
    return 1;
}

// What a first word that is no command prints: one line naming it, with the
// command or option it most likely meant, and where the help is.
std::string UnknownFirstWord(const std::string& word) {
    std::string line;
    if (LooksLikeOption(word)) {
        line = "panelcast-cli: unknown option " + word + OptionSuggestion(word, {"--help", "--version"});
    } else {
        std::vector<std::string> names;
        for (const auto& c : kCommands) names.emplace_back(c.name);
        const std::string closest = ClosestTo(word, names);
        line = "panelcast-cli: unknown command '" + word + "'" +
               (closest.empty() ? std::string() : " (did you mean '" + closest + "'?)");
    }
    return line + "\nRun 'panelcast-cli --help' for the commands.\n";
}

int Run(int argc, char** argv) {
    RememberOutputErrors();
    // The command is always the first argument, and its arguments are parsed
    // by a CLI11 app of its own rather than a subcommand: a subcommand hands
    // what follows "--" back to the top level once its positionals are
    // filled, so "--" would end the options only some of the time.
    const std::string first = argc > 1 ? argv[1] : "";
    // "/?" as Windows programs take it.
    if (first == "--help" || first == "-h" || first == "help" || first == "/?") {
        PrintHelp(stdout);
        return FinishStandardOutput(0);
    }
    if (first == "--version") {
        Print(stdout, "panelcast-cli %s\n", PANELCAST_VERSION);
        return FinishStandardOutput(0);
    }
    const CommandInfo* command = FindCommand(first);
    if (!command && argc > 1) {
        WriteText(stderr, UnknownFirstWord(first));
        return kUsageError;
    }
    if (!command) {
        // Started by a double click: the window would close before the
        // help could be read.
        if (ConsoleClosesAtExit()) {
            PrintHelp(stdout);
            WriteText(stdout,
                      "\nThis is a command-line program: open a Command Prompt or PowerShell in this folder "
                      "and type panelcast-cli with a command.\nPress any key to close this window.\n");
            std::fflush(stdout);
            WaitForKey();
            return 0;
        }
        PrintHelp(stderr);
        return kUsageError;
    }

    CLI::App app(command->summary, std::string("panelcast-cli ") + command->name);
    app.formatter(std::make_shared<CommandFormatter>(*command));
    // The command's arguments, last first, as CLI11 takes them. COMMAND /?
    // asks for the command's help, as on the first word.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 2; --i) args.emplace_back(std::string(argv[i]) == "/?" ? "--help" : argv[i]);
    app.failure_message([command, typed = args](const CLI::App* parsed, const CLI::Error& e) {
        const std::string named = NamedMisuse(*parsed);
        return UsageError(*command, named.empty() ? NameTheEnvironment(*parsed, e.what(), typed) : named);
    });
    const Runner run = command->declare(app);
    // -q is every command's: one without status lines prints the same with it.
    static bool noStatusLines = false;
    if (!app.get_option_no_throw("-q")) AddQuiet(app, noStatusLines);
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        // Through stdout, so a failed write is seen as for any output.
        WriteText(stdout, app.help());
        return FinishStandardOutput(0);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(e, out, err);
        WriteText(stdout, out.str());
        WriteText(stderr, err.str());
        return code == 0 ? 0 : kUsageError;
    }
    if (const std::string misuse = NamedMisuse(app); !misuse.empty()) {
        WriteText(stderr, UsageError(*command, misuse));
        return kUsageError;
    }
    InstallInterruptHandlers();
    int status = run();
    // A command that polled for a signal and stopped for it (after closing
    // what it held) ends as a death by that signal would: 128 + N.
    if (status != 0 && Interrupted()) status = InterruptedStatus();
    return FinishStandardOutput(status);
}

}  // namespace
}  // namespace panelcast::cli

int main(int argc, char** argv) {
    // What no command handles (memory exhausted, above all) ends the program
    // with a message rather than an abort.
    try {
        return panelcast::cli::Run(argc, argv);
    } catch (const std::exception& e) {
        panelcast::Print(stderr, "panelcast-cli: %s\n", e.what());
        return 1;
    }
}
