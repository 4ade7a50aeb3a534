// Handing work between the dialog's thread and the threads that serve it.
//
// Both classes pass the work itself through a std::mutex of their own and
// use Qt only to wake the dialog's thread: the hand-over is then ordered by
// locks that ThreadSanitizer sees (it does not see the locks inside Qt, which
// is not built with it), so a race it reports is a race in this program.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace panelcast::app {

// Runs functions posted from any thread on the thread this object lives in,
// one per turn of its event loop, in the order they were posted. Functions
// still waiting when it is destroyed are dropped.
class PostQueue : public QObject {
    Q_OBJECT

public:
    void Post(std::function<void()> f);

private:
    Q_INVOKABLE void RunOne();

    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
};

// Runs one job at a time on a thread of its own. A job started while another
// runs waits, and replaces any job already waiting: only the newest matters.
class LatestJobRunner {
public:
    LatestJobRunner() = default;
    LatestJobRunner(const LatestJobRunner&) = delete;
    LatestJobRunner& operator=(const LatestJobRunner&) = delete;
    ~LatestJobRunner() { Stop(); }

    void Start(std::function<void()> job);
    // Drops a waiting job and waits for the running one to end; Start
    // begins afresh after it.
    void Stop();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> next_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace panelcast::app
