// The geometry of a GoTo without a controller: side of the pier, critical zones, flip on order,
// delay blocks and their trigger, the fork mount's travel and the backlash overshoot.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "motion/goto_plan.h"

namespace vexa::motion {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

MountGeometry northern_rules() {
    MountGeometry g;
    g.Monture_Allemande = true;
    g.Angle_horaire_Retournement = 0;
    g.Angle_horaire_critique_Ouest = kPi / 24;
    g.Angle_horaire_critique_Est = -kPi / 24;
    g.Declinaison_Critique_Ouest = 1.0;
    g.Declinaison_Critique_Est = 1.0;
    g.Rayon_minimal = 5 * kDeg;
    return g;
}

// A request whose current position lies `away` radians north of the target (same right ascension).
GermanRequest request(double hour_angle, double delta, double away, bool west0) {
    GermanRequest r;
    r.alpha = 1.0;
    r.delta = delta;
    r.alpha0 = 1.0;
    r.delta0 = delta - away;
    r.target_hour_angle = hour_angle;
    r.west0 = west0;
    const MountAngles now = MountCoordinates(hour_angle, r.delta0, 1, west0);
    r.L0 = now.L;
    r.P0 = now.P;
    return r;
}

struct SideCase {
    const char* name;
    double hour_angle, delta, away;
    bool west0;
    double L, P;  // expected
    bool zone_flip;
};

class GermanSidePlan : public ::testing::TestWithParam<SideCase> {};

TEST_P(GermanSidePlan, TargetMountCoordinates) {
    const SideCase c = GetParam();
    const GermanTarget t = PlanGermanTarget(northern_rules(), 1, request(c.hour_angle, c.delta, c.away, c.west0));
    EXPECT_FALSE(t.same_position);
    EXPECT_EQ(t.question, FlipQuestion::None);
    EXPECT_NEAR(t.target.L, c.L, 1e-12);
    EXPECT_NEAR(t.target.P, c.P, 1e-12);
    EXPECT_EQ(t.zone_flip, c.zone_flip);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, GermanSidePlan,
    ::testing::Values(
        // One hour east, 10 degrees away: unflipped, L = 5pi/12 < limW, tube west (P > 0).
        SideCase{"OneHourEast", -kPi / 12, 0.5, 10 * kDeg, false, 5 * kPi / 12, kPi / 2 - 0.5, false},
        // One hour west: flipped, L = -5pi/12, P = delta - pi/2.
        SideCase{"OneHourWest", kPi / 12, 0.5, 10 * kDeg, true, -5 * kPi / 12, 0.5 - kPi / 2, false},
        // Within Rayon_minimal the current side is kept, though the hour angle is past the flip.
        SideCase{"WithinRadiusKeepsWest", kPi / 12, 0.5, 2 * kDeg, true, 7 * kPi / 12, kPi / 2 - 0.5, false},
        SideCase{"WithinRadiusKeepsEast", -kPi / 12, 0.5, 2 * kDeg, false, -7 * kPi / 12, 0.5 - kPi / 2, false},
        // ... unless the kept side lies in a critical zone: past limW below the critical declination.
        SideCase{"WithinRadiusZoneFlips", kPi / 12, 1.2, 2 * kDeg, true, 7 * kPi / 12 - kPi, -(kPi / 2 - 1.2), true},
        SideCase{"EastZoneFlips", -kPi / 12, 1.2, 2 * kDeg, false, 5 * kPi / 12, kPi / 2 - 1.2, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GermanTarget, SouthernSiteMirrorsThePolarAngle) {
    MountGeometry g = northern_rules();
    GermanRequest r = request(-kPi / 12, -0.5, 10 * kDeg, false);
    const GermanTarget t = PlanGermanTarget(g, -1, r);
    EXPECT_NEAR(t.target.L, 5 * kPi / 12, 1e-12);
    EXPECT_NEAR(t.target.P, -kPi / 2 + 0.5, 1e-12);  // s pi/2 - delta; s P > 0: tube west
}

struct SamePositionCase {
    const char* name;
    bool allowed, parking, west0;
    double hour_angle, delta;
    FlipQuestion question;
    bool moves;
};

class FlipOnOrderPlan : public ::testing::TestWithParam<SamePositionCase> {};

TEST_P(FlipOnOrderPlan, CurrentPositionAsTarget) {
    const SamePositionCase c = GetParam();
    MountGeometry g = northern_rules();
    g.Retournement_Autorise = c.allowed;
    GermanRequest r = request(c.hour_angle, c.delta, 0, c.west0);
    r.parking = c.parking;
    const GermanTarget t = PlanGermanTarget(g, 1, r);
    EXPECT_TRUE(t.same_position);
    EXPECT_EQ(t.question, c.question);
    if (!c.moves) {
        EXPECT_EQ(t.target.L, r.L0);
        EXPECT_EQ(t.target.P, r.P0);
    } else {
        EXPECT_DOUBLE_EQ(t.target.P, -r.P0);
        EXPECT_DOUBLE_EQ(t.target.L, c.west0 ? r.L0 - kPi : r.L0 + kPi);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlipOnOrderPlan,
    ::testing::Values(SamePositionCase{"Forbidden", false, false, true, -0.3, 0.5, FlipQuestion::None, false},
                      // West tube at H = -0.3: the flipped L = L0 - pi lies past limE, but below decE.
                      SamePositionCase{"AllowedGreen", true, false, true, -0.3, 0.5, FlipQuestion::Green, true},
                      // East tube at H = -0.3: the flipped L = L0 + pi lies inside (limE, limW).
                      SamePositionCase{"AllowedFromEast", true, false, false, -0.3, 0.5, FlipQuestion::Green, true},
                      // East tube at H = 0.3, declination 1.2: flipped, past limW below decW: red.
                      SamePositionCase{"AllowedRed", true, false, false, 0.3, 1.2, FlipQuestion::Red, true},
                      // During a park a flip order leaves the mount where it is.
                      SamePositionCase{"DuringPark", true, true, true, -0.3, 0.5, FlipQuestion::None, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DelayBlocks, BlockThreeStartsTheHourAxisAndWaitsForLimWPlusTheDecTravel) {
    MountGeometry g;
    g.Angle_horaire_critique_Ouest = 0.1;
    g.Angle_horaire_critique_Est = -0.1;
    g.Declinaison_Critique_Est = g.Declinaison_Critique_Ouest = 0.5;
    const Zones z = ZonesOf(g, 1);
    const auto blocks = DelayBlocks(z, 1.0, true, 2.0, 0.8, 1.0, 0.6);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].block, 3);
    EXPECT_TRUE(blocks[0].alpha_first);
    EXPECT_NEAR(blocks[0].trigger, kPi - 1.2, 1e-12);
    const DelayPlan plan = ResolveGermanDelay(z, 1.0, true, 2.0, 0.8, 1.0, 0.6);
    EXPECT_TRUE(plan.DabordAlpha);
    EXPECT_FALSE(plan.DabordDelta);

    // The trigger of the waiting DEC axis, with the hour axis travelling down (dL < 0): met once
    // the hour axis is below the trigger and inside (limE, limW), so first below limW.
    DelayTimerFields f;
    f.DabordAlpha = true;
    f.Declanchement = plan.Declanchement;
    f.AlphaCroissant = false;  // the hour-axis travel 1.0 - 2.0
    // The DEC travel's flag (s dP = -0.2 gives false) must not change the trigger.
    for (const bool dec_flag : {false, true}) {
        f.DeltaCroissant = dec_flag;
        EXPECT_FALSE(TriggerMet(f, true, z, 2.0, 0.8, 0)) << dec_flag;
        EXPECT_FALSE(TriggerMet(f, true, z, 1.8, 0.8, 0)) << dec_flag;  // below the trigger, past limW
        EXPECT_FALSE(TriggerMet(f, true, z, z.limW, 0.8, 0)) << dec_flag;
        EXPECT_TRUE(TriggerMet(f, true, z, z.limW - 1e-9, 0.8, 0)) << dec_flag;
    }
}

TEST(DelayBlocks, BlockOneTriggerCanBeMetWhateverTheDecDirection) {
    MountGeometry g;
    g.Angle_horaire_critique_Ouest = 0.1;
    g.Angle_horaire_critique_Est = -0.1;
    g.Declinaison_Critique_Est = g.Declinaison_Critique_Ouest = 0.5;
    const Zones z = ZonesOf(g, 1);
    // From deep in the east zone (L0 = -2.0, P0 low) to the free range with the DEC axis going down.
    const DelayPlan plan = ResolveGermanDelay(z, 1.0, false, -2.0, -1.3, -0.5, -1.4);
    ASSERT_TRUE(plan.DabordAlpha);
    ASSERT_EQ(plan.kept, 1);
    DelayTimerFields f;
    f.DabordAlpha = true;
    f.Declanchement = plan.Declanchement;
    f.AlphaCroissant = true;
    f.DeltaCroissant = false;
    EXPECT_FALSE(TriggerMet(f, true, z, -2.0, -1.3, 0));
    EXPECT_TRUE(TriggerMet(f, true, z, std::max(plan.Declanchement, z.limE) + 1e-6, -1.3, 0));
}

TEST(DelayBlocks, TwoBlocksLeaveExactlyOneAxisWaitingOnASafePath) {
    MountGeometry g;
    g.Angle_horaire_critique_Ouest = 0.1;
    g.Angle_horaire_critique_Est = -0.1;
    g.Declinaison_Critique_Est = g.Declinaison_Critique_Ouest = 0.5;
    const Zones z = ZonesOf(g, 1);
    // From the east zone to the west zone with the DEC axis rising: blocks 1 and 4 both apply.
    const double L0 = -1.9, P0 = -1.2, L = 1.9, P = 1.2;
    const auto blocks = DelayBlocks(z, 1.0, false, L0, P0, L, P);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].block, 1);
    EXPECT_EQ(blocks[1].block, 4);
    const DelayPlan plan = ResolveGermanDelay(z, 1.0, false, L0, P0, L, P);
    EXPECT_NE(plan.DabordAlpha, plan.DabordDelta);
    EXPECT_TRUE(PathAvoidsZones(z, 1.0, L0, P0, L, P, plan.DabordAlpha, plan.DabordDelta, plan.Declanchement));
    // Both axes started together would cross the east zone with the DEC axis too high.
    EXPECT_FALSE(PathAvoidsZones(z, 1.0, L0, P0, L, P, false, false, 0));
}

TEST(DelayBlocks, NoSafeSingleDelayRefusesTheGoTo) {
    MountGeometry g;
    g.Angle_horaire_critique_Ouest = 0.1;
    g.Angle_horaire_critique_Est = -0.1;
    g.Declinaison_Critique_Est = g.Declinaison_Critique_Ouest = 0.5;
    const Zones z = ZonesOf(g, 1);
    // A slow DEC axis (k = 0.5) from deep in the east zone to deep in the west one: blocks 1 and 4
    // ask for opposite waits, and neither path keeps out of both zones.
    EXPECT_EQ(DelayBlocks(z, 0.5, false, -2.2, -1.2, 2.2, 1.2).size(), 2u);
    EXPECT_THROW(ResolveGermanDelay(z, 0.5, false, -2.2, -1.2, 2.2, 1.2), DriverError);
}

TEST(DelayTrigger, WaitingRaAxisFollowsTheDecTravelInBothHemispheres) {
    Zones north;
    north.s = 1;
    Zones south;
    south.s = -1;
    DelayTimerFields f;
    f.DabordDelta = true;
    // North: P rises from 0.2 toward 1.0, trigger 0.6.
    f.Declanchement = 0.6;
    f.DeltaCroissant = true;
    EXPECT_FALSE(TriggerMet(f, true, north, 0, 0.2, 0));
    EXPECT_TRUE(TriggerMet(f, true, north, 0, 0.6, 0));
    // South: P falls from -0.2 toward -1.0 (s dP > 0), trigger -0.6: not met at the start.
    f.Declanchement = -0.6;
    EXPECT_FALSE(TriggerMet(f, true, south, 0, -0.2, 0));
    EXPECT_TRUE(TriggerMet(f, true, south, 0, -0.61, 0));
}

struct ForkCase {
    const char* name;
    double alpha0, alpha;
    double dL, alpha_after;
};

class ForkFreeRotationPlan : public ::testing::TestWithParam<ForkCase> {};

TEST_P(ForkFreeRotationPlan, TravelAndCallersAlpha) {
    const ForkCase c = GetParam();
    ForkRequest r;
    r.alpha0 = c.alpha0;
    r.alpha = c.alpha;
    r.delta0 = r.delta = 0.3;
    const ForkPlan p = PlanFork(false, 1.0, r);
    EXPECT_NEAR(p.dL, c.dL, 1e-12);
    EXPECT_EQ(p.alpha, c.alpha_after);
    EXPECT_NEAR(p.P, 0.3 - kPi / 2, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(WorkedCases, ForkFreeRotationPlan,
                         ::testing::Values(ForkCase{"AcrossZeroEastward", 0.1, 6.2, 0.1 + 2 * kPi - 6.2, 6.2},
                                           ForkCase{"AcrossZeroWestward", 6.2, 0.1, 6.2 - (0.1 + 2 * kPi), 0.1 + 2 * kPi},
                                           ForkCase{"Plain", 1.0, 1.5, -0.5, 1.5}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ForkPlan, PassageInterditTravelsByHourAngleAndDelaysTheDescendingDecAxis) {
    ForkRequest r;
    r.alpha0 = 1.0;
    r.alpha = 2.0;
    r.delta0 = 0.6;
    r.delta = 0.4;
    r.pointing_hour_angle = 0.5;
    r.target_hour_angle = -0.5;
    const ForkPlan p = PlanFork(true, 1.0, r);
    EXPECT_DOUBLE_EQ(p.dL, -1.0);
    EXPECT_DOUBLE_EQ(p.dP, 0.4 - 0.6);
    ASSERT_TRUE(p.delay.DabordAlpha);
    EXPECT_DOUBLE_EQ(p.delay.Declanchement, -0.5 - (0.4 - 0.6));  // dL < 0: target - dP/k
}

struct OvershootCase {
    const char* name;
    int32_t mode;
    int32_t n, m;
    double delta0;
    int32_t n_after, m_after;
    bool alpha, delta;
};

class BacklashOvershoot : public ::testing::TestWithParam<OvershootCase> {};

TEST_P(BacklashOvershoot, Counts) {
    const OvershootCase c = GetParam();
    OvershootInput in;
    in.activated = true;
    in.mode = c.mode;
    in.backlash_arcmin = 10;
    in.steps_ad = 2133;
    in.steps_dec = 2133;
    in.delta0 = c.delta0;
    in.latitude = 0.8;
    in.delta = 0.5;
    in.P = 1.0;
    const Overshoot o = AddBacklashOvershoot(c.n, c.m, in);
    EXPECT_EQ(o.n, c.n_after);
    EXPECT_EQ(o.m, c.m_after);
    EXPECT_EQ(o.alpha, c.alpha);
    EXPECT_EQ(o.delta, c.delta);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BacklashOvershoot,
    ::testing::Values(
        OvershootCase{"RaNegative", 0, -500, 1000, 0.1, -2633, 1000, true, false},
        OvershootCase{"RaPositiveUntouched", 0, 500, 1000, 0.1, 500, 1000, false, false},
        OvershootCase{"NorthAwayFromPole", 1, 0, 1000, 0.1, 0, 3133, false, true},
        // 90 deg - 10' = 89.83 deg is not above 89.9 deg: no overshoot near the pole.
        OvershootCase{"NorthNearPole", 1, 0, 1000, 89.9 * kDeg, 0, 1000, false, false},
        OvershootCase{"SouthMove", 2, 0, -1000, 0.1, 0, -3133, false, true},
        OvershootCase{"SouthNearSouthPole", 2, 0, -1000, -89.9 * kDeg, 0, -1000, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BacklashOvershootRange, RangeErrorBeforeAnythingIsSent) {
    OvershootInput in;
    in.activated = true;
    in.steps_ad = 1000;
    EXPECT_THROW(AddBacklashOvershoot(INT32_MIN + 10, 0, in), DriverError);
}

}  // namespace
}  // namespace vexa::motion
