// GoTo against the in-process simulated controller on the fake clock: the worked cases of the
// German mount (side of the pier, meridian flip, flip on order with both dialogs, the delayed
// axis), the fork mount's free rotation, the stop, and the refusals before anything moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "base/driver_error.h"
#include "base/checked_round.h"
#include "motion/delay_timer.h"
#include "motion/goto.h"
#include "motion/goto_plan.h"
#include "axis/motion_timer.h"
#include "state/pier_side.h"
#include "platform/locale.h"
#include "ui/controls.h"
#include "unit/motion/goto_fixture.h"
#include "windows/window_front_end.h"

namespace vexa::motion::testing {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

// Fixture for the single GoTo cases; flip_question_shown is true once the in-code answers have
// recorded at least one flip question.
class GotoTest : public GotoFixture {
protected:
    bool flip_question_shown() const { return !answers.flips_asked.empty(); }
};

// One worked GoTo on the German mount: the side of the pier at the start, start and target as hour
// angle and declination in radians, and the side the tube must end on.
struct SideCase {
    const char* name;
    bool start_west;
    double start_h, start_delta, target_h, target_delta;
    bool west_after;
};

class GermanGoto : public GotoFixture, public ::testing::WithParamInterface<SideCase> {};

TEST_P(GermanGoto, LandsOnTheTargetOnTheChosenSide) {
    const SideCase c = GetParam();
    MountSetup setup;
    setup.west = c.start_west;
    // Critical hour angles of plus and minus pi/24 rad, half of the pi/12 rad (one hour) that the
    // worked cases move by.
    setup.critique_ouest = kPi / 24;
    setup.critique_est = -kPi / 24;
    connect_mount(setup, alpha_at_hour_angle(c.start_h), c.start_delta);
    double alpha = alpha_at_hour_angle(c.target_h);
    double tolerance = -1;
    // go returns true on acceptance and writes the pointing tolerance, in radians, into tolerance;
    // alpha is passed so that go can rewrite it.
    ASSERT_TRUE(go(alpha, c.target_delta, tolerance));
    // Converted as the next check does it, this tolerance times 180/pi times 3600 comes to about
    // 120 arcseconds.
    EXPECT_EQ(tolerance, 0.0005817764173314432);
    // The side is already decided when go returns, before any motion is run.
    EXPECT_EQ(TelescopeOuest(state()), c.west_after);
    const Landing l = run_to_end(alpha, c.target_delta);
    ASSERT_TRUE(l.ended);
    EXPECT_LE(l.error_arcsec, tolerance * 180 / kPi * 3600);
    // Besides the angular bound, the landing must sit within 4 motor steps of the target.
    EXPECT_LE(l.error_steps, 4.0);
    EXPECT_FALSE(l.timers_running);
    EXPECT_FALSE(l.left_zone_rules);
    EXPECT_EQ(TelescopeOuest(state()), c.west_after) << "the poll finds the tube on the side the GoTo chose";
    // The registry keeps the chosen side as 1 for west and 0 for east.
    EXPECT_EQ(registry.get("TelescopeZenithOuest")->dword, c.west_after ? 1u : 0u);
}

// pi/12 rad of hour angle is one hour: staying an hour east keeps the west side, crossing from one
// hour east to one hour west flips to east, and back flips to west, while plus or minus 0.02 rad
// stays inside the plus or minus pi/24 radius and keeps the side.
INSTANTIATE_TEST_SUITE_P(
    WorkedCases, GermanGoto,
    ::testing::Values(SideCase{"OneHourEastStaysWest", true, -kPi / 12, 0.5 - 10 * kDeg, -kPi / 12, 0.5, true},
                      SideCase{"AcrossTheMeridianFlips", true, -kPi / 12, 0.3, kPi / 12, 0.5, false},
                      SideCase{"BackAcrossTheMeridian", false, kPi / 12, 0.3, -kPi / 12, 0.5, true},
                      SideCase{"WithinRadiusKeepsTheSide", true, -0.02, 0.5, 0.02, 0.5 + 1 * kDeg, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Pointing at the position just polled must give a zero move on both axes, keep the tube west, and
// ask no flip question.
TEST_F(GotoTest, CurrentPositionWithFlipsForbiddenMovesNothing) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-0.3), 0.5);
    // The target is taken from the last polled position, so it equals where the mount already is.
    double alpha = state().position.PolledAlpha;
    const double delta = state().position.PolledDelta;
    double tolerance = -1;
    // Moves recorded after this mark are what step_moves_since_mark returns below.
    mark();
    ASSERT_TRUE(go(alpha, delta, tolerance));
    EXPECT_TRUE(step_moves_since_mark().empty());
    EXPECT_EQ(tolerance, kPointingTolerance);
    EXPECT_NE(log_text().find("Movesteps 0 0"), std::string::npos);
    EXPECT_TRUE(TelescopeOuest(state()));
    EXPECT_FALSE(flip_question_shown());
}

// One answer to the flip question: the start side and position, the form expected to be shown, the
// button pressed, and whether the flip goes ahead.
struct FlipCase {
    const char* name;
    bool start_west;
    double hour_angle, delta;
    const char* form;
    const char* button;  // empty: closed from the title bar; null: answered in code
    bool flips;
};

class FlipOnOrder : public GotoFixture, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlipOnOrder, AnswerDecides) {
    const FlipCase c = GetParam();
    MountSetup setup;
    setup.west = c.start_west;
    // With flips on order, pointing at the current position puts the flip question instead of
    // doing nothing.
    setup.flips_on_order = true;
    connect_mount(setup, alpha_at_hour_angle(c.hour_angle), c.delta);
    double alpha = state().position.PolledAlpha;
    const double delta = state().position.PolledDelta;
    // A null button means no window front end is installed, and the in-code answers reply instead.
    const bool in_code = c.button == nullptr;
    std::string seen;
    if (in_code) {
        // As a front end without windows answers it.
        answers.flip_go_on = c.flips;
    } else {
        // The DLL's dialogs answer the flip question.
        windows::UseWindowFrontEnd(state());
        // The script runs when the next form is shown: it records the form's name, then closes it
        // from the title bar when the button name is empty, or clicks the named button.
        toolkit.queue_show_script([&](ui::Form& form) {
            seen = form.name();
            if (std::string(c.button).empty())
                form.user_close();
            else
                form.control<ui::Button>(c.button).user_click();
        });
    }
    double tolerance = -1;
    mark();
    // go returns true even when the flip is declined.
    ASSERT_TRUE(go(alpha, delta, tolerance));
    if (in_code)
        EXPECT_EQ(answers.flips_asked, std::vector<bool>{std::string(c.form) == "Form_FeuRouge"}) << "the red question";
    else
        EXPECT_EQ(seen, c.form);
    // The log file is in the ANSI code page.
    EXPECT_NE(log_text().find(platform::utf8_to_ansi(c.flips ? "Retournement confirmé" : "Retournement abandonné")),
              std::string::npos);
    // Declined: no step was sent, the tolerance was never written, and the tube stays on its
    // starting side.
    if (!c.flips) {
        EXPECT_TRUE(step_moves_since_mark().empty());
        EXPECT_EQ(tolerance, -1);
        EXPECT_EQ(TelescopeOuest(state()), c.start_west);
        return;
    }
    EXPECT_EQ(tolerance, kPointingTolerance);
    const auto moves = step_moves_since_mark();
    ASSERT_FALSE(moves.empty());
    // Half a turn of the hour axis (4608000 steps per turn), give or take the sidereal drift.
    int32_t ra = 0;
    // Only device 0, the hour axis, counts toward the half turn.
    for (const auto& [device, steps] : moves)
        if (device == 0) ra += steps;
    // 200 steps of slack absorb the sidereal drift during the slew.
    EXPECT_NEAR(std::abs(ra), 2304000, 200);
    const Landing l = run_to_end(alpha, delta);
    ASSERT_TRUE(l.ended);
    // A flipped landing must fall within 120 arcseconds.
    EXPECT_LE(l.error_arcsec, 120);
    EXPECT_EQ(TelescopeOuest(state()), !c.start_west);
}

