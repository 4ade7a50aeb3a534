// The build as a user runs it: `panelcast-cli build` of a generated project
// that fills the device memory, end to end (reading the BMPs, converting and
// coding, writing and syncing the .BIN), as the median wall time of several
// runs beside the I/O floor measured in the same run: reading every input
// and writing and syncing as many bytes as the .BIN holds. Then the peak
// memory (max RSS) of building one 6000 x 6000 24-bit BMP, as a multiple of
// the device capacity.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format/binary_image.h"
#include "tools/image_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
    double seconds = 0;
    double maxRssBytes = 0;
    int status = -1;
};

// Runs the command line's build and reports its wall time and peak memory.
Run RunCli(const std::string& cli, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {cli};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, raw.data(), environ) != 0) return run;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = Seconds(Clock::now() - t0);
    run.maxRssBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Reads every input and writes and syncs `outputBytes`: what no build can beat.
double IoFloor(const std::vector<fs::path>& inputs, uint64_t outputBytes, const fs::path& out) {
    std::vector<uint8_t> buffer(1 << 20, 0xA5);
    const auto t0 = Clock::now();
    for (const auto& path : inputs) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < outputBytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), outputBytes - done));
        if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) break;
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    return Seconds(Clock::now() - t0);
}

// Picture content of the project, 0xRRGGBB at (x, y).
uint32_t Photo(std::mt19937& rng, int x, int y, int w, int h) {
    // Smooth light with grain: no two neighbours alike, as in a camera image.
    const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
    const int grain = static_cast<int>(rng() % 9) - 4;
    auto c = [&](double v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v * 255) + grain, 0, 255)); };
    return c(0.5 + 0.4 * std::sin(6 * fx + 2 * fy)) << 16 | c(0.4 + 0.3 * std::cos(5 * fy)) << 8 | c(fx * fy);
}
uint32_t FlatArt(int x, int y) {
    // Panels, bars and buttons in a few flat colours.
    if (y < 60) return 0x203040;
    if (x % 320 < 280 && y % 200 > 120 && y % 200 < 170) return 0x3080F0;
    return (x / 320 + y / 200) % 2 ? 0xF0F0F0 : 0xE0E4E8;
}
uint32_t Gradient(int x, int, int w) { return static_cast<uint32_t>(x * 255 / w) * 0x010101u; }

struct Picture {
    std::string name;
    int width, height, bits;
    int kind;  // 0 photo, 1 flat art, 2 gradient
};

