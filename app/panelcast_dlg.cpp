#include "app/panelcast_dlg.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/dialog_template.h"
#include "device/connection.h"
#include "image/image_info.h"
#include "image/image_list.h"
#include "image/render.h"
#include "ops/image_rows.h"
#include "platform/sysfs_port_system.h"
#include "platform/system_clock.h"
#include "platform/termios_serial.h"
#include "ports/port_box.h"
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
        QMessageBox box(BoxIcon(icon), Q(caption), Q(text),
                        buttons == MsgButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, parent);
        if (buttons == MsgButtons::OkCancel) box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    };
    return hooks;
}

CPanelcastDlg::CPanelcastDlg(DialogServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    if (!services_.ports) {
        ownPorts_ = std::make_unique<SysfsPortSystem>();
        services_.ports = ownPorts_.get();
    }
    if (!services_.serialIo) {
        ownSerialIo_ = std::make_unique<TermiosSerial>();
        services_.serialIo = ownSerialIo_.get();
    }
    if (!services_.clock) {
        ownClock_ = std::make_unique<SystemClock>();
        services_.clock = ownClock_.get();
    }
    clock_ = services_.clock;
    serial_ = std::make_unique<CSerial>(*services_.serialIo, *clock_);
    ws_.fields.changed = [this] { ShowStoreFields(); };
    setWindowTitle(kDialogCaption);
    setWindowIcon(ProgramIcon());
    CreateControls();
    OnInitDialog();
}

CPanelcastDlg::~CPanelcastDlg() { ws_.fields.changed = nullptr; }

// ------------------------------------------------------------- the controls

