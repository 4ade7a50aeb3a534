// panelcast: the main dialog.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app_icon.h"
#include "app/panelcast_dlg.h"
#include "app/qt_settings.h"
#include "core/path_text.h"
#include "platform/console.h"

namespace panelcast::app {
namespace {

constexpr char kHelp[] =
    "Usage: panelcast [OPTION]... [FILE]...\n"
    "Opens the Panelcast dialog, which builds the binary memory image of a Vistelx display\n"
    "controller from images, a macro file and a font list, saves and loads it as a .bin file\n"
    "and stores it into the controller over a serial line.\n"
    "\n"
    "Each FILE is opened as if it were dropped on the image list: a .bmp or .gif image\n"
    "is added as a row, a .lst file is loaded as \"Load BMP List\" does, a .bin file is\n"
    "loaded as \"Load from .bin file\" does, and a .pcproj project file is opened as\n"
    "\"Open Project...\" does.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the program's version and exit\n"
    "      --         end of the options: every argument after it is a FILE\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, -display DISPLAY, ...) are taken as well.\n";

constexpr int kUsageError = 2;

// FILE arguments as absolute paths, so that they do not depend on the
// folder the dialog's file operations later work in. "." components are
// dropped; ".." is kept, as it may lead out of a symbolic link.
std::string AbsolutePath(const char* arg) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(arg), error);
    if (error) return arg;
    std::filesystem::path clean;
    for (const auto& part : absolute)
        if (part != ".") clean /= part;
    return Utf8FromPath(clean);
}
}  // namespace

// The application object: runs the main dialog modally; the process ends
// when it closes.
class CPanelcastApp {
public:
    CPanelcastApp(int& argc, char** argv) : app_(argc, argv) {
        QCoreApplication::setOrganizationName("Quillon Systems Inc");
        QCoreApplication::setApplicationName("Panelcast");
        QApplication::setWindowIcon(ProgramIcon());
    }
    int InitInstance(const std::vector<std::string>& files) {
        QtSettingsStore settings;
        DialogServices services;
        services.settings = &settings;
        CPanelcastDlg dialog(services);
        // Opened once the dialog is up, so that a message box about a file
        // shows over it.
        if (!files.empty()) QTimer::singleShot(0, &dialog, [&dialog, files] { dialog.AddDroppedFiles(files); });
        // SIGINT, SIGTERM and SIGHUP (a closed session) end the dialog as
        // Exit would, after the operation in progress has stopped: a transfer
        // is closed with " Q" and the port released. A second signal ends the
        // process at once.
        int endedBy = 0;
        std::unique_ptr<QSocketNotifier> notifier;
        if (const int stopPipe = InstallStopPipe(); stopPipe >= 0) {
            notifier = std::make_unique<QSocketNotifier>(stopPipe, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &dialog, [&, stopPipe] {
                const int signal = ReadStopRequest(stopPipe);
                if (signal == 0) return;
                endedBy = signal;
                dialog.EndBySignal();
            });
        }
        dialog.exec();
        return endedBy ? 128 + endedBy : 0;
    }

private:
    QApplication app_;
};

}  // namespace panelcast::app

int main(int argc, char** argv) {
    using namespace panelcast::app;
    // --help and --version are answered before Qt starts: they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--version") {
            std::printf("panelcast %s\n", PANELCAST_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }

    // QApplication takes its own options out of argv; the rest are files.
    CPanelcastApp app(argc, argv);
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "panelcast: unknown option %s\nTry 'panelcast --help'.\n", argv[i]);
            return kUsageError;
        } else {
            files.push_back(AbsolutePath(argv[i]));
        }
    }
    return app.InitInstance(files);
}
