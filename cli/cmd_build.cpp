// build: the image from images, a list file, a macro file and a font list,
// saved as "Save to .bin file" does.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "image/bin_file.h"
#include "ops/workspace.h"
#include "platform/system_clock.h"

namespace panelcast::cli {

void BuildOptions::Declare(CLI::App& app) {
    static const std::map<std::string, bool> kPolicies = {{"abort", false}, {"skip", true}};
    app.add_option("IMAGE", images);
    app.add_option("--list", list);
    app.add_option("--macro", macro);
    app.add_option("--fonts", fonts);
    app.add_option("--on-image-error", skipBadImages)->transform(OneOf(kPolicies));
}

bool BuildOptions::Any() const { return !images.empty() || !list.empty() || !macro.empty() || !fonts.empty(); }

bool BuildOptions::Prepare(Workspace& ws, Ui& ui) const {
    if (!list.empty() && !LoadBmpList(ws, list, &ui)) return false;
    ws.rows.insert(ws.rows.end(), images.begin(), images.end());
    if (!macro.empty() && !AddMacroFile(ws, macro, &ui).accepted) return false;
    if (!fonts.empty()) SetFontList(ws, fonts);
    // With abort, a GIF that cannot be read abandons the build as a BMP does.
    ws.askOnUnreadableGif = !skipBadImages;
    return true;
}

namespace {

int Build(const BuildOptions& options, const std::string& out) {
    ConsoleUi ui(options.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Workspace ws;
    if (!options.Prepare(ws, ui)) return 1;
    SystemClock clock;
    const BinFileOutcome outcome = SaveToBinFile(ws, out, clock, &ui);
    if (!outcome.ok) {
        // Exactly what is on disk: a later step may fail after the image
        // file is in place.
        for (const std::string& file : outcome.written) std::fprintf(stderr, "build: %s was written\n", file.c_str());
        const std::string& failed = outcome.notWritten.empty() && outcome.written.empty() ? out : outcome.notWritten;
        if (!failed.empty()) std::fprintf(stderr, "build: %s was not written\n", failed.c_str());
        return 1;
    }
    std::printf("CRC %s\n%s\n", outcome.expectedChecksumText.value_or("").c_str(), ui.LastStatus().c_str());
    return 0;
}

}  // namespace

Runner DeclareBuild(CLI::App& app) {
    auto options = std::make_shared<BuildOptions>();
    auto out = std::make_shared<std::string>();
    options->Declare(app);
    app.add_option("--out", *out)->required()->check(NotEmpty());
    return [options, out] { return Build(*options, *out); };
}

}  // namespace panelcast::cli
