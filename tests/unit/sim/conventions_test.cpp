// The simulator's axis conventions against the driver's own reading of the encoder counts:
// right ascension = reference ± (axis angle − axis angle at calibration) + sidereal angle since
// calibration (minus sign when the RA direction byte is 1), declination-axis angle = reference
// ± (axis angle − axis angle at calibration) (plus sign when the DEC direction byte is 1). A GoTo
// sends round(resolution × travel / 2π) steps with 'p', where a positive hour-axis travel
// increases the hour angle and a positive polar travel increases the declination-axis angle.
#include <cmath>
#include <numbers>

#include "sim_fixture.h"

namespace vexa::sim::testing {
namespace {

constexpr double kResolution = 180.0 * 25600.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSiderealRadiansPerDay = 6.300387429598740766;
constexpr double kStepAngle = kTwoPi / kResolution;

double AxisAngle(int32_t count) {
    const double turns = count / kResolution;
    return (turns - std::trunc(turns)) * kTwoPi;
}

struct Reference {
    int32_t ra_count;
    int32_t dec_count;
    double alpha;
    double polar;
    double seconds;
};

double DriverAlpha(const Reference& ref, int32_t count, double seconds, bool ra_reversed) {
    const double turned = AxisAngle(count) - AxisAngle(ref.ra_count);
    const double sidereal = (seconds - ref.seconds) / 86400.0 * kSiderealRadiansPerDay;
    return ref.alpha + (ra_reversed ? -turned : turned) + sidereal;
}

double DriverPolar(const Reference& ref, int32_t count, bool dec_reversed) {
    const double turned = AxisAngle(count) - AxisAngle(ref.dec_count);
    return ref.polar + (dec_reversed ? turned : -turned);
}

class Conventions : public SimFixture, public ::testing::WithParamInterface<std::pair<bool, bool>> {
protected:
    Reference calibrate() {
        return {read_count(0), read_count(1), 1.0, 0.5, clock.seconds()};
    }
};

TEST_P(Conventions, TrackingKeepsTheComputedRightAscension) {
    const auto [ra_reversed, dec_reversed] = GetParam();
    set_direction(0, ra_reversed);
    set_direction(1, dec_reversed);
    const Reference ref = calibrate();
    for (int hour = 1; hour <= 3; ++hour) {
        clock.advance_ms(3600 * 1000);
        const double alpha = DriverAlpha(ref, read_count(0), clock.seconds(), ra_reversed);
        EXPECT_NEAR(alpha, ref.alpha, 3 * kStepAngle) << "after " << hour << " h";
        EXPECT_NEAR(DriverPolar(ref, read_count(1), dec_reversed), ref.polar, 1e-12);
    }
}

TEST_P(Conventions, GoToStepsLandOnTheTarget) {
    const auto [ra_reversed, dec_reversed] = GetParam();
    set_direction(0, ra_reversed);
    set_direction(1, dec_reversed);
    const Reference ref = calibrate();
    const double hour_travel = 0.7;  // radians of hour angle: the right ascension goes down
    const double polar_travel = -0.4;
    move_steps(1, std::llround(kResolution * polar_travel / kTwoPi));
    move_steps(0, std::llround(kResolution * hour_travel / kTwoPi));
    ASSERT_TRUE(wait_idle(0, 600.0));
    ASSERT_TRUE(wait_idle(1, 600.0));
    const double alpha = DriverAlpha(ref, read_count(0), clock.seconds(), ra_reversed);
    EXPECT_NEAR(alpha, ref.alpha - hour_travel, 3 * kStepAngle);
    EXPECT_NEAR(DriverPolar(ref, read_count(1), dec_reversed), ref.polar + polar_travel, 2 * kStepAngle);
}

TEST_P(Conventions, WestwardLettersMoveLikeAPositiveCount) {
    // Direction 3 of the driver (group A on RA) lowers the right ascension like a positive 'p';
    // group B raises it. Group A on DEC raises the declination-axis angle.
    const auto [ra_reversed, dec_reversed] = GetParam();
    set_direction(0, ra_reversed);
    set_direction(1, dec_reversed);
    const Reference ref = calibrate();
    ASSERT_EQ(frame(0, 'G'), std::vector<uint8_t>{kAck});
    ASSERT_EQ(frame(1, 'G'), std::vector<uint8_t>{kAck});
    clock.advance_ms(2000);
    EXPECT_LT(DriverAlpha(ref, read_count(0), clock.seconds(), ra_reversed), ref.alpha - 1500 * kStepAngle);
    EXPECT_GT(DriverPolar(ref, read_count(1), dec_reversed), ref.polar + 1500 * kStepAngle);
    EXPECT_EQ(raw(0, kRawStopSlewing), kAck);
    EXPECT_EQ(raw(1, kRawStopSlewing), kAck);
    ASSERT_TRUE(wait_idle(0, 5.0));
    const Reference after = calibrate();
    ASSERT_EQ(frame(0, 'F'), std::vector<uint8_t>{kAck});
    clock.advance_ms(2000);
    EXPECT_GT(DriverAlpha(after, read_count(0), clock.seconds(), ra_reversed), after.alpha + 1500 * kStepAngle);
}

INSTANTIATE_TEST_SUITE_P(DirectionBytes, Conventions,
                         ::testing::Values(std::pair{false, false}, std::pair{false, true},
                                           std::pair{true, false}, std::pair{true, true}));

}  // namespace
}  // namespace vexa::sim::testing
