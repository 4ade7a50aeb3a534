// The command line's Ui: message boxes go to stderr as "caption: text",
// questions are answered by a fixed policy, status texts optionally echoed.
#pragma once

#include <cstdio>
#include <string>

#include "core/ui.h"

namespace panelcast::cli {

class ConsoleUi : public Ui {
public:
    explicit ConsoleUi(MsgAnswer questionAnswer = MsgAnswer::Cancel, bool echoStatus = false)
        : questionAnswer_(questionAnswer), echoStatus_(echoStatus) {}

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void SetStatus(const std::string& text) override;
    bool Pump() override;

    const std::string& LastStatus() const { return lastStatus_; }
    // The texts of the boxes shown so far, one after the other.
    const std::string& Messages() const { return messages_; }
    void SetQuestionAnswer(MsgAnswer a) { questionAnswer_ = a; }

private:
    MsgAnswer questionAnswer_;
    bool echoStatus_;
    std::string lastStatus_;
    std::string messages_;
};

// SIGINT, SIGTERM and SIGHUP end the program at once (removing a temporary file
// being written), unless the command has called DeferFirstInterrupt: then the
// first one only sets the flag that Interrupted() reads, so the command can
// close what it holds (a store closes its transfer), and a second one ends
// the program.
void InstallInterruptHandlers();
void DeferFirstInterrupt();
bool Interrupted();
// The shell's status for a death by the signal that set the flag: 128 + N.
int InterruptedStatus();

}  // namespace panelcast::cli
