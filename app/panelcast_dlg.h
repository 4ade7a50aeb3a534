// CPanelcastDlg: the main dialog. It builds its controls from the template
// table, reads them into the working set, calls the operations of ops/ and
// writes the results back. The device operations (Connect, Detect, Store in
// Controller, Save to .bin file with its build) run on a worker thread that
// talks to the dialog through a WorkerUi; the rest run on the dialog's
// thread with the dialog itself as the Ui. File dialogs and message boxes go
// through hooks, so tests answer them by script.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/handover.h"
#include "app/my_list_ctrl.h"
#include "app/worker_ui.h"
#include "core/clock.h"
#include "core/serial_io.h"
#include "core/ui.h"
#include "device/serial.h"
#include "ops/project.h"
#include "ops/settings.h"
#include "ops/workspace.h"
#include "ports/port_system.h"

class QAction;
class QMenu;
class QProgressBar;
class QScrollArea;

namespace panelcast::app {

class DialogUnits;
struct ControlDef;

struct FileRequest {
    enum class Mode { Open, OpenMany, Save };
    Mode mode = Mode::Open;
    QString folder;         // where it starts
    QString filter;         // Qt filter text
    QString defaultSuffix;  // added to a typed name without one
};

struct DialogHooks {
    // The chosen files; empty when cancelled.
    std::function<QStringList(QWidget* parent, const FileRequest&)> chooseFiles;
    std::function<MsgAnswer(QWidget* parent, const std::string& text, const std::string& caption, MsgIcon icon,
                            MsgButtons buttons)>
        messageBox;
};

// Real file dialogs and message boxes.
DialogHooks StandardHooks();
// The real "Save changes to the project?" box: Save, Discard or Cancel.
MsgAnswer AskSaveDiscardCancel(QWidget* parent, const std::string& text, const std::string& caption);

struct DialogServices {
    SettingsStore* settings = nullptr;  // required
    PortSystem* ports = nullptr;        // null: the machine's own
    SerialIo* serialIo = nullptr;       // null: termios
    Clock* clock = nullptr;             // null: the system clock
    DialogHooks hooks = StandardHooks();
};

class CPanelcastDlg : public QDialog, public Ui {
    Q_OBJECT
public:
    explicit CPanelcastDlg(DialogServices services, QWidget* parent = nullptr);
    ~CPanelcastDlg() override;

    // Ui: what the core operations show.
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void SetStatus(const std::string& text) override;
    bool Pump() override;
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override;

    QWidget* Control(int id) const;
    CMyListCtrl* ImageList() const { return list_; }
    QProgressBar* ProgressBar() const;
    // Read only while no operation runs.
    const Workspace& Ws() const { return ws_; }
    // Sets a text field as typing into it would not: no edit signal.
    void SetEditText(int id, const std::string& text);
    // The CRC Value field, which shows the working set's checksum text.
    void SetCrcValue(const std::string& text);
    ControllerType Type() const { return ws_.controllerType; }
    // A device operation runs on the worker thread.
    bool Busy() const { return running_; }
    // Connect, Detect or Store runs: the Store button reads "Cancel".
    // Cancelling ends the operation at its next step (a transfer is closed
    // with " Q"); its end says "Cancelled" in Status.
    bool Cancellable() const { return running_ && cancellable_; }
    void CancelOperation();
    // The serial lines of the last device operation, as the command line's
    // --trace writes them; shown by ShowDetails.
    QString LastTrace() const;
    void ShowDetails();
    // The scroll area the controls lie in: it scrolls only when the screen is
    // smaller than the dialog.
    QScrollArea* Page() const { return scroll_; }
    // Fits the window into a screen's available area: the dialog's own size
    // where it fits, else the room there is, with the controls scrolled.
    void FitToArea(const QRect& area);

    // Dialog helpers.
    void EnableControls(bool enable);
    std::string FieldText(int id) const;
    void ClearImageInfo();
    // The "Selected BMP Information" panel for the row `offset` rows from
    // the first selected one, with the image as the controller will show it
    // beside the fields. Computed on a thread of its own; the newest request
    // wins, and its boxes are shown when it is done.
    void ShowSelectedImageInfo(int offset);
    void ShowImagePanel(const std::string& path, int row);
    // True once no panel is being computed (tests wait for it).
    bool PanelIdle() const { return !panelPending_; }
    void ShowAbout();

    // Button handlers.
    void OnAddBmp();
    void OnRemoveBmp();
    void OnLoadBmpList();
    void OnSaveBmpList();
    void OnSortClicked();
    void OnSaveToBinFile();
    void OnLoadFromBinFile();
    void OnAddMacroFile();
    void OnAddFontList();
    void OnConnectButton();
    void OnDetectController();
    void OnStoreInController();
    void OnExit();
    // A signal asked the program to end: the operation in progress stops
    // (its questions answer Cancel, a transfer is closed with " Q"), the
    // settings are stored and the dialog ends.
    void EndBySignal();

    // Image files, list files and a .bin file dropped onto the list (or
    // named on the command line): added, loaded as "Load BMP List" does, and
    // loaded as "Load from .bin file" does.
    void AddDroppedFiles(const std::vector<std::string>& paths);

