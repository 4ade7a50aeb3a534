// CAboutDlg: the About box, with the program icon and the version.
#pragma once

#include <QDialog>

namespace panelcast::app {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace panelcast::app
