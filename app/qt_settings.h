// The settings store on QSettings: organisation "Quillon Systems Inc",
// application "Panelcast" (the registry key of the same name on Windows).
#pragma once

#include <QSettings>

#include "ops/settings.h"

namespace panelcast::app {

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore() : settings_("Quillon Systems Inc", "Panelcast") {}
    std::string Read(const std::string& name) override {
        return settings_.value(QString::fromLocal8Bit(name.c_str())).toString().toLocal8Bit().toStdString();
    }
    void Write(const std::string& name, const std::string& text) override {
        settings_.setValue(QString::fromLocal8Bit(name.c_str()), QString::fromLocal8Bit(text.c_str()));
        settings_.sync();
    }

private:
    QSettings settings_;
};

}  // namespace panelcast::app
