// How responsive the dialog stays: the time from a click to the first Status
// text, the longest stall of the dialog's thread while a device operation
// runs (Connect to a silent controller, a store into panelcast-sim), adding
// 1000 rows, and the thumbnail of a 6000x6000 BMP. The dialog runs on the
// offscreen platform; a 1 ms timer on its thread measures the stalls.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/panelcast_dlg.h"
#include "tools/image_writer.h"

namespace panelcast::app {
namespace {

// panelcast-sim on a pseudo-terminal for as long as the object lives.
class Sim {
public:
    // Starts the simulator with its standard output on a pipe and takes the first line it prints
    // as the port path. If the pipe fails, the path stays empty and pid_ stays -1.
    explicit Sim(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            // The const_cast is only there because execv takes char* const[]; the strings are not
            // modified.
            std::vector<char*> argv{const_cast<char*>(PANELCAST_SIM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(PANELCAST_SIM, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') path_ += c;
        // The read end stays open for the object's life, so later output from the simulator does
        // not go to a closed pipe.
        out_ = fds[0];
    }
    ~Sim() {
        // Terminates and reaps the child. This is skipped when fork failed; the child itself never
        // gets here because it either runs execv or exits.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    const std::string& Path() const { return path_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string path_;
};

// The longest gap between ticks of a 1 ms timer on the dialog's thread.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        // restart() returns the time since the previous tick, so a blocked event loop shows up as
        // one long gap.
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        // The clock starts with the meter, so the first gap is measured from construction.
        clock_.start();
        timer_.start();
    }
    qint64 LongestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void RunUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Figures {
    qint64 firstStatusMs = 0;
    qint64 longestStallMs = 0;
    qint64 totalMs = 0;
};

// Clicks `id` and measures until the dialog is idle again.
Figures Operation(CPanelcastDlg& dlg, int id) {
    auto* status = static_cast<QLineEdit*>(dlg.Control(IDC_STATUS));
    Figures f;
    QElapsedTimer clock;
    bool seen = false;
    // Only the first change after the click is timed; `seen` stops later texts from overwriting
    // it.
    const auto c = QObject::connect(status, &QLineEdit::textChanged, [&] {
        if (!seen) f.firstStatusMs = clock.elapsed();
        seen = true;
    });
    // The meter is made just before the click, so setup time is not counted as a stall.
    StallMeter meter;
    clock.start();
    static_cast<QAbstractButton*>(dlg.Control(id))->click();
    RunUntil([&] { return !dlg.Busy(); });
    f.totalMs = clock.elapsed();
    f.longestStallMs = meter.LongestMs();
    // The connection must go because the lambda holds references to locals that end on return.
    QObject::disconnect(c);
    return f;
}

std::unique_ptr<CPanelcastDlg> Dialog(MemorySettings& settings) {
    DialogServices services;
    services.settings = &settings;
    // File requests come back empty, as if cancelled. Message boxes are printed and answered
    // Cancel, so nothing waits for input on the offscreen platform.
    services.hooks.chooseFiles = [](QWidget*, const FileRequest&) { return QStringList(); };
    services.hooks.messageBox = [](QWidget*, const std::string& text, const std::string& caption, MsgIcon, MsgButtons) {
        std::fprintf(stderr, "  box %s: %s\n", caption.c_str(), text.c_str());
        return MsgAnswer::Cancel;
    };
    auto dlg = std::make_unique<CPanelcastDlg>(services);
    dlg->show();
    // One pass handles the events from show() before any measuring begins.
    QCoreApplication::processEvents();
    return dlg;
}

std::string WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace
}  // namespace panelcast::app

int main(int argc, char** argv) {
    using namespace panelcast;
    using namespace panelcast::app;
    // This must be set before QApplication is made, so the offscreen platform is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication qapp(argc, argv);
    // The process id in the name keeps parallel runs from sharing a folder.
    const auto dir = std::filesystem::temp_directory_path() / ("panelcast-dialog-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    MemorySettings settings;

    std::printf("%-44s %10s %12s %10s\n", "operation", "first text", "longest stall", "total");
    {
        // The simulator never answers, so the figures show how the dialog's thread behaves while
        // Connect waits.
        Sim sim({"--fault", "silent"});
        auto dlg = Dialog(settings);
        static_cast<QComboBox*>(dlg->Control(IDC_PORT))->setEditText(QString::fromStdString(sim.Path()));
        const Figures f = Operation(*dlg, IDC_CONNECT);
        std::printf("%-44s %7lld ms %9lld ms %7lld ms\n", "Connect, silent controller", (long long)f.firstStatusMs,
                    (long long)f.longestStallMs, (long long)f.totalMs);
    }
    {
        Sim sim({"--model", "M", "--baud-limit", "460800"});
        auto dlg = Dialog(settings);
        static_cast<QComboBox*>(dlg->Control(IDC_PORT))->setEditText(QString::fromStdString(sim.Path()));
        imagegen::BmpLayout noise;
        noise.width = 400;
        noise.height = 300;
        // Hash-like values give neighbouring pixels unrelated colours. At 400 x 300 pixels of 3
        // bytes, the pixel data is 360000 bytes, the 360 KB in the label.
        noise.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; };
        dlg->ImageList()->InsertRow(-1, WriteFile(dir / "noise.bmp", imagegen::MakeBmp(noise)));
        const Figures f = Operation(*dlg, IDC_STORE);
        std::printf("%-44s %7lld ms %9lld ms %7lld ms   (%s)\n", "Store in Controller, 360 KB at 460800 baud",
                    (long long)f.firstStatusMs, (long long)f.longestStallMs, (long long)f.totalMs,
                    dlg->FieldText(IDC_STATUS).c_str());
    }
    {
        auto dlg = Dialog(settings);
        std::vector<std::string> paths;
        // None of these files is written, so only the adding of 1000 names is timed.
        for (int i = 0; i < 1000; ++i) paths.push_back((dir / ("image" + std::to_string(i) + ".bmp")).string());
        QElapsedTimer clock;
        clock.start();
        dlg->AddDroppedFiles(paths);
        // One pass of events is included in the time for adding rows.
        QCoreApplication::processEvents();
        std::printf("%-44s %10s %9lld ms\n", "adding 1000 rows", "", (long long)clock.elapsed());
    }
    {
        imagegen::BmpLayout big;
        big.width = 6000;
        big.height = 6000;
        big.pixel = [](int x, int y) { return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40); };
        const std::string path = WriteFile(dir / "big.bmp", imagegen::MakeBmp(big));
        auto dlg = Dialog(settings);
        dlg->ImageList()->InsertRow(-1, path);
        // The row is selected and itemClicked is emitted directly, since there is no real mouse
        // offscreen. `click` is how long the slot held the thread, and the total runs until the
        // panel is idle.
        dlg->ImageList()->item(0)->setSelected(true);
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        emit dlg->ImageList()->itemClicked(dlg->ImageList()->item(0));
        const qint64 click = clock.elapsed();
        RunUntil([&] { return dlg->PanelIdle(); });
        std::printf("%-44s %7lld ms %9lld ms %7lld ms\n", "thumbnail of a 6000x6000 BMP (click, shown)",
                    (long long)click, (long long)meter.LongestMs(), (long long)clock.elapsed());
    }
    // Removes every generated BMP along with the folder.
    std::filesystem::remove_all(dir);
    return 0;
}
