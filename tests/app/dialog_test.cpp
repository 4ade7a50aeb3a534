// The main dialog, run for real on the offscreen platform: file dialogs and
// message boxes answered by script, settings in memory, the controller on
// panelcast-sim over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/panelcast_dlg.h"
#include "format/crc.h"
#include "readback/render.h"
#include "tests/ports/fake_port_system.h"
#include "tests/readback/hostile_gifs.h"
#include "tests/support/process.h"
#include "tests/support/recording_ui.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/image_writer.h"

namespace panelcast::app {
namespace {

using testing::ShownBox;
using testing::SimProcess;
using testing::TempDir;

// Screenshots for a person to look at, under the build folder.
void SaveShot(QWidget& w, const char* name) {
    // create_directories does nothing when the folder already exists, so each shot overwrites the
    // earlier file of the same name.
    const std::filesystem::path dir = std::filesystem::path(PANELCAST_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    w.grab().save(QString::fromStdString((dir / name).string()));
}

// The services given to the dialog point into the harness's own members, so the dialog must be
// destroyed first; the reset in the destructor does this explicitly.
struct Harness {
    Harness() {
        // One USB adapter and one plain serial port; the port box is expected to show them by
        // their short names, in this order.
        ports.devices = {
            testing::FakeDevice{"/dev/ttyUSB0", "FT232R USB UART (ttyUSB0)", "FT232R USB UART", "USB 1-1.2", 0},
            testing::FakeDevice{"/dev/ttyS0", "serial (ttyS0)", "serial", {}, 0},
        };
    }
    ~Harness() { dlg.reset(); }

    // Tests change settings and ports before calling this, because the start-up state checked
    // right after depends on them.
    CPanelcastDlg& Start() {
        DialogServices services;
        services.settings = &settings;
        services.ports = &ports;
        // Each file request is recorded, and the queued answers are used first in, first out. An
        // empty queue answers with an empty list, which the dialog treats as Cancel.
        services.hooks.chooseFiles = [this](QWidget*, const FileRequest& r) {
            requests.push_back(r);
            if (files.empty()) return QStringList();
            QStringList answer = files.front();
            files.pop_front();
            return answer;
        };
        // Save/Discard/Cancel questions are answered Discard and are not recorded. All other boxes
        // are recorded, onBox runs while the box would be open, and OK-only boxes get Ok while
        // others get questionAnswer.
        services.hooks.messageBox = [this](QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                                           MsgButtons buttons) {
            // Unsaved changes are discarded unless a test says otherwise.
            if (buttons == MsgButtons::SaveDiscardCancel) return MsgAnswer::Discard;
            // Recorded before onBox runs, so onBox sees the box it is running for as the last
            // entry.
            boxes.push_back({text, caption, icon, buttons});
            if (onBox) onBox();
            return buttons == MsgButtons::Ok ? MsgAnswer::Ok : questionAnswer;
        };
        dlg = std::make_unique<CPanelcastDlg>(services);
        dlg->show();
        return *dlg;
    }

    // The cast is not checked, so the id must name a control of that kind.
    QAbstractButton* Button(int id) const { return static_cast<QAbstractButton*>(dlg->Control(id)); }
    QComboBox* Combo(int id) const { return static_cast<QComboBox*>(dlg->Control(id)); }
    std::string Field(int id) const { return dlg->FieldText(id); }
    // Rows are compared as full path strings in list order.
    std::vector<std::string> Rows() const { return dlg->ImageList()->Rows(); }
    std::vector<std::string> Notes() const {
        std::vector<std::string> out;
        // Each note is one list item, in order.
        auto* notes = static_cast<QListWidget*>(dlg->Control(IDC_NOTES));
        for (int i = 0; i < notes->count(); ++i) out.push_back(notes->item(i)->text().toStdString());
        return out;
    }
    // A click, and the operation it started run to its end (device work runs
    // on the dialog's worker thread).
    void Click(int id) {
        // click returns once the handler has started its work; the wait then lets any operation on
        // the worker thread finish.
        Button(id)->click();
        WaitIdle();
    }
    void WaitIdle() {
        // Busy covers the worker's operation and PanelIdle the information panel's loading.
        // Pumping events lets the worker's queued results reach the dialog; msleep avoids a hot
        // spin.
        while (dlg->Busy() || !dlg->PanelIdle()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // One more pass delivers anything posted as the operation ended.
        QCoreApplication::processEvents();
    }
    // Queued answers serve the next file dialogs in order.
    void Choose(QStringList answer) { files.push_back(std::move(answer)); }

    MemorySettings settings;
    testing::FakePortSystem ports;
    std::deque<QStringList> files;
    std::vector<FileRequest> requests;
    std::vector<ShownBox> boxes;
    std::function<void()> onBox;
    // Because the default is Cancel, OK/Cancel questions are refused unless a test sets Ok.
    MsgAnswer questionAnswer = MsgAnswer::Cancel;  // for OK/Cancel questions
    std::unique_ptr<CPanelcastDlg> dlg;
};

std::string WriteBytes(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    // Returns the full path of the written file.
    return dir.Write(name, bytes);
}

// Each pixel packs red, green and blue into 0xRRGGBB: pixel (1,2) gives red 40, green 60 and blue
// 21, that is 0x283C15.
std::vector<uint8_t> Bmp24(int w, int h) {
    imagegen::BmpLayout s;
    s.width = w;
    s.height = h;
    s.pixel = [](int x, int y) { return static_cast<uint32_t>((x * 40) << 16 | (y * 30) << 8 | (x + y) * 7); };
    return imagegen::MakeBmp(s);
}

// -------------------------------------------------------------- start-up

TEST(Template, EveryControlLiesInsideItsGroupBox) {
    // Controls with an empty group name are skipped. A group is found by its caption, and when two
    // groups share a caption the last one wins.
    for (const ControlDef& c : Controls()) {
        if (c.group[0] == '\0') continue;
        const GroupDef* g = nullptr;
        for (const auto& group : Groups())
            if (std::string(group.caption) == c.group) g = &group;
        ASSERT_NE(g, nullptr) << c.caption << " in " << c.group;
        EXPECT_GE(c.rect.x, g->rect.x) << c.id << " " << c.caption;
        EXPECT_GE(c.rect.y, g->rect.y + 8) << c.id << " " << c.caption;  // below the group's caption
        EXPECT_LE(c.rect.x + c.rect.w, g->rect.x + g->rect.w) << c.id << " " << c.caption;
        EXPECT_LE(c.rect.y + c.rect.h, g->rect.y + g->rect.h) << c.id << " " << c.caption;
    }
    // EXPECT_EQ compares the vectors element by element, so the order of the lock group is fixed
    // here as well as its members.
    const std::vector<int> lock = {
        IDC_RADIO_KL,   IDC_RADIO_M,       IDC_RADIO_MPLUS,    IDC_DETECT,   IDC_STORE,      IDC_PORT,
        IDC_BAUD,       IDC_CONNECT,       IDC_SAVE_BIN,       IDC_LOAD_BIN, IDC_CRC_VALUE,  IDC_ADD_BMP,
        IDC_REMOVE_BMP, IDC_LOAD_BMP_LIST, IDC_SAVE_BMP_LIST,  IDC_SORT,     IDC_IMAGE_LIST, IDC_ADD_MACRO,
        IDC_MACRO_FILE, IDC_ADD_FONT_LIST, IDC_FONT_LIST_FILE, IDC_NOTES};
    // The comparison fails if LockGroup gains or loses any control.
    EXPECT_EQ(LockGroup(), lock);
}

// Checks every visible default of a first start with empty settings and the two fake ports.
TEST(StartUp, EveryFieldAsTheDialogOpens) {
    Harness h;
    CPanelcastDlg& dlg = h.Start();
    SaveShot(dlg, "dialog-empty.png");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Panelcast V2.6.2 (Alpha) for Vistelx / WrenPlus");
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());  // fixed size
    EXPECT_EQ(h.Field(IDC_STATUS), "Not connected");
    EXPECT_EQ(h.Field(IDC_DOWNLOADABLE_SIZE), "?");
    EXPECT_EQ(h.Field(IDC_MAX_FILE_SIZE), "?");
    EXPECT_EQ(h.Button(IDC_CONNECT)->text().toStdString(), "Connect");

    QComboBox* port = h.Combo(IDC_PORT);
    // Only the two fake devices are listed, as short names without the /dev/ prefix.
    ASSERT_EQ(port->count(), 2);
    EXPECT_EQ(port->itemText(0).toStdString(), "ttyUSB0");
    EXPECT_EQ(port->itemText(1).toStdString(), "ttyS0");
    EXPECT_EQ(port->currentIndex(), 0);
    EXPECT_TRUE(port->isEditable());
    QComboBox* baud = h.Combo(IDC_BAUD);
    QStringList bauds;
    for (int i = 0; i < baud->count(); ++i) bauds << baud->itemText(i);
    // The rates are listed from highest to lowest, and the first is the default.
    EXPECT_EQ(bauds, QStringList({"460800", "230400", "115200", "57600", "38400", "19200", "9600"}));
    EXPECT_EQ(baud->currentText().toStdString(), "460800");
    EXPECT_EQ(h.Combo(IDC_ORIENTATION)->currentText().toStdString(), "Normal");
    EXPECT_EQ(h.Combo(IDC_CONTROL_PORT)->count(), 4);
    EXPECT_EQ(h.Combo(IDC_CONTROL_PORT)->currentText().toStdString(), "COM0");

    // A first start (nothing stored) selects VistelM Plus, the type Save
    // writes by default.
    for (int id : {IDC_RADIO_KL, IDC_RADIO_M, IDC_RADIO_MPLUS})
        EXPECT_EQ(h.Button(id)->isChecked(), id == IDC_RADIO_MPLUS) << id;
    // The selected radio and the dialog's type must agree.
    EXPECT_EQ(dlg.Type(), ControllerType::MPlus);
    for (int id : {IDC_STATUS, IDC_DOWNLOADABLE_SIZE, IDC_MAX_FILE_SIZE, IDC_INFO_IMAGE, IDC_INFO_SIZE, IDC_INFO_BITS,
                   IDC_INFO_BYTES_PER_LINE, IDC_INFO_TOTAL_BYTES, IDC_INFO_COLORS, IDC_INFO_COMPRESSED})
        EXPECT_TRUE(static_cast<QLineEdit*>(dlg.Control(id))->isReadOnly()) << id;
    // Unlike the information fields, the checksum can be typed by the user.
    EXPECT_FALSE(static_cast<QLineEdit*>(dlg.Control(IDC_CRC_VALUE))->isReadOnly());
    EXPECT_FALSE(h.Button(IDC_SORT)->isChecked());
    EXPECT_TRUE(h.Button(IDC_SORT)->isEnabled());
    for (int id : {IDC_VIDEO_COMPRESSION, IDC_CUSTOM_PALETTE, IDC_HIGH_COLOR})
        EXPECT_FALSE(h.Button(id)->isEnabled()) << id;
    // Nothing is cut off: every button's caption fits its width.
    for (const ControlDef& c : Controls()) {
        auto* b = qobject_cast<QAbstractButton*>(dlg.Control(c.id));
        if (b) {
            // A tolerance of 4 pixels keeps small style margins from failing the check.
            EXPECT_LE(b->sizeHint().width() - 4, b->width()) << c.caption;
        }
    }
}

// With no devices found, the box falls back to two fixed port names, and its first entry's tip
// says they were not found.
TEST(StartUp, PortFallbackWhenDiscoveryFindsNothing) {
    Harness h;
    h.ports.devices.clear();
    h.Start();
    EXPECT_EQ(h.Combo(IDC_PORT)->count(), 2);
    EXPECT_EQ(h.Combo(IDC_PORT)->itemText(0).toStdString(), "ttyS0");
    EXPECT_EQ(h.Combo(IDC_PORT)->itemText(1).toStdString(), "ttyS1");
    EXPECT_NE(h.Combo(IDC_PORT)->itemData(0, Qt::ToolTipRole).toString().toStdString().find("not found"),
              std::string::npos);
}

TEST(StartUp, PortToolTipsTellIdenticalAdaptersApart) {
    Harness h;
    // The two adapters differ only in serial number, USB port and by-id link, so only the tooltips
    // can tell them apart.
    UsbPortDetail a{"0403",
                    "6001",
                    "A10K2Z",
                    "FTDI",
                    "FT232R USB UART",
                    "1-1.2",
                    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2Z-if00-port0"};
    UsbPortDetail b = a;
    b.serialNumber = "B77Q1X";
    b.usbPath = "1-1.3";
    b.byIdLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B77Q1X-if00-port0";
    h.ports.devices = {
        testing::FakeDevice{"/dev/ttyUSB0", "FT232R USB UART (ttyUSB0)", "FT232R USB UART", "USB 1-1.2", 0, a},
        testing::FakeDevice{"/dev/ttyUSB1", "FT232R USB UART (ttyUSB1)", "FT232R USB UART", "USB 1-1.3", 0, b},
    };
    h.Start();
    QComboBox* port = h.Combo(IDC_PORT);
    ASSERT_EQ(port->count(), 2);
    const std::string first = port->itemData(0, Qt::ToolTipRole).toString().toStdString();
    const std::string second = port->itemData(1, Qt::ToolTipRole).toString().toStdString();
    // The tip's lines, in order: the description, the device node, the vendor and product ids, the
    // maker and product, the serial number, the USB port and the by-id link.
    EXPECT_EQ(first,
              "FT232R USB UART (ttyUSB0)\n/dev/ttyUSB0\nUSB 0403:6001\nFTDI FT232R USB UART\nSerial number "
              "A10K2Z\nPlugged into USB port 1-1.2\n/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2Z-if00-port0");
    EXPECT_NE(second.find("Serial number B77Q1X"), std::string::npos) << second;
    // The box's own tip follows the selection.
    port->setCurrentIndex(1);
    // The box's own tooltip changes when the selection changes.
    EXPECT_NE(port->toolTip().toStdString().find("B77Q1X"), std::string::npos);
}

// Static text and controls disabled by the template are skipped; every other control must be
// disabled exactly when it is in the lock group.
TEST(Lock, EnableControlsSwitchesExactlyTheLockGroup) {
    Harness h;
    CPanelcastDlg& dlg = h.Start();
    dlg.EnableControls(false);
    for (const ControlDef& c : Controls()) {
        if (c.id == IDC_STATIC || c.disabled) continue;
        EXPECT_EQ(dlg.Control(c.id)->isEnabled(), !c.locked) << c.id << " " << c.caption;
    }
    dlg.EnableControls(true);
    // Enabling again restores every member of the lock group.
    for (int id : LockGroup()) EXPECT_TRUE(dlg.Control(id)->isEnabled()) << id;
}

TEST(Lock, SaveToBinFileLocksTheRadiosButNotExit) {
    TempDir dir;
    Harness h;
    h.Start();
    // A row that cannot be read asks its question while the build runs.
    h.dlg->ImageList()->InsertRow(-1, dir.File("missing.bmp"));
    bool radiosLocked = false, exitEnabled = false;
    h.onBox = [&] {
        radiosLocked = !h.Button(IDC_RADIO_KL)->isEnabled() && !h.Button(IDC_RADIO_M)->isEnabled() &&
                       !h.Button(IDC_RADIO_MPLUS)->isEnabled();
        exitEnabled = h.Button(IDC_EXIT)->isEnabled();
    };
    h.Choose({QString::fromStdString(dir.File("out.bin"))});
    h.Click(IDC_SAVE_BIN);
    // A recorded box proves that onBox ran, so both flags describe the dialog during the build.
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_TRUE(radiosLocked);
    EXPECT_TRUE(exitEnabled);
    EXPECT_TRUE(h.Button(IDC_RADIO_KL)->isEnabled());  // unlocked again
}

TEST(StartUp, F1OpensTheAboutBox) {
    Harness h;
    h.Start();
    std::string title, texts;
    // F1 opens a modal box, and sendEvent returns only after it closes. A zero-delay timer runs
    // inside the box's own event loop, reads it and accepts it.
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        title = about->windowTitle().toStdString();
        for (QLabel* label : about->findChildren<QLabel*>()) texts += label->text().toStdString() + "\n";
        static_cast<QDialog*>(about)->accept();
    });
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(h.dlg.get(), &f1);
    EXPECT_EQ(title, "About Panelcast");
    EXPECT_NE(texts.find("Panelcast Version 2.6.2 Alpha"), std::string::npos) << texts;
}

// --------------------------------------------------------------- settings

TEST(Settings, StoredOnExitAndRestoredAtTheNextStart) {
    // Only a true/false value is stored for the controller. Both the VistelM and VistelK/L radios
    // store "TRUE", so the VistelK/L radio comes back as VistelM.
    struct Case {
        const char* label;
        int radio;  // clicked before Exit
        const char* stored;
        int checkedAfter;  // -1: none
        ControllerType typeAfter;
    };
    const Case cases[] = {
        {"VistelM Plus", IDC_RADIO_MPLUS, "FALSE", IDC_RADIO_MPLUS, ControllerType::MPlus},
        {"VistelM", IDC_RADIO_M, "TRUE", IDC_RADIO_M, ControllerType::M},
        {"VistelK/L comes back as VistelM", IDC_RADIO_KL, "TRUE", IDC_RADIO_M, ControllerType::M},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The first harness lives in the inner scope, so its dialog is gone before the second one
        // starts with the copied settings.
        MemorySettings kept;
        {
            Harness h;
            h.Start();
            h.Combo(IDC_PORT)->setCurrentIndex(1);
            // Index 2 of the baud list is 115200; port index 1 is ttyS0.
            h.Combo(IDC_BAUD)->setCurrentIndex(2);
            h.Click(c.radio);
            h.Click(IDC_EXIT);
            EXPECT_FALSE(h.dlg->isVisible());
            kept = h.settings;
        }
        EXPECT_EQ(kept.values["Port"], "ttyS0");
        EXPECT_EQ(kept.values["Baud Rate"], "115200");
        EXPECT_EQ(kept.values["Controller"], c.stored);
        Harness next;
        next.settings = kept;
        next.Start();
        EXPECT_EQ(next.Combo(IDC_PORT)->currentText().toStdString(), "ttyS0");
        EXPECT_EQ(next.Combo(IDC_BAUD)->currentText().toStdString(), "115200");
        for (int id : {IDC_RADIO_KL, IDC_RADIO_M, IDC_RADIO_MPLUS})
            EXPECT_EQ(next.Button(id)->isChecked(), id == c.checkedAfter) << id;
        EXPECT_EQ(next.dlg->Type(), c.typeAfter);
    }
}

// Lower-case "true" selects the same radio as "TRUE"; a stored port that is not listed falls back
// to the first entry, while the stored baud rate is kept.
TEST(Settings, LowerCaseTrueAndAPortThatNoLongerExists) {
    Harness h;
    h.settings.values = {{"Controller", "true"}, {"Port", "ttyUSB9"}, {"Baud Rate", "9600"}};
    h.Start();
    EXPECT_TRUE(h.Button(IDC_RADIO_M)->isChecked());
    EXPECT_EQ(h.Combo(IDC_PORT)->currentText().toStdString(), "ttyUSB0");
    EXPECT_EQ(h.Combo(IDC_BAUD)->currentText().toStdString(), "9600");
}

// A stored device path whose device is absent at start-up stays in the box,
// marked, and Exit keeps it.
TEST(Settings, AnAbsentDevicePathIsKeptAndMarked) {
    // This path is not among the fake devices, so the device is absent at start-up.
    const std::string path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3XY-if00-port0";
    Harness h;
    h.settings.values = {{"Controller", "TRUE"}, {"Port", path}};
    h.Start();
    QComboBox* port = h.Combo(IDC_PORT);
    EXPECT_EQ(port->currentText().toStdString(), path);
    EXPECT_NE(port->toolTip().toStdString().find("(not present)"), std::string::npos);
    h.Click(IDC_EXIT);
    EXPECT_EQ(h.settings.values["Port"], path);
}

// Esc and the close box both end the dialog and store its settings.
TEST(Closing, EscAndTheCloseBoxStoreTheSettingsEnterDoesNothing) {
    {
        Harness h;
        h.Start();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(h.dlg.get(), &esc);
        EXPECT_FALSE(h.dlg->isVisible());
        EXPECT_EQ(h.settings.values.count("Controller"), 1u);
    }
    {
        Harness h;
        h.Start();
        h.dlg->close();
        EXPECT_FALSE(h.dlg->isVisible());
        EXPECT_EQ(h.settings.values.count("Controller"), 1u);
    }
    {
        // Enter in a text field: the dialog stays, with its list.
        Harness h;
        h.Start();
        h.dlg->ImageList()->InsertRow(-1, "/a.bmp");
        // The focus is in a line edit, so Return and Enter both go to it. Empty settings show that
        // no closing path ran.
        auto* edit = static_cast<QLineEdit*>(h.dlg->Control(IDC_POWER_ON_MACRO_TEXT));
        edit->setFocus();
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
        }
        EXPECT_TRUE(h.dlg->isVisible());
        EXPECT_EQ(h.Rows().size(), 1u);
        // Settings are written only on closing, so they stay empty while the dialog is open.
        EXPECT_TRUE(h.settings.values.empty());
        EXPECT_TRUE(h.boxes.empty());
    }
}

// ------------------------------------------------------------ image list

TEST(ImageList, AddRemoveSortSaveAndLoad) {
    TempDir dir;
    Harness h;
    h.Start();
    // Each file holds only "x"; adding a file to the list does not read it. The names are crossed
    // on purpose: a is b.bmp and b is a.bmp.
    const QString a = QString::fromStdString(dir.WriteText("b.bmp", "x"));
    const QString b = QString::fromStdString(dir.WriteText("a.bmp", "x"));
    const QString c = QString::fromStdString(dir.WriteText("c.gif", "x"));
    h.dlg->SetCrcValue("0x1234");
    h.Choose({a, b, c});
    h.Click(IDC_ADD_BMP);
    EXPECT_EQ(h.Rows(), (std::vector<std::string>{a.toStdString(), b.toStdString(), c.toStdString()}));
    EXPECT_EQ(h.Field(IDC_CRC_VALUE), "0x1234");  // Add BMP leaves it
    // The folder of the chosen files is stored as the last path.
    EXPECT_EQ(h.settings.values["BMPFILE_ADD_LASTPATH"], dir.Path().string());
    EXPECT_EQ(h.requests.back().mode, FileRequest::Mode::OpenMany);

    // Sorted: new rows go to their place, old ones stay.
    h.Click(IDC_SORT);
    // With sorting on, the new row goes to its sorted place at the top, while the older unsorted
    // rows keep their order: b, a, b, c.
    h.Choose({b});
    h.Click(IDC_ADD_BMP);
    EXPECT_EQ(h.Rows(), (std::vector<std::string>{b.toStdString(), a.toStdString(), b.toStdString(), c.toStdString()}));
    // Remove rows 2 and 4.
    h.dlg->ImageList()->item(1)->setSelected(true);
    h.dlg->ImageList()->item(3)->setSelected(true);
    h.Click(IDC_REMOVE_BMP);
    EXPECT_EQ(h.Rows(), (std::vector<std::string>{b.toStdString(), b.toStdString()}));
    EXPECT_EQ(h.Field(IDC_CRC_VALUE), "");

    // Save, then load back after the rows there.
    const std::string list = dir.File("rows");
    // The chosen name has no suffix; the request still offers LST as the default suffix.
    h.Choose({QString::fromStdString(list)});
    h.Click(IDC_SAVE_BMP_LIST);
    EXPECT_EQ(h.requests.back().defaultSuffix.toStdString(), "LST");
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0], (ShownBox{list, "Saved Okay", MsgIcon::Information, MsgButtons::Ok}));
    std::ifstream saved(list);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // Each row is written as its full path followed by a line feed.
    EXPECT_EQ(text, b.toStdString() + "\n" + b.toStdString() + "\n");
    // With sorting off, the loaded rows are added after the existing ones: 2 + 2 = 4.
    h.Click(IDC_SORT);  // unsorted again
    h.Choose({QString::fromStdString(list)});
    h.Click(IDC_LOAD_BMP_LIST);
    EXPECT_EQ(h.Rows().size(), 4u);

    // A list naming a missing file stops there with its message, which names
    // the list's line and the missing file.
    const std::string broken = dir.WriteText("broken.lst", "a.bmp\nmissing.bmp\nc.gif\n");
    h.Choose({QString::fromStdString(broken)});
    h.Click(IDC_LOAD_BMP_LIST);
    EXPECT_EQ(h.Rows().size(), 5u);
    EXPECT_EQ(h.Rows().back(), b.toStdString());
    ASSERT_EQ(h.boxes.size(), 2u);
    // The message gives the reason, the abort notice, and then the list, the line number and the
    // missing path.
    EXPECT_EQ(h.boxes[1], (ShownBox{"No such file or directory\nAborting list load\n" + broken +
                                        ":2: " + dir.File("missing.bmp") + ": No such file or directory",
                                    broken, MsgIcon::Error, MsgButtons::Ok}));
    // Cancel changes nothing.
    h.Click(IDC_ADD_BMP);
    // The file queue is empty, so the dialog is cancelled and the rows are unchanged.
    EXPECT_EQ(h.Rows().size(), 5u);
}

