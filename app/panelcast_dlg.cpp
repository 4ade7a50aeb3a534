#include "app/panelcast_dlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/dialog_template.h"
#include "builder/image_info.h"
#include "device/connection.h"
#include "device/serial_trace.h"
#include "ops/controller.h"
#include "ops/image_rows.h"
#include "ops/store.h"
#include "pictures/image_list.h"
#include "platform/system_clock.h"
#include "platform/system_port.h"
#include "ports/port_box.h"
#include "readback/gif_check.h"
#include "readback/render.h"
#include "sources/macro_check.h"

namespace panelcast::app {
namespace {

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Error: return QMessageBox::Critical;
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

constexpr std::pair<int, ControllerType> kRadios[] = {
    {IDC_RADIO_KL, ControllerType::KL}, {IDC_RADIO_M, ControllerType::M}, {IDC_RADIO_MPLUS, ControllerType::MPlus}};

const char* const kImageFilter = "BMP and GIF Files (*.bmp *.gif *.BMP *.GIF)";
const char* const kListFilter = "List Files (*.lst *.LST)";
const char* const kBinFilter = "Binary File (*.BIN *.bin)";
const char* const kMacroFilter = "MAC Files (*.mac *.txt *.MAC *.TXT)";
const char* const kFontFilter = "Font List File (*.qfl *.QFL)";

// What tells a port apart from another of the same kind: its name, path and
// USB detail, one per line.
std::string PortToolTip(const PortBoxEntry& e) {
    if (e.fallback) return e.devicePath + " (not found on this machine: a fixed entry)";
    std::string tip = e.friendlyName.empty() ? e.devicePath : e.friendlyName + "\n" + e.devicePath;
    const UsbPortDetail& u = e.usb;
    if (!u.vendorId.empty() || !u.productId.empty()) tip += "\nUSB " + u.vendorId + ":" + u.productId;
    if (!u.manufacturer.empty() || !u.product.empty()) tip += "\n" + u.manufacturer + " " + u.product;
    if (!u.serialNumber.empty()) tip += "\nSerial number " + u.serialNumber;
    if (!u.usbPath.empty()) tip += "\nPlugged into USB port " + u.usbPath;
    if (!u.byIdLink.empty()) tip += "\n" + u.byIdLink;
    return tip;
}

// The box for a GIF that is stored although it cannot be decoded: the file's
// name first, its folder on a line of its own.
std::string GifWarning(const std::string& path, const std::string& problem) {
    return BaseName(path) + ": the GIF cannot be decoded: " + problem +
           ".\nIt is stored as it is, but the controller may not show it.\n\nFile: " + path;
}

// The last Status line of a save that did not succeed: never "Done" when
// nothing was written.
std::string SaveFailedLine(const BinFileOutcome& outcome, const std::string& path) {
    if (outcome.written.empty()) return "Not saved: nothing was written to \"" + BaseName(path) + "\"";
    std::string line = "Saved";
    for (const auto& file : outcome.written) line += " \"" + BaseName(file) + "\"";
    if (!outcome.notWritten.empty()) line += ", but \"" + BaseName(outcome.notWritten) + "\" was not written";
    return line;
}

}  // namespace

DialogHooks StandardHooks() {
    DialogHooks hooks;
    hooks.chooseFiles = [](QWidget* parent, const FileRequest& r) {
        QFileDialog dialog(parent, QString(), r.folder, r.filter);
        switch (r.mode) {
            case FileRequest::Mode::Open: dialog.setFileMode(QFileDialog::ExistingFile); break;
            case FileRequest::Mode::OpenMany: dialog.setFileMode(QFileDialog::ExistingFiles); break;
            case FileRequest::Mode::Save:
                dialog.setFileMode(QFileDialog::AnyFile);
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                // An existing file is replaced without a question.
                dialog.setOption(QFileDialog::DontConfirmOverwrite);
                break;
        }
        if (!r.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(r.defaultSuffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    hooks.messageBox = [](QWidget* parent, const std::string& text, const std::string& caption, MsgIcon icon,
                          MsgButtons buttons) {
        if (buttons == MsgButtons::SaveDiscardCancel) return AskSaveDiscardCancel(parent, text, caption);
        QMessageBox box(BoxIcon(icon), Q(caption), Q(text),
                        buttons == MsgButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, parent);
        if (buttons == MsgButtons::OkCancel) box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    };
    return hooks;
}

CPanelcastDlg::CPanelcastDlg(DialogServices services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      workerUi_(posts_,
                WorkerUi::Target{
                    [this](const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
                        return MessageBox(text, caption, icon, buttons);
                    },
                    [this](const std::string& text) { SetEditText(IDC_STATUS, text); },
                    [this](ProgressStage stage, uint64_t done, uint64_t total) { Progress(stage, done, total); }}) {
    if (!services_.ports) {
        ownPorts_ = MakeSystemPortSystem();
        services_.ports = ownPorts_.get();
    }
    if (!services_.serialIo) {
        ownSerialIo_ = MakeSystemSerial();
        services_.serialIo = ownSerialIo_.get();
    }
    if (!services_.clock) {
        ownClock_ = std::make_unique<SystemClock>();
        services_.clock = ownClock_.get();
    }
    clock_ = services_.clock;
    // Every line on the wire is kept for the Details of the last operation.
    trace_ = std::make_unique<SerialTrace>(*services_.serialIo, *clock_, [this](const std::string& line) {
        constexpr qsizetype kTraceLimit = 20000;
        std::lock_guard lock(traceMutex_);
        if (traceLines_.size() >= kTraceLimit) traceLines_.removeFirst();
        traceLines_.append(Q(line));
    });
    serial_ = std::make_unique<CSerial>(*trace_, *clock_);
    // A store whose controller did not come back ends disconnected, with its
    // own boxes only.
    ws_.reconnectAfterStore = false;
    // A GIF stored as it is although it cannot be decoded is warned about as
    // the command line does; builds run on the worker, so the box waits there.
    ws_.onGifStored = [this](const std::string& path, const uint8_t* bytes, size_t size) {
        if (const auto problem = CheckGif(bytes, size).problem)
            workerUi_.MessageBox(GifWarning(path, *problem), "Panelcast", MsgIcon::Warning, MsgButtons::Ok);
    };
    // A closing dialog stops the operation in progress, even in a probe.
    serial_->SetCancelCheck([this] { return !workerUi_.Pump(); });
    // The store reports its fields from the worker: the dialog shows a copy.
    ws_.fields.changed = [this] {
        posts_.Post([this, crcField = ws_.fields.crcField, connection = ws_.connection] {
            // The operation still runs: the lock stays until it has ended.
            ShowConnection(connection);
            if (FieldText(IDC_CRC_VALUE) != crcField) SetEditText(IDC_CRC_VALUE, crcField);
        });
    };
    setWindowTitle(kDialogCaption);
    setWindowIcon(ProgramIcon());
    CreateControls();
    OnInitDialog();
    SetUpProjectActions();
}

CPanelcastDlg::~CPanelcastDlg() {
    // An operation still running ends at its next step: its questions answer
    // Cancel and a transfer is closed with " Q".
    workerUi_.Shutdown();
    if (worker_.joinable()) worker_.join();
    panelRunner_.Stop();
    ws_.fields.changed = nullptr;
}

// ------------------------------------------------------------- the controls

// Dialog units with the dialog font, as the template measures them: a
// horizontal unit is a quarter of the average character width, a vertical
// one an eighth of the line height.
class DialogUnits {
public:
    explicit DialogUnits(const QFontMetrics& fm)
        : charWidth_(fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0),
          lineHeight_(fm.height()) {}

    QRect Pixels(const Rect& r) const {
        const int x = X(r.x), y = Y(r.y);
        return QRect(x, y, X(r.x + r.w) - x, Y(r.y + r.h) - y);
    }
    double CharWidth() const { return charWidth_; }

private:
    int X(int units) const { return static_cast<int>(std::lround(units * charWidth_ / 4)); }
    int Y(int units) const { return static_cast<int>(std::lround(units * lineHeight_ / 8)); }

    double charWidth_;
    double lineHeight_;
};

namespace {

QWidget* NewButton(const ControlDef& c, QWidget* page) {
    auto* b = new QPushButton(c.caption, page);
    // Enter presses only the button that has the focus.
    b->setAutoDefault(false);
    return b;
}

QWidget* NewEdit(const ControlDef& c, QWidget* page) {
    auto* e = new QLineEdit(page);
    if (c.kind == ControlKind::RightEdit) e->setAlignment(Qt::AlignRight);
    e->setReadOnly(c.readOnly);
    return e;
}

QWidget* NewHexDump(QWidget* page, const QFont& dialogFont) {
    // A hex dump reads best in a fixed-width font.
    auto* l = new QListWidget(page);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(std::max(6.0, dialogFont.pointSizeF() - 2));
    l->setFont(fixed);
    return l;
}

QWidget* NewPicture(QWidget* page) {
    auto* picture = new QLabel(page);
    picture->setFrameShape(QFrame::StyledPanel);
    picture->setAlignment(Qt::AlignCenter);
    return picture;
}

QWidget* NewProgressBar(QWidget* page) {
    auto* p = new QProgressBar(page);
    p->setRange(0, 1);
    p->setValue(0);
    p->setTextVisible(true);
    p->setFormat("");
    return p;
}

}  // namespace

void CPanelcastDlg::CreateControls() {
    const QFontMetrics fm(font());
    const DialogUnits units(fm);
    page_ = new QWidget;
    page_->setFixedSize(units.Pixels(kDialogSize).size());
    CreateGroupFrames(units, fm.height() / 2);
    for (const ControlDef& c : Controls()) {
        QWidget* w = CreateControl(c);
        w->setGeometry(units.Pixels(c.rect));
        w->setEnabled(!c.disabled);
        if (c.id != IDC_STATIC) {
            w->setObjectName(QString("control%1").arg(c.id));
            controls_[c.id] = w;
        }
    }
    ConnectControls();
    PlacePageInScrollArea();
    FitToScreen();
}

void CPanelcastDlg::CreateGroupFrames(const DialogUnits& units, int captionHalf) {
    // Group boxes as the template draws them: the frame's top line runs
    // through the middle of the caption. Styles differ in where they put a
    // group box's own title, so the caption is a label laid over the frame.
    for (const GroupDef& g : Groups()) {
        const QRect r = units.Pixels(g.rect);
        auto* frame = new QGroupBox(page_);
        frame->setGeometry(r.adjusted(0, captionHalf, 0, 0));
        auto* caption = new QLabel(g.caption, page_);
        caption->setAutoFillBackground(true);
        caption->setContentsMargins(2, 0, 2, 0);
        caption->adjustSize();
        caption->move(r.x() + static_cast<int>(units.CharWidth() * 1.5), r.y());
    }
}

QWidget* CPanelcastDlg::CreateControl(const ControlDef& c) {
    switch (c.kind) {
        case ControlKind::Button:
        case ControlKind::MultiLineButton: return NewButton(c, page_);
        case ControlKind::Radio: return new QRadioButton(c.caption, page_);
        case ControlKind::Check: return new QCheckBox(c.caption, page_);
        case ControlKind::DropDown: return new QComboBox(page_);
        case ControlKind::Edit:
        case ControlKind::RightEdit: return NewEdit(c, page_);
        case ControlKind::ListView: return list_ = new CMyListCtrl(page_);
        case ControlKind::ListBox: return NewHexDump(page_, font());
        case ControlKind::Picture: return NewPicture(page_);
        case ControlKind::Label: return new QLabel(c.caption, page_);
        case ControlKind::Progress: return NewProgressBar(page_);
    }
    return new QLabel(page_);  // unreachable: every kind is handled above
}

void CPanelcastDlg::ConnectControls() {
    Connect(IDC_ADD_BMP, &CPanelcastDlg::OnAddBmp);
    Connect(IDC_REMOVE_BMP, &CPanelcastDlg::OnRemoveBmp);
    Connect(IDC_LOAD_BMP_LIST, &CPanelcastDlg::OnLoadBmpList);
    Connect(IDC_SAVE_BMP_LIST, &CPanelcastDlg::OnSaveBmpList);
    Connect(IDC_SORT, &CPanelcastDlg::OnSortClicked);
    Connect(IDC_SAVE_BIN, &CPanelcastDlg::OnSaveToBinFile);
    Connect(IDC_LOAD_BIN, &CPanelcastDlg::OnLoadFromBinFile);
    Connect(IDC_ADD_MACRO, &CPanelcastDlg::OnAddMacroFile);
    Connect(IDC_ADD_FONT_LIST, &CPanelcastDlg::OnAddFontList);
    Connect(IDC_CONNECT, &CPanelcastDlg::OnConnectButton);
    Connect(IDC_DETECT, &CPanelcastDlg::OnDetectController);
    Connect(IDC_STORE, &CPanelcastDlg::OnStoreInController);
    Connect(IDC_EXIT, &CPanelcastDlg::OnExit);
    // The three controller radio buttons share the dialog as parent, so they
    // are one exclusive group; a click selects its controller type.
    for (const auto& [id, type] : kRadios)
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                [this, type = type] { ws_.controllerType = type; });
    connect(list_, &QListWidget::itemClicked, this, [this] { ShowSelectedImageInfo(0); });
    list_->installEventFilter(this);
    list_->SetRows(&ws_.rows);
    list_->onFilesDropped = [this](const std::vector<std::string>& paths) { AddDroppedFiles(paths); };
    list_->onRowMoved = [this](int from, int to) { FollowMovedRow(from, to); };
    list_->onContextMenu = [this](const QPoint& at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, mapFromGlobal(at), at);
        contextMenuEvent(&event);
    };
}

void CPanelcastDlg::PlacePageInScrollArea() {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(page_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

void CPanelcastDlg::FitToScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        FitToArea(screen->availableGeometry());
    else
        setFixedSize(page_->size());
}

void CPanelcastDlg::FitToArea(const QRect& area) {
    const QSize whole = page_->size();
    // Leave room for the window manager's frame around the window.
    constexpr int kFrameW = 16, kFrameH = 48;
    const int roomW = area.width() - kFrameW, roomH = area.height() - kFrameH;
    if (whole.width() <= roomW && whole.height() <= roomH) {
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedSize(whole);
        return;
    }
    // A scroll bar only in the direction that needs one.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool scrollV = whole.height() > roomH;
    const bool scrollH = whole.width() + (scrollV ? bar : 0) > roomW;
    const int w = std::min(roomW, whole.width() + (scrollV ? bar : 0));
    const int h = std::min(roomH, whole.height() + (scrollH ? bar : 0));
    scroll_->setHorizontalScrollBarPolicy(scrollH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(scrollV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(w, h);
    move(area.left() + std::max(0, (area.width() - w - kFrameW) / 2),
         area.top() + std::max(0, (area.height() - h - kFrameH) / 2));
}

void CPanelcastDlg::Connect(int id, void (CPanelcastDlg::*handler)()) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, handler);
}

QWidget* CPanelcastDlg::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QProgressBar* CPanelcastDlg::ProgressBar() const { return static_cast<QProgressBar*>(Control(IDC_PROGRESS)); }

void CPanelcastDlg::OnInitDialog() {
    ws_.controllerType = ControllerType::M;
    const BoxEntries entries = FillBoxes();
    RestoreStoredSettings(entries);
    SetEditText(IDC_STATUS, "Not connected");
    SetEditText(IDC_DOWNLOADABLE_SIZE, "?");
    SetEditText(IDC_MAX_FILE_SIZE, "?");
    Control(IDC_SORT)->setEnabled(true);
    SetUpPortPopup();
}

// The boxes' fixed entries and the ports found, each box on its first entry.
CPanelcastDlg::BoxEntries CPanelcastDlg::FillBoxes() {
    BoxEntries entries;
    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    // A typed device path reaches ports discovery does not list (the
    // simulator's pseudo-terminal, /dev/serial/by-id links).
    port->setEditable(true);
    port->setInsertPolicy(QComboBox::NoInsert);
    for (const PortBoxEntry& e : PortBoxEntries(*services_.ports)) {
        entries.ports.push_back(e.entry);
        port->addItem(Q(e.entry));
        port->setItemData(port->count() - 1, Q(PortToolTip(e)), Qt::ToolTipRole);
    }
    auto* baud = static_cast<QComboBox*>(Control(IDC_BAUD));
    for (const char* b : kBaudRates) {
        entries.bauds.emplace_back(b);
        baud->addItem(b);
    }
    baud->setCurrentIndex(0);
    port->setCurrentIndex(0);
    auto* orientation = static_cast<QComboBox*>(Control(IDC_ORIENTATION));
    orientation->addItems({"Normal", "Flipped"});
    orientation->setCurrentIndex(0);
    auto* controlPort = static_cast<QComboBox*>(Control(IDC_CONTROL_PORT));
    controlPort->addItems({"COM0", "COM1", "COM2", "COM3"});
    controlPort->setCurrentIndex(0);
    return entries;
}

// Port, baud rate and controller type as the last Exit stored them.
void CPanelcastDlg::RestoreStoredSettings(const BoxEntries& entries) {
    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    auto* baud = static_cast<QComboBox*>(Control(IDC_BAUD));
    // A stored port that discovery does not list comes back as typed when it
    // still names a device (a /dev/serial/by-id link, the simulator's link).
    const auto isDevice = [](const std::string& text) { return IsSerialDevice(PortDevicePath(text)); };
    const RestoredSettings r = RestoreSettings(*services_.settings, entries.ports, port->currentIndex(), entries.bauds,
                                               baud->currentIndex(), ws_.controllerType, isDevice);
    if (!r.typedPort.empty()) {
        port->addItem(Q(r.typedPort));
        port->setItemData(port->count() - 1, Q(r.typedPort), Qt::ToolTipRole);
        port->setCurrentIndex(port->count() - 1);
    } else {
        port->setCurrentIndex(r.portIndex);
    }
    baud->setCurrentIndex(r.baudIndex);
    if (r.changeRadios) {
        static_cast<QAbstractButton*>(Control(IDC_RADIO_M))->setChecked(r.radioM);
        static_cast<QAbstractButton*>(Control(IDC_RADIO_MPLUS))->setChecked(r.radioMPlus);
    }
    ws_.controllerType = r.controllerType;
    RestoreBeyondTheSettings(r);
}

// A typed path is longer than the box: the popup widens to the longest
// entry and the tool tip shows the whole text.
void CPanelcastDlg::SetUpPortPopup() {
    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    port->view()->setMinimumWidth(port->view()->sizeHintForColumn(0) + 24);
    port->view()->setTextElideMode(Qt::ElideNone);
    connect(port, &QComboBox::currentTextChanged, this, [this] { ShowPortToolTip(); });
    ShowPortToolTip();
}

void CPanelcastDlg::RestoreBeyondTheSettings(const RestoredSettings& r) {
    // A first start selects VistelM Plus, the type Save writes by default,
    // so a file just saved loads again.
    if (!r.changeRadios) SelectType(ControllerType::MPlus);
    // A stored device path whose device is absent now (an adapter not
    // plugged in) stays in the box, marked, so Exit does not store another
    // port over it.
    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    const std::string stored = ReadSetting(*services_.settings, kPortSetting);
    if (!r.typedPort.empty() || stored.find('/') == std::string::npos || port->findText(Q(stored)) >= 0) return;
    port->addItem(Q(stored));
    const int index = port->count() - 1;
    port->setItemData(index, Q(stored + " (not present)"), Qt::ToolTipRole);
    port->setItemData(index, QColor(Qt::gray), Qt::ForegroundRole);
    port->setCurrentIndex(index);
}

void CPanelcastDlg::ShowPortToolTip() {
    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    const QString text = port->currentText();
    const int index = port->findText(text);
    const QString detail = index >= 0 ? port->itemData(index, Qt::ToolTipRole).toString() : QString();
    port->setToolTip(detail.isEmpty() || detail == text ? text : text + "\n" + detail);
}

// ------------------------------------------------------------ the helpers

void CPanelcastDlg::EnableControls(bool enable) {
    for (int id : LockGroup()) Control(id)->setEnabled(enable);
}

void CPanelcastDlg::SetEditText(int id, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id))) {
        e->setText(Q(text));
        // The start of a long path is what tells it apart.
        e->setCursorPosition(0);
    }
}

std::string CPanelcastDlg::FieldText(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id))) return S(e->text());
    if (auto* c = qobject_cast<QComboBox*>(Control(id))) return S(c->currentText());
    return {};
}

