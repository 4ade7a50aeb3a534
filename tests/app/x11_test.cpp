// The dialog as a user meets it: the real window on the xcb platform under
// an Xvfb server of the test's own, driven with real X input (XTest, through
// xdotool), so mouse grabs, popups and keyboard focus behave as on a desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_template.h"
#include "app/panelcast_dlg.h"
#include "tests/ports/fake_port_system.h"
#include "tests/support/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::app {
namespace {

using testing::SimProcess;
using testing::TempDir;

// An Xvfb server on a display number it picks itself.
class XServer {
public:
    // Forks Xvfb with -displayfd, so the server writes its display number to the pipe, and the
    // parent reads that number up to a newline. If the pipe, the fork or the exec fails, the read
    // sees end of file and `display_` stays empty, which main checks. The parent closes its copy
    // of the write end so that end of file can arrive.
    XServer(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // The same /dev/null descriptor silences both stdout and stderr.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            // For example, 1920 and 1200 give "1920x1200x24", a 24-bit screen 0.
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        // Reading "99\n" makes the display ":99". An empty read leaves the display empty.
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        // Only a forked child is terminated and reaped; pid_ stays -1 when the pipe fails and is
        // -1 when the fork fails.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Set in main before any test runs; the default argument of Xdo and PressCloseBox both read it.
XServer* gServer = nullptr;

// Keeps the dialog's thread serving events while waiting.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    // Calls `done` at least once. Between calls it serves events for up to 5 ms and sleeps 2 ms.
    // Returns false once more than `timeoutMs` has passed, otherwise true.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Serves events for a fixed time with no condition, so that X input and repaints already sent have
// arrived.
void Settle(int ms = 100) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs xdotool with real X input while the dialog keeps serving its events.
void Xdo(const QStringList& args, const std::string& display = gServer->Display()) {
    // Waits with WaitFor instead of blocking on the process, because the dialog must handle the X
    // input xdotool generates while xdotool runs. A failed ASSERT returns only from Xdo itself.
    QProcess xdo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display));
    xdo.setProcessEnvironment(env);
    xdo.start("xdotool", args);
    ASSERT_TRUE(xdo.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(xdo.exitCode(), 0) << xdo.readAllStandardError().toStdString();
    // Every command is followed by 50 ms of event serving before the next one.
    Settle(50);
}

QStringList At(const QPoint& p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }

// Global screen coordinates, which are what xdotool's mousemove expects.
QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Presses a button of the mouse at `from`, moves in steps to `to` and
// releases there.
void DragWith(int button, const QPoint& from, const QPoint& to) {
    // The move happens in eight equal steps. From y=100 to y=180 the pointer stops at 110, 120, …
    // 180, and it releases on the last one.
    Xdo(At(from));
    Xdo({"mousedown", QString::number(button)});
    for (int i = 1; i <= 8; ++i) Xdo(At(from + (to - from) * i / 8));
    Xdo({"mouseup", QString::number(button)});
}

// The mouse is moved first; xdotool's click acts at the pointer's current position.
void ClickAt(const QPoint& p, int button = 1) {
    Xdo(At(p));
    Xdo({"click", QString::number(button)});
}

// Runs `action`, which opens a modal box or a popup menu; `inside` runs
// while it is open (a modal loop of its own runs under `action` until it
// closes, so the check has to come from inside it) and must close it.
void WhileOpen(const std::function<void()>& action, const std::function<void(QWidget* open)>& inside) {
    // The timer fires inside the modal loop that `action` starts. On the first tick that finds a
    // popup (checked first) or a modal widget, it stops and runs `inside` once. The `ran` flag
    // keeps `inside` from running again while it serves events itself through Xdo.
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open || ran) return;
        poll.stop();
        ran = true;
        inside(open);
    });
    poll.start();
    // Blocks until the box or menu that `inside` closed has closed; the wait below covers actions
    // that return earlier.
    action();
    EXPECT_TRUE(WaitFor([&] { return ran; }, 5000)) << "nothing opened";
    poll.stop();
}