// The upper-case .BMP is added, the dropped list adds the rows it names, and the .txt file adds no
// row.
TEST(ImageList, FilesDroppedFromAFileManager) {
    TempDir dir;
    Harness h;
    h.Start();
    const std::string bmp = dir.WriteText("x.BMP", "x");
    const std::string list = dir.WriteText("more.lst", "y.gif\n");
    dir.WriteText("y.gif", "x");
    const std::string notes = dir.WriteText("notes.txt", "x");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(bmp)), QUrl::fromLocalFile(QString::fromStdString(notes)),
                  QUrl::fromLocalFile(QString::fromStdString(list))});
    QWidget* vp = h.dlg->ImageList()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    // The list must accept the drag on entry for a real drop to follow.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    EXPECT_EQ(h.Rows(), (std::vector<std::string>{bmp, dir.File("y.gif")}));
}

// Sends a mouse event to the list's viewport.
void Mouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The global position is mapped from the viewport, so both positions of the event describe the
    // same point.
    QMouseEvent e(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

TEST(ImageList, DragOneRowOntoAnotherWithEitherButton) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        Harness h;
        h.Start();
        CMyListCtrl* list = h.dlg->ImageList();
        for (const char* row : {"A", "B", "C", "D"}) list->InsertRow(-1, row);
        h.dlg->SetCrcValue("0x1234");
        QWidget* vp = list->viewport();
        const QPoint a = list->visualItemRect(list->item(0)).center();
        const QPoint c = list->visualItemRect(list->item(2)).center();
        Mouse(vp, QEvent::MouseButtonPress, a, button, button);
        // A small move first, then the move onto row C, while the button stays held.
        Mouse(vp, QEvent::MouseMove, a + QPoint(0, 3), Qt::NoButton, button);
        Mouse(vp, QEvent::MouseMove, c, Qt::NoButton, button);
        EXPECT_TRUE(list->Dragging());
        Mouse(vp, QEvent::MouseButtonRelease, c, button, Qt::NoButton);
        EXPECT_FALSE(list->Dragging());
        // A is dropped after C, giving B, C, A, D. A reordering keeps the checksum field, unlike
        // removing a row.
        EXPECT_EQ(h.Rows(), (std::vector<std::string>{"B", "C", "A", "D"}));
        EXPECT_TRUE(list->item(2)->isSelected());
        EXPECT_EQ(h.Field(IDC_CRC_VALUE), "0x1234");
    }
}

