// .BIN file commands: inspect, convert.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "core/path_text.h"
#include "format/binary_image.h"
#include "format/crc.h"
#include "ops/convert.h"
#include "platform/console.h"
#include "platform/file_reader.h"
#include "platform/output_collision.h"
#include "readback/bin_file.h"
#include "readback/gif_check.h"
#include "readback/inspect.h"
#include "readback/older_layout.h"
#include "readback/render.h"

namespace panelcast::cli {
namespace {

// Reads a whole regular file of at most `maxBytes` bytes. On failure prints
// "path: reason" to stderr, hands the reason to `why` and returns nothing.
std::optional<ImageBytes> ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string* why = nullptr) {
    auto fail = [&](const std::string& reason) -> std::optional<ImageBytes> {
        Print(stderr, "%s: %s\n", path.c_str(), reason.c_str());
        if (why) *why = reason;
        return std::nullopt;
    };
    ImageBytes bytes;
    const FileRead read = panelcast::ReadWholeFile(path, maxBytes, bytes);
    switch (read.failure) {
        case ReadFailure::None:
        case ReadFailure::Short: return bytes;  // a file that shrank while it was read: what was there
        case ReadFailure::TooLarge:
            return fail(std::to_string(read.size) + " bytes, more than any binary image (the device memory holds " +
                        std::to_string(kImageCapacity) + " bytes)");
        case ReadFailure::Open:
        case ReadFailure::Read: break;
    }
    return fail(read.error);
}

// Writes DIR/entry-NNN.png for every bitmap or GIF item and DIR/sheet.png of
// them (the first kSheetTiles; its caption lists the others); an item with a
// problem gets no PNG. The items are rendered and written one at a time, so
// memory does not grow with their number. False when DIR or a file cannot be
// written; what was written before is said. `notRendered` counts the pictures
// that could not be rendered (their lines say why). `quiet`: no line saying
// what was rendered.
bool IsPicture(const EntryView& e) {
    const auto type = static_cast<EntryType>(e.typeByte);
    return type == EntryType::Bitmap || type == EntryType::BitmapRle || type == EntryType::BitmapTransparent ||
           type == EntryType::Gif;
}

std::string EntryPngName(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%03u.png", index);
    return name;
}

// The PNG names are the program's: a link planted under one of them is
// replaced, never followed. The files are synced together once at the end,
// and the image file itself must not be one of them.
bool RenderInspection(const std::string& path, const ImageBytes& bytes, const ImageInspection& inspection,
                      const std::string& dir, uint32_t& notRendered, bool quiet) {
    std::error_code ec;
    const std::filesystem::path folder = PathFromUtf8(dir);
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        Print(stderr, "%s: %s\n", dir.c_str(), ec ? ec.message().c_str() : "not a folder");
        return false;
    }
    {
        std::vector<NamedFile> outputs;
        for (const EntryView& e : inspection.entries)
            if (IsPicture(e))
                outputs.push_back({dir + "/" + EntryPngName(e.index), "a rendered picture", LinkRule::Replace});
        outputs.push_back({dir + "/sheet.png", "the contact sheet", LinkRule::Replace});
        if (const std::string collision = FindOutputCollision({{path, "FILE.bin"}}, outputs); !collision.empty()) {
            Print(stderr, "inspect: %s\n", collision.c_str());
            return false;
        }
    }
    RenderBudget budget;
    ContactSheetMaker sheet;
    uint32_t written = 0;
    auto stopped = [&](const std::string& file, const std::string& error) {
        Print(stderr, "%s: %s\n", file.c_str(), error.c_str());
        Print(stderr, "inspect: %u %s written to %s before this; sheet.png was not\n", written,
              written == 1 ? "PNG file was" : "PNG files were", dir.c_str());
        return false;
    };
    for (const EntryView& e : inspection.entries) {
        if (!IsPicture(e)) continue;
        std::string problem;
        const auto image = RenderEntry(bytes.data(), bytes.size(), e, &problem, &budget);
        if (!image) {
            Print(stderr, "entry %u: not rendered: %s\n", e.index, problem.c_str());
            ++notRendered;
            continue;
        }
        const std::string file = dir + "/" + EntryPngName(e.index);
        std::string error;
        if (!WritePng(file, *image, &error, LinkRule::Replace, false)) return stopped(file, error);
        ++written;
        sheet.Add(e.index, *image);
    }
    const std::string sheetFile = dir + "/sheet.png";
    std::string error;
    if (!WritePng(sheetFile, sheet.Finish(), &error, LinkRule::Replace, false)) return stopped(sheetFile, error);
    if (const std::string unsynced = SyncFilesIn(dir); !unsynced.empty()) {
        Print(stderr, "%s: the PNG files are in place but could not be synced to disk: %s\n", dir.c_str(),
              unsynced.c_str());
        return false;
    }
    const uint32_t pictures = sheet.Drawn() + sheet.LeftOut();
    if (quiet) return true;
    if (sheet.LeftOut() == 0) {
        Print(stderr, "rendered %u %s to %s (sheet.png shows them all)\n", pictures,
              pictures == 1 ? "picture" : "pictures", dir.c_str());
    } else {
        Print(stderr, "rendered %u pictures to %s (sheet.png shows the first %u; not on it: entries %s)\n", pictures,
              dir.c_str(), sheet.Drawn(), sheet.LeftOutText().c_str());
    }
    return true;
}

