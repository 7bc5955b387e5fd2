// Backlash compensation against the in-process controller simulator: the backlash timer is
// armed as a GoTo arms it, its window timer fires on the headless toolkit's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "axis/backlash.h"
#include "axis/moves.h"
#include "ui/headless_toolkit.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;
using testing::Sent;

struct BacklashTest : ::testing::Test {
    MotionFixture f;
    ui::HeadlessToolkit toolkit{f.clock()};

    BacklashTest() {
        state().platform.toolkit = &toolkit;
        state().BacklashTimer = MakeBacklashTimer(state());
        BacklashState& b = state().backlash;
        b.BacklashStepsAD = 4267;
        b.BacklashStepsDEC = 3100;
    }
    ~BacklashTest() override { state().BacklashTimer.reset(); }

    DriverState& state() { return f.state(); }

    // One tick of the 1000 ms timer.
    void tick() {
        f.clock().advance_ms(1000);
        toolkit.process_pending();
    }

    // The relative moves ('p') sent since the mark: device and signed step count.
    std::vector<std::pair<int, int32_t>> moves() const {
        std::vector<std::pair<int, int32_t>> out;
        for (const Sent& s : f.frames_since_mark()) {
            if (s.code != 'p') continue;
            const int32_t magnitude = ((s.p[0] & 0x7F) << 24) | (s.p[1] << 16) | (s.p[2] << 8) | s.p[3];
            out.emplace_back(s.device, (s.p[0] & 0x80) ? -magnitude : magnitude);
        }
        return out;
    }
};

// With a pause of 2000 ms: the first tick that finds both devices idle starts the pause, the
// second tick after it compensates.
TEST_F(BacklashTest, PauseCountsWholeTicksAfterTheFirstIdleTick) {
    state().backlash.Backlash_Pause = 2000;
    f.line->set_stuck_moving(1, true);  // the GoTo's DEC slew still runs
    ArmBacklash(state(), true, false);
    EXPECT_TRUE(BacklashPending(state()));
    EXPECT_TRUE(IsAxisBusy(state(), 0));
    EXPECT_TRUE(IsAxisBusy(state(), 1));
    f.mark();
    tick();
    tick();
    EXPECT_TRUE(moves().empty());
    f.line->set_stuck_moving(1, false);
    tick();  // first idle tick: the pause starts
    tick();
    EXPECT_TRUE(moves().empty());
    EXPECT_TRUE(BacklashPending(state()));
    tick();  // second tick after it
    EXPECT_EQ(moves(), (std::vector<std::pair<int, int32_t>>{{0, 4267}}));
    EXPECT_FALSE(BacklashPending(state()));
    tick();
    EXPECT_EQ(moves().size(), 1u);
}

TEST_F(BacklashTest, CompensationOfEachAxisAndDirection) {
    struct Case {
        bool alpha, delta, dec_plus;
        std::vector<std::pair<int, int32_t>> expected;  // DEC first, as TelescopeMove sends
    };
    const Case cases[] = {
        {true, false, false, {{0, 4267}}},
        {false, true, true, {{1, -3100}}},
        {false, true, false, {{1, 3100}}},
        {true, true, true, {{1, -3100}, {0, 4267}}},
        {false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alpha << c.delta << c.dec_plus);
        state().backlash.Backlash_Pause = 0;
        state().backlash.BacklashDecPlus = c.dec_plus;
        f.mark();
        ArmBacklash(state(), c.alpha, c.delta);
        tick();  // no pause: the first idle tick compensates
        EXPECT_EQ(moves(), c.expected);
        EXPECT_FALSE(BacklashPending(state()));
        // Let the compensation's relative moves end before the next case.
        for (int i = 0; i < 5; ++i) f.clock().advance_ms(1000);
    }
}

TEST_F(BacklashTest, StopWhileWaitingDropsTheCompensation) {
    state().backlash.Backlash_Pause = 2000;
    ArmBacklash(state(), true, true);
    f.mark();
    tick();  // the pause starts
    StopTelescope(state(), false, false);
    EXPECT_FALSE(BacklashPending(state()));
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(moves().empty());
    EXPECT_FALSE(IsAxisBusy(state(), 0));
}

TEST_F(BacklashTest, ZeroStepsSendNothingAndEndTheCompensation) {
    state().backlash.BacklashStepsAD = 0;
    state().backlash.BacklashStepsDEC = 0;
    ArmBacklash(state(), true, true);
    f.mark();
    tick();
    EXPECT_TRUE(f.frames_since_mark().empty());
    EXPECT_FALSE(BacklashPending(state()));
}

TEST_F(BacklashTest, NegativePauseFromTheRegistryActsAsNoPause) {
    state().backlash.Backlash_Pause = -3000;
    ArmBacklash(state(), true, false);
    f.mark();
    tick();
    EXPECT_EQ(moves(), (std::vector<std::pair<int, int32_t>>{{0, 4267}}));
    EXPECT_FALSE(BacklashPending(state()));
}

TEST_F(BacklashTest, ArmedFromAnotherThreadRunsOnTheTimersThread) {
    state().backlash.Backlash_Pause = 0;
    std::atomic<bool> armed{false};
    std::thread host([&] {
        ArmBacklash(state(), true, false);
        armed = true;
    });
    while (!armed) toolkit.process_pending();
    host.join();
    EXPECT_TRUE(BacklashPending(state()));
    EXPECT_EQ(state().BacklashTimer->interval_ms(), 1000u);
    f.mark();
    tick();
    EXPECT_EQ(moves(), (std::vector<std::pair<int, int32_t>>{{0, 4267}}));
}

TEST_F(BacklashTest, SilentLineEndsTheTickAndTheCompensationWaits) {
    state().backlash.Backlash_Pause = 0;
    ArmBacklash(state(), true, false);
    f.line->set_silent(0, true);
    f.mark();
    tick();
    EXPECT_TRUE(BacklashPending(state())) << "the error ended the tick, the timer stays on";
    f.line->set_silent(0, false);
    tick();
    EXPECT_EQ(moves(), (std::vector<std::pair<int, int32_t>>{{0, 4267}}));
}

TEST(BacklashWithoutTimer, ArmingDoesNothing) {
    MotionFixture f;
    ArmBacklash(f.state(), true, true);
    EXPECT_FALSE(BacklashPending(f.state()));
    EXPECT_TRUE(f.sent().empty());
}

}  // namespace
}  // namespace vexa::motion