// --------------------------------------------------- the information panel

TEST(InfoPanel, ShowsTheClickedRowAndTheKeyedOne) {
    TempDir dir;
    Harness h;
    h.Start();
    const std::string bmp24 = WriteBytes(dir, "photo.bmp", Bmp24(100, 100));
    imagegen::BmpLayout eight;
    eight.width = 64;
    eight.height = 64;
    eight.bitCount = 8;
    // A grey palette, where entry i has equal red, green and blue. Pixel values x/16*60 give
    // indices 0, 60, 120 and 180 in four bands of 16 columns.
    for (uint32_t i = 0; i < 256; ++i) eight.palette.push_back(i * 0x010101u);
    eight.pixel = [](int x, int) { return static_cast<uint32_t>(x / 16 * 60); };
    const std::string bmp8 = WriteBytes(dir, "icons.bmp", imagegen::MakeBmp(eight));
    const std::string gif = WriteBytes(dir, "spin.gif", imagegen::MakeGif(32, 16, 4));
    CMyListCtrl* list = h.dlg->ImageList();
    for (const auto& p : {bmp24, bmp8, gif}) list->InsertRow(-1, p);

    list->item(0)->setSelected(true);
    emit list->itemClicked(list->item(0));
    h.WaitIdle();
    // The row number is 1-based and shown with two digits.
    EXPECT_EQ(h.Field(IDC_INFO_IMAGE), "01: " + bmp24);
    EXPECT_EQ(h.Field(IDC_INFO_SIZE), "100x100");
    EXPECT_EQ(h.Field(IDC_INFO_BITS), "24");
    // 100 pixels × 3 bytes = 300 bytes, a multiple of 4, so a line has no padding.
    EXPECT_EQ(h.Field(IDC_INFO_BYTES_PER_LINE), "300");
    // That is 300 × 100 = 30000 pixel bytes plus 29 more.
    EXPECT_EQ(h.Field(IDC_INFO_TOTAL_BYTES), "30029");
    const auto notes = h.Notes();
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[1], "Start of Pixel Data");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(notes[2].rfind("00000: 0x", 0), 0u);
    // Beside the fields: the image as the controller will show it.
    auto* thumb = static_cast<QLabel*>(h.dlg->Control(IDC_THUMBNAIL));
    // The top-left pixel of the thumbnail must equal the renderer's first pixel, whose bytes 0..2
    // are its red, green and blue.
    const QImage shown = thumb->pixmap().toImage().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), thumb->width());
    EXPECT_LE(shown.height(), thumb->height());
    const auto rendered = RenderImageFile(bmp24, nullptr);
    ASSERT_TRUE(rendered);
    const QColor corner = shown.pixelColor(0, 0);
    EXPECT_EQ(corner.red(), rendered->pixels[0]);
    EXPECT_EQ(corner.green(), rendered->pixels[1]);
    EXPECT_EQ(corner.blue(), rendered->pixels[2]);

    // Down shows the row the key is about to select.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key goes to the list, and the panel shows the row the key selects.
    QApplication::sendEvent(list, &down);
    h.WaitIdle();
    EXPECT_EQ(h.Field(IDC_INFO_IMAGE), "02: " + bmp8);
    EXPECT_EQ(h.Field(IDC_INFO_BITS), "8");
    EXPECT_EQ(h.Field(IDC_INFO_COLORS), "256");
    // The 8-bit BMP must not be reported as uncompressed.
    EXPECT_NE(h.Field(IDC_INFO_COMPRESSED), "Not compressed");
    SaveShot(*h.dlg, "dialog-filled.png");

    list->clearSelection();
    list->item(2)->setSelected(true);
    emit list->itemClicked(list->item(2));
    h.WaitIdle();
    EXPECT_EQ(h.Field(IDC_INFO_SIZE), "32x16");
    // A GIF has no fixed line size, so both byte fields show N/A and the notes stay empty.
    EXPECT_EQ(h.Field(IDC_INFO_BYTES_PER_LINE), "N/A");
    EXPECT_EQ(h.Field(IDC_INFO_TOTAL_BYTES), "N/A");
    EXPECT_TRUE(h.Notes().empty());

    // A BMP that cannot be read keeps the panel and says so.
    const std::string bad = dir.WriteText("bad.bmp", "not a bitmap");
    // A file that is not a bitmap: the box has the file's path as its caption, and the fields keep
    // the GIF's values.
    list->InsertRow(-1, bad);
    list->clearSelection();
    list->item(3)->setSelected(true);
    emit list->itemClicked(list->item(3));
    h.WaitIdle();
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_EQ(h.boxes.back().text, "Failed to load BMP");
    EXPECT_EQ(h.boxes.back().caption, bad);
    EXPECT_EQ(h.Field(IDC_INFO_SIZE), "32x16");
}

