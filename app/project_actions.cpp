// The dialog's project files: Open, Save and Save As with their shortcuts,
// the recent projects, the title's name and "*" mark, and the question
// before unsaved changes would be lost.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <sstream>

#include "app/dialog_template.h"
#include "app/panelcast_dlg.h"
#include "builder/macro_section.h"
#include "core/text.h"

namespace panelcast::app {
namespace {

// Both helpers convert through the local 8-bit encoding, so a path or text keeps the system code
// page when it crosses between std::string and Qt.
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Both letter cases of the extension are listed, so the file chooser shows either one on a
// case-sensitive file system.
const char* const kProjectFilter = "Panelcast Project (*.pcproj *.PCPROJ)";
// The settings key for the folder of the last chosen project, so the next Open or Save As starts
// in that folder.
const char* const kProjectFolder = "PROJECT_LASTPATH";
// The recent projects, newest first, one path a line.
const char* const kRecentProjects = "Recent Projects";
constexpr const char* kProgramName = "Panelcast";
constexpr const char* kSaveChangesQuestion = "Save changes to the project?";

// Each radio button's id paired with the controller type it stands for; ApplyProject walks this
// table to check the one that matches the project.
constexpr std::pair<int, ControllerType> kTypeRadios[] = {
    {IDC_RADIO_KL, ControllerType::KL}, {IDC_RADIO_M, ControllerType::M}, {IDC_RADIO_MPLUS, ControllerType::MPlus}};

}  // namespace

// Enter picks Save, the default button; Escape or closing the box gives Cancel, and any result
// other than Save or Discard also comes back as Cancel.
MsgAnswer AskSaveDiscardCancel(QWidget* parent, const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, Q(caption), Q(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save: return MsgAnswer::Save;
        case QMessageBox::Discard: return MsgAnswer::Discard;
        default: return MsgAnswer::Cancel;
    }
}

void CPanelcastDlg::SetUpProjectActions() {
    // Each action is added to the dialog with a window-wide shortcut context, so its keys work
    // while no menu is open. The same object is kept in projectActions_ so AddProjectEntries can
    // put it into a menu. `handler` is a member-function pointer that is called on this dialog.
    auto add = [this](const char* text, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        addAction(action);
        projectActions_.push_back(action);
    };
    add("&Open Project...", QKeySequence(Qt::CTRL | Qt::Key_O), &CPanelcastDlg::OnOpenProject);
    add("&Save Project", QKeySequence(Qt::CTRL | Qt::Key_S), &CPanelcastDlg::OnSaveProject);
    add("Save Project &As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &CPanelcastDlg::OnSaveProjectAs);

    // The title follows every control that is part of the project (the
    // Status and information fields are not). A radio button's click sets
    // the controller type after it toggles, and the working set's rows change
    // beside the list's own: those compare once both are done.
    const auto now = [this] { UpdateTitle(); };
    // Queues UpdateTitle to run after the current event is done, so the comparison sees the
    // controller type or the working set's rows once both have changed.
    const auto later = [this] {
        QMetaObject::invokeMethod(
            this, [this] { UpdateTitle(); }, Qt::QueuedConnection);
    };
    for (int id : {IDC_MACRO_FILE, IDC_FONT_LIST_FILE, IDC_POWER_ON_MACRO_TEXT, IDC_SPLASH_TEXT, IDC_TYPEMATIC_DELAY,
                   IDC_TYPEMATIC_REPEAT, IDC_DEBOUNCE_TEXT, IDC_AUX_ESCAPE_TEXT})
        connect(static_cast<QLineEdit*>(Control(id)), &QLineEdit::textChanged, this, now);
    for (int id : {IDC_PORT, IDC_BAUD, IDC_ORIENTATION, IDC_CONTROL_PORT})
        connect(static_cast<QComboBox*>(Control(id)), &QComboBox::currentTextChanged, this, now);
    for (int id : {IDC_POWER_ON_MACRO, IDC_SPLASH, IDC_TYPEMATIC, IDC_DEBOUNCE, IDC_ORIENTATION_CHECK,
                   IDC_CONTROL_PORT_CHECK, IDC_AUX_ESCAPE})
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::toggled, this, now);
    for (int id : {IDC_RADIO_KL, IDC_RADIO_M, IDC_RADIO_MPLUS})
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::toggled, this, later);
    // The rows of ws_ are updated apart from the list's model, so every structural or data change
    // of the model refreshes the title late.
    QAbstractItemModel* rows = list_->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, later);
    connect(rows, &QAbstractItemModel::rowsMoved, this, later);
    connect(rows, &QAbstractItemModel::modelReset, this, later);
    connect(rows, &QAbstractItemModel::layoutChanged, this, later);
    connect(rows, &QAbstractItemModel::dataChanged, this, later);
    // The project built from the new controls becomes the baseline, so a freshly opened dialog
    // shows no "*".
    MarkUnchanged();
}