// Builds a bitmap whose pixels vary with x, y and their product, from any width and height given.
std::vector<uint8_t> Bmp24(int w, int h) {
    imagegen::BmpLayout s;
    s.width = w;
    s.height = h;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 7) << 16 | (y * 3) << 8 | ((x * y) & 0xFF)); };
    return imagegen::MakeBmp(s);
}

// Like the offscreen harness, but it keeps no chooser log. Other boxes are stored as "caption:
// text", and only Ok-only boxes get Ok.
struct Harness {
    Harness() { ports.devices = {testing::FakeDevice{"/dev/ttyS0", "serial (ttyS0)", "serial", {}, 0}}; }
    ~Harness() { dlg.reset(); }

    CPanelcastDlg& Start() {
        DialogServices services;
        services.settings = &settings;
        services.ports = &ports;
        services.hooks.chooseFiles = [this](QWidget*, const FileRequest&) {
            if (files.empty()) return QStringList();
            QStringList answer = files.front();
            files.pop_front();
            return answer;
        };
        services.hooks.messageBox = [this](QWidget* parent, const std::string& text, const std::string& caption,
                                           MsgIcon, MsgButtons buttons) {
            // The question about unsaved changes: the real box, or Discard.
            if (buttons == MsgButtons::SaveDiscardCancel) {
                questions.push_back(text);
                // With realQuestion set, the question is shown as a real box for the test to
                // click; otherwise it is answered Discard at once.
                return realQuestion ? AskSaveDiscardCancel(parent, text, caption) : MsgAnswer::Discard;
            }
            boxes.push_back(caption + ": " + text);
            return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
        };
        dlg = std::make_unique<CPanelcastDlg>(services);
        dlg->show();
        // Activated so that keyboard input from xdotool reaches the dialog.
        dlg->activateWindow();
        // Input is only sent once the window is exposed on the X server.
        EXPECT_TRUE(WaitFor([&] { return dlg->windowHandle() && dlg->windowHandle()->isExposed(); }));
        Settle(200);
        return *dlg;
    }

    QWidget* Control(int id) const { return dlg->Control(id); }
    // A row's centre on the screen, scrolled into view.
    QPoint Row(int row) const {
        CMyListCtrl* list = dlg->ImageList();
        list->scrollToItem(list->item(row));
        QWidget* vp = list->viewport();
        return vp->mapToGlobal(list->visualItemRect(list->item(row)).center());
    }
    void AddRows(const TempDir& dir, const std::vector<std::string>& names) {
        // Each name becomes an 8×8 bitmap in `dir`, appended as a new row.
        for (const auto& name : names) dlg->ImageList()->InsertRow(-1, dir.Write(name, Bmp24(8, 8)));
    }
    // File names only, so comparisons do not depend on the temp folder's path.
    std::vector<std::string> RowNames() const {
        std::vector<std::string> names;
        for (const auto& row : dlg->ImageList()->Rows()) names.push_back(std::filesystem::path(row).filename());
        return names;
    }

    MemorySettings settings;
    testing::FakePortSystem ports;
    std::vector<std::string> boxes;
    std::deque<QStringList> files;  // the file dialogs' answers, in turn
    // Every Save/Discard/Cancel text, whether it was shown for real or answered Discard at once.
    std::vector<std::string> questions;
    bool realQuestion = false;
    std::unique_ptr<CPanelcastDlg> dlg;
};

// ------------------------------------------------------------ dragging rows