void CPanelcastDlg::CreateControls() {
    // Dialog units with the dialog font, as the template measures them.
    const QFontMetrics fm(font());
    const double charWidth = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    const double lineHeight = fm.height();
    auto px = [&](const Rect& r) {
        const int x = static_cast<int>(r.x * charWidth / 4 + 0.5), y = static_cast<int>(r.y * lineHeight / 8 + 0.5);
        const int right = static_cast<int>((r.x + r.w) * charWidth / 4 + 0.5);
        const int bottom = static_cast<int>((r.y + r.h) * lineHeight / 8 + 0.5);
        return QRect(x, y, right - x, bottom - y);
    };
    setFixedSize(px(kDialogSize).size());

    // Group boxes as the template draws them: the frame's top line runs
    // through the middle of the caption. Styles differ in where they put a
    // group box's own title, so the caption is a label laid over the frame.
    const int captionHalf = fm.height() / 2;
    for (const GroupDef& g : Groups()) {
        const QRect r = px(g.rect);
        auto* frame = new QGroupBox(this);
        frame->setGeometry(r.adjusted(0, captionHalf, 0, 0));
        auto* caption = new QLabel(g.caption, this);
        caption->setAutoFillBackground(true);
        caption->setContentsMargins(2, 0, 2, 0);
        caption->adjustSize();
        caption->move(r.x() + static_cast<int>(charWidth * 1.5), r.y());
    }
    for (const ControlDef& c : Controls()) {
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::Button:
            case ControlKind::MultiLineButton: {
                auto* b = new QPushButton(c.caption, this);
                // Enter presses only the button that has the focus.
                b->setAutoDefault(false);
                w = b;
                break;
            }
            case ControlKind::Radio: w = new QRadioButton(c.caption, this); break;
            case ControlKind::Check: w = new QCheckBox(c.caption, this); break;
            case ControlKind::DropDown: w = new QComboBox(this); break;
            case ControlKind::Edit:
            case ControlKind::RightEdit: {
                auto* e = new QLineEdit(this);
                if (c.kind == ControlKind::RightEdit) e->setAlignment(Qt::AlignRight);
                e->setReadOnly(c.readOnly);
                w = e;
                break;
            }
            case ControlKind::ListView: w = list_ = new CMyListCtrl(this); break;
            case ControlKind::ListBox: {
                // A hex dump reads best in a fixed-width font.
                auto* l = new QListWidget(this);
                QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                fixed.setPointSizeF(std::max(6.0, font().pointSizeF() - 2));
                l->setFont(fixed);
                w = l;
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new QLabel(this);
                picture->setFrameShape(QFrame::StyledPanel);
                picture->setAlignment(Qt::AlignCenter);
                w = picture;
                break;
            }
            case ControlKind::Label: w = new QLabel(c.caption, this); break;
            case ControlKind::Progress: {
                auto* p = new QProgressBar(this);
                p->setRange(0, 1);
                p->setValue(0);
                p->setTextVisible(true);
                p->setFormat("");
                w = p;
                break;
            }
        }
        w->setGeometry(px(c.rect));
        w->setEnabled(!c.disabled);
        if (c.id != IDC_STATIC) {
            w->setObjectName(QString("control%1").arg(c.id));
            controls_[c.id] = w;
        }
    }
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
    list_->onFilesDropped = [this](const std::vector<std::string>& paths) { AddDroppedFiles(paths); };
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

    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    // A typed device path reaches ports discovery does not list (the
    // simulator's pseudo-terminal, /dev/serial/by-id links).
    port->setEditable(true);
    port->setInsertPolicy(QComboBox::NoInsert);
    std::vector<std::string> portEntries;
    for (const PortBoxEntry& e : PortBoxEntries(*services_.ports)) {
        portEntries.push_back(e.entry);
        port->addItem(Q(e.entry));
        port->setItemData(port->count() - 1, Q(e.friendlyName.empty() ? e.devicePath : e.friendlyName),
                          Qt::ToolTipRole);
    }
    auto* baud = static_cast<QComboBox*>(Control(IDC_BAUD));
    std::vector<std::string> baudEntries;
    for (const char* b : kBaudRates) {
        baudEntries.emplace_back(b);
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

    const RestoredSettings r = RestoreSettings(*services_.settings, portEntries, port->currentIndex(), baudEntries,
                                               baud->currentIndex(), ws_.controllerType);
    port->setCurrentIndex(r.portIndex);
    baud->setCurrentIndex(r.baudIndex);
    if (r.changeRadios) {
        static_cast<QAbstractButton*>(Control(IDC_RADIO_M))->setChecked(r.radioM);
        static_cast<QAbstractButton*>(Control(IDC_RADIO_MPLUS))->setChecked(r.radioMPlus);
    }
    ws_.controllerType = r.controllerType;

    SetFieldText(IDC_STATUS, "Not connected");
    SetFieldText(IDC_DOWNLOADABLE_SIZE, "?");
    SetFieldText(IDC_MAX_FILE_SIZE, "?");
    Control(IDC_SORT)->setEnabled(true);
}

// ------------------------------------------------------------ the helpers

void CPanelcastDlg::EnableControls(bool enable) {
    for (int id : LockGroup()) Control(id)->setEnabled(enable);
}

void CPanelcastDlg::SetFieldText(int id, const std::string& text) {
    // The store shows the CRC Value field from the working set: keep it in step.
    if (id == IDC_CRC_VALUE) ws_.fields.crcField = text;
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
    for (int id : {IDC_INFO_IMAGE, IDC_INFO_SIZE, IDC_INFO_BITS, IDC_INFO_BYTES_PER_LINE, IDC_INFO_TOTAL_BYTES,
                   IDC_INFO_COLORS, IDC_INFO_COMPRESSED})
        SetFieldText(id, "");
    static_cast<QListWidget*>(Control(IDC_NOTES))->clear();
    static_cast<QLabel*>(Control(IDC_THUMBNAIL))->clear();
}