void CPanelcastDlg::AddProjectEntries(QMenu& menu) {
    // While an operation runs the entries do nothing (each handler checks).
    for (QAction* action : projectActions_) menu.addAction(action);
    // The submenu is rebuilt on each call from the stored list, keeping only paths that
    // ExistingRecentProjects returns.
    QMenu* recent = menu.addMenu("&Recent Projects");
    const std::vector<std::string> paths = ExistingRecentProjects(RecentProjects());
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        QString text = Q(path);
        text.replace("&", "&&");  // a "&" in a name is not a mnemonic
        // Entries are numbered from 1 as access keys. For example, the second path "a&b.pcproj"
        // becomes "&2 a&&b.pcproj", which shows as "2 a&b.pcproj" with 2 underlined.
        QAction* entry = recent->addAction(QString("&%1 %2").arg(i + 1).arg(text));
        // The path is captured by value because `paths` is gone when the entry fires; OpenProject
        // asks about unsaved changes first.
        connect(entry, &QAction::triggered, this, [this, path] { OpenProject(path); });
    }
    // The submenu is greyed out when it is empty or while an operation runs.
    recent->setEnabled(!paths.empty() && !running_);
}

// Collects everything a project file holds. The rows, controller type and header come from the
// working set, the file, port and baud fields come from the controls, and the remaining options
// come from ReadExtraSettings.
Project CPanelcastDlg::CurrentProject() const {
    Project p;
    p.images = ws_.rows;
    p.macroFile = MacroFieldPath(FieldText(IDC_MACRO_FILE));
    p.fontList = FieldText(IDC_FONT_LIST_FILE);
    p.controllerType = ws_.controllerType;
    p.port = FieldText(IDC_PORT);
    p.baud = FieldText(IDC_BAUD);
    p.header = ws_.header;
    p.extra = ReadExtraSettings();
    return p;
}

bool CPanelcastDlg::HasUnsavedChanges() const {
    const Project current = CurrentProject();
    // An untitled set with nothing in it is nothing to lose.
    if (projectPath_.empty() && HoldsNoWork(current)) return false;
    // The comparison is against the snapshot taken by the last MarkUnchanged.
    return !SameProject(current, unchanged_);
}

void CPanelcastDlg::MarkUnchanged() {
    // Runs after every open, save and forget and at setup; every later change check compares
    // against this snapshot.
    unchanged_ = CurrentProject();
    UpdateTitle();
}

void CPanelcastDlg::UpdateTitle() {
    // Called for every change of a control, also while the dialog is built.
    if (!list_ || controls_.empty()) return;
    const bool changed = HasUnsavedChanges();
    if (projectPath_.empty() && !changed) {
        setWindowTitle(kDialogCaption);
        return;
    }
    // An untitled set with changes shows "Untitled* - " and the caption. A saved file shows its
    // display name, with "*" only while it differs from the baseline.
    const std::string name = projectPath_.empty() ? "Untitled" : ProjectDisplayName(projectPath_);
    setWindowTitle(Q(name + (changed ? "*" : "") + " - " + kDialogCaption));
}

bool CPanelcastDlg::MayDiscardChanges() {
    // Returns true when the caller may go on. While an operation runs, nothing is asked.
    if (running_ || !HasUnsavedChanges()) return true;
    switch (MessageBox(kSaveChangesQuestion, kProgramName, MsgIcon::Warning, MsgButtons::SaveDiscardCancel)) {
        // The save's own result is returned, so a cancelled Save As or a failed write also stops
        // the caller.
        case MsgAnswer::Save: return OnSaveProject();
        case MsgAnswer::Discard: return true;
        default: return false;
    }
}