TEST(RealInput, DragMovesARowWithEitherButtonAndLeavesTheMouseFree) {
    struct Case {
        int button;
        const char* label;
    };
    // The labels name X button 1 as left and button 3 as right.
    for (const Case c : {Case{1, "left"}, Case{3, "right"}}) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Harness h;
        h.Start();
        h.AddRows(dir, {"A.bmp", "B.bmp", "C.bmp", "D.bmp"});
        Settle();
        // Dragging row 0 onto row 2 moves A to index 2: A,B,C,D becomes B,C,A,D.
        DragWith(c.button, h.Row(0), h.Row(2));
        EXPECT_EQ(h.RowNames(), (std::vector<std::string>{"B.bmp", "C.bmp", "A.bmp", "D.bmp"}));
        // After the release, no drag state, popup or mouse grab may remain, or the clicks below
        // would not reach the check box.
        EXPECT_FALSE(h.dlg->ImageList()->Dragging());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a drag opened a menu";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

        // The mouse still reaches the controls: clicks tick the sort option
        // and clear it again.
        auto* sort = static_cast<QCheckBox*>(h.Control(IDC_SORT));
        ASSERT_FALSE(sort->isChecked());
        ClickAt(Centre(sort));
        EXPECT_TRUE(WaitFor([&] { return sort->isChecked(); }, 3000));
        ClickAt(Centre(sort));
        EXPECT_TRUE(WaitFor([&] { return !sort->isChecked(); }, 3000));

        // Released outside the list after passing over a row: dropped there.
        QWidget* list = h.dlg->ImageList();
        // A point 40 pixels right of the list, level with its middle.
        const QPoint outside = list->mapToGlobal(QPoint(list->width() + 40, list->height() / 2));
        Xdo(At(h.Row(3)));
        Xdo({"mousedown", QString::number(c.button)});
        // D is dragged up over the rows to row 0 and then out of the list. It lands where it last
        // passed, so B,C,A,D becomes D,B,C,A.
        for (int i = 1; i <= 4; ++i) Xdo(At(h.Row(3) + (h.Row(0) - h.Row(3)) * i / 4));
        Xdo(At(outside));
        Xdo({"mouseup", QString::number(c.button)});
        EXPECT_EQ(h.RowNames(), (std::vector<std::string>{"D.bmp", "B.bmp", "C.bmp", "A.bmp"}));
    }
}

TEST(RealInput, ARightClickWithoutMovingOpensTheAboutMenu) {
    TempDir dir;
    Harness h;
    h.Start();
    h.AddRows(dir, {"A.bmp", "B.bmp"});
    Settle();
    std::string entry;
    // A right button click at row 0, with no movement between press and release.
    WhileOpen([&] { ClickAt(h.Row(0), 3); },
              [&](QWidget* open) {
                  auto* menu = qobject_cast<QMenu*>(open);
                  if (menu && !menu->actions().isEmpty()) entry = menu->actions().front()->text().toStdString();
                  // Escape closes the menu from inside, so WhileOpen's action returns.
                  Xdo({"key", "Escape"});
              });
    EXPECT_EQ(entry, "&About Panelcast...");
    EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
    // The right-click moved no row.
    EXPECT_EQ(h.RowNames(), (std::vector<std::string>{"A.bmp", "B.bmp"}));
}

TEST(RealInput, DeleteRemovesTheSelectedRows) {
    TempDir dir;
    Harness h;
    h.Start();
    h.AddRows(dir, {"A.bmp", "B.bmp", "C.bmp"});
    Settle();
    // The click selects B alone before Delete.
    ClickAt(h.Row(1));
    Xdo({"key", "Delete"});
    EXPECT_EQ(h.RowNames(), (std::vector<std::string>{"A.bmp", "C.bmp"}));
}