// For each hostile GIF the thumbnail stays empty, and its one-line tooltip gives the reason, which
// the notes repeat.
TEST(InfoPanel, AHostileGifGivesAnEmptyThumbnailWithItsReason) {
    TempDir dir;
    Harness h;
    h.Start();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"error.gif", testing::GifWithoutErrorCode(), "damaged or ends early"},
        {"screen.gif", testing::HugeGif(true), "65535 x 65535"},
        {"frame.gif", testing::HugeGif(false), "65535 x 65535"},
    };
    CMyListCtrl* list = h.dlg->ImageList();
    for (const auto& c : cases) list->InsertRow(-1, WriteBytes(dir, c.name, c.bytes));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(cases[row].name);
        list->clearSelection();
        list->item(row)->setSelected(true);
        emit list->itemClicked(list->item(row));
        h.WaitIdle();
        auto* thumb = static_cast<QLabel*>(h.dlg->Control(IDC_THUMBNAIL));
        EXPECT_TRUE(thumb->pixmap().isNull());
        const std::string tip = thumb->toolTip().toStdString();
        EXPECT_NE(tip.find(cases[row].reason), std::string::npos) << tip;
        EXPECT_EQ(tip.find('\n'), std::string::npos) << "one line";
        // The panel notes it too.
        const auto notes = h.Notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back(), "Cannot be shown: " + tip);
    }
    // No hostile GIF removes or changes the list's rows.
    EXPECT_EQ(h.Rows().size(), 3u);  // the list is still there
}