// Green cases start west at hour angle -0.3 and declination 0.5; red cases start east at 0.3 and
// declination 1.2; closing from the title bar counts as declining.
INSTANTIATE_TEST_SUITE_P(
    Answers, FlipOnOrder,
    ::testing::Values(FlipCase{"GreenConfirmer", true, -0.3, 0.5, "Form_FeuVert", "Button_Confirmer", true},
                      FlipCase{"GreenAnnuler", true, -0.3, 0.5, "Form_FeuVert", "Button_Annuler", false},
                      FlipCase{"GreenClosed", true, -0.3, 0.5, "Form_FeuVert", "", false},
                      FlipCase{"RedPerseverer", false, 0.3, 1.2, "Form_FeuRouge", "Button_Perseverer", true},
                      FlipCase{"RedRenoncer", false, 0.3, 1.2, "Form_FeuRouge", "Button_Renoncer", false},
                      FlipCase{"RedClosed", false, 0.3, 1.2, "Form_FeuRouge", "", false},
                      FlipCase{"GreenInCodeYes", true, -0.3, 0.5, "Form_FeuVert", nullptr, true},
                      FlipCase{"GreenInCodeNo", true, -0.3, 0.5, "Form_FeuVert", nullptr, false},
                      FlipCase{"RedInCodeYes", false, 0.3, 1.2, "Form_FeuRouge", nullptr, true},
                      FlipCase{"RedInCodeNo", false, 0.3, 1.2, "Form_FeuRouge", nullptr, false}),
    [](const auto& test) { return std::string(test.param.name); });