// A press near a row's lower edge and a move shorter than the drag distance
// into the next row: no drag, and the next row is not selected, so Delete
// removes only the row clicked.
TEST(RealInput, AShortDragThenDeleteRemovesOnlyTheClickedRow) {
    TempDir dir;
    Harness h;
    h.Start();
    h.AddRows(dir, {"A.bmp", "B.bmp", "C.bmp", "D.bmp"});
    Settle();
    CMyListCtrl* list = h.dlg->ImageList();
    h.Row(1);  // scrolled into view
    // Row 1 was scrolled into view by the call above, so its rectangle lies inside the viewport.
    const QRect rect = list->visualItemRect(list->item(1));
    // The press lands one pixel above row 1's lower edge, so a 4-pixel move down crosses into row
    // 2.
    const QPoint from = list->viewport()->mapToGlobal(QPoint(rect.center().x(), rect.bottom() - 1));
    const QPoint to = from + QPoint(0, 4);
    // Both asserts make the setup match the test's claim: the move is shorter than the drag
    // distance and it ends in row 2.
    ASSERT_LT((to - from).manhattanLength(), QApplication::startDragDistance());
    ASSERT_EQ(list->indexAt(list->viewport()->mapFromGlobal(to)).row(), 2);
    Xdo(At(from));
    Xdo({"mousedown", "1"});
    // The pointer stops halfway, so the list sees a move inside the press's row before the one
    // that crosses into row 2.
    Xdo(At(from + QPoint(0, 2)));
    Xdo(At(to));
    Xdo({"mouseup", "1"});
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1}));
    // It was a click on B: the panel shows B.
    EXPECT_TRUE(
        WaitFor([&] { return h.dlg->PanelIdle() && h.dlg->FieldText(IDC_INFO_IMAGE).rfind("02: ", 0) == 0; }, 5000))
        << h.dlg->FieldText(IDC_INFO_IMAGE);
    Xdo({"key", "Delete"});
    EXPECT_EQ(h.RowNames(), (std::vector<std::string>{"A.bmp", "C.bmp", "D.bmp"}));
}

// ------------------------------------------------- working while it waits

TEST(RealInput, CancelStopsAStoreAndClosesTheTransfer) {
    TempDir dir;
    const std::string log = dir.File("sim.log");
    // The simulator writes its log to a file, which is read after Stop.
    SimProcess sim({"--model", "MPlus", "--baud-limit", "115200", "--log", log});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    static_cast<QComboBox*>(h.Control(IDC_PORT))->setEditText(QString::fromStdString(sim.Path()));
    // Noise does not compress: seconds of data at 115200 baud.
    imagegen::BmpLayout noise;
    // 200×80 pixels of noise; the mask keeps each pixel within 24 bits.
    noise.width = 200;
    noise.height = 80;
    noise.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; };
    h.dlg->ImageList()->InsertRow(-1, dir.Write("noise.bmp", imagegen::MakeBmp(noise)));
    auto* store = static_cast<QPushButton*>(h.Control(IDC_STORE));
    ClickAt(Centre(store));
    QProgressBar* bar = h.dlg->ProgressBar();
    // The test waits until the transfer is under way and past half, so the cancel lands mid-send.
    ASSERT_TRUE(WaitFor([&] { return bar->format().startsWith("Sending") && bar->value() > 50; }, 20000))
        << h.dlg->FieldText(IDC_STATUS);
    // While a store runs, the Store button is relabelled Cancel, and the same button cancels it.
    EXPECT_EQ(store->text().toStdString(), "Cancel");
    ClickAt(Centre(store));
    ASSERT_TRUE(WaitFor([&] { return !h.dlg->Busy(); }, 10000));
    EXPECT_EQ(h.dlg->FieldText(IDC_STATUS).rfind("Cancelled while sending data (", 0), 0u)
        << h.dlg->FieldText(IDC_STATUS);
    // After the cancel, the label and the progress bar return to their idle state and no box was
    // shown.
    EXPECT_EQ(store->text().toStdString(), "Store in Controller");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(h.boxes.empty()) << h.boxes.front();
    // Stop returns the simulator's exit status; the log is read only after that.
    EXPECT_EQ(sim.Stop(), 0);
    const auto bytes = testing::ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(" Q"), std::string::npos) << "the transfer was not closed";
    EXPECT_EQ(text.find("*LOAD"), std::string::npos);
}