    // Project files (app/project_actions.cpp). The working set as a project:
    // the rows, the macro and font list fields, controller, port, baud, the
    // header choice and the extra settings as the controls show them.
    Project CurrentProject() const;
    // The project file open ("" when none) and whether the working set
    // differs from what was last saved, opened or stored.
    const std::string& ProjectFile() const { return projectPath_; }
    bool HasUnsavedChanges() const;
    // Context menu entries and their shortcuts (Ctrl+O, Ctrl+S, Ctrl+Shift+S).
    void OnOpenProject();
    bool OnSaveProject();
    bool OnSaveProjectAs();
    // Opens `path` after asking about unsaved changes; false when it was not.
    bool OpenProject(const std::string& path);
    std::vector<std::string> RecentProjects() const;

protected:
    void reject() override;  // Esc
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The controls of the dialog template on a page inside a scroll area,
    // with their handlers connected.
    void CreateControls();
    void CreateGroupFrames(const DialogUnits& units, int captionHalf);
    QWidget* CreateControl(const ControlDef& c);
    void ConnectControls();
    void PlacePageInScrollArea();
    void FitToScreen();
    void OnInitDialog();
    void Connect(int id, void (CPanelcastDlg::*handler)());
    // Refuses while a store runs; otherwise stores the settings. True when
    // the dialog may end.
    bool SaveSettingsAndMayClose();
    // Appends the rows a list file names, as "Load BMP List" does.
    void LoadListRows(const std::string& listPath);
    void LoadBinFile(const std::string& path);
    // A macro file the check refused leaves the field empty.
    void ForgetRefusedMacroFile();
    // Runs `work` on the worker thread with the worker's Ui, the lock group
    // disabled and the progress bar cleared; `done` runs on the dialog's
    // thread once it has ended.
    void RunOperation(std::function<void(Ui& ui)> work, std::function<void()> done);
    // RunOperation with the Store button turned into "Cancel" meanwhile.
    void RunCancellable(std::function<void(Ui& ui)> work, std::function<void()> done);
    void OperationEnded(const std::function<void()>& done);
    // Closing the window while an operation runs: offers to cancel it and
    // close once it has stopped.
    void OfferToCancelAndClose();
    // After a store refused for the wrong type: offers the type that answered.
    void OfferAnsweredType(ControllerAnswer answered);
    void SelectType(ControllerType type);
    // A drag moved a row: the panel's row number follows the row it shows.
    void FollowMovedRow(int from, int to);
    void ClearProgress();
    // Sets an edit field's text without mirroring it into the working set.
    // What start-up restores beyond the stored settings: the first start's
    // controller type, a stored device path whose device is absent.
    // The steps of OnInitDialog.
    struct BoxEntries {
        std::vector<std::string> ports, bauds;
    };
    BoxEntries FillBoxes();
    void RestoreStoredSettings(const BoxEntries& entries);
    void SetUpPortPopup();
    void RestoreBeyondTheSettings(const RestoredSettings& r);
    // The Port box: a typed path in full as its tool tip.
    void ShowPortToolTip();
    QStringList ChooseFiles(FileRequest::Mode mode, const char* folderSetting, const QString& filter,
                            const QString& suffix = QString());
    // The controls into the working set before a build, and back after.
    void ReadWorkingSet();
    // The connection's fields and the Connect button's caption; from a copy
    // the worker made while an operation runs.
    void ShowConnection(const ConnectionState& connection);
    void ShowStoreFields();
    void ShowCrcField();
    ExtraSettings ReadExtraSettings() const;
    // Project files (app/project_actions.cpp).
    void SetUpProjectActions();
    void AddProjectEntries(QMenu& menu);
    // True when nothing unsaved would be lost, or the user chose Save (and it
    // was saved) or Discard; while an operation runs it is left to the
    // refusal to close.
    bool MayDiscardChanges();
    bool SaveProjectTo(const std::string& path);
    // Opens `path` without asking: false (its box shown) when it was refused.
    bool OpenProjectFile(const std::string& path);
    void ApplyProject(const Project& project);
    void WriteExtraSettings(const ExtraSettings& s);
    // The current working set becomes the one nothing differs from.
    void MarkUnchanged();
    // After a .bin load emptied the lists: no project is open any more.
    void ForgetProject();
    void RememberRecent(const std::string& path);
    void UpdateTitle();

    DialogServices services_;
    std::unique_ptr<PortSystem> ownPorts_;
    std::unique_ptr<SerialIo> ownSerialIo_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_ = nullptr;
    // The wire trace of the last device operation, written from the worker;
    // the port's trace outlives the serial link that writes through it.
    mutable std::mutex traceMutex_;
    QStringList traceLines_;
    std::unique_ptr<SerialIo> trace_;
    std::unique_ptr<CSerial> serial_;
    Workspace ws_;
    std::map<int, QWidget*> controls_;
    CMyListCtrl* list_ = nullptr;
    QWidget* page_ = nullptr;  // holds every control
    QScrollArea* scroll_ = nullptr;
    bool closed_ = false;

    // What the worker and the panel's thread hand to this thread; it
    // outlives both.
    PostQueue posts_;
    // The device operation in progress.
    WorkerUi workerUi_;
    std::thread worker_;
    bool running_ = false;
    bool cancellable_ = false;
    bool cancelRequested_ = false;
    bool closeAfterOperation_ = false;
    // The Status line the operation's end shows last; none: its own texts stand.
    std::optional<std::string> endLine_;
    QString storeCaption_;  // the Store button's own caption
    // The control that had the focus when the operation began (the button
    // that started it): locking the controls moves the focus away, to Exit,
    // where the next Enter would end the program.
    QPointer<QWidget> focusBefore_;

    // The image panel: one is computed at a time; a newer request makes
    // older results stale.
    LatestJobRunner panelRunner_;
    uint64_t panelRequest_ = 0;
    bool panelPending_ = false;
    int panelRow_ = -1;  // the row the panel shows; -1: none

    // The project file and the working set it was last saved, opened or
    // stored as.
    std::string projectPath_;
    Project unchanged_;
    std::vector<QAction*> projectActions_;  // Open, Save, Save As with their shortcuts
};

}  // namespace panelcast::app
