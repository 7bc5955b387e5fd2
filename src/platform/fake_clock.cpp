/*
 * Keeps the fake time as a count of 100 ns ticks plus a local start date, so the counter, the
 * local time and sleeps all move together; every member takes the mutex, so test threads may read
 * and advance it at once.
 */
#include "platform/clock.h"

#include <cmath>

namespace vexa::platform {

namespace {
constexpr double kTicksPerDay = 86400.0 * FakeClock::kFrequency;
}

double FakeClock::now_local() const {
    const std::lock_guard lock(mutex_);
    return local_start_ + static_cast<double>(ticks_) / kTicksPerDay;
}

int64_t FakeClock::counter() const {
    const std::lock_guard lock(mutex_);
    return ticks_;
}

std::optional<TimeZoneInfo> FakeClock::time_zone() const {
    const std::lock_guard lock(mutex_);
    return tz_;
}

void FakeClock::advance_us(int64_t us) {
    const std::lock_guard lock(mutex_);
    ticks_ += us * (kFrequency / 1'000'000);
}

// Rounds up to the first tick at or after `when` and never moves back; e.g. `when` = 2.5 s sets
// 25'000'000 ticks unless the clock is already past that.
void FakeClock::sleep_until(double when) {
    const std::lock_guard lock(mutex_);
    ticks_ = std::max(ticks_, static_cast<int64_t>(std::ceil(when * kFrequency)));
}

void FakeClock::set_local(double days) {
    const std::lock_guard lock(mutex_);
    // Moves the start so that now_local() reads `days` at the current tick count, leaving the
    // counter untouched.
    local_start_ = days - static_cast<double>(ticks_) / kTicksPerDay;
}

void FakeClock::set_time_zone(std::optional<TimeZoneInfo> tz) {
    const std::lock_guard lock(mutex_);
    tz_ = tz;
}

}  // namespace vexa::platform
