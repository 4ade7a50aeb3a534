#include "cli/console_ui.h"

#include <csignal>

#include "platform/console.h"
#include "platform/file_writer.h"

namespace panelcast::cli {
namespace {
volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gEndAtOnce = 1;

extern "C" void OnInterrupt(int signal) {
    // A command that does not poll the flag (or a second signal to one that
    // does) ends here: without the temporary file it may have been writing,
    // with the shell's status for a death by that signal.
    if (gEndAtOnce || gInterrupted) {
        RemovePendingTempFiles();
        EndProcessNow(128 + signal, "panelcast-cli: interrupted\n");
    }
    gInterrupted = signal;
}
}  // namespace

void InstallInterruptHandlers() { InstallStopHandler(OnInterrupt); }

void DeferFirstInterrupt() { gEndAtOnce = 0; }

bool Interrupted() { return gInterrupted != 0; }

int InterruptedStatus() { return 128 + static_cast<int>(gInterrupted); }

MsgAnswer ConsoleUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons buttons) {
    Print(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    messages_ += (messages_.empty() ? "" : "\n") + text;
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : questionAnswer_;
}

void ConsoleUi::SetStatus(const std::string& text) {
    lastStatus_ = text;
    if (echoStatus_) {
        Print(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

bool ConsoleUi::Pump() { return !Interrupted(); }

}  // namespace panelcast::cli