// Save to .bin file warns about a GIF it stores although it cannot be
// decoded, as the command line's build does.
TEST(InfoPanel, SavingAnUndecodableGifWarns) {
    TempDir dir;
    Harness h;
    h.Start();
    const std::string gif = WriteBytes(dir, "error.gif", testing::GifWithoutErrorCode());
    h.dlg->ImageList()->InsertRow(-1, gif);
    h.Choose({QString::fromStdString(dir.File("x.bin"))});
    h.Click(IDC_SAVE_BIN);
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].caption, "Panelcast");
    EXPECT_EQ(h.boxes[0].icon, MsgIcon::Warning);
    // The warning begins with the file's name and also gives its full path.
    EXPECT_EQ(h.boxes[0].text.rfind("error.gif: the GIF cannot be decoded: ", 0), 0u) << h.boxes[0].text;
    EXPECT_NE(h.boxes[0].text.find("File: " + gif), std::string::npos);
    // The warning does not stop the save.
    EXPECT_EQ(h.Field(IDC_STATUS).rfind("Saved \"", 0), 0u) << h.Field(IDC_STATUS);
}

// ------------------------------------------------------------- .BIN files

TEST(BinFiles, SaveThenLoadWithTheCrcField) {
    TempDir dir;
    Harness h;
    h.Start();
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(40, 30)));
    const std::string bin = dir.File("image.BIN");
    h.Choose({QString::fromStdString(bin)});
    h.Click(IDC_SAVE_BIN);
    EXPECT_EQ(h.requests.back().defaultSuffix.toStdString(), "BIN");
    const auto bytes = testing::ReadFileBytes(bin);
    ASSERT_FALSE(bytes.empty());
    // The checksum is computed again from the bytes actually written and formatted as the dialog
    // formats it.
    const std::string crc = FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()));
    EXPECT_EQ(h.Field(IDC_CRC_VALUE), crc);
    EXPECT_EQ(h.Field(IDC_STATUS), "Saved \"image.BIN\" (" + std::to_string(bytes.size()) + " bytes)");
    EXPECT_EQ(h.settings.values["BINARYFILE_SAVE_LASTPATH"], dir.Path().string());
    EXPECT_EQ(h.Field(IDC_MAX_FILE_SIZE), "59768832");  // every build shows the capacity

    // Loading it as VistelM Plus: the lists empty, the checksum shown again.
    h.Click(IDC_RADIO_MPLUS);
    h.dlg->SetEditText(IDC_MACRO_FILE, "/x/macros.mac");
    h.dlg->SetCrcValue("");
    h.Choose({QString::fromStdString(bin)});
    h.Click(IDC_LOAD_BIN);
    EXPECT_EQ(h.Field(IDC_CRC_VALUE), crc);
    EXPECT_TRUE(h.Rows().empty());
    EXPECT_EQ(h.Field(IDC_MACRO_FILE), "");
    // The dialog remembers that its content came from a .bin file.
    EXPECT_TRUE(h.dlg->Ws().loaded.isLoaded);
    EXPECT_EQ(h.Field(IDC_STATUS), "Loaded \"image.BIN\" (" + std::to_string(bytes.size()) + " bytes)");
    EXPECT_TRUE(h.boxes.empty());
}

