/*
 * A tick source driven by the test. start registers an entry that falls due one interval after the
 * fake clock's current time, and the Tick handle it returns removes that entry when destroyed.
 * fire_due, called by the test after moving the clock, runs each due callback once and pushes its
 * due time past now. One mutex guards the entries, the id counter and the start log.
 */
#include "support/fake_ticks.h"

namespace vexa::testing {

class FakeTickSource::Tick final : public platform::PeriodicTick {
public:
    Tick(FakeTickSource& source, uint64_t id) : source_(source), id_(id) {}
    // Tick holds a reference to the source, so the source must outlive every handle it gave out.
    ~Tick() override { source_.stop(id_); }
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

private:
    FakeTickSource& source_;
    uint64_t id_;
};

std::unique_ptr<platform::PeriodicTick> FakeTickSource::start(uint32_t interval_ms, uint32_t resolution_ms,
                                                              std::function<void()> on_tick) {
    // An interval of 0 yields no tick and leaves no entry in starts.
    if (interval_ms == 0) return nullptr;
    const std::lock_guard lock(mutex_);
    // For example, a 50 ms start at 1.0 s gives a period of 0.05 and a first due time of 1.05.
    const double period = interval_ms / 1000.0;
    const uint64_t id = next_id_++;
    entries_.emplace(id, Entry{clock_.seconds() + period, period, std::move(on_tick)});
    starts_.push_back({interval_ms, resolution_ms});
    return std::make_unique<Tick>(*this, id);
}

void FakeTickSource::stop(uint64_t id) {
    const std::lock_guard lock(mutex_);
    entries_.erase(id);
}

size_t FakeTickSource::fire_due() {
    const std::lock_guard lock(mutex_);
    const double now = clock_.seconds();
    size_t fired = 0;
    for (auto& [id, e] : entries_) {
        // The 1e-9 slack lets a tick due exactly now fire despite floating-point rounding.
        if (e.due > now + 1e-9) continue;
        // The callback runs while mutex_ is held, so it must not start or destroy a tick on this
        // source, since that would lock mutex_ again.
        e.on_tick();
        // The due time advances in whole periods until it passes now. At 1.17 s, a tick due at
        // 1.05 with a period of 0.05 fires once and becomes due at 1.20.
        ++fired;
        while (e.due <= now + 1e-9) e.due += e.period;
    }
    return fired;
}

std::optional<double> FakeTickSource::next_due() const {
    const std::lock_guard lock(mutex_);
    std::optional<double> next;
    for (const auto& [id, e] : entries_)
        if (!next || e.due < *next) next = e.due;
    return next;
}

size_t FakeTickSource::running() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<FakeTickSource::Start> FakeTickSource::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

}  // namespace vexa::testing
