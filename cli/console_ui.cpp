#include "cli/console_ui.h"

#include <csignal>

namespace panelcast::cli {
namespace {
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

void InstallInterruptHandlers() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return gInterrupted != 0; }

MsgAnswer ConsoleUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon,
                                MsgButtons buttons) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : questionAnswer_;
}

void ConsoleUi::SetStatus(const std::string& text) {
    lastStatus_ = text;
    if (echoStatus_) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

bool ConsoleUi::Pump() { return !Interrupted(); }

}  // namespace panelcast::cli