TEST(BinFiles, AStoreWithoutAControllerKeepsTheCrcFieldAsTheListLeftIt) {
    TempDir dir;
    Harness h;
    h.Start();
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(40, 30)));
    h.Choose({QString::fromStdString(dir.File("image.bin"))});
    h.Click(IDC_SAVE_BIN);
    ASSERT_FALSE(h.Field(IDC_CRC_VALUE).empty());
    // Removing the row empties the field: the checksum no longer describes the list.
    h.dlg->ImageList()->item(0)->setSelected(true);
    h.Click(IDC_REMOVE_BMP);
    ASSERT_EQ(h.Field(IDC_CRC_VALUE), "");
    // The port names a file that does not exist, so the store fails while opening it.
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(dir.File("no-such-tty")));
    h.Click(IDC_STORE);
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].caption, "CreateFile");
    // The last line names the stage and the system's reason.
    EXPECT_EQ(h.Field(IDC_STATUS), "Store failed while connecting: Could not open '" + dir.File("no-such-tty") +
                                       "': No such file or directory");
    EXPECT_EQ(h.Field(IDC_CRC_VALUE), "");
    EXPECT_TRUE(h.Button(IDC_STORE)->isEnabled());
    // After the failure, the focus is back on Store.
    EXPECT_EQ(QApplication::focusWidget(), h.dlg->Control(IDC_STORE));
    // The bar never keeps a figure from an earlier operation.
    h.dlg->ProgressBar()->setFormat("Sending %p%");
    h.dlg->ProgressBar()->setValue(110);
    h.Click(IDC_CONNECT);
    EXPECT_EQ(h.dlg->ProgressBar()->value(), 0);
    EXPECT_EQ(h.dlg->ProgressBar()->format().toStdString(), "");
}

TEST(SourcesFields, AddMacroFileAndAddFontList) {
    TempDir dir;
    Harness h;
    h.Start();
    // The file defines one macro, named Start, so slot 1 of the table holds it.
    const std::string mac = dir.WriteText("m.mac", "#define Start\nxxx\n#end\n");
    h.Choose({QString::fromStdString(mac)});
    h.Click(IDC_ADD_MACRO);
    EXPECT_EQ(h.Field(IDC_MACRO_FILE), mac);
    EXPECT_EQ(h.dlg->Ws().macros.macroNames[1], "Start");
    // The macro file's folder is stored under the same key as the image folder.
    EXPECT_EQ(h.settings.values["BMPFILE_ADD_LASTPATH"], dir.Path().string());

    std::filesystem::create_directories(dir.Path() / "fonts");
    const std::string qfl = dir.WriteText("fonts/list.qfl", "SMALL small.gly\n");
    dir.WriteText("fonts/small.gly", "GUIP....");
    h.Choose({QString::fromStdString(qfl)});
    h.Click(IDC_ADD_FONT_LIST);
    EXPECT_EQ(h.Field(IDC_FONT_LIST_FILE), qfl);
    // The font list's folder is stored under its own key.
    EXPECT_EQ(h.settings.values["FONTLISTLOAD_LASTPATH"], (dir.Path() / "fonts").string());
    EXPECT_EQ(h.dlg->Ws().fonts.fontCount, 1);
    EXPECT_TRUE(h.boxes.empty());
}

// A macro file the check refuses is not kept: a later Save would only refuse
// it again. Status names it and never says "Done".
TEST(SourcesFields, ARefusedMacroFileLeavesTheFieldEmpty) {
    TempDir dir;
    Harness h;
    h.Start();
    // The argument "A" plus 128 x's runs past position 128, where words stop ending, so the
    // tokenizer counts only "m". A command "m" needs two words, so the check fails.
    const std::string mac =
        dir.WriteText("bad.mac", "#define A\n" + std::string(128, 'x').insert(0, "m A") + "\n#end\n");
    h.Choose({QString::fromStdString(mac)});
    h.Click(IDC_ADD_MACRO);
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_EQ(h.boxes.back().caption, "Macro format error");
    EXPECT_EQ(h.Field(IDC_MACRO_FILE), "");
    EXPECT_EQ(h.Field(IDC_STATUS), "Macro file refused: \"bad.mac\" (not added)");
}

TEST(BinFiles, DroppedFilesAreAddedLoadedOrRefusedByTheirKind) {
    TempDir dir;
    Harness h;
    h.Start();
    const std::string photo = WriteBytes(dir, "photo.bmp", Bmp24(40, 30));
    h.dlg->ImageList()->InsertRow(-1, photo);
    const std::string bin = dir.File("image.bin");
    h.Choose({QString::fromStdString(bin)});
    h.Click(IDC_SAVE_BIN);
    ASSERT_TRUE(h.boxes.empty());

    // A .bin dropped on the list loads as "Load from .bin file" does.
    h.Click(IDC_RADIO_MPLUS);
    // AddDroppedFiles takes the same path as a drop, without drag events.
    h.dlg->AddDroppedFiles({bin});
    EXPECT_TRUE(h.dlg->Ws().loaded.isLoaded);
    EXPECT_TRUE(h.Rows().empty());
    EXPECT_EQ(h.Field(IDC_STATUS).rfind("Loaded \"image.bin\"", 0), 0u) << h.Field(IDC_STATUS);
    EXPECT_EQ(h.settings.values["BINARYFILE_LOAD_LASTPATH"], dir.Path().string());

    // Anything else is named in a box, never dropped silently.
    const std::string text = dir.WriteText("notes.txt", "x");
    // The .txt file gets a box with its path as the caption, while the photo is still added.
    // Adding a row ends the loaded .bin state.
    h.dlg->AddDroppedFiles({text, photo});
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].caption, text);
    EXPECT_EQ(h.Rows(), std::vector<std::string>{photo});
    EXPECT_FALSE(h.dlg->Ws().loaded.isLoaded);
}