void CPanelcastDlg::ClearImageInfo() {
    // A panel still being computed would fill the fields again.
    ++panelRequest_;
    panelPending_ = false;
    for (int id : {IDC_INFO_IMAGE, IDC_INFO_SIZE, IDC_INFO_BITS, IDC_INFO_BYTES_PER_LINE, IDC_INFO_TOTAL_BYTES,
                   IDC_INFO_COLORS, IDC_INFO_COMPRESSED})
        SetEditText(id, "");
    static_cast<QListWidget*>(Control(IDC_NOTES))->clear();
    static_cast<QLabel*>(Control(IDC_THUMBNAIL))->clear();
    panelRow_ = -1;
}

void CPanelcastDlg::FollowMovedRow(int from, int to) {
    if (panelRow_ < 0 || FieldText(IDC_INFO_IMAGE).empty()) return;
    int row = panelRow_;
    if (row == from)
        row = to;
    else if (from < row && row <= to)
        --row;
    else if (to <= row && row < from)
        ++row;
    if (row == panelRow_ || static_cast<size_t>(row) >= ws_.rows.size()) return;
    ShowImagePanel(ws_.rows[static_cast<size_t>(row)], row);
}

namespace {

// The boxes the panel computation shows, kept to be shown on the dialog's
// thread once it is done; they only report (OK).
class KeptBoxes : public Ui {
public:
    struct Box {
        std::string text, caption;
        MsgIcon icon;
    };
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons) override {
        boxes.push_back({text, caption, icon});
        return MsgAnswer::Ok;
    }
    void SetStatus(const std::string&) override {}
    bool Pump() override { return true; }
    std::vector<Box> boxes;
};

}  // namespace

