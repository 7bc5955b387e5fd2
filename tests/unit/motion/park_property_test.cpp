// Park over a grid: sites north and south; a German mount starting with the tube on either side
// of the pier, east and west of the meridian; park positions east of the meridian near the
// visible pole and west of it mid-sky; backlash compensation off and on. Each park runs to its
// end as the host sees it; both axes must then be idle and the polled position at the park hour
// angle and declination within the GoTo's tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "state/helpers.h"
#include "motion/goto_plan.h"
#include "axis/motion_timer.h"
#include "motion/park.h"
#include "position/poll.h"
#include "unit/motion/goto_fixture.h"

namespace vexa::motion::testing {
namespace {

constexpr double kPi = std::numbers::pi;

struct ParkCase {
    double latitude;
    bool west;
    double start_h, start_delta;  // northern values; declinations mirrored in the south
    double park_h, park_delta;
    bool backlash;
};

std::ostream& operator<<(std::ostream& os, const ParkCase& c) {
    return os << (c.latitude > 0 ? "N" : "S") << (c.west ? " tube ouest" : " tube est") << " depart H=" << c.start_h
              << " d=" << c.start_delta << " parc H=" << c.park_h << " d=" << c.park_delta
              << (c.backlash ? " jeu" : "");
}

std::vector<ParkCase> grid() {
    std::vector<ParkCase> out;
    const double starts[][2] = {{-1.0, 0.3}, {0.8, -0.2}};
    const double parks[][2] = {{-0.2, 1.5}, {0.5, 0.3}};
    for (const double latitude : {0.8, -0.8})
        for (const bool west : {true, false})
            for (const auto& start : starts)
                for (const auto& park : parks)
                    for (const bool backlash : {false, true})
                        out.push_back({latitude, west, start[0], start[1], park[0], park[1], backlash});
    return out;
}

class ParkGrid : public GotoFixture, public ::testing::WithParamInterface<ParkCase> {};

TEST_P(ParkGrid, EndsIdleAtTheParkPosition) {
    const ParkCase c = GetParam();
    const double s = c.latitude > 0 ? 1.0 : -1.0;
    latitude = c.latitude;
    MountSetup setup;
    setup.west = c.west;
    setup.fast_slewing = true;
    setup.backlash = c.backlash;
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(c.start_h), s * c.start_delta);
    DriverState& st = state();
    const double park_delta = s * c.park_delta;
    ParkTel(st, c.park_h, park_delta);
    const double start = clock.seconds();
    for (int pass = 1; st.flags.IsParking && clock.seconds() - start < 1800; ++pass) {
        clock.advance_ms(250);
        toolkit.process_pending();
        if (pass % 4 == 0 && st.flags.IsParking) position::RetrieveDataAlphaDelta_Internal(st);
    }
    ASSERT_FALSE(st.flags.IsParking);
    ASSERT_TRUE(st.flags.IsParked);
    EXPECT_EQ(st.backlash.Backlash_Activated, c.backlash);
    EXPECT_FALSE(lines.front()->moving(0));
    EXPECT_FALSE(lines.front()->moving(1));
    EXPECT_FALSE(st.ParkTimer->enabled());
    EXPECT_FALSE(st.DelayTimer->enabled());

    // Some time later the halted mount still points at the park hour angle.
    clock.advance_ms(30000);
    position::RetrieveDataAlphaDelta_Internal(st);
    double a = 0, d = 0;
    {
        const Guard guard(st.PositionLock);
        a = st.position.PolledAlpha;
        d = st.position.PolledDelta;
    }
    const double h = HourAngle(clock, st.site.TimeZoneHours, st.site.Longitude, a);
    const double sd = std::sin((d - park_delta) / 2);
    const double sh = std::sin((h - c.park_h) / 2);
    const double separation = 2 * std::asin(std::sqrt(sd * sd + std::cos(d) * std::cos(park_delta) * sh * sh));
    EXPECT_LE(separation, kPointingTolerance) << "H " << h << " d " << d;
    EXPECT_LE(std::fabs(d - park_delta), kPointingTolerance);
}

INSTANTIATE_TEST_SUITE_P(Grid, ParkGrid, ::testing::ValuesIn(grid()));

}  // namespace
}  // namespace vexa::motion::testing
