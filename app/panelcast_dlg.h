// CPanelcastDlg: the main dialog. It builds its controls from the template
// table, reads them into the working set, calls the core operations with
// itself as the Ui, and writes the results back. File dialogs and message
// boxes go through hooks, so tests answer them by script.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/my_list_ctrl.h"
#include "core/clock.h"
#include "core/serial_io.h"
#include "core/ui.h"
#include "device/serial.h"
#include "ops/settings.h"
#include "ops/workspace.h"
#include "ports/port_system.h"

class QProgressBar;

namespace panelcast::app {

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
    const Workspace& Ws() const { return ws_; }
    ControllerType Type() const { return ws_.controllerType; }
    bool Busy() const { return ws_.fields.busy; }

    // Dialog helpers.
    void EnableControls(bool enable);
    void SetFieldText(int id, const std::string& text);
    std::string FieldText(int id) const;
    void ClearImageInfo();
    void ShowSelectedImageInfo(int offset);
    // The selected image as the controller will show it, beside the fields.
    void ShowThumbnail(const std::string& path);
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

    // Image files and list files dropped onto the list.
    void AddDroppedFiles(const std::vector<std::string>& paths);

protected:
    void reject() override;  // Esc
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void Connect(int id, void (CPanelcastDlg::*handler)());
    // Refuses while a store runs; otherwise stores the settings. True when
    // the dialog may end.
    bool SaveSettingsAndMayClose();
    // Appends the rows a list file names, as "Load BMP List" does.
    void LoadListRows(const std::string& listPath);
    QStringList ChooseFiles(FileRequest::Mode mode, const char* folderSetting, const QString& filter,
                            const QString& suffix = QString());
    // The controls into the working set before a build, and back after.
    void ReadWorkingSet();
    void ShowConnection();
    void ShowStoreFields();
    ExtraSettings ReadExtraSettings() const;
    void ClearLoadedMarker();

    DialogServices services_;
    std::unique_ptr<PortSystem> ownPorts_;
    std::unique_ptr<SerialIo> ownSerialIo_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_ = nullptr;
    std::unique_ptr<CSerial> serial_;
    Workspace ws_;
    std::map<int, QWidget*> controls_;
    CMyListCtrl* list_ = nullptr;
    bool closed_ = false;
};

}  // namespace panelcast::app