void CPanelcastDlg::ShowSelectedImageInfo(int offset) {
    const int first = list_->FirstSelectedRow();
    if (first < 0) return;
    const int row = first + offset;
    if (row < 0 || static_cast<size_t>(row) >= ws_.rows.size()) return;
    ShowImagePanel(ws_.rows[static_cast<size_t>(row)], row);
}

void CPanelcastDlg::ShowImagePanel(const std::string& path, int row) {
    // The panel reads the whole file (the compressed size, the thumbnail):
    // that runs on a thread of its own, so a large or hostile file never
    // stalls the dialog. The newest request wins.
    auto* picture = static_cast<QLabel*>(Control(IDC_THUMBNAIL));
    panelRow_ = row;
    const uint64_t request = ++panelRequest_;
    const auto width = static_cast<uint32_t>(std::max(1, picture->width() - 4));
    const auto height = static_cast<uint32_t>(std::max(1, picture->height() - 4));
    panelPending_ = true;
    // A request still waiting to start is stale: this one replaces it.
    panelRunner_.Start([this, path, row, request, width, height] {
        KeptBoxes boxes;
        auto info = ComputeImageInfo(path, row, &boxes);
        QImage image;
        QString tip, note;
        if (info) {
            std::string problem;
            if (const auto rendered = RenderImageFile(path, &problem)) {
                const RgbaImage thumb = FittedThumbnail(*rendered, width, height);
                image = QImage(thumb.pixels.data(), static_cast<int>(thumb.width), static_cast<int>(thumb.height),
                               static_cast<int>(thumb.width * 4), QImage::Format_RGBA8888)
                            .copy();
                tip = QString("As the controller will show it: %1 x %2").arg(rendered->width).arg(rendered->height);
            } else {
                tip = Q(problem);
                note = "Cannot be shown: " + tip;
            }
        }
        posts_.Post([this, request, info = std::move(info), boxes = std::move(boxes.boxes), image, tip, note] {
            if (request != panelRequest_) return;  // another row was selected meanwhile
            panelPending_ = false;
            for (const auto& box : boxes) MessageBox(box.text, box.caption, box.icon, MsgButtons::Ok);
            if (!info) return;  // the panel keeps what it showed
            SetEditText(IDC_INFO_IMAGE, info->image);
            SetEditText(IDC_INFO_SIZE, info->size);
            SetEditText(IDC_INFO_BITS, info->bitsPerPixel);
            SetEditText(IDC_INFO_COLORS, info->colors);
            SetEditText(IDC_INFO_BYTES_PER_LINE, info->bytesPerLine);
            SetEditText(IDC_INFO_TOTAL_BYTES, info->totalBytes);
            SetEditText(IDC_INFO_COMPRESSED, info->compressed);
            auto* notes = static_cast<QListWidget*>(Control(IDC_NOTES));
            notes->clear();
            for (const auto& line : info->notes) notes->addItem(Q(line));
            if (!note.isEmpty()) notes->addItem(note);
            auto* thumbnail = static_cast<QLabel*>(Control(IDC_THUMBNAIL));
            if (image.isNull())
                thumbnail->clear();
            else
                thumbnail->setPixmap(QPixmap::fromImage(image));
            thumbnail->setToolTip(tip);
        });
    });
}

void CPanelcastDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

// ------------------------------------------------------------------- the Ui

MsgAnswer CPanelcastDlg::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                    MsgButtons buttons) {
    return services_.hooks.messageBox(this, text, caption, icon, buttons);
}

void CPanelcastDlg::SetStatus(const std::string& text) { SetEditText(IDC_STATUS, text); }

bool CPanelcastDlg::Pump() {
    // Operations on this thread are short; the long ones run on the worker.
    return !closed_;
}

void CPanelcastDlg::Progress(ProgressStage stage, uint64_t done, uint64_t total) {
    QProgressBar* bar = ProgressBar();
    // Whole percent steps keep the bar's range within int.
    bar->setRange(0, 1000);
    bar->setValue(total ? static_cast<int>(done * 1000 / total) : 1000);
    bar->setFormat(stage == ProgressStage::Erase ? "Erasing %p%" : "Sending %p%");
}

void CPanelcastDlg::ClearProgress() {
    QProgressBar* bar = ProgressBar();
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setFormat("");
}

// ------------------------------------------------------ the worker thread

void CPanelcastDlg::RunOperation(std::function<void(Ui& ui)> work, std::function<void()> done) {
    // One operation at a time: the lock group keeps a second from starting.
    if (running_) return;
    focusBefore_ = focusWidget();
    EnableControls(false);
    ClearProgress();
    running_ = true;
    cancellable_ = false;
    cancelRequested_ = false;
    endLine_.reset();
    {
        std::lock_guard lock(traceMutex_);
        traceLines_.clear();
    }
    workerUi_.Reset();
    worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work(workerUi_);
        // Queued after every report the operation made, so it runs last.
        posts_.Post([this, done = std::move(done)] { OperationEnded(done); });
    });
}

