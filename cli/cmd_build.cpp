// build: the image from images, a list file, a macro file and a font list,
// saved as "Save to .bin file" does.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/macro_section.h"
#include "cli/arguments.h"
#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "ops/project.h"
#include "ops/workspace.h"
#include "platform/console.h"
#include "platform/output_collision.h"
#include "platform/system_clock.h"
#include "readback/bin_file.h"
#include "readback/gif_check.h"

namespace panelcast::cli {

// Returns the options for IMAGE, --list, --macro, --fonts, --header and --no-header, but not
// --on-image-error. The vector-like members and strings are bound by reference, so this object
// must outlive parsing.
std::vector<CLI::Option*> BuildOptions::Declare(CLI::App& app) {
    static const std::map<std::string, bool> kPolicies = {{"abort", false}, {"skip", true}};
    std::vector<CLI::Option*> sources;
    sources.push_back(
        app.add_option("IMAGE", images, "BMP and GIF files, the image list's rows after those of --list, in order"));
    sources.push_back(
        app.add_option("--list", list,
                       "an image list: one image path per line" + DialogOr(", as \"Load BMP List\" reads it", ""))
            ->type_name("FILE.lst"));
    sources.push_back(app.add_option("--macro", macro,
                                     "a macro file, checked as \"Add Macro File\" checks it; a refused file fails "
                                     "the build")
                          ->type_name("FILE"));
    sources.push_back(
        app.add_option("--fonts", fonts, "a font list; its glyph files are found in the list's own folder")
            ->type_name("FILE.qfl"));
    // Only the names "abort" and "skip" are accepted, and they become false and true. default_str
    // only sets what the help shows; the actual default is the member's own false.
    app.add_option("--on-image-error", skipBadImages,
                   "what to do with an image that cannot be read or stored: abort the whole build (nothing is "
                   "written), or skip that image and go on")
        ->transform(OneOf(kPolicies))
        ->type_name("abort|skip")
        ->default_str("abort");
    CLI::Option* headerOption =
        app.add_option("--header", header,
                       "write the macro header file (the macros' numbers as #define lines) to PATH instead of "
                       "beside the macro file (FILE with its extension replaced by .h)")
            ->check(NotEmpty())
            ->type_name("PATH");
    CLI::Option* noHeaderOption = app.add_flag("--no-header", noHeader, "write no macro header file");
    // Giving both --header and --no-header is a usage error, so TakeProject can treat "neither
    // given" as the case where the project decides.
    headerOption->excludes(noHeaderOption);
    sources.push_back(headerOption);
    sources.push_back(noHeaderOption);
    return sources;
}

// --header and --no-header are not counted here, so a command line with only --header still fails
// with "nothing to build from".
bool BuildOptions::Any() const {
    return !images.empty() || !list.empty() || !macro.empty() || !fonts.empty() || !project.empty();
}

CLI::Option* BuildOptions::DeclareProject(CLI::App& app) {
    return app
        .add_option("--project", project,
                    ProjectFileHelp() +
                        " to take the images, macro "
                        "file, font list and header choice from; the options given on the command line win over it")
        ->check(NotEmpty())
        ->type_name("FILE.pcproj");
}

// A refused project leaves every command-line value untouched and its reason in projectError;
// Build stops on that before doing anything else.
void BuildOptions::TakeProject() {
    if (project.empty()) return;
    if (!LoadProjectFile(project, fromProject, projectError)) return;
    // The project's rows are dropped as soon as either IMAGE or --list is given, so --list alone
    // replaces them rather than adding to them.
    if (images.empty() && list.empty()) images = fromProject.images;
    if (macro.empty()) macro = fromProject.macroFile;
    if (fonts.empty()) fonts = fromProject.fontList;
    // The header choice is taken as a whole. For example, a project with write false and no path
    // sets noHeader true and leaves header empty.
    if (header.empty() && !noHeader) {
        noHeader = !fromProject.header.write;
        header = fromProject.header.path;
        headerFromProject = fromProject.header.fromProjectFile;
    }
}

Project BuildOptions::AsProject(const std::vector<std::string>& rows) const {
    // Without --project, fromProject is a default Project, so only the fields set below carry
    // information.
    Project p = fromProject;  // the controller, port, baud and settings of --project, if any
    p.images = rows;
    p.macroFile = macro;
    p.fontList = fonts;
    p.header.write = !noHeader;
    p.header.path = header;
    return p;
}

bool BuildOptions::Prepare(Workspace& ws, Ui& ui) const {
    // The order matters: the --list rows come first and the IMAGE rows are appended after them, as
    // the IMAGE help says. A refused list or macro file ends preparation, and its message goes
    // through `ui`.
    if (!list.empty() && !LoadBmpList(ws, list, &ui)) return false;
    ws.rows.insert(ws.rows.end(), images.begin(), images.end());
    if (!macro.empty() && !AddMacroFile(ws, macro, &ui).accepted) return false;
    if (!fonts.empty()) SetFontList(ws, fonts);
    // With abort, a GIF that cannot be read abandons the build as a BMP does.
    ws.askOnUnreadableGif = !skipBadImages;
    ws.header.write = !noHeader;
    ws.header.path = header;
    // confinedTo is copied only for a header path that came from the project file, never for a
    // typed --header.
    if (headerFromProject) {
        ws.header.fromProjectFile = true;
        ws.header.confinedTo = fromProject.header.confinedTo;
    }
    // This only warns: the GIF is still stored, and the build goes on.
    ws.onGifStored = [](const std::string& path, const uint8_t* bytes, size_t size) {
        if (const auto problem = CheckGif(bytes, size).problem)
            Print(stderr,
                  "%s: warning: the GIF cannot be decoded: %s. It is stored as it is, but the "
                  "controller may not show it.\n",
                  path.c_str(), problem->c_str());
    };
    return true;
}

std::string BuildOptions::OutputCollision(const Workspace& ws, const std::string& out, const std::string& saveProject,
                                          const std::string& trace) const {
    std::vector<NamedFile> inputs;
    // A project saved over the one it was read from is an update: the file
    // was read whole before anything is written.
    bool projectUpdated = false;
    // Saving the project over the file it came from shows up as a collision between the two. That
    // collision is treated as an update, and the project is then left out of the inputs so it is
    // not reported.
    if (!project.empty() && !saveProject.empty()) {
        const std::vector<NamedFile> read{NamedFile{project, "--project"}};
        const std::vector<NamedFile> written{NamedFile{saveProject, "--save-project"}};
        projectUpdated = !FindOutputCollision(read, written).empty();
    }
    if (!project.empty() && !projectUpdated) inputs.push_back({project, "--project"});
    for (const std::string& row : ws.rows) inputs.push_back({row, "an image"});
    if (!list.empty()) inputs.push_back({list, "--list"});
    if (!macro.empty()) inputs.push_back({macro, "--macro"});
    if (!fonts.empty()) inputs.push_back({fonts, "--fonts"});
    // The glyph files come from the font list as the workspace knows it, which is why Prepare must
    // run first.
    for (const std::string& glyphs : GlyphFiles(ws)) inputs.push_back({glyphs, "a glyph file of --fonts"});
    std::vector<NamedFile> outputs;
    if (!out.empty()) outputs.push_back({out, "-o"});
    if (!trace.empty()) outputs.push_back({trace, "--trace"});
    if (!saveProject.empty()) outputs.push_back({saveProject, "--save-project"});
    // With no --header, the header lands beside the macro file at MacroHeaderPath. That path, like
    // the project's own header path, replaces a link there, while a typed --header keeps the
    // default rule.
    if (!macro.empty() && !noHeader) {
        if (header.empty())
            outputs.push_back({MacroHeaderPath(macro), "the macro header file", LinkRule::Replace});
        else
            outputs.push_back(headerFromProject
                                  ? NamedFile{header, "the project's macro header file", LinkRule::Replace}
                                  : NamedFile{header, "--header"});
    }
    return FindOutputCollision(inputs, outputs);
}

namespace {

// The steps run in a fixed order: project refusal, preparation, collision check, image save, then
// project save. Nothing is written until the collision check passes.
int Build(const BuildOptions& options, const std::string& out, const std::string& saveProject) {
    if (!options.projectError.empty()) {
        Print(stderr, "build: %s\n", options.projectError.c_str());
        return 1;
    }
    // With skip, the console answers Ok to a failing image so the build goes on; with abort it
    // answers Cancel.
    ConsoleUi ui(options.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Workspace ws;
    if (!options.Prepare(ws, ui)) return 1;
    if (const std::string collision = options.OutputCollision(ws, out, saveProject); !collision.empty()) {
        Print(stderr, "build: %s\n", collision.c_str());
        return 1;
    }
    SystemClock clock;
    const BinFileOutcome outcome = SaveToBinFile(ws, out, clock, &ui);
    if (!outcome.ok) {
        // Exactly what is on disk: a later step may fail after the image
        // file is in place. The project file is saved only after a good
        // build, so it is left as it was.
        for (const std::string& file : outcome.written) Print(stderr, "build: %s was written\n", file.c_str());
        // The failed file is notWritten when that is set. When nothing at all was written or
        // named, it is the -o file. When some files were written and none is named as failed, no
        // "not written" line is printed.
        const std::string& failed = outcome.notWritten.empty() && outcome.written.empty() ? out : outcome.notWritten;
        if (!failed.empty()) Print(stderr, "build: %s was not written\n", failed.c_str());
        if (!saveProject.empty()) Print(stderr, "build: %s was not written\n", saveProject.c_str());
        return 1;
    }
    if (!saveProject.empty()) {
        std::string error;
        // The image is already on disk at this point, so a failed project save lists what was
        // written.
        if (!SaveProjectFile(saveProject, options.AsProject(ws.rows), error)) {
            Print(stderr, "build: %s\n", error.c_str());
            for (const std::string& file : outcome.written) Print(stderr, "build: %s was written\n", file.c_str());
            return 1;
        }
    }
    // The CRC line is always printed, empty when no expected checksum is known, followed by the
    // UI's last status line.
    Print(stdout, "CRC %s\n%s\n", outcome.expectedChecksumText.value_or("").c_str(), ui.LastStatus().c_str());
    if (!outcome.headerPath.empty()) Print(stdout, "Header %s\n", outcome.headerPath.c_str());
    if (!saveProject.empty()) Print(stdout, "Project %s\n", saveProject.c_str());
    return 0;
}

}  // namespace

Runner DeclareBuild(CLI::App& app) {
    // The shared pointers keep the bound variables alive after this returns, both for CLI11 to
    // fill during parsing and for the runner that uses them.
    auto options = std::make_shared<BuildOptions>();
    auto out = std::make_shared<std::string>();
    auto saveProject = std::make_shared<std::string>();
    options->Declare(app);
    options->DeclareProject(app);
    app.add_option("-o,--out", *out,
                   "the .BIN file to write; an existing file is replaced only once the whole image is written")
        ->required()
        ->check(NotEmpty())
        ->type_name("FILE.bin");
    app.add_option("--save-project", *saveProject,
                   "also write the working set these options describe as a project file, which --project" +
                       DialogOr(" and the dialog's \"Open Project...\" read", " reads") +
                       ", once the build succeeded; paths inside its folder are stored relative to it")
        ->check(NotEmpty())
        ->type_name("FILE.pcproj");
    // This runs after parsing. Any is checked before TakeProject, so --project by itself counts as
    // a source, and the thrown ValidationError is reported as a usage error.
    app.final_callback([options] {
        if (!options->Any()) throw CLI::ValidationError(std::string("nothing to build from: give ") + kBuildSources);
        options->TakeProject();
    });
    return [options, out, saveProject] { return Build(*options, *out, *saveProject); };
}

}  // namespace panelcast::cli
