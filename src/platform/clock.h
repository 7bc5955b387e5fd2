// Time source of the driver: local date-time, time zone, performance counter and sleep.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vexa::platform {

// The system's time-zone answer, with Windows' sign convention (UTC = local + bias, minutes).
struct TimeZoneInfo {
    enum class Mode { NoDaylightSaving, Standard, Daylight };
    Mode mode = Mode::NoDaylightSaving;
    int32_t bias = 0;
    int32_t standard_bias = 0;
    int32_t daylight_bias = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Local date-time as days since 30 December 1899 midnight, the fraction being the time of day.
    virtual double now_local() const = 0;
    // Monotonic high-resolution counter and its frequency in ticks per second.
    virtual int64_t counter() const = 0;
    virtual int64_t counter_frequency() const = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    // Empty when the system cannot tell.
    virtual std::optional<TimeZoneInfo> time_zone() const = 0;

    // Seconds on the monotonic counter; convenient for models that integrate over time.
    double seconds() const { return static_cast<double>(counter()) / static_cast<double>(counter_frequency()); }

    // Returns once seconds() is within half a millisecond of `when`, or past it, sleeping (a
    // sleeping thread is woken in time on a busy system; one that spins is not). A sleep of more
    // than two milliseconds is made shorter by a millisecond and by 1/64 of it, and the rest slept
    // again, so that a system sleep that runs slow against the counter (under Wine, a second's
    // sleep ends a millisecond or two late) does not end late.
    virtual void sleep_until(double when) {
        for (double left = when - seconds(); left > kSleepGrainSeconds / 2; left = when - seconds()) {
            const long ms = std::lround(left * 1000.0);
            sleep_ms(static_cast<uint32_t>(ms > 2 ? ms - std::max(1L, ms / 64) : std::max(1L, ms)));
        }
    }
    static constexpr double kSleepGrainSeconds = 0.001;
};

// The system's clock (Win32 or POSIX, chosen at build time).
std::unique_ptr<Clock> make_system_clock();

// A clock that only moves when told to. Sleeping advances it by the slept time, so busy-wait
// loops under test run instantly but still see time pass. Thread-safe.
class FakeClock final : public Clock {
public:
    static constexpr int64_t kFrequency = 10'000'000;  // 100 ns ticks

    explicit FakeClock(double start_local_days = 46000.5) : local_start_(start_local_days) {}

    double now_local() const override;
    int64_t counter() const override;
    int64_t counter_frequency() const override { return kFrequency; }
    void sleep_ms(uint32_t ms) override { advance_us(int64_t{ms} * 1000); }
    // Moves the clock on to `when` (its tick at or after it) when that is later.
    void sleep_until(double when) override;
    std::optional<TimeZoneInfo> time_zone() const override;

    void advance_us(int64_t us);
    void advance_ms(int64_t ms) { advance_us(ms * 1000); }
    void set_local(double days);
    void set_time_zone(std::optional<TimeZoneInfo> tz);

private:
    mutable std::mutex mutex_;
    double local_start_;
    int64_t ticks_ = 0;
    std::optional<TimeZoneInfo> tz_ = TimeZoneInfo{};
};

}  // namespace vexa::platform
