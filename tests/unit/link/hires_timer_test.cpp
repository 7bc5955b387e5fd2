/*
 * Drives THiResTimer on real threads with a counting pump. Each test sets an interval and a
 * handler, enables the timer, then watches atomic counters that the handler updates, polling with
 * eventually because ticks arrive asynchronously. The cases cover refusal to start, a handler
 * stopping its own timer, handler exceptions, coalesced ticks, restarts on an interval change and
 * stops racing a running tick.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/hires_timer.h"
#include "support/test_platform.h"

namespace vexa::link {
namespace {

using namespace std::chrono_literals;

// Polls a condition for up to two seconds; timers run on real threads.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last check after the deadline, so a condition met during the final sleep still counts.
    return pred();
}

struct TimerFixture : ::testing::Test {
    testing::CountingPump pump;
    THiResTimer timer{pump, "PulseTimerAD"};
    std::atomic<int> ticks{0};
};

TEST_F(TimerFixture, NothingStartsWithoutIntervalOrHandler) {
    // An interval of 0 keeps the timer idle even with a handler set and enabled. A timer with an
    // interval but no handler must not raise when enabled.
    timer.SetInterval(0);
    timer.SetOnTimer([&](THiResTimer&) { ++ticks; });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks, 0);

    THiResTimer bare(pump, "bare");
    bare.SetInterval(1);
    EXPECT_NO_THROW(bare.SetEnabled(true));
}

TEST_F(TimerFixture, HandlerStoppingItsOwnTimerRunsExactlyOnce) {
    std::atomic<bool> handler_returned{false};
    timer.SetInterval(1);
    timer.SetOnTimer([&](THiResTimer& sender) {
        ++ticks;
        // Disabling from inside the handler must return without waiting on this very tick, and
        // must drop the ticks that fall due during the 5 ms sleep.
        sender.SetEnabled(false);
        std::this_thread::sleep_for(5ms);  // more ticks would be due now
        handler_returned = true;
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(eventually([&] { return handler_returned.load(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimerFixture, RaisingHandlerKeepsTicking) {
    timer.SetInterval(1);
    timer.SetOnTimer([&](THiResTimer&) {
        ++ticks;
        // The exception must not escape the worker thread: ticks keep counting past five.
        throw std::runtime_error("tick");
    });
    timer.SetEnabled(true);
    EXPECT_TRUE(eventually([&] { return ticks >= 5; }));
}

TEST_F(TimerFixture, TicksCoalesceWhileTheHandlerRuns) {
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    timer.SetInterval(1);
    timer.SetOnTimer([&](THiResTimer&) {
        if (++running > 1) ++overlap;
        ++ticks;
        // At most one handler runs at a time. A 20 ms handler in a 100 ms window allows about five
        // ticks, bounded by 7 for scheduling slack.
        std::this_thread::sleep_for(20ms);
        --running;
    });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(100ms);
    timer.SetEnabled(false);
    EXPECT_EQ(overlap, 0);
    // 100 one-millisecond periods but a 20 ms handler: missed ticks are not made up.
    EXPECT_LE(ticks, 7);
    EXPECT_GE(ticks, 2);
}

TEST_F(TimerFixture, IntervalChangeRestartsAndSameEnabledValueDoesNot) {
    std::atomic<int64_t> first_tick_ms{-1};
    const auto start = std::chrono::steady_clock::now();
    timer.SetInterval(10'000);
    timer.SetOnTimer([&](THiResTimer&) {
        if (first_tick_ms < 0)
            first_tick_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ++ticks;
    });
    timer.SetEnabled(true);
    timer.SetEnabled(true);  // no restart, no effect
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 0);
    timer.SetInterval(50);
    ASSERT_TRUE(eventually([&] { return ticks >= 1; }));
    // Enabled at 0, then 20 ms of sleep, then the 50 ms interval restarts the period. The first
    // tick comes no sooner than 70 ms, less 5 ms of tolerance.
    EXPECT_GE(first_tick_ms, 50 + 20 - 5);
}

TEST_F(TimerFixture, StoppingFromTheMainThreadWaitsForTheWorkerAndClearingTheHandlerStops) {
    std::atomic<bool> in_handler{false};
    std::atomic<bool> finished{false};
    timer.SetInterval(1);
    timer.SetOnTimer([&](THiResTimer&) {
        in_handler = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(eventually([&] { return in_handler.load(); }));
    // Clearing the handler from the main thread disables the timer and blocks until the running 50
    // ms tick returns.
    timer.SetOnTimer(nullptr);
    EXPECT_TRUE(finished);  // returned only after the running tick ended
    EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimerFixture, StopRacingASelfStopNeitherDeadlocksNorLeaks) {
    for (int round = 0; round < 20; ++round) {
        timer.SetInterval(1);
        timer.SetOnTimer([&](THiResTimer& sender) {
            ++ticks;
            sender.SetEnabled(false);
        });
        timer.SetEnabled(true);
        // A stop from another thread races the handler's own stop. The 20 rounds must neither hang
        // nor leave the timer enabled.
        std::thread other([&] { timer.SetEnabled(false); });
        other.join();
        timer.SetEnabled(false);
        EXPECT_FALSE(timer.Enabled());
    }
}

}  // namespace
}  // namespace vexa::link
