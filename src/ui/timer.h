// A window timer: while enabled, raises `on_timer` every `interval` milliseconds on the thread
// that created it, when that thread processes its messages (as Windows' WM_TIMER: a late timer
// fires once, not once per missed interval). Create, use and destroy it on one thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/toolkit.h"

namespace vexa::ui {

class Timer {
public:
    // Created disabled, with an interval of 1000 ms.
    explicit Timer(Toolkit& toolkit);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    virtual ~Timer();

    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    uint32_t interval_ms() const { return interval_; }
    // An interval of 0 never fires. Changing it restarts the count.
    void set_interval(uint32_t ms);

    // Backends: the interval has elapsed. A firing that comes while the handler of this timer
    // still runs (it processes messages) is dropped rather than nested.
    void fire();

    std::function<void()> on_timer;

private:
    bool enabled_ = false;
    uint32_t interval_ = 1000;
    bool firing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<TimerPeer> peer_;
};

}  // namespace vexa::ui