void CPanelcastDlg::ShowSelectedImageInfo(int offset) {
    const int first = list_->FirstSelectedRow();
    if (first < 0) return;
    const int row = first + offset;
    if (row < 0 || row >= list_->count()) return;
    const std::string path = S(list_->item(row)->text());
    const auto info = ComputeImageInfo(path, row, this);
    if (!info) return;
    SetFieldText(IDC_INFO_IMAGE, info->image);
    SetFieldText(IDC_INFO_SIZE, info->size);
    SetFieldText(IDC_INFO_BITS, info->bitsPerPixel);
    SetFieldText(IDC_INFO_COLORS, info->colors);
    SetFieldText(IDC_INFO_BYTES_PER_LINE, info->bytesPerLine);
    SetFieldText(IDC_INFO_TOTAL_BYTES, info->totalBytes);
    SetFieldText(IDC_INFO_COMPRESSED, info->compressed);
    auto* notes = static_cast<QListWidget*>(Control(IDC_NOTES));
    notes->clear();
    for (const auto& line : info->notes) notes->addItem(Q(line));
    ShowThumbnail(path);
}

void CPanelcastDlg::ShowThumbnail(const std::string& path) {
    auto* picture = static_cast<QLabel*>(Control(IDC_THUMBNAIL));
    std::string problem;
    const auto rendered = RenderImageFile(path, &problem);
    if (!rendered) {
        picture->clear();
        picture->setToolTip(Q(problem));
        return;
    }
    const RgbaImage thumb = Thumbnail(*rendered, static_cast<uint32_t>(picture->width() - 4),
                                      static_cast<uint32_t>(picture->height() - 4));
    const QImage image(thumb.pixels.data(), static_cast<int>(thumb.width), static_cast<int>(thumb.height),
                       static_cast<int>(thumb.width * 4), QImage::Format_RGBA8888);
    picture->setPixmap(QPixmap::fromImage(image.copy()));
    picture->setToolTip(QString("As the controller will show it: %1 x %2").arg(rendered->width).arg(rendered->height));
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

void CPanelcastDlg::SetStatus(const std::string& text) { SetFieldText(IDC_STATUS, text); }

bool CPanelcastDlg::Pump() {
    QCoreApplication::processEvents();
    return !closed_;
}

void CPanelcastDlg::Progress(ProgressStage stage, uint64_t done, uint64_t total) {
    QProgressBar* bar = ProgressBar();
    // Whole percent steps keep the bar's range within int.
    bar->setRange(0, 1000);
    bar->setValue(total ? static_cast<int>(done * 1000 / total) : 1000);
    bar->setFormat(stage == ProgressStage::Erase ? "Erasing %p%" : "Sending %p%");
}

// --------------------------------------------------------- the image list

void CPanelcastDlg::ClearLoadedMarker() { ws_.loaded.isLoaded = false; }

QStringList CPanelcastDlg::ChooseFiles(FileRequest::Mode mode, const char* folderSetting, const QString& filter,
                                       const QString& suffix) {
    FileRequest r;
    r.mode = mode;
    r.folder = Q(ReadSetting(*services_.settings, folderSetting));
    r.filter = filter;
    r.defaultSuffix = suffix;
    return services_.hooks.chooseFiles(this, r);
}

void CPanelcastDlg::OnAddBmp() {
    const QStringList files = ChooseFiles(FileRequest::Mode::OpenMany, kBmpAddFolder, kImageFilter);
    if (files.isEmpty()) return;
    for (int i = 0; i < files.size(); ++i) {
        const std::string path = S(QFileInfo(files[i]).absoluteFilePath());
        list_->InsertRow(-1, path);
        if (i == 0) StoreFolderOf(*services_.settings, kBmpAddFolder, path);
    }
    ClearLoadedMarker();
    SetStatus("");
}

void CPanelcastDlg::OnRemoveBmp() {
    std::vector<int> selected = list_->SelectedRows();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        SetFieldText(IDC_CRC_VALUE, "");
        delete list_->takeItem(*it);
    }
    ClearLoadedMarker();
    SetStatus("");
    ClearImageInfo();
}