void CPanelcastDlg::RunCancellable(std::function<void(Ui& ui)> work, std::function<void()> done) {
    RunOperation(std::move(work), std::move(done));
    if (!running_) return;
    cancellable_ = true;
    auto* store = static_cast<QPushButton*>(Control(IDC_STORE));
    storeCaption_ = store->text();
    store->setText("Cancel");
    store->setEnabled(true);
}

void CPanelcastDlg::CancelOperation() {
    if (!Cancellable() || cancelRequested_) return;
    cancelRequested_ = true;
    // The worker's questions answer Cancel and its next step stops; a
    // transfer is closed with " Q".
    workerUi_.Shutdown();
    Control(IDC_STORE)->setEnabled(false);
    SetStatus("Cancelling...");
}

void CPanelcastDlg::OperationEnded(const std::function<void()>& done) {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    if (cancellable_) static_cast<QPushButton*>(Control(IDC_STORE))->setText(storeCaption_);
    cancellable_ = false;
    EnableControls(true);
    if (focusBefore_ && focusBefore_->isEnabled()) focusBefore_->setFocus();
    focusBefore_.clear();
    ClearProgress();
    if (done) done();
    // One last line says how it ended.
    if (endLine_)
        SetStatus(*endLine_);
    else if (cancelRequested_)
        SetStatus("Cancelled");
    if (closeAfterOperation_) {
        closeAfterOperation_ = false;
        close();
    }
}

QString CPanelcastDlg::LastTrace() const {
    std::lock_guard lock(traceMutex_);
    return traceLines_.join('\n');
}

