// High-resolution timer ticks on a fake clock: a tick is due one interval after its start and
// then every interval; the test fires what is due after moving the clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/tick_source.h"

namespace vexa::testing {

class FakeTickSource final : public platform::TickSource {
public:
    explicit FakeTickSource(const platform::Clock& clock) : clock_(clock) {}

    std::unique_ptr<platform::PeriodicTick> start(uint32_t interval_ms, uint32_t resolution_ms,
                                                  std::function<void()> on_tick) override;

    // Fires, once each, the ticks whose time has come (missed periods are skipped); returns how
    // many fired.
    size_t fire_due();
    // Seconds on the clock of the earliest due tick; empty when none runs.
    std::optional<double> next_due() const;
    size_t running() const;
    // Intervals and resolutions of every start, in order.
    struct Start {
        uint32_t interval_ms, resolution_ms;
    };
    std::vector<Start> starts() const;

private:
    struct Entry {
        double due, period;
        std::function<void()> on_tick;
    };
    class Tick;
    void stop(uint64_t id);

    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    uint64_t next_id_ = 1;
    std::map<uint64_t, Entry> entries_;
    std::vector<Start> starts_;
};

}  // namespace vexa::testing