// While a park is under way, a flip order is ignored: no step, no question, and the tube stays
// west.
TEST_F(GotoTest, FlipOrderDuringAParkLeavesTheMountInPlace) {
    MountSetup setup;
    setup.flips_on_order = true;
    connect_mount(setup, alpha_at_hour_angle(-0.3), 0.5);
    state().flags.IsParking = true;
    double alpha = state().position.PolledAlpha;
    double tolerance = -1;
    mark();
    ASSERT_TRUE(go(alpha, state().position.PolledDelta, tolerance));
    EXPECT_TRUE(step_moves_since_mark().empty());
    EXPECT_FALSE(flip_question_shown());
    EXPECT_TRUE(TelescopeOuest(state()));
}

// From hour angle 0.8 to -0.5, the hour axis must start alone and the DEC axis only once the delay
// timer sees its trigger crossed.
TEST_F(GotoTest, BlockThreeStartsTheHourAxisAloneAndTheDecAxisOnItsTrigger) {
    MountSetup setup;  // critical hour angles +-0.1, critical declinations 0.5
    connect_mount(setup, alpha_at_hour_angle(0.8), 0.3);
    // From L0 = 0.8 + pi/2, beyond limW + the DEC travel, back to one hour east.
    double alpha = alpha_at_hour_angle(-0.5);
    double tolerance = -1;
    mark();
    ASSERT_TRUE(go(alpha, 0.6, tolerance));
    const auto first = step_moves_since_mark();
    // Right after go exactly one move has gone out, a negative one on the hour axis.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, 0) << "the hour axis goes first";
    EXPECT_LT(first[0].second, 0);
    EXPECT_TRUE(state().Retardateur.DabordAlpha);
    EXPECT_TRUE(state().DelayTimer->enabled());
    // The waiting DEC axis keeps the GoTo unfinished even while the hour axis has stopped.
    EXPECT_FALSE(EndTelescopeSeeker(state())) << "a GoTo with an axis still waiting is not over";
    const Landing l = run_to_end(alpha, 0.6);
    ASSERT_TRUE(l.ended);
    EXPECT_FALSE(l.left_zone_rules);
    EXPECT_FALSE(l.timers_running);
    EXPECT_LE(l.error_steps, 4.0);
    const auto all = step_moves_since_mark();
    // By the end there are exactly two moves, the second on device 1, the DEC axis.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].first, 1);
    EXPECT_NE(log_text().find("Trigger reached: DEC axis starts"), std::string::npos);
}