TEST(RealInput, TypingGoesOnWhileConnectWaitsForASilentController) {
    SimProcess sim({"--fault", "silent"});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    static_cast<QComboBox*>(h.Control(IDC_PORT))->setEditText(QString::fromStdString(sim.Path()));
    ClickAt(Centre(h.Control(IDC_CONNECT)));
    // Connect is still running right after the click, so Busy is true before any reply arrives.
    ASSERT_TRUE(h.dlg->Busy());
    // Status shows the operation at once, and the lock group is greyed.
    EXPECT_TRUE(WaitFor([&] { return h.dlg->FieldText(IDC_STATUS) != "Not connected"; }, 500));
    EXPECT_FALSE(h.Control(IDC_CONNECT)->isEnabled());

    auto* field = static_cast<QLineEdit*>(h.Control(IDC_POWER_ON_MACRO_TEXT));
    // Typing into a field must still work while the connect waits.
    ClickAt(Centre(field));
    Xdo({"type", "--delay", "20", "MENU"});
    EXPECT_TRUE(WaitFor([&] { return field->text() == "MENU"; }, 3000)) << field->text().toStdString();
    EXPECT_TRUE(h.dlg->Busy()) << "the probe of a silent line takes seconds";
    // Closing is refused while it runs; the refusal does not stop it.
    h.dlg->close();
    EXPECT_TRUE(h.dlg->isVisible());
    EXPECT_TRUE(h.dlg->Busy());
}

TEST(RealInput, TheAboutBoxDoesNotPauseAStore) {
    TempDir dir;
    const std::string log = dir.File("sim.log");
    // A first start selects VistelM Plus.
    SimProcess sim({"--model", "MPlus", "--baud-limit", "115200", "--log", log});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    static_cast<QComboBox*>(h.Control(IDC_PORT))->setEditText(QString::fromStdString(sim.Path()));
    // Noise does not compress: about 3 s of data at 115200 baud.
    imagegen::BmpLayout noise;
    noise.width = 200;
    noise.height = 80;
    noise.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; };
    h.dlg->ImageList()->InsertRow(-1, dir.Write("noise.bmp", imagegen::MakeBmp(noise)));
    ClickAt(Centre(h.Control(IDC_STORE)));
    QProgressBar* bar = h.dlg->ProgressBar();
    ASSERT_TRUE(WaitFor([&] { return bar->format().startsWith("Sending") && bar->value() > 50; }, 20000))
        << h.dlg->FieldText(IDC_STATUS);

    // Returns 0 when stat fails, for example before the log exists.
    const auto logSize = [&] {
        struct stat st {};
        return ::stat(log.c_str(), &st) == 0 ? st.st_size : 0;
    };
    std::string title;
    off_t before = 0, after = 0;
    bool busyMeanwhile = false;
    // The pointer is placed on the dialog before the F1 key is sent.
    Xdo(At(Centre(h.Control(IDC_STATUS))));
    WhileOpen(
        [&] {
            Xdo({"key", "F1"});
        },
        [&](QWidget* open) {
            title = open->windowTitle().toStdString();
            // The log size is sampled 800 ms apart while the About box is open; growth shows that
            // the transfer kept writing.
            before = logSize();
            Settle(800);
            after = logSize();
            busyMeanwhile = h.dlg->Busy();
            Xdo({"key", "Escape"});
        });
    EXPECT_EQ(title, "About Panelcast");
    EXPECT_GT(after, before) << "the controller received nothing while the About box was open";
    EXPECT_TRUE(busyMeanwhile);
    // The whole store must still finish; noise data at this baud rate takes seconds.
    ASSERT_TRUE(WaitFor([&] { return !h.dlg->Busy(); }, 60000));
    EXPECT_EQ(h.dlg->FieldText(IDC_STATUS).rfind("Programmed ", 0), 0u) << h.dlg->FieldText(IDC_STATUS);
    EXPECT_TRUE(h.boxes.empty()) << h.boxes.front();
}

// ---------------------------------------------------------------- settings

