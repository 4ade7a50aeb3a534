// Image commands: crc, bmp-info.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "cli/commands.h"
#include "cli/console_ui.h"
#include "core/regular_file.h"
#include "image/crc.h"
#include "image/image_info.h"
#include "image/render.h"

namespace panelcast::cli {

int CmdCrc(const Args& args) {
    const char* usage = "crc FILE";
    if (args.size() != 1) return Usage(usage);
    std::string why;
    const int fd = OpenRegularFile(args[0], &why);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), why.c_str());
        return 1;
    }
    // Stream the file so a large one needs no buffer of its size.
    uint16_t crc = 0xFFFF;
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "%s: %s\n", args[0].c_str(), std::strerror(errno));
            ::close(fd);
            return 1;
        }
        if (n == 0) break;
        crc = UpdateImageCrc(crc, chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    std::printf("%s\n", FormatChecksum(crc).c_str());
    return 0;
}

int CmdBmpInfo(const Args& args) {
    const char* usage = "bmp-info FILE [--row N] [--render OUT.png]";
    std::string file, render;
    int row = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--row") {
            if (i + 1 >= args.size()) return Usage(usage);
            char* end = nullptr;
            long v = std::strtol(args[++i].c_str(), &end, 10);
            if (*end != '\0' || v < 1 || v > 1000000) return Usage(usage);
            row = static_cast<int>(v);
        } else if (args[i] == "--render") {
            if (i + 1 >= args.size() || !render.empty() || args[i + 1].empty()) return Usage(usage);
            render = args[++i];
        } else if (file.empty() && (args[i].empty() || args[i][0] != '-' || args[i] == "-")) {
            file = args[i];
        } else {
            return Usage(usage);
        }
    }
    if (file.empty()) return Usage(usage);
    ConsoleUi ui;
    auto panel = ComputeImageInfo(file, row - 1, &ui);
    if (!panel) return 1;
    std::printf("Image: %s\n", panel->image.c_str());
    std::printf("Size: %s\n", panel->size.c_str());
    std::printf("Colors: %s\n", panel->colors.c_str());
    std::printf("Bits per Pixel: %s\n", panel->bitsPerPixel.c_str());
    std::printf("Bytes per Line: %s\n", panel->bytesPerLine.c_str());
    std::printf("Total bytes: %s\n", panel->totalBytes.c_str());
    std::printf("Compressed: %s\n", panel->compressed.c_str());
    std::printf("Notes:\n");
    for (const auto& line : panel->notes) std::printf("%s\n", line.c_str());
    if (!render.empty()) {
        std::string problem;
        const auto image = RenderImageFile(file, &problem);
        if (!image) {
            std::fprintf(stderr, "%s: not rendered: %s\n", file.c_str(), problem.c_str());
            return 1;
        }
        if (!WritePng(render, *image, &problem)) {
            std::fprintf(stderr, "%s: %s\n", render.c_str(), problem.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace panelcast::cli
