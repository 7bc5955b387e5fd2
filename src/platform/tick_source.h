// Periodic high-resolution tick: calls a function at a fixed period on a system thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace vexa::platform {

class PeriodicTick {
public:
    virtual ~PeriodicTick() = default;  // stops the tick
};

// Starts a periodic tick; empty when the system refuses (out of resources). The callback must
// only signal; it runs on a thread owned by the system or by the tick source.
std::unique_ptr<PeriodicTick> start_periodic_tick(uint32_t interval_ms, uint32_t resolution_ms,
                                                  std::function<void()> on_tick);

}  // namespace vexa::platform