TEST(RealInput, ATypedSimulatorLinkSurvivesARestart) {
    TempDir dir;
    const std::string link = dir.File("simlink");
    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    auto* port = static_cast<QComboBox*>(h.Control(IDC_PORT));
    // Clicks the port field's line edit, then Ctrl+A selects any existing text so the typed link
    // replaces it.
    ClickAt(Centre(port->lineEdit()));
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "--delay", "5", QString::fromStdString(link)});
    ASSERT_TRUE(WaitFor([&] { return port->currentText().toStdString() == link; }, 5000))
        << port->currentText().toStdString();
    ClickAt(Centre(h.Control(IDC_EXIT)));
    ASSERT_TRUE(WaitFor([&] { return !h.dlg->isVisible(); }, 3000));
    // Exit writes the port into the settings, and the next dialog reads it back from the same
    // MemorySettings.
    EXPECT_EQ(h.settings.values["Port"], link);

    // The old dialog is destroyed before Start builds a new one from the same harness settings.
    h.dlg.reset();
    h.Start();
    port = static_cast<QComboBox*>(h.Control(IDC_PORT));
    EXPECT_EQ(port->currentText().toStdString(), link);
    EXPECT_NE(port->toolTip().toStdString().find(link), std::string::npos);
}

// ------------------------------------------------------------ small screens

struct WindowGeometry {
    // x and y start at -1 and width at 0, so a window that is never found fails the checks.
    int x = -1, y = -1, width = 0, height = 0;
};

