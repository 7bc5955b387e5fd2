// Time source of the driver: local date-time, time zone, performance counter and sleep.
#pragma once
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
