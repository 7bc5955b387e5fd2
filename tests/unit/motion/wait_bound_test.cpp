// The bound of the motion wait loops: an axis that reports moving for ever ends the wait with a
// French error instead of holding the caller for ever.
#include <gtest/gtest.h>

#include <string>

#include "frame/driver_error.h"
#include "motion/axis_wait.h"
#include "motion/moves.h"
#include "motion/rates.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;

TEST(WaitBound, HalfATurnAtTheSlowestFastSpeedWithAFloor) {
    struct Case {
        int32_t resolution;
        double seconds;
    };
    // 4608000 steps: 2304000 steps at 32 * 625000 / 65535 = 305.18 steps/s.
    for (const Case c : {Case{4608000, 7549.6}, Case{9216000, 15099.3}, Case{25600, 600.0}, Case{0, 600.0},
                         Case{65535 * 25600, 2748695.2}}) {
        MotionFixture f;
        f.state().SpeedIntVEXA.Resol_DEC = c.resolution;
        EXPECT_NEAR(WaitLimitSeconds(f.state(), 1), c.seconds, 0.5) << c.resolution;
    }
}

TEST(WaitBound, AxisStuckMovingEndsTheWaitWithAFrenchError) {
    struct Case {
        const char* what;
        std::function<void(DriverState&)> call;
        const char* message;
    };
    const Case cases[] = {
        {"relative move", [](DriverState& s) { TelescopeMoveAxe(s, s.link.PortHandle.get(), 100, 1); },
         "Délai d'attente dépassé (TelescopeMoveAxe) : l'axe DEC est toujours en mouvement après 600 secondes"},
        {"continuous move", [](DriverState& s) { MoveTelescope(s, 1, 0, true); },
         "Délai d'attente dépassé (MoveTelescope) : l'axe DEC est toujours en mouvement après 600 secondes"},
        {"rate", [](DriverState& s) { SetFreeSpeed(s, 0, 88.0); /* 99.6 steps/s */ },
         "Délai d'attente dépassé (SetFreeSpeed) : l'axe DEC est toujours en mouvement après 600 secondes"},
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
        EXPECT_GT(waited, 600.0) << c.what;
        EXPECT_LT(waited, 601.0) << c.what;
        EXPECT_TRUE(f.frames_since_mark().empty()) << c.what;
    }
}

TEST(WaitBound, StopOnAStuckAxisGivesUpAndReleasesItsCount) {
    MotionFixture f;
    f.state().SpeedIntVEXA.Resol_AD = 25600;
    MoveTelescope(f.state(), 2, 1, true);
    f.line->set_stuck_moving(0, true);
    EXPECT_THROW(StopTelescope(f.state(), true, false), DriverError);
    EXPECT_EQ(f.state().StopPending.load(), 0);
    EXPECT_FALSE(f.line->moving(0)) << "the stop request itself went out";
}

}  // namespace
}  // namespace vexa::motion
