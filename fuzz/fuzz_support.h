// What the fuzz targets share besides their input files: the check that ends
// a run, a Ui base that shows no Status text and never asks to stop, and one
// that answers every box with OK and counts what it was shown.
#pragma once

#include <cstdlib>
#include <string>

#include "core/ui.h"

namespace panelcast::fuzz {

// A broken promise ends the run, so libFuzzer keeps the input.
inline void Require(bool ok) {
    if (!ok) std::abort();
}

// A target's own Ui checks the boxes; Status texts and pumping are no part
// of what it checks.
class SilentUi : public Ui {
public:
    void SetStatus(const std::string&) override {}
    bool Pump() override { return true; }
};

class CountingUi : public SilentUi {
public:
    MsgAnswer MessageBox(const std::string& text, const std::string&, MsgIcon, MsgButtons buttons) override {
        ++boxes;
        if (buttons != MsgButtons::Ok) ++questions;
        if (text.empty()) ++emptyTexts;
        return MsgAnswer::Ok;
    }

    int boxes = 0;
    int questions = 0;
    int emptyTexts = 0;
};

}  // namespace panelcast::fuzz