void CPanelcastDlg::OnOpenProject() {
    if (running_ || !MayDiscardChanges()) return;
    // Only the first chosen file is used.
    const QStringList files = ChooseFiles(FileRequest::Mode::Open, kProjectFolder, kProjectFilter);
    if (files.isEmpty()) return;
    // The path is made absolute, so the recent list and the title hold a full path. The folder is
    // stored before the load, so it is remembered even if the load fails.
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kProjectFolder, path);
    OpenProjectFile(path);
}

// This is the entry point for the recent projects. It gives false when the user refuses or the
// load fails.
bool CPanelcastDlg::OpenProject(const std::string& path) {
    if (running_ || !MayDiscardChanges()) return false;
    return OpenProjectFile(path);
}

bool CPanelcastDlg::OpenProjectFile(const std::string& path) {
    Project project;
    std::string error;
    // On a failed load nothing has been applied yet, so the controls, projectPath_ and the recent
    // list stay as they were.
    if (!LoadProjectFile(path, project, error)) {
        ShowError(this, error, kProgramName);
        return false;
    }
    ApplyProject(project);
    projectPath_ = path;
    RememberRecent(path);
    // MarkUnchanged comes after ApplyProject and after setting the path, so the baseline is the
    // applied state and the title has no "*".
    MarkUnchanged();
    SetStatus("Opened project \"" + ProjectDisplayName(path) + "\"");
    return true;
}

