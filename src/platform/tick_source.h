// Periodic high-resolution tick: calls a function at a fixed period on a system thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace vexa::platform {

class PeriodicTick {
public:
    // Stops the tick; returns once no call of the tick function runs, and none begins after.
    virtual ~PeriodicTick() = default;
};

// Starts a periodic tick; empty when the system refuses (out of resources). The callback must
// only signal; it runs on a thread owned by the system or by the tick source.
std::unique_ptr<PeriodicTick> start_periodic_tick(uint32_t interval_ms, uint32_t resolution_ms,
                                                  std::function<void()> on_tick);

// Where the high-resolution timers take their ticks from: the system's (above), or a test's
// that fires against a fake clock.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::unique_ptr<PeriodicTick> start(uint32_t interval_ms, uint32_t resolution_ms,
                                                std::function<void()> on_tick) = 0;
};

// The system's ticks, process-wide.
TickSource& system_tick_source();

}  // namespace vexa::platform
