// GoTo over a grid: sites north and south; German mount from either side of the pier, fork mount
// with and without Passage_Interdit; targets east and west of the meridian, into and out of the
// critical zones, near both poles; backlash off and on in every mode. Each GoTo runs to its end
// as the host sees it (END polled every 250 ms) against the simulated controller; the landing
// is measured on the polled position. The landing errors are printed as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/driver_error.h"
#include "motion/goto_plan.h"
#include "unit/motion/goto_fixture.h"

namespace vexa::motion::testing {
namespace {

constexpr double kPi = std::numbers::pi;

enum class Mount { GermanWest, GermanEast, Fork, ForkNoCrossing };

struct GridCase {
    double latitude, longitude;
    Mount mount;
    double target_h, target_delta;  // target delta for the northern site; mirrored in the south
    int backlash;                   // -1: off; 0..4: on in that DEC mode
};

const char* mount_name(Mount m) {
    switch (m) {
        case Mount::GermanWest: return "allemande-ouest";
        case Mount::GermanEast: return "allemande-est";
        case Mount::Fork: return "fourche";
        case Mount::ForkNoCrossing: return "fourche-PI";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, const GridCase& c) {
    return os << (c.latitude > 0 ? "N " : "S ") << mount_name(c.mount) << " H=" << c.target_h
              << " d=" << c.target_delta << " jeu=" << c.backlash;
}

std::vector<GridCase> grid() {
    std::vector<GridCase> out;
    const double sites[][2] = {{0.8, -0.1}, {-0.6, 1.2}};
    const double hour_angles[] = {-2.0, -0.5, -0.1, 0.1, 0.5, 2.0};
    // Near the visible pole, mid-sky, low, and near the other pole.
    const double declinations[] = {1.50, 0.4, -1.45};
    const Mount mounts[] = {Mount::GermanWest, Mount::GermanEast, Mount::Fork, Mount::ForkNoCrossing};
    int n = 0;
    for (const auto& site : sites)
        for (const Mount m : mounts)
            for (const double h : hour_angles)
                for (const double d : declinations) out.push_back({site[0], site[1], m, h, d, n++ % 6 - 1});
    return out;
}

struct Row {
    std::string label;
    double arcsec, steps, seconds;
};

std::vector<Row>& rows() {
    static std::vector<Row> r;
    return r;
}

class GotoGrid : public GotoFixture, public ::testing::WithParamInterface<GridCase> {
public:
    static void TearDownTestSuite();
};

TEST_P(GotoGrid, LandsWithinToleranceKeepingOutOfTheZones) {
    const GridCase c = GetParam();
    latitude = c.latitude;
    longitude = c.longitude;
    const double s = c.latitude > 0 ? 1 : -1;
    MountSetup setup;
    setup.german = c.mount == Mount::GermanWest || c.mount == Mount::GermanEast;
    setup.west = c.mount == Mount::GermanWest;
    setup.passage_interdit = c.mount == Mount::ForkNoCrossing;
    setup.critique_ouest = 0.3;
    setup.critique_est = -0.3;
    setup.dec_ouest = setup.dec_est = 0.6;
    setup.backlash = c.backlash >= 0;
    setup.backlash_mode = std::max(0, c.backlash);
    setup.fast_slewing = true;
    // The start: the tube west of the pier an hour east of the meridian, or east of it an hour west.
    const double start_h = setup.west || !setup.german ? -0.26 : 0.26;
    connect_mount(setup, alpha_at_hour_angle(start_h), 0.3 * s);
    double alpha = alpha_at_hour_angle(c.target_h);
    const double delta = c.target_delta * s;
    double tolerance = -1;
    try {
        ASSERT_TRUE(go(alpha, delta, tolerance));
    } catch (const DriverError& e) {
        // Only a path that no single delayed axis keeps out of the zones may be refused.
        EXPECT_NE(std::string(e.what()).find("zones critiques"), std::string::npos) << e.what();
        return;
    }
    ASSERT_EQ(tolerance, kPointingTolerance);
    const Landing l = run_to_end(alpha, delta);
    ASSERT_TRUE(l.ended);
    EXPECT_LE(l.error_arcsec, tolerance * 180 / kPi * 3600);
    EXPECT_FALSE(l.timers_running);
    if (setup.german) {
        EXPECT_FALSE(l.left_zone_rules);
    }
    std::ostringstream label;
    label << c;
    rows().push_back({label.str(), l.error_arcsec, l.error_steps, l.seconds});
}

void GotoGrid::TearDownTestSuite() {
    std::vector<Row>& r = rows();
    if (r.empty()) return;
    std::vector<double> arcsec, steps;
    for (const Row& row : r) {
        arcsec.push_back(row.arcsec);
        steps.push_back(row.steps);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("\nErreurs d'arrivée du GoTo (%zu pointages)\n", r.size());
    std::printf("%-48s %10s %8s %8s\n", "cas", "arcsec", "pas", "durée s");
    for (const Row& row : r) std::printf("%-48s %10.3f %8.2f %8.1f\n", row.label.c_str(), row.arcsec, row.steps, row.seconds);
    const double med_steps = median(steps);
    std::printf("médiane : %.3f\" = %.2f pas ; maximum : %.3f\" = %.2f pas\n", median(arcsec), med_steps,
                *std::max_element(arcsec.begin(), arcsec.end()), *std::max_element(steps.begin(), steps.end()));
    if (med_steps > 2.0) ADD_FAILURE() << "median landing error " << med_steps << " steps, above 2";
    r.clear();
}

INSTANTIATE_TEST_SUITE_P(SitesMountsTargets, GotoGrid, ::testing::ValuesIn(grid()));

}  // namespace
}  // namespace vexa::motion::testing