// The delay timer is armed by hand with no hour-axis move under way, so its tick must find the
// leading axis idle and start DEC anyway.
TEST_F(GotoTest, WaitingAxisStartsWhenTheLeadingAxisStopsShortOfTheTrigger) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-0.3), 0.5);
    DriverState& s = state();
    // Cleared first so that no field left over from the connection affects the tick.
    s.Retardateur = DelayTimerFields{};
    s.Retardateur.DabordAlpha = true;
    s.Retardateur.AlphaCroissant = true;
    s.Retardateur.Declanchement = 10;  // never reached
    s.Retardateur.MoveSteps = 5000;
    s.DelayTimer->set_interval(1000);
    s.DelayTimer->set_enabled(true);
    mark();
    // Half-second steps of the fake clock, at most 8 of them (4 s) against the 1000 ms interval,
    // stopping as soon as the timer disables itself.
    for (int i = 0; i < 8 && s.DelayTimer->enabled(); ++i) {
        clock.advance_ms(500);
        toolkit.process_pending();
    }
    EXPECT_FALSE(s.DelayTimer->enabled());
    const auto moves = step_moves_since_mark();
    ASSERT_EQ(moves.size(), 1u);
    // The waiting DEC axis gets its full 5000 steps in a single move.
    EXPECT_EQ(moves[0], std::make_pair(1, 5000));
    EXPECT_NE(log_text().find("Leading axis idle before the trigger"), std::string::npos);
}

// The same delayed slew as above, stopped while the hour axis is still moving.
TEST_F(GotoTest, StopDuringADelayedSlewStopsBothAxesAndBothTimers) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(0.8), 0.3);
    double alpha = alpha_at_hour_angle(-0.5);
    double tolerance = -1;
    ASSERT_TRUE(go(alpha, 0.6, tolerance));
    clock.advance_ms(3000);
    toolkit.process_pending();
    // The stop must catch the hour axis in motion for the test to mean anything.
    ASSERT_TRUE(lines.front()->moving(0));
    mark();
    // The stop disables both timers at once, so the DEC move that was waiting is never sent.
    EXPECT_TRUE(StopSlewingSeeker(state()));
    EXPECT_FALSE(state().DelayTimer->enabled());
    EXPECT_FALSE(state().BacklashTimer->enabled());
    // 30 s more on the fake clock with both timers off must bring no further move.
    clock.advance_ms(30000);
    toolkit.process_pending();
    EXPECT_FALSE(lines.front()->moving(0));
    EXPECT_FALSE(lines.front()->moving(1));
    EXPECT_TRUE(step_moves_since_mark().empty()) << "the waiting DEC axis never starts";
    EXPECT_TRUE(EndTelescopeSeeker(state()));
}

// With DEC compensated on negative travel, two negative moves must each be followed by a
// compensation once both axes rest.
TEST_F(GotoTest, BacklashOvershootIsTakenBackOnceTheAxesRest) {
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_mode = 2;  // DEC compensated on a negative travel
    setup.backlash_arcmin = 10;
    connect_mount(setup, alpha_at_hour_angle(-0.3), 0.3);
    // The same step count is used for both axes in the checks below.
    const int32_t steps = state().backlash.BacklashStepsAD;
    ASSERT_EQ(steps, 2133);  // 4608000 * 10 / 60 / 360
    // West of the pier, 0.3 rad further east and 0.2 rad north: both travels are negative.
    double alpha = alpha_at_hour_angle(-0.6), tolerance = -1;
    mark();
    ASSERT_TRUE(go(alpha, 0.5, tolerance));
    const auto first = step_moves_since_mark();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_LT(first[0].second, 0);
    EXPECT_LT(first[1].second, 0);
    // The GoTo is not over while the compensation is still to come.
    EXPECT_FALSE(EndTelescopeSeeker(state())) << "the compensation is still to come";
    const Landing l = run_to_end(alpha, 0.5);
    ASSERT_TRUE(l.ended);
    EXPECT_FALSE(l.timers_running);
    EXPECT_LE(l.error_steps, 4.0);
    const auto all = step_moves_since_mark();
    // Two travel moves then two compensations, each positive, opposite to the negative travel.
    ASSERT_EQ(all.size(), 4u);
    // DEC first, then RA, each back by the backlash.
    EXPECT_EQ(all[2], std::make_pair(1, steps));
    EXPECT_EQ(all[3], std::make_pair(0, steps));
}

