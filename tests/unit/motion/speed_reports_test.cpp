// The speeds reported to the host: sidereal multiples of the speed kinds, the configured speeds
// in radians per second and the measured speeds of the poll.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "base/driver_error.h"
#include "axis/speed_reports.h"
#include "support/test_platform.h"

namespace vexa::motion {
namespace {

struct SpeedReportsTest : ::testing::Test {
    ::vexa::testing::TestDriver driver;
    // The state lives in the test driver; each accessor returns a reference into it.
    DriverState& state() { return *driver.state; }
    AxisSettings& axes() { return state().SpeedIntVEXA; }

    // Both axes get 4608000 steps per turn, a fast speed of 20000 and a slow speed of 100 steps
    // per second, and a correction speed of 0, so each kind's multiple can be traced by hand.
    void SetUp() override {
        AxisSettings& a = axes();
        a.Resol_AD = a.Resol_DEC = 4608000;
        a.V_Point_R_AD = a.V_Point_R_DEC = 20000;
        a.V_Point_L_AD = a.V_Point_L_DEC = 100;
        a.V_Corr_P_AD = a.V_Corr_P_DEC = 0;
    }
};

TEST_F(SpeedReportsTest, SpeedKindsInSiderealMultiples) {
    struct Case {
        uint8_t kind;
        int32_t preset, expected;
    };
    const Case cases[] = {
        {0, 0, 374},  // 373.98
        {1, 0, 2},    // 1.87
        {2, 0, 1},    // 0, raised to 1
        {3, 9, 1},    {7, 0, 1},  // another kind keeps the caller's value, at least 1
        {7, 5, 5},
    };
    // The same kind and preset go through both the alpha and the delta getters, and the two axes
    // share every setting.
    for (const Case& c : cases) {
        int32_t alpha = c.preset, delta = c.preset;
        GetSpeedAlpha(state(), c.kind, alpha);
        GetSpeedDelta(state(), c.kind, delta);
        EXPECT_EQ(alpha, c.expected) << int(c.kind);
        EXPECT_EQ(delta, c.expected) << int(c.kind);
    }
}

TEST_F(SpeedReportsTest, OutOfRangeMultiplesAreErrorsWithTheDeltaPrefix) {
    // With a resolution of 0 the multiples go out of range, and the error is reported with the
    // getter's name in front.
    axes().Resol_AD = axes().Resol_DEC = 0;
    int32_t v = 0;
    EXPECT_THROW(GetSpeedAlpha(state(), 0, v), DriverError);
    try {
        GetSpeedDelta(state(), 1, v);
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erreur GetSpeedDelta -> Erreur d'étendue", 0), 0u) << e.what();
    }
    // Kinds that compute nothing need no resolution.
    v = 0;
    // Kind 3 computes nothing, so the zero resolution does no harm and the preset 0 is raised to
    // 1.
    GetSpeedDelta(state(), 3, v);
    EXPECT_EQ(v, 1);
}

// The ten speeds alternate RA and DEC: guidance, plus-correction, minus-correction, slow and fast.
// Each is 2π · speed / resolution, with the RA resolution at even indexes and the DEC resolution
// at odd ones.
TEST_F(SpeedReportsTest, ConfiguredSpeedsInRadiansPerSecond) {
    AxisSettings& a = axes();
    a.Resol_AD = 1000;
    a.Resol_DEC = 2000;
    a.V_Guidage_AD = 1, a.V_Guidage_DEC = 2, a.V_Corr_P_AD = 3, a.V_Corr_P_DEC = 4, a.V_Corr_M_AD = 5;
    a.V_Corr_M_DEC = 6, a.V_Point_L_AD = 7, a.V_Point_L_DEC = 8, a.V_Point_R_AD = 9, a.V_Point_R_DEC = 10;
    const auto speeds = GetSpeedsRadians(state());
    for (size_t i = 0; i < speeds.size(); ++i) {
        const double resolution = i % 2 == 0 ? 1000 : 2000;
        EXPECT_DOUBLE_EQ(speeds[i], 2 * std::numbers::pi * static_cast<double>(i + 1) / resolution) << i;
    }
    // A single zero resolution is enough to fail the whole call.
    a.Resol_DEC = 0;
    try {
        GetSpeedsRadians(state());
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erreur GetSpeed -> ", 0), 0u) << e.what();
    }
}

// The RA speed is the measured speed divided by the guidance speed (100 / 50 = 2). The DEC speed
// is divided by the sidereal steps per second of the DEC resolution, so the value set here reads
// exactly 1.
TEST_F(SpeedReportsTest, MeasuredSpeeds) {
    auto& measured = state().ConsoleStatus.MeasuredSpeeds;
    axes().V_Guidage_AD = 50;
    EXPECT_EQ(CurrentSpeedRA(state()), 0.0) << "nothing measured yet";
    EXPECT_EQ(CurrentSpeedDEC(state()), 0.0);

    measured[ConsoleStatusRecord::kRaSpeed] = 100;
    measured[ConsoleStatusRecord::kDecSpeed] = 4608000.0 / 86164.48374443188618;
    EXPECT_EQ(CurrentSpeedRA(state()), 2.0);
    EXPECT_DOUBLE_EQ(CurrentSpeedDEC(state()), 1.0);

    // Neither report throws: a zero guidance speed makes RA read 0, and a zero DEC resolution
    // makes DEC read 1.
    axes().V_Guidage_AD = 0;
    axes().Resol_DEC = 0;
    EXPECT_EQ(CurrentSpeedRA(state()), 0.0) << "an error reads 0";
    measured[ConsoleStatusRecord::kDecSpeed] = 12;
    EXPECT_EQ(CurrentSpeedDEC(state()), 1.0) << "an error reads 1";
}

}  // namespace
}  // namespace vexa::motion
