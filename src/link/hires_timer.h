// A millisecond timer whose handler runs on a dedicated worker thread, independent of any
// message loop. Ticks that arrive while the handler runs collapse into one; a handler may stop
// its own timer without waiting for itself.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/driver_error.h"
#include "platform/tick_source.h"
#include "platform/ui_thread.h"

namespace vexa::link {

class EHiResTimer : public DriverError {
public:
    using DriverError::DriverError;
};

// An auto-reset event: set() wakes one wait, or the next one when nobody waits.
class AutoResetEvent {
public:
    void set();
    void wait();
    bool wait_for_ms(int ms);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class THiResTimer {
public:
    using Handler = std::function<void(THiResTimer& sender)>;

    // Ticks come from the given source (the system's by default).
    THiResTimer(platform::MessagePump& pump, std::string name,
                platform::TickSource& ticks = platform::system_tick_source());
    virtual ~THiResTimer();
    THiResTimer(const THiResTimer&) = delete;
    THiResTimer& operator=(const THiResTimer&) = delete;

    bool Enabled() const { return FEnabled.load(); }
    int Interval() const { return FInterval.load(); }
    int Resolution() const { return FResolution.load(); }
    const std::string& Name() const { return name_; }

    void SetEnabled(bool value);
    void SetInterval(int ms);
    void SetResolution(int ms);
    // An empty handler first disables the timer; assigning one does not start it.
    void SetOnTimer(Handler handler);

private:
    // What the worker shares with the component; outlives it when the worker stops itself.
    struct Worker {
        AutoResetEvent TimerEvent;
        AutoResetEvent TimerEndEvent;
        AutoResetEvent ThreadTimerHasStartedEvent;
        std::atomic<bool> terminate{false};
        std::atomic<std::thread::id> FThreadID{};
        std::thread thread;
    };

    void UpdateTimer();
    void OpenTimer();
    void CloseTimer();
    // Waits for a worker that its own handler stopped and joins it; from that worker's own
    // thread it can only let it go.
    void ReapEnding();
    void Run(const std::shared_ptr<Worker>& worker);
    Handler CurrentHandler();

    platform::MessagePump& pump_;
    platform::TickSource& ticks_;
    std::string name_;
    std::atomic<int> FInterval{1000};
    std::atomic<int> FResolution{100};
    std::atomic<bool> FEnabled{false};
    std::mutex handler_mutex_;
    Handler FOnTimer;
    std::recursive_mutex TimerCriticalSection;
    std::shared_ptr<Worker> TimerThread;
    // A worker stopped from its own handler: it ends when that handler returns.
    std::shared_ptr<Worker> ending_;
    std::unique_ptr<platform::PeriodicTick> tick_;
};

}  // namespace vexa::link