// Absurd stored backlash settings give way to their defaults, and the user is told: a GoTo with
// the compensation on then moves as the defaults say (20' taken back on the RA axis alone, at once).
struct AbsurdBacklash {
    // name is the setting the warning must cite; the other fields are what is stored for the
    // backlash.
    const char* name;
    double arcmin;
    int32_t mode;
    int32_t pause_ms;
};

class AbsurdBacklashSetting : public GotoFixture, public ::testing::WithParamInterface<AbsurdBacklash> {};

TEST_P(AbsurdBacklashSetting, IsToldAndTheGoToCompensatesWithTheDefaults) {
    const AbsurdBacklash& c = GetParam();
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_arcmin = c.arcmin;
    setup.backlash_mode = c.mode;
    setup.backlash_pause_ms = c.pause_ms;
    connect_mount(setup, alpha_at_hour_angle(-0.3), 0.3);
    // Exactly one message must have been shown at connection, citing the faulty setting as "-
    // 'name' (".
    const auto texts = message_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(std::string("- '") + c.name + "' ("), std::string::npos) << texts[0];
    // The default 20' is 4608000 * 20 / 60 / 360, about 2666.67 steps, before rounding.
    const int32_t steps = RoundToInt32(4608000 * 20 / 60.0 / 360.0);  // the default 20'
    EXPECT_EQ(state().backlash.BacklashStepsAD, steps);
    // West of the pier, 0.3 rad further east and 0.2 rad north: the RA travel is negative.
    double alpha = alpha_at_hour_angle(-0.6), tolerance = -1;
    mark();
    ASSERT_TRUE(go(alpha, 0.5, tolerance));
    const Landing l = run_to_end(alpha, 0.5);
    ASSERT_TRUE(l.ended);
    EXPECT_FALSE(l.timers_running);
    EXPECT_LE(l.error_steps, 4.0);
    const auto all = step_moves_since_mark();
    // Three moves: the two travels and the RA compensation alone.
    ASSERT_EQ(all.size(), 3u) << "the declination is not compensated in the default mode";
    EXPECT_LT(all[0].second, 0);
    EXPECT_EQ(all[2], std::make_pair(0, steps));
}

// An enormous, a NaN and a negative backlash angle, a negative pause, and a DEC mode of 99, each a
// separate case.
INSTANTIATE_TEST_SUITE_P(Cases, AbsurdBacklashSetting,
                         ::testing::Values(AbsurdBacklash{"Backlash", 1e300, 0, 0},
                                           AbsurdBacklash{"Backlash", std::numeric_limits<double>::quiet_NaN(), 0, 0},
                                           AbsurdBacklash{"Backlash", -20, 0, 0},
                                           AbsurdBacklash{"Backlash_Pause", 20, 0, -1},
                                           AbsurdBacklash{"Backlash_Delta_Mode", 20, 99, 0}));

struct BadTarget {
    const char* name;
    double alpha, delta;
};

class RefusedTarget : public GotoFixture, public ::testing::WithParamInterface<BadTarget> {};

