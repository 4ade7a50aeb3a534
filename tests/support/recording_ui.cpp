/*
 * Each Ui call is appended to a public vector for the test to inspect; MessageBox answers Ok-only
 * boxes with Ok and the other button sets from the scripted queue.
 */
#include "tests/support/recording_ui.h"

namespace panelcast::testing {

MsgAnswer RecordingUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                  MsgButtons buttons) {
    boxes.push_back({text, caption, icon, buttons});
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answers.empty()) return MsgAnswer::Cancel;
    MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
}

void RecordingUi::SetStatus(const std::string& text) { statuses.push_back(text); }

// With quitOnPump 3, calls 1 and 2 return true and call 3 and every later one return false.
bool RecordingUi::Pump() {
    ++pumps;
    return quitOnPump == 0 || pumps < quitOnPump;
}

void RecordingUi::Progress(ProgressStage stage, uint64_t done, uint64_t total) {
    progress.push_back({stage, done, total});
}

std::vector<std::string> RecordingUi::Texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
}

}  // namespace panelcast::testing
