// The bound of the motion wait loops: an axis that reports moving for ever ends the wait with a
// French error instead of holding the caller for ever.
#include <gtest/gtest.h>

#include <string>

#include "base/driver_error.h"
#include "axis/axis_wait.h"
#include "axis/moves.h"
#include "axis/rates.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;

TEST(WaitBound, WhatTheControllerCanStillNeed) {
    MotionFixture f;  // fastest speed 20000 steps/s on both axes
    // A stop: the deceleration from 20000 steps/s at 2000 steps/s², plus 10 s.
    EXPECT_NEAR(StopLimitSeconds(f.state(), 0), 20.0, 1e-9);
    EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), 20.0, 1e-9) << "nothing in flight: a stop's worth";
    // 100000 steps in flight at 20000 steps/s with both ramps: 25 s, then a stop's worth.
    NoteMoveSent(f.state(), 1, -100000);
    EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), 45.0, 1e-9);
    f.clock().advance_ms(15000);
    EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), 30.0, 1e-9) << "what is left of the move";
    f.clock().advance_ms(15000);
    EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), 20.0, 1e-9);
    // A pending backlash correction: its pause and its steps.
    f.state().backlash.Backlash_Activated = true;
    f.state().backlash.Backlash_Pause = 3000;
    f.state().backlash.BacklashStepsDEC = 4267;
    EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), 20.0 + 3.0 + 4267.0 / 20000 + 20.0, 1e-9);
    // Speeds not set (or absurd): the slowest fast speed a controller can hold.
    MotionFixture bare;
    bare.state().SpeedIntVEXA = AxisSettings{};
    EXPECT_NEAR(StopLimitSeconds(bare.state(), 0), kSlowestFastSpeed / 2000.0 + 10.0, 1e-9);
}

TEST(WaitBound, AxisStuckMovingEndsTheWaitWithAFrenchError) {
    struct Case {
        const char* what;
        std::function<void(DriverState&)> call;
        const char* message;
    };
    const Case cases[] = {
        {"relative move", [](DriverState& s) { TelescopeMoveAxe(s, 100, 1); },
         "Délai d'attente dépassé (TelescopeMoveAxe) : l'axe DEC est toujours en mouvement après 20 secondes"},
        {"continuous move", [](DriverState& s) { MoveTelescope(s, 1, 0, true); },
         "Délai d'attente dépassé (MoveTelescope) : l'axe DEC est toujours en mouvement après 20 secondes"},
        {"rate", [](DriverState& s) { SetFreeSpeed(s, 0, 88.0); /* 99.6 steps/s */ },
         "Délai d'attente dépassé (SetFreeSpeed) : l'axe DEC est toujours en mouvement après 20 secondes"},
        {"offset", [](DriverState& s) { MoveOffsetDirectAD(s, 0, 0.01); },
         "Délai d'attente dépassé (MoveOffsetDirectAD) : l'axe DEC est toujours en mouvement après 20 secondes"},
    };
    for (const Case& c : cases) {
        MotionFixture f;
        f.state().SpeedIntVEXA.Resol_DEC = 25600;
        f.line->set_stuck_moving(1, true);
        const double start = f.clock().seconds();
        try {
            c.call(f.state());
            FAIL() << c.what;
        } catch (const DriverError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        const double waited = f.clock().seconds() - start;
        EXPECT_GT(waited, 20.0) << c.what;
        EXPECT_LT(waited, 21.0) << c.what;
        EXPECT_TRUE(f.frames_since_mark().empty()) << c.what;
    }
}

TEST(WaitBound, StopOnAStuckAxisGivesUpAndReleasesItsCount) {
    MotionFixture f;
    MoveTelescope(f.state(), 2, 1, true);
    f.line->set_stuck_moving(0, true);
    const double start = f.clock().seconds();
    try {
        StopTelescope(f.state(), true, false);
        FAIL() << "a stuck axis was reported stopped";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Délai d'attente dépassé (STOPTelescope) : l'axe AD est toujours en mouvement après 20 secondes");
    }
    EXPECT_LT(f.clock().seconds() - start, 21.0) << "the deceleration's bound, not the half turn of old";
    EXPECT_EQ(f.state().StopPending.load(), 0);
    EXPECT_FALSE(f.line->moving(0)) << "the stop request itself went out";
}

}  // namespace
}  // namespace vexa::motion
