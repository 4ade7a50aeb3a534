// build: the image from images, a list file, a macro file and a font list,
// saved as "Save to .bin file" does.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/build_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "image/bin_file.h"
#include "image/builder.h"
#include "image/image_list.h"
#include "platform/system_clock.h"
#include "sources/macro_check.h"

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

ImageSource BuildOptions::Source(ConsoleUi& ui, BuildState& state, bool& prepared) const {
    prepared = false;
    state.inputs = BuildInputs{};
    if (!list.empty() && !LoadImageList(list, state.inputs.rows, &ui)) return {};
    state.inputs.rows.insert(state.inputs.rows.end(), images.begin(), images.end());
    if (!macro.empty()) {
        if (!CheckMacroFile(macro, state.macros, &ui).accepted) return {};
        state.inputs.macroField = macro;
        state.inputs.macros = &state.macros;
    }
    if (!fonts.empty()) {
        state.inputs.fontListField = fonts;
        state.inputs.fontFolder = FontListFolder(fonts);
    }
    prepared = true;
    return [&ui, &state]() {
        BuildResult result = BuildBinaryImage(state.inputs, state.fontList, state.clock, &ui);
        return std::move(result.image);
    };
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
    BuildState state;
    bool prepared = false;
    ImageSource source = options.Source(ui, state, prepared);
    if (!prepared) return 1;
    LoadedImage nothing;
    const BinFileOutcome outcome = SaveBinFile(out, ControllerType::M, nothing, source, &ui);
    if (!outcome.ok) {
        std::fprintf(stderr, "build: %s was not written\n", out.c_str());
        return 1;
    }
    std::printf("CRC %s\n%s\n", outcome.expectedChecksumText.value_or("").c_str(), ui.LastStatus().c_str());
    return 0;
}

}  // namespace panelcast::cli
