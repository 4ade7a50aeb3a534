/*
 * Builds a fixed-size About dialog from one horizontal row. The program icon sits on the left at
 * 48 by 48 pixels. Two centred text lines fill the middle and take all spare width. An OK button
 * sits at the top right and closes the dialog by accepting it.
 */
#include "app/about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_icon.h"

namespace panelcast::app {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Panelcast");
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    auto* version = new QLabel("Panelcast Version 2.6.2 Alpha", this);
    version->setAlignment(Qt::AlignCenter);
    auto* maker = new QLabel("Quillon Systems Inc\nTools for the Vistelx display controllers", this);
    maker->setAlignment(Qt::AlignCenter);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(maker);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    setLayout(row);
    // Fixed to the size hint, which is computed only after setLayout, so the dialog cannot be
    // resized and keeps exactly the space its contents ask for.
    setFixedSize(sizeHint());
}

}  // namespace panelcast::app
