#include "axis/motion_timer.h"

namespace vexa::motion {

MotionTimer::MotionTimer(ui::Toolkit& toolkit) : toolkit_(toolkit), timer_(std::make_unique<ui::Timer>(toolkit)) {
    timer_->on_timer = [this] { tick(); };
}

MotionTimer::~MotionTimer() = default;

void MotionTimer::set_enabled(bool on) {
    if (toolkit_.on_ui_thread()) {
        apply_on_ui_thread(on);
    } else if (on) {
        toolkit_.run_on_ui_thread([this] { apply_on_ui_thread(true); });
    } else {
        // The window timer stays armed until its next tick, which finds the flag clear.
        enabled_.store(false);
    }
}

void MotionTimer::apply_on_ui_thread(bool on) {
    const bool was = enabled_.exchange(on);
    // A timer stopped from another thread is still armed: re-arming restarts its count.
    if (on && !was && timer_->enabled()) timer_->set_enabled(false);
    timer_->set_enabled(on);
}

void MotionTimer::set_interval(uint32_t ms) { timer_->set_interval(ms); }

void MotionTimer::tick() {
    if (!enabled_.load()) {
        timer_->set_enabled(false);
        return;
    }
    if (on_timer) {
        const auto handler = on_timer;
        handler();
    }
}

}  // namespace vexa::motion
