/*
 * Process-wide TickSource that passes every start straight to start_periodic_tick.
 */
#include "platform/tick_source.h"

namespace vexa::platform {

namespace {

class SystemTickSource final : public TickSource {
public:
    std::unique_ptr<PeriodicTick> start(uint32_t interval_ms, uint32_t resolution_ms,
                                        std::function<void()> on_tick) override {
        return start_periodic_tick(interval_ms, resolution_ms, std::move(on_tick));
    }
};

}  // namespace

TickSource& system_tick_source() {
    // This is a function-local static, created on the first call and then shared by every caller.
    static SystemTickSource source;
    return source;
}

}  // namespace vexa::platform
