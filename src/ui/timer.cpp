#include "ui/timer.h"

namespace vexa::ui {

Timer::Timer(Toolkit& toolkit) : peer_(toolkit.create_timer_peer(*this)) {}

Timer::~Timer() {
    *alive_ = false;
    peer_.reset();
}

void Timer::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    peer_->update();
}

void Timer::set_interval(uint32_t ms) {
    if (ms == interval_) return;
    interval_ = ms;
    peer_->update();
}

void Timer::fire() {
    if (firing_ || !enabled_ || interval_ == 0 || !on_timer) return;
    // The handler may destroy this timer: it runs from a copy, and `alive` tells whether `this`
    // still exists afterwards.
    const std::shared_ptr<bool> alive = alive_;
    firing_ = true;
    struct Reset {
        const std::shared_ptr<bool>& alive;
        bool& firing;
        ~Reset() {
            if (*alive) firing = false;
        }
    } reset{alive, firing_};
    const auto handler = on_timer;
    handler();
}

}  // namespace vexa::ui
