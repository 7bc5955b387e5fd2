// Calls that worker threads hand to the user-interface thread, each waited for by its caller.
// Shared by the backends: each one wakes its user-interface thread in its own way and runs
// `run_pending` from its message processing.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vexa::ui {

class CallQueue {
public:
    // `wake` asks the user-interface thread to run `run_pending` soon; it may be called with
    // the queue's lock not held, from any thread. `ui_alive` tells whether that thread still runs.
    CallQueue(std::function<void()> wake, std::function<bool()> ui_alive);
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;
    ~CallQueue();

    // From a worker thread: queues `call` and waits until it has run; raises its exception again.
    // False when `stop` is requested before the call starts (the call is withdrawn); UiThreadGone
    // when the queue is shut down or the user-interface thread has ended.
    bool call(std::function<void()> call, std::stop_token stop);

    // On the user-interface thread: runs the calls queued so far; returns how many ran.
    size_t run_pending();
    bool has_pending() const;
    // Waits up to `timeout` until a call is queued; true when one is.
    bool wait_for_call(std::chrono::milliseconds timeout) const;

    // Fails every queued call and every later one with UiThreadGone, and returns once every
    // caller has left `call`, so that the queue may then be destroyed. A call must not be
    // started once the destruction of the queue's owner has begun.
    void shutdown();

private:
    struct Entry;
    std::function<void()> wake_;
    std::function<bool()> ui_alive_;
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;
    std::condition_variable finished_;
    std::condition_variable left_;
    int callers_ = 0;
    std::deque<std::shared_ptr<Entry>> entries_;
    bool shut_ = false;
};

}  // namespace vexa::ui