// Starts the panelcast program on its own screen of this size and reads
// where its window lies.
WindowGeometry ProgramWindowOn(int width, int height, const TempDir& home) {
    // A server of its own per call. It is a local, destroyed on return after the program is
    // terminated or killed.
    XServer screen(width, height);
    EXPECT_FALSE(screen.Display().empty());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(screen.Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // HOME and XDG_CONFIG_HOME point into the temp folder, so the program keeps its configuration
    // there.
    env.insert("HOME", QString::fromStdString(home.Path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(testing::BuildPath("app/panelcast")), {});
    EXPECT_TRUE(program.waitForStarted(5000));
    WindowGeometry g;
    QProcess xdo;
    xdo.setProcessEnvironment(env);
    // --sync waits until a visible window with a matching name exists; getwindowgeometry --shell
    // prints KEY=value lines.
    xdo.start("xdotool",
              {"search", "--sync", "--onlyvisible", "--name", "Panelcast V", "getwindowgeometry", "--shell"});
    if (xdo.waitForFinished(20000)) {
        // Splits each line at '='. Lines that do not split into exactly two parts are skipped, and
        // unknown keys are ignored.
        for (const QString& line : QString(xdo.readAllStandardOutput()).split('\n')) {
            const auto kv = line.split('=');
            if (kv.size() != 2) continue;
            if (kv[0] == "X") g.x = kv[1].toInt();
            if (kv[0] == "Y") g.y = kv[1].toInt();
            if (kv[0] == "WIDTH") g.width = kv[1].toInt();
            if (kv[0] == "HEIGHT") g.height = kv[1].toInt();
        }
    }
    program.terminate();
    // The program is killed if it has not ended 5 s after terminate.
    if (!program.waitForFinished(5000)) program.kill();
    return g;
}

TEST(RealInput, TheWindowFitsLaptopScreensAndKeepsItsSizeOnLargeOnes) {
    TempDir home;
    // Both screen sizes share one home folder, so the second run starts with the settings the
    // first run left.
    for (const auto& [w, h] : {std::pair{1366, 768}, std::pair{1280, 800}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const WindowGeometry g = ProgramWindowOn(w, h, home);
        ASSERT_GT(g.width, 0);
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, w);
        EXPECT_LE(g.y + g.height, h);
    }
    // On this suite's large screen the dialog has its own size and no scroll bars.
    Harness h;
    h.Start();
    // The dialog's size equals that of the page's widget, so the content needs no scrolling.
    EXPECT_EQ(h.dlg->size(), h.dlg->Page()->widget()->size());
}

// ------------------------------------------------------- unsaved changes

// What a window manager sends when the close box is clicked (Xvfb has no
// window manager): WM_DELETE_WINDOW in a WM_PROTOCOLS message, from a client
// of its own through the X server.
void PressCloseBox(QWidget* window) {
    // Opens a separate X connection, so the message comes from another client, as one from a
    // window manager would.
    xcb_connection_t* c = xcb_connect(gServer->Display().c_str(), nullptr);
    // Interns an atom by name. It gives XCB_ATOM_NONE if no reply comes and frees the reply either
    // way.
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    // A 32-bit client message. Word 0 names the protocol and word 1 carries the time.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the server has taken it before this client goes: a request
    // only flushed can be lost when the connection closes at once after it.
    std::free(xcb_request_check(
        c, xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
    // Closes the connection, then serves events so that the dialog handles the message.
    xcb_disconnect(c);
    Settle(150);
}

TEST(RealInput, EscTheCloseBoxAndExitAskOnlyWhenThereAreChanges) {
    struct Way {
        const char* label;
        std::function<void(Harness&)> run;
    };
    const Way ways[] = {
        {"Esc",
         [](Harness& h) {
             // The pointer is placed on the dialog before Escape is sent.
             Xdo(At(Centre(h.Control(IDC_STATUS))));
             Xdo({"key", "Escape"});
         }},
        {"close box", [](Harness& h) { PressCloseBox(h.dlg.get()); }},
        {"Exit", [](Harness& h) { ClickAt(Centre(h.Control(IDC_EXIT))); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        {
            // Nothing changed: it closes at once.
            Harness h;
            h.Start();
            // Unchanged, each way closes at once without a question.
            way.run(h);
            EXPECT_TRUE(WaitFor([&] { return !h.dlg->isVisible(); }, 3000));
            EXPECT_TRUE(h.questions.empty());
        }
        TempDir dir;
        Harness h;
        // Set before Start so that the question appears as a real message box, which the test
        // clicks with X input.
        h.realQuestion = true;
        h.Start();
        h.AddRows(dir, {"A.bmp"});
        Settle();
        // The question's box: Cancel keeps the dialog and its list.
        std::string text;
        WhileOpen([&] { way.run(h); },
                  [&](QWidget* open) {
                      auto* box = qobject_cast<QMessageBox*>(open);
                      ASSERT_NE(box, nullptr);
                      text = box->text().toStdString();
                      // The real Cancel button is clicked by screen position, from inside the
                      // modal loop.
                      ClickAt(Centre(box->button(QMessageBox::Cancel)));
                  });
        EXPECT_EQ(text, "Save changes to the project?");
        Settle();
        EXPECT_TRUE(h.dlg->isVisible());
        EXPECT_EQ(h.RowNames(), std::vector<std::string>{"A.bmp"});
        // Discard lets it close.
        WhileOpen([&] { way.run(h); },
                  [&](QWidget* open) {
                      auto* box = qobject_cast<QMessageBox*>(open);
                      ASSERT_NE(box, nullptr);
                      ClickAt(Centre(box->button(QMessageBox::Discard)));
                  });
        EXPECT_TRUE(WaitFor([&] { return !h.dlg->isVisible(); }, 3000));
        // One question per round: the Cancel round and the Discard round.
        EXPECT_EQ(h.questions.size(), 2u);
    }
}

// Clicks the entry of the open context menu whose text starts with `text`.
void ClickMenuEntry(QWidget* open, const QString& text) {
    // Matches by prefix, so callers can leave off the end of the entry text. With no match it
    // records a failure and presses Escape, so the menu closes and WhileOpen's action returns.
    auto* menu = qobject_cast<QMenu*>(open);
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (!action->text().startsWith(text)) continue;
        ClickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
        return;
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    Xdo({"key", "Escape"});
}

TEST(RealInput, AProjectGoesRoundThroughTheMenuAndTheShortcutsWithTheTitleMarked) {
    TempDir dir;
    const std::string path = dir.File("panel.pcproj");
    const std::string caption = kDialogCaption;
    Harness h;
    h.Start();
    h.AddRows(dir, {"A.bmp", "B.bmp"});
    Settle();
    EXPECT_EQ(h.dlg->windowTitle().toStdString(), "Untitled* - " + caption);

    // Save Project As... from the context menu.
    h.files.push_back({QString::fromStdString(path)});
    // The chooser answer was queued before the menu opens, so Save Project As takes the path
    // without a dialog.
    WhileOpen([&] { ClickAt(h.Row(0), 3); }, [&](QWidget* open) { ClickMenuEntry(open, "Save Project &As"); });
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); }, 3000));
    EXPECT_EQ(h.dlg->windowTitle().toStdString(), "panel.pcproj - " + caption);

    // A click on a setting marks the title; Ctrl+S saves it and clears the mark.
    auto* splash = static_cast<QCheckBox*>(h.Control(IDC_SPLASH));
    ClickAt(Centre(splash));
    ASSERT_TRUE(WaitFor([&] { return splash->isChecked(); }, 3000));
    EXPECT_EQ(h.dlg->windowTitle().toStdString(), "panel.pcproj* - " + caption);
    // Ctrl+S saves to the open file; the title losing its mark shows that the save finished.
    Xdo({"key", "ctrl+s"});
    EXPECT_TRUE(WaitFor([&] { return h.dlg->windowTitle().toStdString() == "panel.pcproj - " + caption; }, 3000))
        << h.dlg->windowTitle().toStdString();
    Project saved;
    std::string error;
    ASSERT_TRUE(LoadProjectFile(path, saved, error)) << error;
    EXPECT_TRUE(saved.extra.splash);
    EXPECT_EQ(saved.images.size(), 2u);

    // Drag a row, then Ctrl+O the saved project: asked, discarded, reopened.
    DragWith(1, h.Row(0), h.Row(1));
    // The drag makes the list differ from the saved one, so the title is marked again.
    ASSERT_EQ(h.RowNames(), (std::vector<std::string>{"B.bmp", "A.bmp"}));
    EXPECT_EQ(h.dlg->windowTitle().toStdString(), "panel.pcproj* - " + caption);
    // Queued for the open chooser. The question that comes first is answered Discard, since
    // realQuestion is false.
    h.files.push_back({QString::fromStdString(path)});
    Xdo({"key", "ctrl+o"});
    // Reopening restores the saved order A,B.
    EXPECT_TRUE(WaitFor([&] { return h.RowNames() == std::vector<std::string>{"A.bmp", "B.bmp"}; }, 3000));
    EXPECT_EQ(h.questions, std::vector<std::string>{"Save changes to the project?"});
    EXPECT_EQ(h.dlg->windowTitle().toStdString(), "panel.pcproj - " + caption);

    // The project heads the Recent Projects submenu.
    std::string recent;
    WhileOpen([&] { ClickAt(h.Row(0), 3); },
              [&](QWidget* open) {
                  // The first entry that has a non-empty submenu supplies its first action's text.
                  for (QAction* action : qobject_cast<QMenu*>(open)->actions())
                      if (action->menu() && !action->menu()->actions().isEmpty())
                          recent = action->menu()->actions().front()->text().toStdString();
                  Xdo({"key", "Escape"});
              });
    EXPECT_EQ(recent, "&1 " + path);
}

}  // namespace
}  // namespace panelcast::app

// InitGoogleTest removes its own flags before QApplication sees the rest. Xvfb is started and
// DISPLAY and the platform are set before QApplication is constructed, which connects to that
// display. `server` is declared before `app`, so the application is destroyed before Xvfb is
// terminated.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    panelcast::app::XServer server(1920, 1200);
    if (server.Display().empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    panelcast::app::gServer = &server;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Test mode makes QStandardPaths use separate test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