void CPanelcastDlg::ShowDetails() {
    QDialog details(this);
    details.setWindowTitle("Panelcast - Details");
    auto* text = new QPlainTextEdit(&details);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QString trace = LastTrace();
    text->setPlainText(trace.isEmpty() ? QString("No device operation has run yet.") : trace);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &details);
    QPushButton* copy = buttons->addButton("&Copy", QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, &details, [trace] { QApplication::clipboard()->setText(trace); });
    connect(buttons, &QDialogButtonBox::rejected, &details, &QDialog::reject);
    auto* layout = new QVBoxLayout(&details);
    layout->addWidget(new QLabel("The serial lines of the last device operation:", &details));
    layout->addWidget(text);
    layout->addWidget(buttons);
    details.resize(720, 420);
    details.exec();
}

void CPanelcastDlg::OfferToCancelAndClose() {
    const std::string refusal = "Cannot close the application!.\nVistel download operation in progress";
    if (!Cancellable()) {
        // Shown on this thread while the operation goes on.
        ShowError(this, refusal, "Panelcast");
        return;
    }
    if (cancelRequested_) {
        closeAfterOperation_ = true;
        return;
    }
    const MsgAnswer answer = MessageBox(refusal + "\n\nCancel the operation and close the window?", "Panelcast",
                                        MsgIcon::Warning, MsgButtons::OkCancel);
    if (answer != MsgAnswer::Ok) return;
    if (!running_) {
        close();  // it ended while the question was open
        return;
    }
    closeAfterOperation_ = true;
    CancelOperation();
}

void CPanelcastDlg::SelectType(ControllerType type) {
    for (const auto& [id, radioType] : kRadios)
        static_cast<QAbstractButton*>(Control(id))->setChecked(radioType == type);
    ws_.controllerType = type;
}

void CPanelcastDlg::OfferAnsweredType(ControllerAnswer answered) {
    ControllerType type;
    if (!AnswerToType(answered, type)) return;
    const std::string name = AnswerName(answered);
    const std::string text = "The controller that answered is a " + name + ", but " +
                             ControllerTypeName(ws_.controllerType) + " is selected.\n\nSelect " + name + "?";
    if (MessageBox(text, "Controller Type", MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok) SelectType(type);
}

// --------------------------------------------------------- the image list

QStringList CPanelcastDlg::ChooseFiles(FileRequest::Mode mode, const char* folderSetting, const QString& filter,
                                       const QString& suffix) {
    FileRequest r;
    r.mode = mode;
    r.folder = Q(ReadSetting(*services_.settings, folderSetting));
    r.filter = filter;
    r.defaultSuffix = suffix;
    return services_.hooks.chooseFiles(this, r);
}

void CPanelcastDlg::ShowCrcField() { SetEditText(IDC_CRC_VALUE, ws_.fields.crcField); }

void CPanelcastDlg::SetCrcValue(const std::string& text) {
    ws_.fields.crcField = text;
    ShowCrcField();
}

void CPanelcastDlg::OnAddBmp() {
    const QStringList files = ChooseFiles(FileRequest::Mode::OpenMany, kBmpAddFolder, kImageFilter);
    if (files.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(S(QFileInfo(file).absoluteFilePath()));
    StoreFolderOf(*services_.settings, kBmpAddFolder, paths.front());
    list_->ShowInserted(AddImageRows(ws_, paths, list_->Sorted()));
    SetStatus("");
}

void CPanelcastDlg::OnRemoveBmp() {
    const std::vector<int> selected = list_->SelectedRows();
    RemoveImageRows(ws_, selected);
    list_->ShowRemoved(selected);
    ShowCrcField();
    SetStatus("");
    ClearImageInfo();
}

void CPanelcastDlg::OnLoadBmpList() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBmpAddFolder, kListFilter);
    if (files.isEmpty()) return;
    const std::string listPath = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBmpAddFolder, listPath);
    LoadListRows(listPath);
    SetStatus("");
}

void CPanelcastDlg::LoadListRows(const std::string& listPath) {
    std::vector<int> inserted;
    LoadBmpList(ws_, listPath, this, list_->Sorted(), &inserted);
    list_->ShowInserted(inserted);
    ShowCrcField();
}

void CPanelcastDlg::OnSaveBmpList() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Save, kBmpListSaveFolder, kListFilter, "LST");
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    std::string error;
    if (!SaveImageList(path, ws_.rows, &error)) {
        ShowError(this, error, path);
        return;
    }
    MessageBox(path, "Saved Okay", MsgIcon::Information, MsgButtons::Ok);
    StoreFolderOf(*services_.settings, kBmpListSaveFolder, path);
}

void CPanelcastDlg::OnSortClicked() { list_->SetSorted(static_cast<QCheckBox*>(Control(IDC_SORT))->isChecked()); }

void CPanelcastDlg::AddDroppedFiles(const std::vector<std::string>& paths) {
    if (running_) return;
    bool added = false;
    for (const auto& path : paths) {
        switch (KindOfDroppedFile(path)) {
            case DroppedFile::ImageList:
                StoreFolderOf(*services_.settings, kBmpAddFolder, path);
                LoadListRows(path);
                added = true;
                break;
            case DroppedFile::Image:
                list_->ShowInserted(AddImageRows(ws_, {path}, list_->Sorted()));
                added = true;
                break;
            case DroppedFile::BinFile:
                StoreFolderOf(*services_.settings, kBinLoadFolder, path);
                LoadBinFile(path);
                break;
            case DroppedFile::Project: OpenProject(path); break;
            case DroppedFile::Other:
                ShowError(this,
                          "Only images (.bmp, .gif), list files (.lst), binary images (.bin) and projects (.pcproj) "
                          "can be dropped here.",
                          path);
                break;
        }
    }
    if (!added) return;
    PreferDroppedRows(ws_);
    SetStatus("");
}

