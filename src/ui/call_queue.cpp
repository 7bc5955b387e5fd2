#include "ui/call_queue.h"

#include <algorithm>

#include "ui/toolkit.h"

namespace vexa::ui {

struct CallQueue::Entry {
    enum class State { Queued, Running, Done, Failed };
    std::function<void()> call;
    State state = State::Queued;
    std::exception_ptr error;
};

CallQueue::CallQueue(std::function<void()> wake, std::function<bool()> ui_alive)
    : wake_(std::move(wake)), ui_alive_(std::move(ui_alive)) {}

CallQueue::~CallQueue() { shutdown(); }

bool CallQueue::call(std::function<void()> call, std::stop_token stop) {
    auto entry = std::make_shared<Entry>();
    entry->call = std::move(call);
    {
        std::lock_guard lock(mutex_);
        if (shut_) throw UiThreadGone();
        entries_.push_back(entry);
        ++callers_;
    }
    // Counts this caller out on every path; `shutdown` waits for the count to reach 0.
    struct Leave {
        CallQueue& q;
        ~Leave() {
            std::lock_guard lock(q.mutex_);
            --q.callers_;
            q.left_.notify_all();
        }
    } leave{*this};
    queued_.notify_all();
    wake_();

    // A stop request wakes the wait at once; the liveness of the user-interface thread is
    // checked every 100 ms, so that a caller never waits for a thread that no longer exists.
    // The callback is registered before the lock is taken and removed after it is released.
    std::stop_callback on_stop(stop, [this] {
        std::lock_guard inner(mutex_);
        finished_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
        switch (entry->state) {
        case Entry::State::Done:
            if (entry->error) {
                // Taken out under the lock: one thread at a time owns the exception.
                std::exception_ptr error = std::move(entry->error);
                lock.unlock();
                std::rethrow_exception(error);
            }
            return true;
        case Entry::State::Failed:
            throw UiThreadGone();
        case Entry::State::Queued:
            if (stop.stop_requested() || !ui_alive_()) {
                entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
                if (stop.stop_requested()) return false;
                throw UiThreadGone();
            }
            break;
        case Entry::State::Running:
            break;
        }
        finished_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

size_t CallQueue::run_pending() {
    // Only the calls queued before this run started: a call that queues another one cannot
    // keep this loop going for ever.
    size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        budget = entries_.size();
    }
    size_t count = 0;
    while (count < budget) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) break;
            entry = entries_.front();
            entries_.pop_front();
            entry->state = Entry::State::Running;
        }
        std::exception_ptr error;
        try {
            entry->call();
        } catch (...) {
            error = std::current_exception();
        }
        entry->call = nullptr;
        {
            std::lock_guard lock(mutex_);
            entry->error = std::move(error);
            entry->state = Entry::State::Done;
        }
        finished_.notify_all();
        ++count;
    }
    return count;
}

bool CallQueue::has_pending() const {
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

bool CallQueue::wait_for_call(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return queued_.wait_for(lock, timeout, [this] { return !entries_.empty() || shut_; }) && !entries_.empty();
}

void CallQueue::shutdown() {
    std::unique_lock lock(mutex_);
    shut_ = true;
    for (auto& e : entries_) e->state = Entry::State::Failed;
    entries_.clear();
    finished_.notify_all();
    queued_.notify_all();
    left_.wait(lock, [this] { return callers_ == 0; });
}

}  // namespace vexa::ui
