// panelcast: the main dialog.
#include <QApplication>

#include "app/app_icon.h"
#include "app/panelcast_dlg.h"
#include "app/qt_settings.h"

namespace panelcast::app {

// The application object: runs the main dialog modally; the process ends
// when it closes.
class CPanelcastApp {
public:
    CPanelcastApp(int& argc, char** argv) : app_(argc, argv) {
        QCoreApplication::setOrganizationName("Quillon Systems Inc");
        QCoreApplication::setApplicationName("Panelcast");
        QApplication::setWindowIcon(ProgramIcon());
    }
    int InitInstance() {
        QtSettingsStore settings;
        DialogServices services;
        services.settings = &settings;
        CPanelcastDlg dialog(services);
        dialog.exec();
        return 0;
    }

private:
    QApplication app_;
};

}  // namespace panelcast::app

int main(int argc, char** argv) {
    panelcast::app::CPanelcastApp app(argc, argv);
    return app.InitInstance();
}