bool CPanelcastDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Delete removes the selected rows as "Remove BMP" does.
        if (key == Qt::Key_Delete && Control(IDC_REMOVE_BMP)->isEnabled()) {
            OnRemoveBmp();
            return true;
        }
        // The list's key-down: show the row the key is about to select.
        ListKey k = ListKey::Other;
        switch (key) {
            case Qt::Key_Up: k = ListKey::Up; break;
            case Qt::Key_Down: k = ListKey::Down; break;
            case Qt::Key_Home: k = ListKey::Home; break;
            case Qt::Key_End: k = ListKey::End; break;
            case Qt::Key_PageUp: k = ListKey::PageUp; break;
            case Qt::Key_PageDown: k = ListKey::PageDown; break;
            default: break;
        }
        const int sel = list_->FirstSelectedRow();
        if (k != ListKey::Other && sel >= 0) {
            if (auto offset = KeyDownOffset(k, sel, list_->count(), list_->TopRow(), list_->RowsPerPage()))
                ShowSelectedImageInfo(*offset);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------- building and .BIN files

void CPanelcastDlg::ReadWorkingSet() {
    // The builder takes the file named in each field as it stands now.
    ws_.macroFile = MacroFieldPath(FieldText(IDC_MACRO_FILE));
    ws_.fontListFile = FieldText(IDC_FONT_LIST_FILE);
    ws_.fontFolder = ReadSetting(*services_.settings, kFontListFolder);
}

void CPanelcastDlg::OnSaveToBinFile() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Save, kBinSaveFolder, kBinFilter, "BIN");
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBinSaveFolder, path);
    ReadWorkingSet();
    auto outcome = std::make_shared<BinFileOutcome>();
    RunOperation([this, path, outcome](Ui& ui) { *outcome = SaveToBinFile(ws_, path, *clock_, &ui); },
                 [this, path, outcome] {
                     ShowConnection(ws_.connection);
                     if (outcome->crcField) ShowCrcField();
                     if (outcome->clearImageInfo) ClearImageInfo();
                     if (!outcome->ok) endLine_ = SaveFailedLine(*outcome, path);
                 });
}

void CPanelcastDlg::OnLoadFromBinFile() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBinLoadFolder, kBinFilter);
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBinLoadFolder, path);
    LoadBinFile(path);
}

void CPanelcastDlg::LoadBinFile(const std::string& path) {
    if (!MayDiscardChanges()) return;
    EnableControls(false);
    const BinFileOutcome outcome = LoadFromBinFile(ws_, path, this);
    if (outcome.crcField) ShowCrcField();
    if (outcome.clearWorkingSet) {
        SetEditText(IDC_MACRO_FILE, "");
        list_->ShowAll();
        SetEditText(IDC_FONT_LIST_FILE, "");
        ClearImageInfo();
        ForgetProject();
    }
    EnableControls(true);
}

void CPanelcastDlg::OnAddMacroFile() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBmpAddFolder, kMacroFilter);
    std::string chosen;
    if (!files.isEmpty() && !files[0].isEmpty()) {
        chosen = S(QFileInfo(files[0]).absoluteFilePath());
        StoreFolderOf(*services_.settings, kBmpAddFolder, chosen);
        SetStatus("");
    }
    // Cancel checks the file already named in the field again.
    ws_.macroFile = MacroFieldPath(FieldText(IDC_MACRO_FILE));
    // A file of many warnings: after the 20th box the user may stop them.
    const MacroCheckResult checked = AddMacroFile(ws_, chosen, this, MacroWarningLimit{20, true});
    if (!chosen.empty()) SetEditText(IDC_MACRO_FILE, chosen);
    if (!checked.accepted && !ws_.macroFile.empty()) ForgetRefusedMacroFile();
    ShowCrcField();
    EnableControls(true);
}

void CPanelcastDlg::ForgetRefusedMacroFile() {
    // A build would only refuse it again: the field is emptied and Status
    // names the file that was refused.
    const std::string refused = ws_.macroFile;
    ws_.macroFile.clear();
    ws_.macros.Clear();
    SetEditText(IDC_MACRO_FILE, "");
    SetStatus("Macro file refused: \"" + BaseName(refused) + "\" (not added)");
}

void CPanelcastDlg::OnAddFontList() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kFontListFolder, kFontFilter);
    if (files.isEmpty()) {
        AddFontList(ws_, "", "", this);
        return;
    }
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    // Stored before reading: the glyph files resolve against the folder kept.
    StoreFolderOf(*services_.settings, kFontListFolder, path);
    ws_.fontListFile = FieldText(IDC_FONT_LIST_FILE);
    AddFontList(ws_, path, ReadSetting(*services_.settings, kFontListFolder), this);
    SetEditText(IDC_FONT_LIST_FILE, ws_.fontListFile);
    ShowCrcField();
    SetStatus("");
}

// ----------------------------------------------------------- the controller

void CPanelcastDlg::ShowConnection(const ConnectionState& connection) {
    SetEditText(IDC_DOWNLOADABLE_SIZE, connection.downloadableSizeText);
    SetEditText(IDC_MAX_FILE_SIZE, connection.maxFileSizeText);
    static_cast<QPushButton*>(Control(IDC_CONNECT))->setText(Q(connection.connectCaption));
}

void CPanelcastDlg::ShowStoreFields() {
    EnableControls(ws_.fields.controlsEnabled);
    ShowConnection(ws_.connection);
    if (FieldText(IDC_CRC_VALUE) != ws_.fields.crcField) ShowCrcField();
    if (ws_.fields.focusOnStore) Control(IDC_STORE)->setFocus();
}

void CPanelcastDlg::OnConnectButton() {
    const std::string port = FieldText(IDC_PORT), baud = FieldText(IDC_BAUD);
    RunCancellable([this, port, baud](Ui& ui) { ToggleConnection(*serial_, ws_.connection, port, baud, &ui); },
                   [this] { ShowConnection(ws_.connection); });
}