void CPanelcastDlg::OnLoadBmpList() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBmpAddFolder, kListFilter);
    if (files.isEmpty()) return;
    const std::string listPath = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBmpAddFolder, listPath);
    LoadListRows(listPath);
    ClearLoadedMarker();
    SetStatus("");
}

void CPanelcastDlg::LoadListRows(const std::string& listPath) {
    std::vector<std::string> rows;
    LoadImageList(listPath, rows, this);
    for (const auto& row : rows) {
        list_->InsertRow(-1, row);
        SetFieldText(IDC_CRC_VALUE, "");
    }
}

void CPanelcastDlg::OnSaveBmpList() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Save, kBmpListSaveFolder, kListFilter, "LST");
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    std::string error;
    if (!SaveImageList(path, list_->Rows(), &error)) {
        ShowError(this, error, path);
        return;
    }
    MessageBox(path, "Saved Okay", MsgIcon::Information, MsgButtons::Ok);
    StoreFolderOf(*services_.settings, kBmpListSaveFolder, path);
}

void CPanelcastDlg::OnSortClicked() { list_->SetSorted(static_cast<QCheckBox*>(Control(IDC_SORT))->isChecked()); }

void CPanelcastDlg::AddDroppedFiles(const std::vector<std::string>& paths) {
    bool added = false;
    for (const auto& path : paths) {
        const QString lower = Q(path).toLower();
        if (lower.endsWith(".lst")) {
            StoreFolderOf(*services_.settings, kBmpAddFolder, path);
            LoadListRows(path);
            added = true;
        } else if (lower.endsWith(".bmp") || lower.endsWith(".gif")) {
            list_->InsertRow(-1, path);
            added = true;
        }
    }
    if (!added) return;
    ClearLoadedMarker();
    SetStatus("");
}

bool CPanelcastDlg::eventFilter(QObject* watched, QEvent* event) {
    // The list's key-down: show the row the key is about to select.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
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
    ws_.rows = list_->Rows();
    // The builder takes the file named in each field as it stands now.
    ws_.macroFile = FieldText(IDC_MACRO_FILE).substr(0, 260);
    ws_.fontListFile = FieldText(IDC_FONT_LIST_FILE);
    ws_.fontFolder = ReadSetting(*services_.settings, kFontListFolder);
}

void CPanelcastDlg::OnSaveToBinFile() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Save, kBinSaveFolder, kBinFilter, "BIN");
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBinSaveFolder, path);
    EnableControls(false);
    ReadWorkingSet();
    const BinFileOutcome outcome = SaveToBinFile(ws_, path, *clock_, this);
    ShowConnection();
    if (outcome.crcField) SetFieldText(IDC_CRC_VALUE, *outcome.crcField);
    if (outcome.clearImageInfo) ClearImageInfo();
    EnableControls(true);
}

void CPanelcastDlg::OnLoadFromBinFile() {
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBinLoadFolder, kBinFilter);
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kBinLoadFolder, path);
    EnableControls(false);
    const BinFileOutcome outcome = LoadFromBinFile(ws_, path, this);
    if (outcome.crcField) SetFieldText(IDC_CRC_VALUE, *outcome.crcField);
    if (outcome.clearWorkingSet) {
        SetFieldText(IDC_MACRO_FILE, "");
        list_->clear();
        SetFieldText(IDC_FONT_LIST_FILE, "");
        ClearImageInfo();
    }
    EnableControls(true);
}

void CPanelcastDlg::OnAddMacroFile() {
    ws_.macros.Clear();
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kBmpAddFolder, kMacroFilter);
    if (!files.isEmpty() && !files[0].isEmpty()) {
        const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
        StoreFolderOf(*services_.settings, kBmpAddFolder, path);
        SetFieldText(IDC_MACRO_FILE, path);
        ClearLoadedMarker();
        SetStatus("");
        SetFieldText(IDC_CRC_VALUE, "");
    }
    // Cancel checks the file already named in the field again.
    const std::string path = FieldText(IDC_MACRO_FILE).substr(0, 260);
    if (!path.empty()) CheckMacroFile(path, ws_.macros, this);
    EnableControls(true);
}

