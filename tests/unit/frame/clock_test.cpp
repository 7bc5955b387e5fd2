// The clock's wait until a moment on its counter, on clocks whose sleep runs fast or slow.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace vexa::platform {
namespace {

// A clock whose counter moves only by its sleeps, each `rate` times the time asked.
class SleepingClock final : public Clock {
public:
    explicit SleepingClock(double rate) : rate_(rate) {}
    double now_local() const override { return 0; }
    int64_t counter() const override { return ticks_; }
    int64_t counter_frequency() const override { return 1'000'000; }
    void sleep_ms(uint32_t ms) override {
        sleeps.push_back(ms);
        ticks_ += static_cast<int64_t>(ms * 1000.0 * rate_);
    }
    std::optional<TimeZoneInfo> time_zone() const override { return std::nullopt; }

    std::vector<uint32_t> sleeps;

private:
    double rate_;
    int64_t ticks_ = 0;
};

TEST(ClockSleepUntil, EndsWithinHalfAMillisecondOfTheMomentWhateverTheSleepsRate) {
    struct Case {
        double rate, when;
    };
    // Sleeps 0.2 % slow (2 ms late a second), exact, and 0.1 % fast; short and long waits.
    for (const Case c : {Case{1.002, 1.0}, Case{1.0, 1.0}, Case{0.999, 1.0}, Case{1.002, 0.0034}, Case{1.0, 0.0004},
                         Case{0.999, 0.25}, Case{1.002, 0.5}}) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << ", until " << c.when << " s");
        SleepingClock clock(c.rate);
        clock.sleep_until(c.when);
        EXPECT_NEAR(clock.seconds(), c.when, 0.0005 + 1e-9);
        EXPECT_LE(clock.sleeps.size(), 4u);
    }
}

TEST(ClockSleepUntil, AMomentPassedReturnsAtOnce) {
    SleepingClock clock(1.0);
    clock.sleep_ms(10);
    clock.sleeps.clear();
    clock.sleep_until(0.005);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(ClockSleepUntil, FakeClockMovesOnToTheMoment) {
    FakeClock clock;
    clock.sleep_until(0.0123456);
    EXPECT_NEAR(clock.seconds(), 0.0123456, 1e-7);
    clock.sleep_until(0.001);
    EXPECT_NEAR(clock.seconds(), 0.0123456, 1e-7) << "never backwards";
}

}  // namespace
}  // namespace vexa::platform