fs::path Write(const fs::path& dir, const Picture& p, std::mt19937& rng) {
    panelcast::imagegen::BmpLayout s;
    s.width = p.width;
    s.height = p.height;
    s.bitCount = static_cast<uint16_t>(p.bits);
    if (p.bits == 8) {
        for (uint32_t c = 0; c < 256; ++c) s.palette.push_back(c * 0x010101u);
        s.pixel = [&, p](int x, int y) -> uint32_t {
            return p.kind == 0 ? Photo(rng, x, y, p.width, p.height) & 0xFF
                               : (p.kind == 1 ? FlatArt(x, y) & 0xFF : Gradient(x, y, p.width) & 0xFF);
        };
    } else {
        s.pixel = [&, p](int x, int y) -> uint32_t {
            return p.kind == 0 ? Photo(rng, x, y, p.width, p.height)
                               : (p.kind == 1 ? FlatArt(x, y) : Gradient(x, y, p.width));
        };
    }
    const auto bytes = panelcast::imagegen::MakeBmp(s);
    const fs::path path = dir / p.name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

template <typename F>
void GenerateApart(F generate) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        generate();
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : PANELCAST_CLI;
    char templ[] = "/tmp/panelcast-build-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const fs::path dir = templ;
    std::mt19937 rng(11);

    // A full project: photos, flat art and gradients, 24- and 8-bit, and one
    // very large photo: over 90 % of the device memory.
    std::vector<Picture> pictures = {{"large-photo.bmp", 4000, 2500, 24, 0}};
    for (int i = 0; i < 8; ++i) pictures.push_back({"photo" + std::to_string(i) + ".bmp", 1920, 1080, 24, 0});
    for (int i = 0; i < 6; ++i) pictures.push_back({"ui" + std::to_string(i) + ".bmp", 1280, 800, 24, 1});
    for (int i = 0; i < 3; ++i) pictures.push_back({"gradient" + std::to_string(i) + ".bmp", 1024, 600, 24, 2});
    for (int i = 0; i < 4; ++i) pictures.push_back({"photo8-" + std::to_string(i) + ".bmp", 1024, 768, 8, 0});
    for (int i = 0; i < 4; ++i) pictures.push_back({"icons8-" + std::to_string(i) + ".bmp", 800, 480, 8, 1});
    // Written by a child process: a spawned program's peak memory counts the
    // memory of the process that spawned it, which must stay small.
    GenerateApart([&] {
        std::ofstream list(dir / "project.lst");
        for (const auto& p : pictures) list << Write(dir, p, rng).string() << "\n";
    });
    std::vector<fs::path> inputs;
    uint64_t inputBytes = 0;
    for (const auto& p : pictures) {
        inputs.push_back(dir / p.name);
        inputBytes += fs::file_size(inputs.back());
    }

    const std::string bin = (dir / "project.bin").string();
    const std::vector<std::string> build = {
        "build", "--list", (dir / "project.lst").string(), "--out", bin, "--on-image-error", "abort"};
    std::vector<double> builds, floors;
    uint64_t binBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Run r = RunCli(cli, build);
        if (r.status != 0) {
            std::fprintf(stderr, "the build failed (exit %d)\n", r.status);
            return 1;
        }
        builds.push_back(r.seconds);
        binBytes = fs::file_size(bin);
        floors.push_back(IoFloor(inputs, binBytes, dir / "floor.bin"));
    }

    // One 6000 x 6000 24-bit BMP: a photo (too large for the device memory
    // uncoded, so refused once coding does not pay) and flat art (coded).
    std::vector<std::pair<std::string, double>> peaks;
    for (const int kind : {0, 1}) {
        const fs::path big = dir / (kind ? "big-art.bmp" : "big-photo.bmp");
        GenerateApart([&] { Write(dir, {big.filename().string(), 6000, 6000, 24, kind}, rng); });
        const Run r =
            RunCli(cli, {"build", big.string(), "--out", (dir / "big.bin").string(), "--on-image-error", "skip"});
        peaks.emplace_back(kind ? "flat art (coded, stored)" : "photo (does not fit, skipped)", r.maxRssBytes);
        fs::remove(big);
    }
    fs::remove_all(dir);

    const double mb = 1e6, mib = 1024.0 * 1024.0;
    const double capacity = static_cast<double>(panelcast::kImageCapacity);
    const double buildMedian = Median(builds), floorMedian = Median(floors);
    std::printf("project: %zu BMPs, %.1f MB of input; .BIN %.1f MiB (%.0f %% of the device memory)\n", pictures.size(),
                inputBytes / mb, binBytes / mib, 100.0 * binBytes / capacity);
    std::printf("panelcast-cli build, median of %d: %6.0f ms = %6.1f MB/s of input   [goal < 500 ms, >= 200 MB/s]\n",
                kRuns, buildMedian * 1e3, inputBytes / buildMedian / mb);
    std::printf("I/O floor, median of %d:           %6.0f ms = %6.1f MB/s of input\n", kRuns, floorMedian * 1e3,
                inputBytes / floorMedian / mb);
    std::printf("build / floor: %.2f x   [goal <= 3 x]\n", buildMedian / floorMedian);
    for (const auto& [what, bytes] : peaks)
        std::printf("peak memory, one 6000 x 6000 24-bit BMP, %s: %.1f MiB = %.2f x the capacity   [goal <= 1.5 x]\n",
                    what.c_str(), bytes / mib, bytes / capacity);
    return 0;
}
