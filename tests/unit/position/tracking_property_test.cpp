// Over a grid of sites, positions, counting directions and pier sides: once calibrated, a mount
// that tracks keeps the polled right ascension and declination on the calibration position.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "position/calibration.h"
#include "position/poll.h"
#include "unit/connection/connection_fixture.h"

namespace vexa::position {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStep = 2 * kPi / 4608000;  // one encoder step of the simulated axes

struct GridCase {
    double latitude, longitude;
    double alpha, delta;
    uint8_t dir_ad, dir_dec;
    bool german, west;
};

std::ostream& operator<<(std::ostream& os, const GridCase& c) {
    return os << "lat=" << c.latitude << " lon=" << c.longitude << " a=" << c.alpha << " d=" << c.delta
              << " dir=" << int(c.dir_ad) << int(c.dir_dec) << (c.german ? (c.west ? " west" : " east") : " fork");
}

std::vector<GridCase> grid() {
    std::vector<GridCase> cases;
    const double sites[][2] = {{0.8, -0.1}, {-0.6, 1.2}};
    const double positions[][2] = {{1.0, 0.5}, {4.0, -0.3}, {2.0, 1.55}, {5.5, -1.5}};
    const uint8_t dirs[][2] = {{0, 0}, {1, 1}, {0, 1}};
    for (const auto& s : sites)
        for (const auto& p : positions)
            for (const auto& d : dirs)
                for (int side = 0; side < 3; ++side)
                    cases.push_back({s[0], s[1], p[0], p[1], d[0], d[1], side > 0, side == 2});
    return cases;
}

class TrackingGrid : public connection::testing::ConnectionFixture, public ::testing::WithParamInterface<GridCase> {};

double angle_gap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

TEST_P(TrackingGrid, PolledPositionHoldsWhileTheMountTracks) {
    const GridCase c = GetParam();
    latitude = c.latitude;
    longitude = c.longitude;
    auto line = add_controller(3);
    for (int device : {0, 1})
        line->with_device(device, [&](sim::Device& dev) {
            dev.memory().set_byte(12, device == 0 ? c.dir_ad : c.dir_dec);
            return 0;
        });
    put_bool("Monture_Allemande", c.german);
    if (c.german) answers.tube_west = c.west;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(position::CalibrateCodeursDevice(state(), c.alpha, c.delta));

    // The simulated motor tracks at its block's period, not exactly at the sidereal rate: the
    // right ascension may drift by that difference, and by nothing else.
    const double sim_rate = 625000.0 / 11686.8;
    const double sidereal_rate = 4608000 / 86164.0905;
    for (int hour = 1; hour <= 4; ++hour) {
        clock.advance_ms(3'600'000);
        ASSERT_TRUE(RetrieveDataAlphaDelta_Internal(state()));
        const double allowed = std::fabs(sim_rate - sidereal_rate) * 3600 * hour * kStep + kStep;
        EXPECT_LE(angle_gap(state().position.Alpha, c.alpha), allowed) << "hour " << hour;
        EXPECT_LE(std::fabs(state().position.Delta - c.delta), kStep) << "hour " << hour;
        EXPECT_EQ(state().geometry.TelescopeZenithOuest, c.west);
    }
}

INSTANTIATE_TEST_SUITE_P(SitesPositionsDirections, TrackingGrid, ::testing::ValuesIn(grid()));

}  // namespace
}  // namespace vexa::position
