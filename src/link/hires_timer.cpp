#include "link/hires_timer.h"

#include <chrono>

namespace vexa::link {

namespace {
// The timer whose handler runs on this thread, if any, and the worker it runs on.
thread_local const THiResTimer* t_running_timer = nullptr;
thread_local void* t_running_worker = nullptr;
}  // namespace

void AutoResetEvent::set() {
    {
        const std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::wait_for_ms(int ms) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

THiResTimer::THiResTimer(platform::MessagePump& pump, std::string name, platform::TickSource& ticks)
    : pump_(pump), ticks_(ticks), name_(std::move(name)) {}

THiResTimer::~THiResTimer() {
    FEnabled = false;
    try {
        UpdateTimer();
    } catch (...) {
        // Destruction never raises.
    }
}

void THiResTimer::SetEnabled(bool value) {
    if (FEnabled.exchange(value) == value) return;
    UpdateTimer();
}

void THiResTimer::SetInterval(int ms) {
    if (FInterval.exchange(ms) == ms) return;
    UpdateTimer();
}

void THiResTimer::SetResolution(int ms) {
    if (FResolution.exchange(ms) == ms) return;
    UpdateTimer();
}

void THiResTimer::SetOnTimer(Handler handler) {
    if (!handler) {
        SetEnabled(false);
        // What a running handler uses must outlive it: wait for a worker still ending.
        if (t_running_timer != this) {
            const std::lock_guard lock(TimerCriticalSection);
            ReapEnding();
        }
    }
    const std::lock_guard lock(handler_mutex_);
    FOnTimer = std::move(handler);
}

THiResTimer::Handler THiResTimer::CurrentHandler() {
    const std::lock_guard lock(handler_mutex_);
    return FOnTimer;
}

void THiResTimer::UpdateTimer() {
    std::unique_lock lock(TimerCriticalSection, std::defer_lock);
    if (t_running_timer == this) {
        // A handler changing its own timer while another thread holds the timer (starting or
        // stopping it) must not wait for that thread, which may be waiting for this one. The
        // worker is told to end after the handler; the next change or the destruction releases
        // what is left.
        if (!lock.try_lock()) {
            auto* worker = static_cast<Worker*>(t_running_worker);
            worker->terminate = true;
            worker->TimerEvent.set();
            return;
        }
    } else {
        lock.lock();
    }
    CloseTimer();
    OpenTimer();
}

void THiResTimer::OpenTimer() {
    if (FInterval <= 0 || !FEnabled || !CurrentHandler()) return;
    auto worker = std::make_shared<Worker>();
    tick_ = ticks_.start(static_cast<uint32_t>(FInterval.load()), static_cast<uint32_t>(FResolution.load()),
                         [w = worker.get()] { w->TimerEvent.set(); });
    TimerThread = worker;
    worker->thread = std::thread([this, worker] { Run(worker); });
    worker->ThreadTimerHasStartedEvent.wait();
    if (!tick_) {
        CloseTimer();
        throw EHiResTimer("THiResTimer-> Unable to create a timer: Out of resources!");
    }
}

void THiResTimer::Run(const std::shared_ptr<Worker>& worker) {
    t_running_timer = this;
    t_running_worker = worker.get();
    worker->FThreadID = std::this_thread::get_id();
    worker->ThreadTimerHasStartedEvent.set();
    while (!worker->terminate) {
        worker->TimerEvent.wait();
        if (worker->terminate) break;
        if (const Handler handler = CurrentHandler()) {
            try {
                handler(*this);
            } catch (...) {
                // A failing tick does not stop the timer.
            }
        }
    }
    t_running_timer = nullptr;
    worker->TimerEndEvent.set();
}

void THiResTimer::ReapEnding() {
    const auto worker = std::move(ending_);
    if (!worker) return;
    if (worker->FThreadID.load() == std::this_thread::get_id()) {
        worker->thread.detach();
        return;
    }
    const int slice_ms = pump_.on_main_thread() ? 200 : 3000;
    while (!worker->TimerEndEvent.wait_for_ms(slice_ms)) pump_.process_pending();
    worker->thread.join();
}

void THiResTimer::CloseTimer() {
    try {
        ReapEnding();
    } catch (...) {
        // Stopping never raises.
    }
    const auto worker = std::move(TimerThread);
    if (!worker) return;
    try {
        tick_.reset();
        worker->terminate = true;
        worker->TimerEvent.set();
        if (worker->FThreadID.load() == std::this_thread::get_id()) {
            // Stopped from its own handler: the worker ends when the handler returns, and the
            // next change or the destruction waits for it.
            ending_ = worker;
            return;
        }
        const int slice_ms = pump_.on_main_thread() ? 200 : 3000;
        while (!worker->TimerEndEvent.wait_for_ms(slice_ms)) pump_.process_pending();
        worker->thread.join();
    } catch (...) {
        // Stopping never raises.
    }
}

}  // namespace vexa::link