TEST(Window, FitsASmallScreenWithEveryControlReachable) {
    Harness h;
    h.Start();
    const QSize whole = h.dlg->Page()->widget()->size();
    // On a screen larger than the page, the window takes the page's full size and stays fixed.
    h.dlg->FitToArea(QRect(0, 0, 1920, 1200));
    EXPECT_EQ(h.dlg->size(), whole);
    EXPECT_EQ(h.dlg->minimumSize(), h.dlg->maximumSize());

    for (const QSize screen : {QSize(1366, 768), QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(screen.width());
        // On each smaller screen the window must fit, and each listed control must scroll fully
        // into view.
        h.dlg->FitToArea(QRect(QPoint(0, 0), screen));
        EXPECT_LE(h.dlg->width(), screen.width());
        EXPECT_LE(h.dlg->height(), screen.height());
        QApplication::processEvents();
        // Each control can be scrolled into the window.
        for (int id : {IDC_AUX_ESCAPE_TEXT, IDC_STORE, IDC_EXIT, IDC_RADIO_KL}) {
            QWidget* w = h.dlg->Control(id);
            const QRect inPage(w->mapTo(h.dlg->Page()->widget(), QPoint(0, 0)), w->size());
            // Margins of half the control's size plus one bring in the whole control, not only its
            // centre.
            h.dlg->Page()->ensureVisible(inPage.center().x(), inPage.center().y(), w->width() / 2 + 1,
                                         w->height() / 2 + 1);
            QApplication::processEvents();
            const QRect inWindow(w->mapTo(h.dlg.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(h.dlg->Page()->viewport()->geometry().contains(inWindow))
                << id << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
                << inWindow.height() << " viewport " << h.dlg->Page()->viewport()->width() << "x"
                << h.dlg->Page()->viewport()->height();
        }
    }
}

// ------------------------------------------------------- the controller

TEST(Controller, ConnectDetectAndStoreIntoTheSimulator) {
    TempDir dir;
    // The simulator writes what it receives to dump.bin and limits the baud rate to 115200.
    SimProcess sim({"--model", "MPlus", "--dump", dir.File("dump.bin"), "--baud-limit", "115200"});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    // The port is typed as the simulator's terminal path instead of being chosen from the list.
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));

    h.Click(IDC_CONNECT);
    EXPECT_EQ(h.Field(IDC_STATUS), "Connected");
    EXPECT_EQ(h.Button(IDC_CONNECT)->text().toStdString(), "Disconnect");
    // 16 << 20 = 16777216 bytes.
    EXPECT_EQ(h.Field(IDC_DOWNLOADABLE_SIZE), std::to_string(16u << 20));
    h.Click(IDC_DETECT);
    EXPECT_TRUE(h.Button(IDC_RADIO_MPLUS)->isChecked());
    EXPECT_EQ(h.dlg->Type(), ControllerType::MPlus);

    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(120, 80)));
    static_cast<QCheckBox*>(h.dlg->Control(IDC_SPLASH))->setChecked(true);
    h.dlg->SetEditText(IDC_SPLASH_TEXT, "1");
    // While the store runs: a screenshot, Store reads "Cancel", and closing
    // asks whether to cancel it (answered Cancel here: it goes on).
    bool lockedDuringStore = false;
    // Every 50 ms the timer checks whether the transfer is in the middle, with the bar between 100
    // and 900. Once there, it records the state of the buttons and asks the dialog to close.
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!h.dlg->Busy() || lockedDuringStore) return;
        // In the middle of the transfer.
        QProgressBar* bar = h.dlg->ProgressBar();
        if (!bar->format().startsWith("Sending") || bar->value() < 100 || bar->value() > 900) return;
        lockedDuringStore = h.Button(IDC_STORE)->text() == "Cancel" && h.Button(IDC_STORE)->isEnabled() &&
                            !h.Button(IDC_CONNECT)->isEnabled() && h.Button(IDC_EXIT)->isEnabled();
        SaveShot(*h.dlg, "dialog-storing.png");
        // The close question gets the default answer, Cancel, so the store goes on.
        h.dlg->close();
    });
    timer.start();
    h.Click(IDC_STORE);
    timer.stop();

    EXPECT_TRUE(lockedDuringStore);
    EXPECT_TRUE(h.dlg->isVisible());
    // The only box is the close question.
    ASSERT_EQ(h.boxes.size(), 1u) << h.boxes.back().text;
    EXPECT_EQ(h.boxes[0], (ShownBox{"Cannot close the application!.\nVistel download operation in progress\n\n"
                                    "Cancel the operation and close the window?",
                                    "Panelcast", MsgIcon::Warning, MsgButtons::OkCancel}));
    EXPECT_EQ(h.Field(IDC_STATUS).rfind("Programmed ", 0), 0u) << h.Field(IDC_STATUS);
    EXPECT_EQ(h.Button(IDC_STORE)->text().toStdString(), "Store in Controller");
    // The bar is cleared at the end; the Details hold the wire trace.
    EXPECT_EQ(h.dlg->ProgressBar()->value(), 0);
    // The trace shows that the load command was sent.
    EXPECT_TRUE(h.dlg->LastTrace().contains("> *LOAD")) << h.dlg->LastTrace().left(400).toStdString();
    EXPECT_EQ(h.Button(IDC_CONNECT)->text().toStdString(), "Connect");
    EXPECT_TRUE(h.Button(IDC_STORE)->isEnabled());
    EXPECT_FALSE(h.Field(IDC_CRC_VALUE).empty());
    EXPECT_FALSE(h.dlg->Busy());
    // The simulator's exit status of 0 and a non-empty dump show that the transfer reached it.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(testing::ReadFileBytes(dir.File("dump.bin")).empty());
}

TEST(Controller, ASignalStopsTheStoreWithQAndEndsTheDialog) {
    TempDir dir;
    const std::string log = dir.File("sim.log");
    SimProcess sim({"--model", "MPlus", "--baud-limit", "115200", "--log", log});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
    h.Click(IDC_RADIO_MPLUS);
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(120, 80)));
    h.Button(IDC_STORE)->click();
    QProgressBar* bar = h.dlg->ProgressBar();
    // The assertion stops the test if the store ends before the transfer is under way.
    while (!(bar->format().startsWith("Sending") && bar->value() > 100)) {
        ASSERT_TRUE(h.dlg->Busy()) << h.Field(IDC_STATUS);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Ending by signal stops the store, hides the dialog and still stores the settings.
    h.dlg->EndBySignal();
    EXPECT_FALSE(h.dlg->Busy());
    EXPECT_FALSE(h.dlg->isVisible());
    EXPECT_EQ(h.settings.values["Port"], sim.Path());
    EXPECT_EQ(sim.Stop(), 0);
    const auto bytes = testing::ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    // " Q" in the log shows that the transfer was closed; the absence of *LOAD shows that nothing
    // was loaded.
    EXPECT_NE(text.find(" Q"), std::string::npos) << "the transfer was not closed";
    EXPECT_EQ(text.find("*LOAD"), std::string::npos);
}