// A refused target must leave the controller line, the tolerance, the stored target hour angle and
// the side of the pier all as they were.
TEST_P(RefusedTarget, NothingMovesAndNothingChanges) {
    const BadTarget c = GetParam();
    connect_mount(MountSetup{}, alpha_at_hour_angle(-0.3), 0.5);
    // Set to 1.25 beforehand so that any write by the refused GoTo would show.
    state().geometry.TargetHourAngle = 1.25;
    double alpha = c.alpha;
    double tolerance = -1;
    // The line transcript's length before the call: it must not grow.
    const size_t before = lines.front()->transcript().size();
    try {
        go(alpha, c.delta, tolerance);
        // Reached only if go returned instead of throwing.
        FAIL() << "accepted";
    } catch (const DriverError& e) {
        EXPECT_NE(std::string(e.what()).find("GoTo refusé"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lines.front()->transcript().size(), before) << "not a byte reached the controller";
    EXPECT_EQ(tolerance, -1);
    EXPECT_EQ(state().geometry.TargetHourAngle, 1.25);
    EXPECT_TRUE(TelescopeOuest(state()));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Non-finite right ascensions, a NaN declination, a declination 1e-9 rad beyond the pole, and -2
// rad, beyond -pi/2.
INSTANTIATE_TEST_SUITE_P(Inputs, RefusedTarget,
                         ::testing::Values(BadTarget{"AlphaNaN", kNaN, 0.5}, BadTarget{"AlphaInfinite", kInf, 0.5},
                                           BadTarget{"AlphaMinusInfinite", -kInf, 0.5},
                                           BadTarget{"DeltaNaN", 1.0, kNaN},
                                           BadTarget{"DeltaBeyondPole", 1.0, kPi / 2 + 1e-9},
                                           BadTarget{"DeltaBelowSouthPole", 1.0, -2.0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Without connect_mount the GoTo throws this exact message and leaves the tolerance untouched.
TEST_F(GotoTest, BeforeConnectingTheGoToIsRefused) {
    double alpha = 1.0, tolerance = -1;
    try {
        go(alpha, 0.5, tolerance);
        FAIL() << "accepted";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "GoTo impossible : le télescope n'est pas connecté.");
    }
    EXPECT_EQ(tolerance, -1);
}

// When device 0 does not answer the first poll, go returns false rather than throwing, sends no
// step and logs the error.
TEST_F(GotoTest, FailedFirstPollEndsWithFalseAndMovesNothing) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-0.3), 0.5);
    lines.front()->set_silent(0, true);
    double alpha = alpha_at_hour_angle(0.5), tolerance = -1;
    mark();
    EXPECT_FALSE(go(alpha, 0.2, tolerance));
    EXPECT_TRUE(step_moves_since_mark().empty());
    EXPECT_EQ(tolerance, -1);
    EXPECT_NE(log_text().find("End Slew with error!"), std::string::npos);
    // Turned back on so the line answers again for the rest of the fixture's life.
    lines.front()->set_silent(0, false);
}

// alpha0 is the starting right ascension, alpha the target passed to go, and alpha_after the value
// go must leave in the caller's variable.
struct ForkCase {
    const char* name;
    double alpha0, alpha, alpha_after;
};

class ForkGoto : public GotoFixture, public ::testing::WithParamInterface<ForkCase> {};

TEST_P(ForkGoto, FreeRotationRewritesTheCallersAlphaOnlyWhenItTurns) {
    const ForkCase c = GetParam();
    MountSetup setup;
    setup.german = false;
    connect_mount(setup, c.alpha0, 0.3);
    double alpha = c.alpha, tolerance = -1;
    ASSERT_TRUE(go(alpha, 0.35, tolerance));
    // The caller's alpha is compared exactly, so the rewrite must be an exact addition of 2 pi.
    EXPECT_EQ(alpha, c.alpha_after);
    const Landing l = run_to_end(alpha, 0.35);
    ASSERT_TRUE(l.ended);
    EXPECT_LE(l.error_steps, 4.0);
    // A fork mount reports the tube as not west after the GoTo.
    EXPECT_FALSE(TelescopeOuest(state()));
    EXPECT_EQ(GetMountAfterPointing(state(), longitude, alpha), 0);
}

// From 0.1 to 6.2 alpha is kept; from 6.2 to 0.1 it becomes 0.1 + 2 pi, about 6.38, so the target
// lies 0.18 rad past the start instead of about 6.1 rad before it.
INSTANTIATE_TEST_SUITE_P(WorkedCases, ForkGoto,
                         ::testing::Values(ForkCase{"EastwardAcrossZeroKeepsAlpha", 0.1, 6.2, 6.2},
                                           ForkCase{"WestwardAcrossZeroAddsTwoPi", 6.2, 0.1, 0.1 + 2 * kPi}),
                         [](const auto& test) { return std::string(test.param.name); });

// With the flip hour angle at 0.2, targets at hour angles 0.1 and 0.3, either side of it, give
// different results.
TEST_F(GotoTest, MountAfterPointingFollowsTheFlipHourAngle) {
    MountSetup setup;
    setup.retournement = 0.2;
    connect_mount(setup, alpha_at_hour_angle(-0.3), 0.5);
    EXPECT_EQ(GetMountAfterPointing(state(), longitude, alpha_at_hour_angle(0.1)), 2);
    EXPECT_EQ(GetMountAfterPointing(state(), longitude, alpha_at_hour_angle(0.3)), 1);
}

}  // namespace
}  // namespace vexa::motion::testing
