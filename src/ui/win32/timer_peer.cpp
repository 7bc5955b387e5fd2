/*
 * Drives a model timer from a message-only window made on the creating thread. apply kills and
 * restarts that window's timer from the model's enabled state and interval, and each WM_TIMER
 * calls the model's fire. Changes made on another thread are posted to the window so that apply
 * runs on the owning thread.
 */
#include "ui/win32/timer_peer.h"

#include "ui/win32/toolkit.h"

namespace vexa::ui::win32 {

namespace {

constexpr UINT_PTR kTimerId = 1;
// Sent to the timer's window when another thread changes the timer: only the owning thread
// may set or kill the window's timer.
constexpr UINT kApply = WM_APP + 2;

}  // namespace

TimerPeerWin32::TimerPeerWin32(Win32Toolkit& toolkit, Timer& timer)
    : toolkit_(toolkit), timer_(timer), thread_(GetCurrentThreadId()) {
    // The peer's address is the creation parameter; window_proc stores it at WM_NCCREATE.
    window_.reset(CreateWindowExW(0, toolkit.timer_class().c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, toolkit.instance(), this));
}

TimerPeerWin32::~TimerPeerWin32() {
    if (window_.get() != nullptr) {
        KillTimer(window_.get(), kTimerId);
        // Clearing the stored pointer makes a kApply or WM_TIMER still queued for the window find
        // no peer.
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    }
}

void TimerPeerWin32::update() {
    if (GetCurrentThreadId() == thread_) {
        apply();
    } else {
        PostMessageW(window_.get(), kApply, 0, 0);
    }
}

void TimerPeerWin32::apply() {
    KillTimer(window_.get(), kTimerId);
    // Killing first lets a new interval restart the count; a disabled timer or an interval of 0
    // leaves no timer set.
    if (timer_.enabled() && timer_.interval_ms() > 0) SetTimer(window_.get(), kTimerId, timer_.interval_ms(), nullptr);
}

LRESULT CALLBACK TimerPeerWin32::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* peer = reinterpret_cast<TimerPeerWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (peer != nullptr && msg == kApply) {
        peer->apply();
        return 0;
    }
    if (peer != nullptr && msg == WM_TIMER && wp == kTimerId) {
        Win32Toolkit& toolkit = peer->toolkit_;
        try {
            peer->timer_.fire();
        } catch (const std::exception& e) {
            toolkit.report_handler_error(e);
        } catch (...) {
            toolkit.report_unknown_handler_error();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vexa::ui::win32