std::string ReadText(const std::string& path) {
    const auto bytes = testing::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the dialog's events until `done` holds or the operation ended.
template <class F>
bool RunUntil(Harness& h, F done) {
    // Returns false when the operation ends before `done` holds, so the caller's ASSERT fails
    // instead of waiting forever.
    while (!done()) {
        if (!h.dlg->Busy()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Cancel (the Store button) and Esc stop a store at its next step: the
// transfer is closed with " Q", nothing is loaded, the last line says so and
// the bar is empty.
TEST(Cancel, TheStoreButtonAndEscStopAStore) {
    struct Case {
        const char* label;
        std::vector<std::string> simArgs;
        std::function<bool(Harness&)> when;  // cancel once this holds
        bool esc;
        std::string lastLine;
        bool closedTransfer;
    };
    // Two ways to cancel: the button during sending, and Esc while a faulty simulator no longer
    // answers after the checksum.
    const Case cases[] = {
        {"Cancel while sending",
         {"--model", "MPlus", "--baud-limit", "115200"},
         [](Harness& h) {
             QProgressBar* bar = h.dlg->ProgressBar();
             return bar->format().startsWith("Sending") && bar->value() > 100;
         },
         false,
         "Cancelled while sending data (",
         true},
        {"Esc while waiting for a controller that is gone",
         {"--model", "MPlus", "--fault", "gone-after-checksum"},
         [](Harness& h) { return h.Field(IDC_STATUS).rfind("Programming.", 0) == 0; },
         true,
         "Cancelled while waiting for the controller (100 %)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string log = dir.File("sim.log");
        std::vector<std::string> args = c.simArgs;
        args.insert(args.end(), {"--log", log});
        SimProcess sim(args);
        ASSERT_TRUE(sim.Started());
        Harness h;
        h.Start();
        h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
        h.Click(IDC_RADIO_MPLUS);
        h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(160, 120)));
        h.Button(IDC_STORE)->click();
        ASSERT_TRUE(h.dlg->Cancellable());
        EXPECT_EQ(h.Button(IDC_STORE)->text().toStdString(), "Cancel");
        // `when` decides the moment of cancelling, and RunUntil fails the case if the store ends
        // first.
        ASSERT_TRUE(RunUntil(h, [&] { return c.when(h); })) << h.Field(IDC_STATUS);
        const auto asked = std::chrono::steady_clock::now();
        if (c.esc) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(h.dlg.get(), &esc);
        } else {
            h.Button(IDC_STORE)->click();
        }
        h.WaitIdle();
        // Cancelling must take effect within 5 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        EXPECT_TRUE(h.dlg->isVisible());
        EXPECT_EQ(h.Field(IDC_STATUS).rfind(c.lastLine, 0), 0u) << h.Field(IDC_STATUS);
        EXPECT_TRUE(h.boxes.empty()) << h.boxes.front().text;
        EXPECT_EQ(h.dlg->ProgressBar()->value(), 0);
        EXPECT_EQ(h.Button(IDC_STORE)->text().toStdString(), "Store in Controller");
        EXPECT_TRUE(h.Button(IDC_STORE)->isEnabled());
        EXPECT_EQ(h.Button(IDC_CONNECT)->text().toStdString(), "Connect");
        EXPECT_EQ(sim.Stop(), 0);
        const std::string text = ReadText(log);
        // When the controller has stopped answering, no close is expected, so only the sending
        // case checks for " Q".
        if (c.closedTransfer) {
            EXPECT_NE(text.find(" Q"), std::string::npos) << "the transfer was not closed";
        }
        EXPECT_EQ(text.find("*LOAD"), std::string::npos);
    }
}

// The close box during a store offers to cancel it; OK cancels and closes.
TEST(Cancel, ClosingDuringAStoreCancelsItWhenTheUserAgrees) {
    TempDir dir;
    const std::string log = dir.File("sim.log");
    SimProcess sim({"--model", "MPlus", "--baud-limit", "115200", "--log", log});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
    h.Click(IDC_RADIO_MPLUS);
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(160, 120)));
    // Ok agrees to cancel, so the close goes through.
    h.questionAnswer = MsgAnswer::Ok;
    h.Button(IDC_STORE)->click();
    ASSERT_TRUE(RunUntil(h, [&] { return h.dlg->ProgressBar()->format().startsWith("Sending"); }));
    h.dlg->close();
    h.WaitIdle();
    ASSERT_EQ(h.boxes.size(), 1u);
    // The close question offers OK and Cancel.
    EXPECT_EQ(h.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_FALSE(h.dlg->isVisible());
    EXPECT_EQ(h.settings.values["Port"], sim.Path());
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(ReadText(log).find(" Q"), std::string::npos);
}

// A store against a controller of another type names the type that answered
// and offers to select it.
TEST(Cancel, WrongTypeNamesTheAnswerAndOffersToSwitch) {
    TempDir dir;
    SimProcess sim({"--model", "MPlus"});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
    // The VistelM radio is selected while the simulator runs as MPlus. Answering Ok to the offer
    // selects the type that answered.
    h.Click(IDC_RADIO_M);
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(16, 16)));
    h.questionAnswer = MsgAnswer::Ok;
    h.Click(IDC_STORE);
    ASSERT_EQ(h.boxes.size(), 2u);
    EXPECT_EQ(h.boxes[0].text, "Wrong Controller Type selected");
    EXPECT_EQ(h.boxes[1].text,
              "The controller that answered is a VistelM Plus, but VistelM is selected.\n\nSelect VistelM Plus?");
    EXPECT_EQ(h.Field(IDC_STATUS),
              "Store stopped while checking the controller type: the controller is a VistelM Plus, not the VistelM "
              "selected");
    EXPECT_TRUE(h.Button(IDC_RADIO_MPLUS)->isChecked());
    EXPECT_EQ(h.dlg->Type(), ControllerType::MPlus);
    EXPECT_EQ(sim.Stop(), 0);
}

// A signal while the worker waits on a box nobody answers: the box is
// answered Cancel at once and the dialog ends, instead of waiting for a click
// over the hidden dialog.
TEST(Controller, ASignalWhileTheWorkersBoxIsOpenClosesTheBoxAndEndsTheDialog) {
    TempDir dir;
    SimProcess sim({"--model", "M"});
    ASSERT_TRUE(sim.Started());
    Harness h;
    h.Start();
    h.Combo(IDC_PORT)->setEditText(QString::fromStdString(sim.Path()));
    h.Click(IDC_RADIO_MPLUS);
    h.dlg->ImageList()->InsertRow(-1, WriteBytes(dir, "photo.bmp", Bmp24(8, 8)));
    QElapsedTimer sinceSignal;
    qint64 closedAfterMs = -1;
    bool askedByWorker = false;
    h.onBox = [&] {
        // Only the first box opens a nested box; later boxes just return.
        if (sinceSignal.isValid()) return;
        askedByWorker = h.dlg->Busy();
        // A box that nobody clicks, run in its own event loop while the worker waits for its
        // answer.
        QMessageBox box(QMessageBox::Warning, "box", "open", QMessageBox::Ok | QMessageBox::Cancel, h.dlg.get());
        // 100 ms later the signal's handling starts, and the time until the box closes is measured
        // from then.
        QTimer::singleShot(100, h.dlg.get(), [&] {
            sinceSignal.start();
            h.dlg->EndBySignal();
        });
        // Only the signal's handling closes the box; the guard ends a failing test.
        QTimer::singleShot(10000, &box, &QDialog::accept);
        box.exec();
        closedAfterMs = sinceSignal.elapsed();
    };
    h.Button(IDC_STORE)->click();
    while (closedAfterMs < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_NE(h.boxes[0].text.find("Wrong Controller Type"), std::string::npos) << h.boxes[0].text;
    EXPECT_TRUE(askedByWorker);
    // Handling the signal must close the box within 1000 ms.
    EXPECT_LT(closedAfterMs, 1000);
    EXPECT_FALSE(h.dlg->isVisible());
    EXPECT_FALSE(h.dlg->Busy());
}

// True when the process has a handler for `signal` (its SigCgt mask).
bool CatchesSignal(pid_t pid, int signal) {
    // Reads the process's status file from /proc.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // substr(7) skips "SigCgt:"; stoull skips the whitespace before the hexadecimal mask.
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        // Signal n is bit n - 1, so SIGHUP (1) is bit 0.
        return (mask >> (signal - 1)) & 1u;
    }
    return false;
}

TEST(Program, SigHupEndsTheDialogWithTheSignalsStatus) {
    TempDir home;
    // Runs the built program for real, under the shell: "echo started" shows that the shell has
    // started, and exec makes the program take over the shell's process, so the pid given to the
    // callback is the program's.
    const std::string program = testing::BuildPath("app/panelcast");
    // Offscreen display, a configuration folder inside the temporary folder, and no leak report
    // that would alter the exit status.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    bool sent = false;
    const auto r = testing::RunProgram("/bin/sh", {"-c", "echo started; exec \"$0\"", program}, 30000,
                                       [&](pid_t pid, const testing::ProgramResult& soFar) {
                                           if (sent || soFar.out.find("started") == std::string::npos) return;
                                           sent = true;
                                           // The signal goes once the program handles it, however
                                           // slowly it starts (a sanitizer build is slow).
                                           for (int i = 0; i < 2000 && !CatchesSignal(pid, SIGHUP); ++i)
                                               QThread::msleep(10);
                                           ::kill(pid, SIGHUP);
                                       });
    EXPECT_TRUE(sent);
    // 128 + 1 = 129, the status that marks an end caused by SIGHUP.
    EXPECT_EQ(r.exitCode, 128 + SIGHUP) << r.err;
}

}  // namespace
}  // namespace panelcast::app

int main(int argc, char** argv) {
    // Set before QApplication is created, so the offscreen platform is used even when a display
    // exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test mode sends Qt's standard locations to test folders, away from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