struct InspectArgs {
    std::string path;
    std::string renderDir;
    bool json = false;
    bool quiet = false;
};

int Inspect(const InspectArgs& args) {
    const std::string& path = args.path;
    // Anything longer cannot match a total size that fits the device memory.
    std::string unread;
    const auto bytes = ReadWholeFile(path, kImageCapacity, &unread);
    if (!bytes) {
        // A file that cannot be read is not an image either.
        if (args.json) {
            ImageInspection none;
            none.valid = false;
            none.error = unread;
            WriteText(stdout, JsonText(InspectionJson(path, none)));
        }
        return 1;
    }

    ImageInspection inspection = InspectImage(bytes->data(), bytes->size());
    if (!inspection.valid) {
        if (args.json) WriteText(stdout, JsonText(InspectionJson(path, inspection)));
        Print(stderr, "%s: %s\n", path.c_str(), inspection.error.c_str());
        return 1;
    }
    // The reader takes a GIF by its header; the controller has to decode it.
    AddGifDecodeChecks(bytes->data(), bytes->size(), inspection);
    if (args.json) {
        WriteText(stdout, JsonText(InspectionJson(path, inspection)));
    } else {
        for (const auto& line : DescribeInspection(inspection)) Print(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
    uint32_t notRendered = 0;
    if (!args.renderDir.empty() && !RenderInspection(path, *bytes, inspection, args.renderDir, notRendered, args.quiet))
        return 1;
    const size_t problems = inspection.ProblemCount();
    if (problems != 0) {
        Print(stderr, "%s: the image has %zu %s (see %s)\n", path.c_str(), problems,
              problems == 1 ? "problem" : "problems", args.json ? "the \"problems\" lists" : "above");
        return 1;
    }
    // A sound image whose pictures did not all render (a GIF that cannot be
    // decoded, a picture too large to render) is not a full success either.
    if (notRendered != 0) {
        Print(stderr, "%s: %u %s not rendered (see above)\n", path.c_str(), notRendered,
              notRendered == 1 ? "picture was" : "pictures were");
        return 1;
    }
    return 0;
}

int Convert(const std::string& in, const std::string& out) {
    ConsoleUi ui;
    const ConvertOutcome outcome = ConvertBinFile(in, out, &ui);
    switch (outcome.result) {
        case ConvertResult::Converted: Print(stdout, "%s\n", outcome.status.c_str()); return 0;
        case ConvertResult::NotLoaded:
        case ConvertResult::AlreadyCurrent:
            if (!outcome.status.empty()) Print(stderr, "%s\n", outcome.status.c_str());
            if (outcome.result == ConvertResult::AlreadyCurrent)
                Print(stderr, "%s is already in the current layout (0xFEEC): there is nothing to convert\n",
                      in.c_str());
            return 1;
        case ConvertResult::NotOlderLayout:
            ShowError(&ui,
                      "This file is not in the older layout: it has no older-layout mark 68 bytes before its end, so "
                      "there is nothing to convert.",
                      in);
            return 1;
        case ConvertResult::Damaged:
            for (const auto& p : outcome.problems) Print(stderr, "  %s\n", p.c_str());
            Print(stderr, "%s: converted, the image would have %zu %s (above); nothing was written\n", in.c_str(),
                  outcome.problems.size(), outcome.problems.size() == 1 ? "problem" : "problems");
            return 1;
        case ConvertResult::Empty:
            ShowError(&ui,
                      "The file holds neither macros nor items: converted, it would be an empty image. Nothing was "
                      "written.",
                      kConversionErrorCaption);
            return 1;
        case ConvertResult::Refused: return 1;
        case ConvertResult::NotSaved: Print(stderr, "%s\n", outcome.status.c_str()); return 1;
    }
    return 1;
}

}  // namespace

Runner DeclareInspect(CLI::App& app) {
    auto args = std::make_shared<InspectArgs>();
    app.add_option("FILE", args->path, "a binary image (.BIN file) in the current layout")
        ->required()
        ->check(NotEmpty())
        ->type_name("FILE.bin");
    app.add_option("--render", args->renderDir,
                   "also write DIR/entry-NNN.png for every bitmap and GIF item, as the controller will show it, "
                   "and DIR/sheet.png of them all (DIR is made if needed)")
        ->check(NotEmpty())
        ->type_name("DIR");
    AddJson(app, args->json);
    AddQuiet(app, args->quiet);
    return [args] { return Inspect(*args); };
}

Runner DeclareConvert(CLI::App& app) {
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    app.add_option("OLD", *in, "a .BIN file in the older layout")->required()->check(NotEmpty())->type_name("OLD.bin");
    app.add_option("-o,--out", *out,
                   "the file to write in the current layout; written only when the conversion succeeds")
        ->required()
        ->check(NotEmpty())
        ->type_name("NEW.bin");
    return [in, out] { return Convert(*in, *out); };
}

}  // namespace panelcast::cli