void CPanelcastDlg::ApplyProject(const Project& p) {
    ws_.rows = p.images;
    list_->ShowAll();
    // The loaded state, the image information and the CRC field are reset because they described
    // the rows that were just replaced.
    ws_.loaded.isLoaded = false;
    ClearImageInfo();
    SetCrcValue("");

    // The macro file is checked into the table as "Add Macro File" does;
    // its boxes name what is wrong with it.
    SetEditText(IDC_MACRO_FILE, p.macroFile);
    ws_.macroFile = p.macroFile;
    // The table is emptied first, so entries from the previous project never survive. With no
    // macro file, it stays empty.
    ws_.macros = MacroTable();
    if (!p.macroFile.empty()) AddMacroFile(ws_, "", this);
    SetEditText(IDC_FONT_LIST_FILE, p.fontList);
    if (!p.fontList.empty()) {
        SetFontList(ws_, p.fontList);
        // Builds resolve the glyph files against the kept folder.
        StoreFolderOf(*services_.settings, kFontListFolder, p.fontList);
    } else {
        // This clears the previous project's font list when the new project names none.
        ws_.fontListFile.clear();
    }
    ws_.header = p.header;
    // A header path the project names outside its folder is written only
    // when the user agrees here.
    if (HeaderOutsideItsFolder(ws_.header) &&
        MessageBox("This project writes its macro header file outside the project's folder:\n" + ws_.header.path +
                       "\n\nWrite the header file there?",
                   kProgramName, MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok)
        ws_.header.confinedTo.clear();

    for (const auto& [id, type] : kTypeRadios) {
        auto* radio = static_cast<QAbstractButton*>(Control(id));
        // Exclusivity is switched off while setting the buttons, because a checked button in an
        // exclusive group cannot be unchecked directly. If the type matches no entry, all three
        // end up unchecked.
        radio->setAutoExclusive(false);
        radio->setChecked(type == p.controllerType);
        radio->setAutoExclusive(true);
    }
    // This is set here because setChecked does not emit clicked, and the click is what normally
    // updates the controller type.
    ws_.controllerType = p.controllerType;

    auto* port = static_cast<QComboBox*>(Control(IDC_PORT));
    // An empty port leaves the current choice. MatchFixedString ignores case, so "com3" selects
    // "COM3"; a port that is not listed goes into the editable text.
    if (!p.port.empty()) {
        const int index = port->findText(Q(p.port), Qt::MatchFixedString);
        if (index >= 0)
            port->setCurrentIndex(index);
        else
            port->setEditText(Q(p.port));
    }
    auto* baud = static_cast<QComboBox*>(Control(IDC_BAUD));
    // A baud rate not in the list leaves the current rate selected.
    if (const int index = baud->findText(Q(p.baud)); index >= 0) baud->setCurrentIndex(index);
    WriteExtraSettings(p.extra);
}

// Writes each check box and its field, and sets the combo boxes by index. Every write can trigger
// a title update; the caller's MarkUnchanged settles the title afterwards.
void CPanelcastDlg::WriteExtraSettings(const ExtraSettings& s) {
    auto tick = [this](int id, bool on) { static_cast<QCheckBox*>(Control(id))->setChecked(on); };
    tick(IDC_POWER_ON_MACRO, s.powerOnMacro);
    SetEditText(IDC_POWER_ON_MACRO_TEXT, s.powerOnMacroText);
    tick(IDC_SPLASH, s.splash);
    SetEditText(IDC_SPLASH_TEXT, s.splashText);
    tick(IDC_TYPEMATIC, s.typematic);
    SetEditText(IDC_TYPEMATIC_DELAY, s.typematicDelay);
    SetEditText(IDC_TYPEMATIC_REPEAT, s.typematicRepeat);
    tick(IDC_DEBOUNCE, s.debounce);
    SetEditText(IDC_DEBOUNCE_TEXT, s.debounceText);
    tick(IDC_ORIENTATION_CHECK, s.orientation);
    static_cast<QComboBox*>(Control(IDC_ORIENTATION))->setCurrentIndex(s.orientationIndex);
    tick(IDC_CONTROL_PORT_CHECK, s.controlPort);
    static_cast<QComboBox*>(Control(IDC_CONTROL_PORT))->setCurrentIndex(s.controlPortIndex);
    tick(IDC_AUX_ESCAPE, s.auxEscape);
    SetEditText(IDC_AUX_ESCAPE_TEXT, s.auxEscapeText);
}

// Returns true only when the project was written, which MayDiscardChanges relies on.
bool CPanelcastDlg::OnSaveProject() {
    if (running_) return false;
    if (projectPath_.empty()) return OnSaveProjectAs();
    return SaveProjectTo(projectPath_);
}

bool CPanelcastDlg::OnSaveProjectAs() {
    if (running_) return false;
    const QStringList files = ChooseFiles(FileRequest::Mode::Save, kProjectFolder, kProjectFilter, "pcproj");
    // A cancelled chooser returns false, so a pending Open or close stops.
    if (files.isEmpty()) return false;
    const std::string path = S(QFileInfo(files[0]).absoluteFilePath());
    StoreFolderOf(*services_.settings, kProjectFolder, path);
    return SaveProjectTo(path);
}

bool CPanelcastDlg::SaveProjectTo(const std::string& path) {
    std::string error;
    // The path, the recent list and the baseline change only after a successful write, so a failed
    // save keeps the "*" and the old path.
    if (!SaveProjectFile(path, CurrentProject(), error)) {
        ShowError(this, error, kProgramName);
        return false;
    }
    projectPath_ = path;
    RememberRecent(path);
    MarkUnchanged();
    SetStatus("Saved project \"" + ProjectDisplayName(path) + "\"");
    return true;
}

void CPanelcastDlg::ForgetProject() {
    // The current contents become the baseline, so the title goes back to the bare caption.
    projectPath_.clear();
    MarkUnchanged();
}

std::vector<std::string> CPanelcastDlg::RecentProjects() const {
    std::vector<std::string> paths;
    std::istringstream lines(services_.settings->Read(kRecentProjects));
    // Blank lines are skipped: "a\n\nb\n" gives {a, b}, and an empty setting gives an empty list.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) paths.push_back(line);
    return paths;
}

void CPanelcastDlg::RememberRecent(const std::string& path) {
    // A name with a line break cannot be kept one a line.
    if (path.find('\n') != std::string::npos) return;
    std::string text;
    // Each path is followed by "\n", which is the separator RecentProjects splits on.
    for (const std::string& p : PushRecentProject(RecentProjects(), path)) text += p + "\n";
    services_.settings->Write(kRecentProjects, text);
}

}  // namespace panelcast::app
