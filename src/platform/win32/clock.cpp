/*
 * Supplies the Win32 clock for the platform layer. It gives local wall time as a fractional count
 * of days, a high-resolution counter with its frequency, sleeping, and the current time-zone
 * biases. make_system_clock builds a Win32Clock, whose constructor reads the counter frequency
 * once; counter_frequency returns that stored value.
 */
#include <windows.h>

#include "platform/clock.h"

namespace vexa::platform {

namespace {

double system_time_to_days(const SYSTEMTIME& st) {
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    // FILETIME counts 100 ns from 1 January 1601; day 0 of the date-time count is 30 December 1899.
    constexpr double kDays1601To1899 = 109205.0;
    // Divides the 100 ns ticks by 864,000,000,000 per day and then moves the origin. For example,
    // a FILETIME of exactly 109205 days gives 0.0, and noon one day later gives 1.5.
    return static_cast<double>(v.QuadPart) / 864'000'000'000.0 - kDays1601To1899;
}

class Win32Clock final : public Clock {
public:
    Win32Clock() { QueryPerformanceFrequency(&frequency_); }
    double now_local() const override {
        SYSTEMTIME st{};
        GetLocalTime(&st);
        return system_time_to_days(st);
    }
    int64_t counter() const override {
        LARGE_INTEGER c{};
        QueryPerformanceCounter(&c);
        return c.QuadPart;
    }
    int64_t counter_frequency() const override { return frequency_.QuadPart; }
    void sleep_ms(uint32_t ms) override { Sleep(ms); }
    std::optional<TimeZoneInfo> time_zone() const override {
        TIME_ZONE_INFORMATION info{};
        const DWORD answer = GetTimeZoneInformation(&info);
        TimeZoneInfo tz;
        tz.bias = info.Bias;
        tz.standard_bias = info.StandardBias;
        tz.daylight_bias = info.DaylightBias;
        switch (answer) {
            case TIME_ZONE_ID_UNKNOWN: tz.mode = TimeZoneInfo::Mode::NoDaylightSaving; break;
            case TIME_ZONE_ID_STANDARD: tz.mode = TimeZoneInfo::Mode::Standard; break;
            case TIME_ZONE_ID_DAYLIGHT: tz.mode = TimeZoneInfo::Mode::Daylight; break;
            // Any other answer, such as TIME_ZONE_ID_INVALID when the call fails, gives no time
            // zone, even though the biases were already copied.
            default: return std::nullopt;
        }
        return tz;
    }

private:
    LARGE_INTEGER frequency_{};
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<Win32Clock>(); }

}  // namespace vexa::platform
