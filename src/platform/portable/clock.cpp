/*
 * Implements the system clock with the C++ and POSIX libraries: local time is UTC plus the zone's
 * current offset, the counter is steady_clock in nanoseconds, and sleeps are whole milliseconds.
 */
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace vexa::platform {

namespace {

// Days between 30 December 1899 and 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

class PosixClock final : public Clock {
public:
    double now_local() const override {
        const auto now = std::chrono::system_clock::now();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
        const std::time_t secs = static_cast<std::time_t>(us / 1'000'000);
        std::tm local{};
        localtime_r(&secs, &local);
        // Adding tm_gmtoff turns UTC seconds into local seconds while keeping the microsecond
        // fraction; e.g. at UTC+2, 7200 s are added before the seconds become days since the 1899
        // epoch.
        const double local_secs = static_cast<double>(secs + local.tm_gmtoff) + static_cast<double>(us % 1'000'000) / 1e6;
        return kUnixEpochDays + local_secs / 86400.0;
    }
    int64_t counter() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t counter_frequency() const override { return 1'000'000'000; }
    void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::optional<TimeZoneInfo> time_zone() const override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        TimeZoneInfo tz;
        // Windows convention: UTC = local + bias (minutes).
        tz.bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
        // A tm_gmtoff of 7200 (UTC+2) gives a bias of -120; only the offset now in force is
        // reported, daylight saving included, so the mode stays NoDaylightSaving and both other
        // biases stay 0.
        tz.mode = TimeZoneInfo::Mode::NoDaylightSaving;
        return tz;
    }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<PosixClock>(); }

}  // namespace vexa::platform