void CPanelcastDlg::OnAddFontList() {
    ws_.fonts.fontCount = 0;
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kFontListFolder, kFontFilter);
    if (files.isEmpty()) return;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    // Stored before reading: the glyph files resolve against the list's folder.
    StoreFolderOf(*services_.settings, kFontListFolder, path);
    if (::access(path.c_str(), R_OK) == 0) SetFieldText(IDC_FONT_LIST_FILE, path);
    int accepted = 0;
    LoadFontList(path, ReadSetting(*services_.settings, kFontListFolder), ws_.fonts, this, &accepted);
    if (accepted != 0) SetFieldText(IDC_CRC_VALUE, "");
    ClearLoadedMarker();
    SetStatus("");
}

// ----------------------------------------------------------- the controller

void CPanelcastDlg::ShowConnection() {
    SetFieldText(IDC_DOWNLOADABLE_SIZE, ws_.connection.downloadableSizeText);
    SetFieldText(IDC_MAX_FILE_SIZE, ws_.connection.maxFileSizeText);
    static_cast<QPushButton*>(Control(IDC_CONNECT))->setText(Q(ws_.connection.connectCaption));
}

void CPanelcastDlg::ShowStoreFields() {
    EnableControls(ws_.fields.controlsEnabled);
    ShowConnection();
    if (FieldText(IDC_CRC_VALUE) != ws_.fields.crcField) SetFieldText(IDC_CRC_VALUE, ws_.fields.crcField);
    if (ws_.fields.focusOnStore) Control(IDC_STORE)->setFocus();
}

void CPanelcastDlg::OnConnectButton() {
    panelcast::OnConnectButton(*serial_, ws_.connection, FieldText(IDC_PORT), FieldText(IDC_BAUD), this);
    ShowConnection();
}

void CPanelcastDlg::OnDetectController() {
    ControllerRadios radios;
    ControllerType type = ws_.controllerType;
    const auto answer =
        DetectController(*serial_, ws_.connection, FieldText(IDC_PORT), FieldText(IDC_BAUD), this, type, radios);
    ShowConnection();
    if (!answer) return;
    // Set directly, without click notifications; unchecking all three needs
    // the group's exclusivity off for a moment.
    const bool checked[] = {radios.kl, radios.m, radios.mPlus};
    for (size_t i = 0; i < std::size(kRadios); ++i) {
        auto* radio = static_cast<QAbstractButton*>(Control(kRadios[i].first));
        radio->setAutoExclusive(false);
        radio->setChecked(checked[i]);
        radio->setAutoExclusive(true);
    }
    ws_.controllerType = type;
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
    ReadWorkingSet();
    QProgressBar* bar = ProgressBar();
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setFormat("");
    Store(ws_, *serial_, FieldText(IDC_PORT), FieldText(IDC_BAUD), [this] { return ReadExtraSettings(); }, *clock_,
          this);
    ShowStoreFields();
}

// ---------------------------------------------------------------- closing

bool CPanelcastDlg::SaveSettingsAndMayClose() {
    if (ws_.fields.busy) {
        ShowError(this, "Cannot close the application!.\nVistel download operation in progress", "Panelcast");
        return false;
    }
    SaveSettings(*services_.settings, FieldText(IDC_PORT), FieldText(IDC_BAUD), ws_.controllerType);
    ws_.loaded.Release();
    return true;
}

void CPanelcastDlg::OnExit() {
    if (!SaveSettingsAndMayClose()) return;
    closed_ = true;
    QDialog::reject();
}

void CPanelcastDlg::reject() { OnExit(); }

void CPanelcastDlg::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!SaveSettingsAndMayClose()) {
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
    menu.exec(event->globalPos());
}

}  // namespace panelcast::app
