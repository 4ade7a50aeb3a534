// Image commands: crc, bmp-info.
#include <cstdio>
#include <memory>

#include "builder/image_info.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "format/crc.h"
#include "platform/console.h"
#include "platform/file_reader.h"
#include "platform/output_collision.h"
#include "readback/render.h"

namespace panelcast::cli {
namespace {

// The CRC starts at 0xFFFF and is updated chunk by chunk. The printed value is the result of the
// whole file, read in order.
int Crc(const std::string& path) {
    // Stream the file so a large one needs no buffer of its size.
    uint16_t crc = 0xFFFF;
    // Chunks are 1 << 20 = 1,048,576 bytes. A 3 MiB file therefore takes three calls of the
    // lambda, each one folding its bytes into crc.
    const FileRead read = ReadFileInStretches(
        path, size_t{1} << 20, [&](const uint8_t* bytes, size_t n) { crc = UpdateImageCrc(crc, bytes, n); });
    // On a read failure nothing goes to stdout and the exit status is 1.
    if (!read.ok()) {
        Print(stderr, "%s: %s\n", path.c_str(), read.error.c_str());
        return 1;
    }
    Print(stdout, "%s\n", FormatChecksum(crc).c_str());
    return 0;
}

// row is 1-based as the user gives it. BmpInfo passes row - 1 to ComputeImageInfo but the 1-based
// row to the JSON.
struct BmpInfoArgs {
    std::string file;
    int row = 1;
    std::string render;
    bool json = false;
};

int BmpInfo(const BmpInfoArgs& args) {
    // The collision check runs only with --render. It compares the input FILE with the PNG path
    // before anything is read or written.
    if (!args.render.empty())
        if (const std::string collision = FindOutputCollision({{args.file, "FILE"}}, {{args.render, "--render"}});
            !collision.empty()) {
            Print(stderr, "bmp-info: %s\n", collision.c_str());
            return 1;
        }
    ConsoleUi ui;
    auto panel = ComputeImageInfo(args.file, args.row - 1, &ui);
    if (!panel) {
        // With --json a failure is a document too: {"file", "error"}.
        if (args.json) {
            // The error text is whatever the UI collected while ComputeImageInfo failed.
            const nlohmann::ordered_json failure{{"file", args.file}, {"error", ui.Messages()}};
            WriteText(stdout, JsonText(failure));
        }
        return 1;
    }
    if (args.json) {
        WriteText(stdout, JsonText(ImageInfoJson(args.file, args.row, *panel)));
    } else {
        for (const auto& line : ImageInfoLines(*panel)) Print(stdout, "%s\n", line.c_str());
    }
    // Rendering comes after the info is printed. A failed render still leaves the info on stdout
    // but exits with 1.
    if (!args.render.empty()) {
        std::string problem;
        RenderBudget budget;
        const auto image = RenderImageFile(args.file, &problem, &budget);
        if (!image) {
            Print(stderr, "%s: not rendered: %s\n", args.file.c_str(), problem.c_str());
            return 1;
        }
        if (!WritePng(args.render, *image, &problem)) {
            Print(stderr, "%s: %s\n", args.render.c_str(), problem.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

Runner DeclareCrc(CLI::App& app) {
    auto file = std::make_shared<std::string>();
    app.add_option("FILE", *file, "the file whose bytes are checked, as they are")->required();
    return [file] { return Crc(*file); };
}

Runner DeclareBmpInfo(CLI::App& app) {
    auto args = std::make_shared<BmpInfoArgs>();
    // DecimalIn(1, 1000000) keeps row at 1 or more, so row - 1 is never negative.
    app.add_option("FILE", args->file, "a BMP or GIF file")->required()->check(NotEmpty());
    app.add_option("--row", args->row, "the image list row the panel names the image by, counted from 1")
        ->transform(DecimalIn(1, 1000000))
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--render", args->render, "also write the image as the controller will show it, as a PNG file")
        ->check(NotEmpty())
        ->type_name("OUT.png");
    AddJson(app, args->json);
    return [args] { return BmpInfo(*args); };
}

}  // namespace panelcast::cli
