/*
 * Starts a steady-clock thread for each periodic tick and runs it until the returned object is
 * destroyed. The callback runs under the object's mutex, and the destructor takes that same mutex
 * to set the stop flag, then joins the thread.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/tick_source.h"

namespace vexa::platform {

namespace {

// A thread that calls the tick function at each period on the steady clock; missed periods are
// skipped, not made up.
class SteadyTick final : public PeriodicTick {
public:
    // thread_ is declared last, so every other member is initialised before run() starts.
    SteadyTick(uint32_t interval_ms, std::function<void()> on_tick)
        : interval_(std::chrono::milliseconds(interval_ms)), on_tick_(std::move(on_tick)),
          thread_([this] { run(); }) {}
    ~SteadyTick() override {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    SteadyTick(const SteadyTick&) = delete;
    SteadyTick& operator=(const SteadyTick&) = delete;

private:
    void run() {
        auto next = std::chrono::steady_clock::now() + interval_;
        std::unique_lock lock(mutex_);
        // wait_until returns true once stop_ is set. Because the callback runs with the lock held,
        // the destructor waits for any call in progress to finish.
        while (!cv_.wait_until(lock, next, [this] { return stop_; })) {
            on_tick_();
            const auto now = std::chrono::steady_clock::now();
            while (next <= now) next += interval_;
        }
    }

    std::chrono::milliseconds interval_;
    std::function<void()> on_tick_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

// The resolution argument is not used here. An interval of 0 gives empty instead of a thread that
// would spin.
std::unique_ptr<PeriodicTick> start_periodic_tick(uint32_t interval_ms, uint32_t, std::function<void()> on_tick) {
    if (interval_ms == 0) return nullptr;
    return std::make_unique<SteadyTick>(interval_ms, std::move(on_tick));
}

}  // namespace vexa::platform
