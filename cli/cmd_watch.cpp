// watch: builds once, then rebuilds whenever an input is saved, writing the
// .BIN file each time and, with --store, storing it into a controller that
// does not hold it yet. One line on stdout per rebuild; Ctrl-C ends it.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/arguments.h"
#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/image_target.h"
#include "cli/port_probe.h"
#include "cli/serial_link.h"
#include "cli/store_console.h"
#include "cli/store_settings.h"
#include "device/serial.h"
#include "ops/image_choice.h"
#include "ops/verify.h"
#include "ops/workspace.h"
#include "pictures/image_list.h"
#include "platform/console.h"
#include "platform/file_watch.h"
#include "platform/system_clock.h"
#include "sources/font_list.h"

namespace panelcast::cli {
namespace {

// A burst of saves (an editor writing several files, a tool exporting all
// the images) is one rebuild once the inputs have been quiet this long.
constexpr std::chrono::milliseconds kSettle(200);

struct WatchArgs {
    ImageTarget target;  // the build options as read, --project taken in
    BuildOptions given;  // the build options as given, before --project
    std::string out;
    bool store = false;
    ExtraSettings settings;
};

// Every file the build reads, as far as the options and the lists tell:
// the project file, the image list and each image it names (also those not
// there yet), the images given, the macro file, the font list and its glyph
// files. A file not there yet is watched for its creation.
std::vector<std::string> WatchedInputs(const BuildOptions& given, const BuildOptions& options) {
    std::vector<std::string> files;
    std::unordered_set<std::string> named;
    const auto add = [&files, &named](const std::string& file) {
        if (!file.empty() && named.insert(file).second) files.push_back(file);
    };
    add(given.project);
    add(options.list);
    if (!options.list.empty())
        for (const std::string& image : ListedImagePaths(options.list)) add(image);
    for (const std::string& image : options.images) add(image);
    add(options.macro);
    add(options.fonts);
    if (!options.fonts.empty()) {
        // The reader names each glyph file before it checks it, so the
        // entries up to a line it refused (a glyph file not there yet) hold
        // their paths too.
        FontList fonts;
        LoadFontList(options.fonts, FontListFolder(options.fonts), fonts, nullptr);
        for (const FontEntry& entry : fonts.entries) add(entry.fontPath);
    }
    return files;
}

// "12:03:04": the time of day of a rebuild's line.
std::string TimeOfDay(Clock& clock) {
    const std::string text = clock.LocalDateTimeText();  // "Thu Dec 17 12:03:04 2026"
    return text.size() >= 19 ? text.substr(11, 8) : text;
}

// The boxes' texts on one line.
std::string OneLine(const std::string& text, const std::string& otherwise) {
    if (text.empty()) return otherwise;
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "; ";
        else
            line += c;
    }
    return line;
}

std::string ChangedText(const std::vector<std::string>& changed) {
    if (changed.empty()) return "(first build)";
    std::string text = "(changed: ";
    for (size_t i = 0; i < changed.size(); ++i) text += (i == 0 ? "" : ", ") + changed[i];
    return text + ")";
}

// The build's Ui: a stop (Ctrl-C, SIGTERM, SIGHUP) does not abandon the
// build in progress, which is finished and written before the watch ends; a
// second signal still ends the program at once.
class BuildUi : public ConsoleUi {
public:
    using ConsoleUi::ConsoleUi;
    bool Pump() override { return true; }
};

// What the watch has to say about the inputs' folders (one gone, back,
// replaced), on stderr beside its other notes.
void PrintNotices(FileWatch& watch) {
    for (const std::string& notice : watch.TakeNotices()) Print(stderr, "watch: %s\n", notice.c_str());
    std::fflush(stderr);
}

// One build and save of what `options` name. `image` receives the image
// saved when the caller is to store it.
struct Rebuild {
    bool saved = false;
    LoadedImage image;
    std::string checksumText;
};

Rebuild BuildAndSave(const WatchArgs& args, const BuildOptions& options, const std::vector<std::string>& changed) {
    Rebuild rebuild;
    SystemClock clock;
    const std::string when = TimeOfDay(clock);
    const auto failed = [&](const std::string& why) {
        Print(stdout, "%s not built %s: %s\n", when.c_str(), ChangedText(changed).c_str(), why.c_str());
        std::fflush(stdout);
        return rebuild;
    };
    if (!options.projectError.empty()) return failed(options.projectError);

    BuildUi ui(options.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Workspace ws;
    ws.controllerType = args.target.controller;
    if (!options.Prepare(ws, ui)) return failed(OneLine(ui.Messages(), "the inputs were refused"));
    if (const std::string collision =
            options.OutputCollision(ws, args.out, "", args.store ? args.target.link.traceFile : "");
        !collision.empty()) {
        Print(stderr, "watch: %s\n", collision.c_str());
        return failed(collision);
    }
    const ImageSource build = BuildSource(ws, clock, &ui);
    const BinFileOutcome outcome = SaveChosenImage(
        args.out,
        [&] {
            ChosenImage chosen = ChooseImage(ImageUse::Save, ws.controllerType, ws.loaded, build, &ui);
            if (chosen && args.store) {
                rebuild.image.bytes.assign(chosen.bytes, chosen.bytes + chosen.size);
                rebuild.image.size = chosen.size;
                rebuild.image.isLoaded = true;
            }
            return chosen;
        },
        &ui);
    if (!outcome.ok) return failed(OneLine(ui.Messages(), "the build was abandoned"));
    rebuild.saved = true;
    rebuild.checksumText = outcome.expectedChecksumText.value_or("");
    Print(stdout, "%s CRC %s, %u bytes -> %s %s\n", when.c_str(), rebuild.checksumText.c_str(), outcome.imageSize,
          args.out.c_str(), ChangedText(changed).c_str());
    std::fflush(stdout);
    return rebuild;
}

// Stores the image just saved, as `store --if-changed` does: a controller
// that already holds it is sent only the extra settings. Returns the line
// that says how it ended.
std::string StoreRebuilt(const WatchArgs& args, const LinkOptions& options, const Rebuild& rebuild) {
    SerialLink link(options);
    if (!link.Ready()) return "the trace file could not be opened";
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    StoreConsole ui(stderr, LineDrawingOf(stderr), MsgAnswer::Cancel, options.quiet);
    // The image saved is stored as it is (built once); its checksum is the
    // one the controller must report after the store.
    ConnectionState connection;
    StoreFields fields;
    fields.expectedChecksumText = rebuild.checksumText;
    StoreRequest request;
    request.portText = options.port;
    request.baudText = options.baud;
    request.controllerType = args.target.controller;
    request.loaded = &rebuild.image;
    request.extraSettings = [&args] { return args.settings; };
    const ChangedStoreReport changed =
        StoreIfChanged(serial, connection, fields, std::move(request), link.SystemTime(), &ui);
    ui.EndStage();
    if (changed.skipped) return ui.LastStatus();
    if (!changed.store) return VerifyEndLine(changed.check, args.target.controller, serial.OpenFailure());
    switch (changed.store->outcome) {
        case StoreOutcome::Interrupted: return "Cancelled: any transfer was closed with \" Q\"";
        case StoreOutcome::PortNotOpened: return "the port could not be opened: " + serial.OpenFailure();
        default: return ui.LastStatus();
    }
}

int RunWatch(const WatchArgs& args) {
    // Ctrl-C ends the wait, or the store in progress at its next step; the
    // saves seen before it, and a build in progress, are built and written.
    DeferFirstInterrupt();
    LinkOptions link = args.target.link;
    if (args.store && link.port == "auto" && !ResolveAutoPort(link, "watch")) return 1;
    std::string error;
    const std::unique_ptr<FileWatch> watch = MakeFileWatch(error);
    if (!watch) {
        Print(stderr, "watch: cannot watch files: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> changed;  // empty: the first build
    std::vector<std::string> unwatched;
    for (;;) {
        BuildOptions options = args.given;
        options.TakeProject();  // read again: the project file may be what changed
        // The inputs are watched before the build reads them, so a save
        // made while it runs is the next rebuild rather than lost.
        const std::vector<std::string> inputs = WatchedInputs(args.given, options);
        const std::vector<std::string> problems = watch->Watch(inputs);
        if (problems != unwatched)
            for (const std::string& problem : problems)
                Print(stderr, "watch: cannot watch the folder %s\n", problem.c_str());
        unwatched = problems;
        PrintNotices(*watch);

        Rebuild rebuild = BuildAndSave(args, options, changed);
        if (rebuild.saved && args.store && !Interrupted()) {
            SystemClock clock;
            // Each port in turn, the one image for all of them.
            const std::vector<std::string> ports =
                link.ports.size() > 1 ? link.ports : std::vector<std::string>{link.port};
            for (const std::string& port : ports) {
                if (Interrupted()) break;
                LinkOptions one = link;
                one.port = port;
                const std::string line = StoreRebuilt(args, one, rebuild);
                Print(stdout, "%s %s: %s\n", TimeOfDay(clock).c_str(), port.c_str(), line.c_str());
                std::fflush(stdout);
            }
        }
        if (Interrupted()) break;
        if (changed.empty() && !link.quiet)
            Print(stderr, "Watching %s files; Ctrl-C ends\n", std::to_string(inputs.size()).c_str());
        // A stop ends the wait with the saves made up to then: they are
        // built and written, and the loop ends after that build.
        changed = watch->WaitForChanges(kSettle, Interrupted);
        PrintNotices(*watch);
        if (changed.empty()) break;  // only a stop ends the wait without a change
    }
    if (!link.quiet) Print(stderr, "watch: stopped\n");
    return 0;
}

}  // namespace

Runner DeclareWatch(CLI::App& app) {
    auto args = std::make_shared<WatchArgs>();
    args->target.Declare(app, "",
                         ProjectFileHelp() +
                             " to take what to build "
                             "from, and with --store the port, baud rate, controller type and extra settings; it is "
                             "watched too, and read again when it changes");
    // The image is always built: no --bin.
    app.remove_option(app.get_option("--bin"));
    app.add_option("-o,--out", args->out,
                   "the .BIN file written after every build; an existing file is replaced only once the whole image "
                   "is written")
        ->required()
        ->check(NotEmpty())
        ->type_name("FILE.bin");
    CLI::Option* store =
        app.add_flag("--store", args->store,
                     "after every build, store the image into the controller on --port, comparing checksums first: a "
                     "controller that already holds the image is not erased or programmed, only sent the extra "
                     "settings given");
    DeclareExtraSettings(app, args->settings);
    for (const char* storeOnly : {"--controller", "--trace", "-v", "--power-on-macro", "--splash", "--typematic",
                                  "--debounce", "--orientation", "--control-port", "--aux-escape"})
        app.get_option(storeOnly)->needs(store);
    app.final_callback([args, &app] {
        args->given = args->target.build;
        if (args->store) {
            if (args->target.TakeProject(app))
                TakeProjectSettings(app, args->settings, args->target.build.fromProject.extra);
        } else {
            args->target.build.TakeProject();
        }
        if (!args->target.build.Any())
            throw CLI::ValidationError(std::string("nothing to build from: give ") + kBuildSources);
    });
    return [args] { return RunWatch(*args); };
}

}  // namespace panelcast::cli
