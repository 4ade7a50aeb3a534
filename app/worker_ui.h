// The Ui a device operation talks to from the dialog's worker thread.
//
// Status texts and progress are handed to the dialog's thread without
// waiting, so the serial line is never held up by painting. A message box or
// a question is shown on the dialog's thread while the worker waits for the
// answer, so an operation's order of texts and questions stays exactly as on
// a single thread. Boxes the operation did not ask for (About, the refusal
// to close) run on the dialog's thread and never pause the worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/handover.h"
#include "core/ui.h"

namespace panelcast::app {

class WorkerUi : public Ui {
public:
    // What the dialog does with each report, called on its own thread.
    struct Target {
        std::function<MsgAnswer(const std::string& text, const std::string& caption, MsgIcon, MsgButtons)> box;
        std::function<void(const std::string& text)> status;
        std::function<void(ProgressStage, uint64_t done, uint64_t total)> progress;
    };

    // `posts` lives on the dialog's thread: every report runs there.
    WorkerUi(PostQueue& posts, Target target);

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void SetStatus(const std::string& text) override;
    bool Pump() override;
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override;

    // Runs `f` on the dialog's thread and waits for its result; nothing once
    // the dialog is closing.
    template <class T>
    std::optional<T> Call(std::function<T()> f) {
        auto result = std::make_shared<std::optional<T>>();
        const bool done = CallAndWait([result, f = std::move(f)] { *result = f(); });
        return done ? *result : std::nullopt;
    }

    // From the dialog's thread when it goes away: waiting calls return at
    // once, boxes answer as if cancelled, and Pump reports a quit so the
    // operation ends (a transfer is closed with " Q").
    void Shutdown();
    // Ready for the next operation.
    void Reset();

private:
    // Posts `f` to the dialog's thread and waits until it has run; false when
    // it never will.
    bool CallAndWait(std::function<void()> f);

    PostQueue& posts_;  // outlives every operation
    Target target_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool shutdown_ = false;
    // Progress: only the newest report matters, so at most one is in flight.
    bool progressPosted_ = false;
    ProgressStage stage_ = ProgressStage::Erase;
    uint64_t done_ = 0, total_ = 0;
};

}  // namespace panelcast::app