void CPanelcastDlg::OnDetectController() {
    const std::string port = FieldText(IDC_PORT), baud = FieldText(IDC_BAUD);
    struct Detected {
        std::optional<ControllerAnswer> answer;
        ControllerRadios radios;
        ControllerType type = ControllerType::M;
    };
    auto detected = std::make_shared<Detected>();
    detected->type = ws_.controllerType;
    RunCancellable(
        [this, port, baud, detected](Ui& ui) {
            detected->answer =
                DetectControllerRadios(*serial_, ws_.connection, port, baud, &ui, detected->type, detected->radios);
        },
        [this, detected] {
            ShowConnection(ws_.connection);
            if (!detected->answer) return;
            // Set directly, without click notifications; unchecking all three
            // needs the group's exclusivity off for a moment.
            const bool checked[] = {detected->radios.kl, detected->radios.m, detected->radios.mPlus};
            for (size_t i = 0; i < std::size(kRadios); ++i) {
                auto* radio = static_cast<QAbstractButton*>(Control(kRadios[i].first));
                radio->setAutoExclusive(false);
                radio->setChecked(checked[i]);
                radio->setAutoExclusive(true);
            }
            ws_.controllerType = detected->type;
        });
}

ExtraSettings CPanelcastDlg::ReadExtraSettings() const {
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    ExtraSettings s;
    s.powerOnMacro = checked(IDC_POWER_ON_MACRO);
    s.powerOnMacroText = FieldText(IDC_POWER_ON_MACRO_TEXT);
    s.splash = checked(IDC_SPLASH);
    s.splashText = FieldText(IDC_SPLASH_TEXT);
    s.typematic = checked(IDC_TYPEMATIC);
    s.typematicDelay = FieldText(IDC_TYPEMATIC_DELAY);
    s.typematicRepeat = FieldText(IDC_TYPEMATIC_REPEAT);
    s.debounce = checked(IDC_DEBOUNCE);
    s.debounceText = FieldText(IDC_DEBOUNCE_TEXT);
    s.orientation = checked(IDC_ORIENTATION_CHECK);
    s.orientationIndex = static_cast<QComboBox*>(Control(IDC_ORIENTATION))->currentIndex();
    s.controlPort = checked(IDC_CONTROL_PORT_CHECK);
    s.controlPortIndex = static_cast<QComboBox*>(Control(IDC_CONTROL_PORT))->currentIndex();
    s.auxEscape = checked(IDC_AUX_ESCAPE);
    s.auxEscapeText = FieldText(IDC_AUX_ESCAPE_TEXT);
    return s;
}

void CPanelcastDlg::OnStoreInController() {
    // While an operation runs the button reads "Cancel".
    if (running_) {
        CancelOperation();
        return;
    }
    ReadWorkingSet();
    const std::string port = FieldText(IDC_PORT), baud = FieldText(IDC_BAUD);
    const ControllerType selected = ws_.controllerType;
    auto report = std::make_shared<StoreReport>();
    RunCancellable(
        [this, port, baud, report](Ui& ui) {
            // The extra settings are read on the dialog's thread when they are
            // sent, so changes made meanwhile count.
            auto extra = [this] {
                return workerUi_.Call<ExtraSettings>([this] { return ReadExtraSettings(); }).value_or(ExtraSettings{});
            };
            *report = Store(ws_, *serial_, port, baud, extra, *clock_, &ui);
        },
        [this, report, selected] {
            ShowStoreFields();
            // The controller holds the image, not the working set: the mark
            // clears only when the project is written or opened.
            endLine_ = StoreEndLine(*report, selected, serial_->OpenFailure());
            if (report->outcome == StoreOutcome::WrongController) {
                SetStatus(*endLine_);
                OfferAnsweredType(report->answered);
            }
        });
}

// ---------------------------------------------------------------- closing

bool CPanelcastDlg::SaveSettingsAndMayClose() {
    if (running_) {
        OfferToCancelAndClose();
        return false;
    }
    SaveSettings(*services_.settings, FieldText(IDC_PORT), FieldText(IDC_BAUD), ws_.controllerType);
    ws_.loaded.Release();
    return true;
}

void CPanelcastDlg::OnExit() {
    if (!MayDiscardChanges() || !SaveSettingsAndMayClose()) return;
    closed_ = true;
    QDialog::reject();
}

void CPanelcastDlg::reject() {
    // Esc cancels the operation in progress.
    if (running_) {
        CancelOperation();
        return;
    }
    OnExit();
}

void CPanelcastDlg::EndBySignal() {
    if (closed_) return;
    if (running_) {
        workerUi_.Shutdown();
        if (worker_.joinable()) worker_.join();
        running_ = false;
    }
    // A box still open (the worker's question, whose answer no longer
    // matters, or About) is answered Cancel: its event loop would otherwise
    // keep the program waiting for a click over a hidden dialog.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(window); box && box != this && box->isVisible()) box->reject();
    SaveSettings(*services_.settings, FieldText(IDC_PORT), FieldText(IDC_BAUD), ws_.controllerType);
    closed_ = true;
    QDialog::reject();
}

void CPanelcastDlg::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!MayDiscardChanges() || !SaveSettingsAndMayClose()) {
        event->ignore();
        return;
    }
    closed_ = true;
    event->accept();
}

void CPanelcastDlg::keyPressEvent(QKeyEvent* event) {
    // Enter presses the push button that has the focus and nothing else: it
    // never ends the dialog (and so never loses the working list).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        ShowAbout();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPanelcastDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction("&About Panelcast...", this, &CPanelcastDlg::ShowAbout);
    menu.addAction("Operation &Details...", this, &CPanelcastDlg::ShowDetails);
    menu.addSeparator();
    AddProjectEntries(menu);
    menu.exec(event->globalPos());
}

}  // namespace panelcast::app
