/*
 * Moves functions between threads under each class's own mutex. PostQueue queues functions and
 * asks the Qt event loop for one queued RunOne call per function. LatestJobRunner keeps at most
 * one pending job, which a lazily started worker thread takes and runs.
 */
#include "app/handover.h"

#include <QMetaObject>
#include <utility>

namespace panelcast::app {

void PostQueue::Post(std::function<void()> f) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(f));
    }
    // One wake-up per function: each runs the oldest one waiting.
    QMetaObject::invokeMethod(this, "RunOne", Qt::QueuedConnection);
}

void PostQueue::RunOne() {
    std::function<void()> f;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) return;
        f = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // Called after the lock is released, so the function may itself call Post without deadlocking
    // on the non-recursive mutex.
    f();
}

void LatestJobRunner::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        next_ = nullptr;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    // Cleared only after the join. A later Start then finds no joinable thread and launches a new
    // one, which does not return at once.
    stopping_ = false;
}

void LatestJobRunner::Start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        next_ = std::move(job);
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void LatestJobRunner::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || next_; });
            if (stopping_) return;
            job = std::move(next_);
            next_ = nullptr;
        }
        job();
    }
}

}  // namespace panelcast::app
