// A Ui that records everything shown and answers questions from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/ui.h"

namespace panelcast::testing {

struct ShownBox {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgButtons buttons;

    bool operator==(const ShownBox&) const = default;
};

class RecordingUi : public Ui {
public:
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void SetStatus(const std::string& text) override;
    bool Pump() override;
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override;

    // Answers given to OkCancel questions, in order; Cancel once they run out.
    std::deque<MsgAnswer> answers;
    // Pump() returns false from this call on (counting from 1); 0 means never.
    int quitOnPump = 0;

    std::vector<ShownBox> boxes;
    std::vector<std::string> statuses;
    struct ProgressCall {
        ProgressStage stage;
        uint64_t done, total;
        bool operator==(const ProgressCall&) const = default;
    };
    std::vector<ProgressCall> progress;
    int pumps = 0;

    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }
    std::vector<std::string> Texts() const;
};

}  // namespace panelcast::testing
