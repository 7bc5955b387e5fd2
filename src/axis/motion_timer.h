// A window timer of the motion sequences (backlash compensation, delayed GoTo axis) that any
// thread may read and stop. The window timer itself belongs to the user-interface thread that
// created it; a stop from another thread (a pulse-guide worker, a host thread) takes effect at
// once for every reader and for the handler, and the window timer is switched off on its own
// thread at its next tick.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/timer.h"
#include "ui/toolkit.h"

namespace vexa::motion {

class MotionTimer {
public:
    // Created disabled with an interval of 1000 ms, on the user-interface thread.
    explicit MotionTimer(ui::Toolkit& toolkit);
    MotionTimer(const MotionTimer&) = delete;
    MotionTimer& operator=(const MotionTimer&) = delete;
    ~MotionTimer();

    // Any thread.
    bool enabled() const { return enabled_.load(); }
    // Any thread. Enabling from another thread runs on the user-interface thread and waits for it.
    void set_enabled(bool on);

    // User-interface thread only.
    void set_interval(uint32_t ms);
    uint32_t interval_ms() const { return timer_->interval_ms(); }
    // Runs on the user-interface thread at each tick while enabled.
    std::function<void()> on_timer;

private:
    void apply_on_ui_thread(bool on);
    void tick();

    ui::Toolkit& toolkit_;
    std::unique_ptr<ui::Timer> timer_;
    std::atomic<bool> enabled_{false};
};

}  // namespace vexa::motion
