#include <windows.h>
#include <mmsystem.h>

#include "platform/tick_source.h"

namespace vexa::platform {

namespace {

// A periodic multimedia timer; its callback runs on the system's timer thread.
class MultimediaTick final : public PeriodicTick {
public:
    explicit MultimediaTick(std::function<void()> on_tick) : on_tick_(std::move(on_tick)) {}
    // Returns once no call of the callback runs (TIME_KILL_SYNCHRONOUS): without that flag, a call
    // under way goes on after this object and what the callback uses are freed.
    ~MultimediaTick() override {
        if (id_ != 0) timeKillEvent(id_);
    }
    MultimediaTick(const MultimediaTick&) = delete;
    MultimediaTick& operator=(const MultimediaTick&) = delete;

    bool start(UINT interval_ms, UINT resolution_ms) {
        TIMECAPS caps{};
        timeGetDevCaps(&caps, sizeof caps);
        id_ = timeSetEvent(interval_ms, resolution_ms, &MultimediaTick::callback, reinterpret_cast<DWORD_PTR>(this),
                           TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
        return id_ != 0;
    }

private:
    static void CALLBACK callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        reinterpret_cast<MultimediaTick*>(user)->on_tick_();
    }

    std::function<void()> on_tick_;
    MMRESULT id_ = 0;
};

}  // namespace

std::unique_ptr<PeriodicTick> start_periodic_tick(uint32_t interval_ms, uint32_t resolution_ms,
                                                  std::function<void()> on_tick) {
    auto tick = std::make_unique<MultimediaTick>(std::move(on_tick));
    if (!tick->start(interval_ms, resolution_ms)) return nullptr;
    return tick;
}

}  // namespace vexa::platform
