// Stops against moves on two threads, and the motion timers read and stopped from other threads.
// Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "axis/motion_timer.h"
#include "axis/moves.h"
#include "ui/headless_toolkit.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;
using testing::Sent;

// Counts the entries that are frames carrying the given code; each bool adds 0 or 1 to the count.
size_t frames_with(const std::vector<Sent>& sent, char letter) {
    size_t n = 0;
    for (const Sent& s : sent) n += s.frame && s.code == letter;
    return n;
}

TEST(StopConcurrency, MoveGivesUpWhileTheOnlyStopRuns) {
    MotionFixture f;
    DriverState& state = f.state();
    MoveTelescope(state, 3, 0, true);
    // The stuck device keeps the stop waiting inside its run, so `StopPending` stays at 1 while
    // the second move is tried.
    f.line->set_stuck_moving(0, true);  // the stop will wait until the test lets it finish

    std::thread stopper([&] { StopTelescope(state, true, false); });
    while (state.StopPending.load() != 1) std::this_thread::yield();
    // A move made while a stop is pending returns 1 and sends nothing. The first move at the start
    // sent no 'F' frame either, so the count of 'F' frames stays 0 until the move made after the
    // stop.
    EXPECT_EQ(MoveTelescope(state, 1, 1, true), 1);
    EXPECT_EQ(frames_with(f.sent(), 'F'), 0u) << "no move while the stop runs";
    f.line->set_stuck_moving(0, false);
    stopper.join();

    EXPECT_EQ(state.StopPending.load(), 0);
    EXPECT_FALSE(f.line->moving(0));
    MoveTelescope(state, 1, 1, true);
    EXPECT_EQ(frames_with(f.sent(), 'F'), 1u);
}

// The number of moves the race lets through is not checked. The test checks that the pending-stop
// count returns to 0 and that later moves and a stop still behave normally.
TEST(StopConcurrency, MovesAndStopsOnTwoThreadsLeaveNoPendingCount) {
    MotionFixture f;
    DriverState& state = f.state();
    constexpr int kRounds = 100;
    std::thread mover([&] {
        for (int i = 0; i < kRounds; ++i) {
            MoveTelescope(state, 3, 2, true);
            MoveTelescope(state, 0, 2, true);
        }
    });
    std::thread stopper([&] {
        for (int i = 0; i < kRounds; ++i) StopTelescope(state, true, true);
    });
    mover.join();
    stopper.join();

    EXPECT_EQ(state.StopPending.load(), 0);
    // How many moves the race let through depends on the scheduling; once it is over, moves go
    // through again and record their speed code.
    MoveTelescope(state, 3, 2, true);
    MoveTelescope(state, 0, 2, true);
    {
        const Guard guard(state.MoveLock);
        // `AxisMoveSpeed` is read under `MoveLock` because the mover thread wrote it; both axes
        // hold the speed code 2 of the last moves.
        EXPECT_EQ(state.AxisMoveSpeed, (std::array<uint8_t, 2>{2, 2}));
    }
    // A last stop ends the correction moves on both axes.
    StopTelescope(state, true, true);
    const auto sent = f.sent();
    EXPECT_GT(frames_with(sent, 'D'), 0u);
    EXPECT_EQ(sent.back().code, 'S');
    // After the final stop neither simulated device is left running a correction move.
    for (int device : {0, 1})
        EXPECT_EQ(f.line->with_device(device, [](sim::Device& d) { return d.correction(); }),
                  sim::Device::Correction::None);
}

struct MotionTimerTest : ::testing::Test {
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit{clock};

    // Advances the clock in 100 ms steps, running pending toolkit work after each step. For
    // example, 3000 ms gives 30 passes, and a 1000 ms timer fires three times.
    int pump_for(int64_t ms) {
        int passes = 0;
        for (int64_t t = 0; t < ms; t += 100) {
            clock.advance_ms(100);
            toolkit.process_pending();
            ++passes;
        }
        return passes;
    }
};

TEST_F(MotionTimerTest, FiresOnItsThreadWhileEnabled) {
    MotionTimer timer(toolkit);
    int fired = 0;
    timer.on_timer = [&] { ++fired; };
    pump_for(3000);
    EXPECT_EQ(fired, 0);
    timer.set_enabled(true);
    pump_for(3000);
    EXPECT_EQ(fired, 3);
    timer.set_enabled(false);
    pump_for(3000);
    EXPECT_EQ(fired, 3);
}

TEST_F(MotionTimerTest, StopFromAnotherThreadTakesEffectAtOnce) {
    MotionTimer timer(toolkit);
    int fired = 0;
    timer.on_timer = [&] { ++fired; };
    timer.set_enabled(true);
    pump_for(1000);
    ASSERT_EQ(fired, 1);
    std::thread([&] { timer.set_enabled(false); }).join();
    EXPECT_FALSE(timer.enabled());
    pump_for(3000);
    EXPECT_EQ(fired, 1) << "the handler does not run after the stop";
    // Re-armed on its own thread, it counts a whole interval again.
    clock.advance_ms(500);
    timer.set_enabled(true);
    pump_for(900);
    EXPECT_EQ(fired, 1);
    pump_for(200);
    EXPECT_EQ(fired, 2);
}

TEST_F(MotionTimerTest, EnableFromAnotherThreadRunsOnTheTimersThread) {
    MotionTimer timer(toolkit);
    int fired = 0;
    timer.on_timer = [&] { ++fired; };
    std::atomic<bool> done{false};
    std::thread worker([&] {
        timer.set_enabled(true);
        done = true;
    });
    while (!done) toolkit.process_pending();
    worker.join();
    EXPECT_TRUE(timer.enabled());
    pump_for(1000);
    EXPECT_EQ(fired, 1);
}

TEST_F(MotionTimerTest, StopOnAWorkerThreadEndsBacklashWhileTheUiThreadReadsIt) {
    MotionFixture f;
    DriverState& state = f.state();
    ui::HeadlessToolkit ui(f.clock());
    state.BacklashTimer = std::make_unique<MotionTimer>(ui);
    state.DelayTimer = std::make_unique<MotionTimer>(ui);
    state.BacklashTimer->set_enabled(true);
    state.DelayTimer->set_enabled(true);
    std::thread pulse_end([&] { StopTelescope(state, false, true); });
    while (state.BacklashTimer->enabled()) std::this_thread::yield();
    pulse_end.join();
    EXPECT_FALSE(state.DelayTimer->enabled());
    EXPECT_FALSE(IsAxisBusy(state, 0));
    state.BacklashTimer.reset();
    state.DelayTimer.reset();
}

}  // namespace
}  // namespace vexa::motion
