// build: the image from images, a list file, a macro file and a font list,
// saved as "Save to .bin file" does.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "image/bin_file.h"
#include "ops/workspace.h"
#include "platform/system_clock.h"

namespace panelcast::cli {

bool BuildOptions::Take(const Args& args, size_t& i, bool& usageError) {
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) {
            usageError = true;
            return true;
        }
        out = args[++i];
        return true;
    };
    const std::string& a = args[i];
    if (a == "--list") return value(list);
    if (a == "--macro") return value(macro);
    if (a == "--fonts") return value(fonts);
    if (a == "--on-image-error") {
        std::string policy;
        value(policy);
        if (policy == "abort") {
            skipBadImages = false;
        } else if (policy == "skip") {
            skipBadImages = true;
        } else {
            usageError = true;
        }
        return true;
    }
    if (!a.empty() && a[0] == '-' && a != "-") return false;
    images.push_back(a);
    return true;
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

int CmdBuild(const Args& args) {
    const char* usage =
        "build [IMAGE...] [--list FILE.lst] [--macro FILE] [--fonts FILE.qfl] --out FILE.bin "
        "[--on-image-error abort|skip]";
    BuildOptions options;
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        bool usageError = false;
        if (args[i] == "--out") {
            if (i + 1 >= args.size()) return Usage(usage);
            out = args[++i];
            continue;
        }
        if (!options.Take(args, i, usageError) || usageError) return Usage(usage);
    }
    if (out.empty()) return Usage(usage);

    ConsoleUi ui(options.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Workspace ws;
    if (!options.Prepare(ws, ui)) return 1;
    SystemClock clock;
    const BinFileOutcome outcome = SaveToBinFile(ws, out, clock, &ui);
    if (!outcome.ok) {
        std::fprintf(stderr, "build: %s was not written\n", out.c_str());
        return 1;
    }
    std::printf("CRC %s\n%s\n", outcome.expectedChecksumText.value_or("").c_str(), ui.LastStatus().c_str());
    return 0;
}

}  // namespace panelcast::cli
