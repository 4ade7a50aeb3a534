/*
 * Carries a worker thread's reports to the dialog's thread through a PostQueue. Status texts and
 * progress are posted without waiting; progress goes through shared fields, so at most one post is
 * pending and it carries the newest values. A message box goes through Call: CallAndWait posts the
 * work and blocks on a condition variable until the posted call sets its shared flag or Shutdown
 * wakes it. Shutdown comes from the dialog's thread when it closes, and Reset must run before the
 * next operation.
 */
#include "app/worker_ui.h"

#include <utility>

namespace panelcast::app {

WorkerUi::WorkerUi(PostQueue& posts, Target target) : posts_(posts), target_(std::move(target)) {}

bool WorkerUi::CallAndWait(std::function<void()> f) {
    // The flag is shared with the posted call, which may run after this
    // function gave up waiting (shutdown) or never run at all (the dialog
    // was destroyed first).
    struct Pending {
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex_);
        // Checking before posting means a closing dialog is given no new work.
        if (shutdown_) return false;
    }
    posts_.Post([this, pending, f = std::move(f)] {
        {
            std::lock_guard lock(mutex_);
            // When shutdown came after the post, f is skipped and done stays false.
            if (shutdown_) return;
        }
        f();
        std::lock_guard lock(mutex_);
        pending->done = true;
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a posted call that finished before the wait began.
    answered_.wait(lock, [&] { return pending->done || shutdown_; });
    return pending->done;
}

MsgAnswer WorkerUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
    const auto answer = Call<MsgAnswer>([=, this] { return target_.box(text, caption, icon, buttons); });
    // With no answer, an Ok-only box reads as Ok and any other box as Cancel.
    return answer.value_or(buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel);
}

void WorkerUi::SetStatus(const std::string& text) {
    posts_.Post([this, text] { target_.status(text); });
}

bool WorkerUi::Pump() {
    std::lock_guard lock(mutex_);
    return !shutdown_;
}

void WorkerUi::Progress(ProgressStage stage, uint64_t done, uint64_t total) {
    {
        std::lock_guard lock(mutex_);
        stage_ = stage;
        done_ = done;
        total_ = total;
        if (progressPosted_) return;
        progressPosted_ = true;
    }
    posts_.Post([this] {
        ProgressStage postedStage;
        uint64_t postedDone, postedTotal;
        {
            std::lock_guard lock(mutex_);
            progressPosted_ = false;
            postedStage = stage_;
            postedDone = done_;
            postedTotal = total_;
        }
        target_.progress(postedStage, postedDone, postedTotal);
    });
}

void WorkerUi::Shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    answered_.notify_all();
}

void WorkerUi::Reset() {
    std::lock_guard lock(mutex_);
    shutdown_ = false;
    progressPosted_ = false;
}

}  // namespace panelcast::app
