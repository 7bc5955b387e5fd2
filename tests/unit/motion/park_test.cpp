// Park and unpark against the in-process simulated controller on the fake clock: the states and
// flags tick by tick, backlash compensation off during the park, the approach from a fixed
// side and its clamp at the pole, the park position kept in the registry, the reconnection that
// finds the mount parked, the unpark, orders of the host that end a park, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "connection/close.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "motion/goto.h"
#include "motion/goto_plan.h"
#include "axis/moves.h"
#include "axis/motion_timer.h"
#include "motion/park.h"
#include "position/poll.h"
#include "ui/timer.h"
#include "unit/motion/goto_fixture.h"

namespace vexa::motion::testing {
namespace {

constexpr double kPi = std::numbers::pi;

// What the host can see of a park, and the timer.
struct ParkState {
    bool parking = false, parked = false;
    int32_t flag = -1;
    bool timer_on = false;
    bool backlash_on = false;
    bool operator==(const ParkState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ParkState& s) {
    return os << "{parking " << s.parking << ", parked " << s.parked << ", Flag " << s.flag << ", timer " << s.timer_on
              << ", backlash " << s.backlash_on << "}";
}

struct Frame {
    int device = -1;
    uint8_t letter = 0;
    std::array<uint8_t, 4> p{};
    std::vector<uint8_t> bytes;
};

class ParkTest : public GotoFixture {
protected:
    ParkState now_state() {
        DriverState& s = state();
        return {s.flags.IsParking.load(), s.flags.IsParked.load(), s.ParkFields.Flag,
                s.ParkTimer && s.ParkTimer->enabled(), s.backlash.Backlash_Activated};
    }

    // The host's side of a park: the window timers fire while the host polls the position once a
    // second, until the park sequence is over or `limit_s` seconds have passed. Returns the
    // distinct states seen, in order, including those seen inside the handler's wait.
    std::vector<ParkState> run_park(double limit_s = 900) {
        std::vector<ParkState> seen{now_state()};
        ui::Timer inside(toolkit);  // fires while the park's handler keeps the windows alive
        inside.set_interval(20);
        inside.on_timer = [&] {
            note(seen);
            if (during_third_wait && third_slew_waiting()) during_third_wait();
        };
        inside.set_enabled(true);
        const double start = clock.seconds();
        for (int pass = 1; state().flags.IsParking && clock.seconds() - start < limit_s; ++pass) {
            clock.advance_ms(250);
            toolkit.process_pending();
            note(seen);
            if (pass % 4 == 0 && state().flags.IsParking) position::RetrieveDataAlphaDelta_Internal(state());
        }
        return seen;
    }

    bool third_slew_waiting() {
        const DriverState& s = state();
        return s.flags.IsParking && s.ParkFields.Flag == 0 && !(s.ParkTimer && s.ParkTimer->enabled());
    }

    void note(std::vector<ParkState>& seen) {
        const ParkState st = now_state();
        if (!(seen.back() == st)) seen.push_back(st);
    }

    // Frames since the mark, parameter bytes unfolded.
    std::vector<Frame> frames_since_mark() const {
        std::vector<Frame> out;
        const auto entries = lines.front()->transcript();
        for (size_t i = frame_mark_; i < entries.size(); ++i) {
            const sim::TranscriptEntry& e = entries[i];
            if (e.kind != sim::TranscriptEntry::Kind::Request || e.bytes.size() != 8) continue;
            Frame f;
            f.device = e.device;
            f.letter = e.bytes[1];
            f.bytes = e.bytes;
            constexpr uint8_t weights[4] = {8, 4, 2, 1};
            for (size_t k = 0; k < 4; ++k)
                f.p[k] = static_cast<uint8_t>(e.bytes[2 + k] | ((e.bytes[6] & weights[k]) ? 0x80 : 0));
            out.push_back(f);
        }
        return out;
    }
    void mark_frames() {
        frame_mark_ = lines.front()->transcript().size();
        mark();
    }

    double registry_float(const std::string& name) const {
        const auto v = registry.get(name);
        if (!v || v->bytes.size() != 8) return std::numeric_limits<double>::quiet_NaN();
        double d = 0;
        std::memcpy(&d, v->bytes.data(), 8);
        return d;
    }

    // The polled position as hour angle and declination now.
    std::pair<double, double> polled_hour_angle_and_delta() {
        position::RetrieveDataAlphaDelta_Internal(state());
        double a = 0, d = 0;
        {
            const Guard guard(state().PositionLock);
            a = state().position.PolledAlpha;
            d = state().position.PolledDelta;
        }
        return {HourAngle(clock, state().site.TimeZoneHours, state().site.Longitude, a), d};
    }

    // Angle on the sky between two (hour angle, declination) positions.
    static double separation(double h1, double d1, double h2, double d2) {
        const double s = std::sin((d2 - d1) / 2);
        const double t = std::sin((h2 - h1) / 2);
        return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t));
    }

    std::function<void()> during_third_wait;

private:
    size_t frame_mark_ = 0;
};

constexpr double kParkH = -0.6, kParkDelta = 0.7;

// The frame of a command without parameters, as on the wire.
std::vector<uint8_t> wire(uint8_t address, uint8_t letter) {
    const link::FrameBytes f = link::BuildFrame(address, link::Command{letter, {}});
    return {f.begin(), f.end()};
}

TEST_F(ParkTest, StatesAndFlagsTickByTick) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    mark_frames();
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    EXPECT_EQ(now_state(), (ParkState{true, false, 1, true, false})) << "first slew under way";
    EXPECT_EQ(state().ParkTimer->interval_ms(), 1000u);
    const size_t first_slew_moves = step_moves_since_mark().size();
    EXPECT_GT(first_slew_moves, 0u);

    const std::vector<ParkState> seen = run_park();
    const std::vector<ParkState> expected = {
        {true, false, 1, true, false},    // first slew
        {true, false, 0, true, false},    // second slew, ordered at the first idle tick
        {true, false, 0, false, false},   // third slew: the handler waits for it, timer off
        {false, true, 0, false, false}};  // parked
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(lines.front()->moving(0));
    EXPECT_FALSE(lines.front()->moving(1));

    // The sequence ends by halting RA tracking and the DEC rate, in that order.
    const std::vector<Frame> frames = frames_since_mark();
    ASSERT_GE(frames.size(), 2u);
    const Frame& halt = frames[frames.size() - 2];
    const Frame& rate = frames.back();
    EXPECT_EQ(halt.bytes, wire(0xE0, link::cmd::HaltAlpha));
    EXPECT_EQ(rate.bytes, wire(0xE1, link::cmd::SetRate)) << "'R' with all four parameter bytes 0";
    EXPECT_TRUE(lines.front()->parked(0)) << "the controller keeps the park flag";

    const std::string log = log_text();
    for (const char* line : {"Park: 1st slew ", "Park: end order 1st slew", "Park: 2nd slewing ", "Park: end 2nd slewing",
                             "Park: 3rd slewing ", "Park: End 3rd slewing"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    const auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH, kParkDelta), kPointingTolerance);
}

TEST_F(ParkTest, BacklashIsOffDuringTheParkAndRestoredAfter) {
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(state().backlash.Backlash_Activated);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    bool compensation_armed = false;
    ui::Timer watch(toolkit);
    watch.set_interval(50);
    watch.on_timer = [&] { compensation_armed |= state().BacklashTimer->enabled(); };
    watch.set_enabled(true);
    const std::vector<ParkState> seen = run_park();
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i].backlash_on) << seen[i];
    EXPECT_EQ(seen.back(), (ParkState{false, true, 0, false, true}));
    EXPECT_FALSE(compensation_armed) << "no slew of the park adds an overshoot";
    const auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH, kParkDelta), kPointingTolerance);
}

struct ApproachCase {
    const char* name;
    double delta;
    bool backlash, dec_plus;
    double expected_delta;
    double alpha_offset;
};

class SecondSlew : public ::testing::TestWithParam<ApproachCase> {};

TEST_P(SecondSlew, StopsShortOnTheSideOfTheLastOvershoot) {
    const ApproachCase c = GetParam();
    const ParkSlew s = SecondParkSlew(1.0, c.delta, c.backlash, c.dec_plus);
    EXPECT_DOUBLE_EQ(s.alpha, 1.0 + c.alpha_offset);
    EXPECT_DOUBLE_EQ(s.delta, c.expected_delta);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondSlew,
    ::testing::Values(ApproachCase{"BacklashOffGoesToThePark", 0.5, false, true, 0.5, 0},
                      ApproachCase{"DecPlusAbove", 0.5, true, true, 0.502, 0.002},
                      ApproachCase{"DecMinusBelow", 0.5, true, false, 0.498, 0.002},
                      ApproachCase{"ClampedAtTheNorthPole", kPi / 2 - 0.001, true, true, kPi / 2, 0.002},
                      ApproachCase{"ClampedAtTheSouthPole", -kPi / 2 + 0.001, true, false, -kPi / 2, 0.002}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SecondSlewWrap, RightAscensionIsBroughtIntoOneTurn) {
    const ParkSlew s = SecondParkSlew(2 * kPi - 0.001, 0.1, true, true);
    EXPECT_NEAR(s.alpha, 0.001, 1e-12);
    const ParkSlew t = SecondParkSlew(-0.5, 0.1, false, true);
    EXPECT_NEAR(t.alpha, 2 * kPi - 0.5, 1e-12);
}

TEST_F(ParkTest, SecondSlewIsClampedAtThePoleInTheSequence) {
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(-1.0), 0.9);
    state().backlash.BacklashDecPlus = true;  // the last compensated GoTo overshot upwards
    ASSERT_TRUE(ParkTel(state(), -0.3, kPi / 2 - 0.001));
    run_park();
    const std::string log = log_text();
    const size_t at = log.find("Park: 2nd slewing ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(" " + text::general(kPi / 2)), std::string::npos) << line;
    EXPECT_TRUE(state().flags.IsParked);
}

TEST_F(ParkTest, ParkPositionIsWrittenEvenWhenTheFirstSlewFails) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    lines.front()->set_silent(0, true);
    mark_frames();
    EXPECT_FALSE(ParkTel(state(), kParkH, kParkDelta)) << "the first slew's poll fails";
    EXPECT_TRUE(step_moves_since_mark().empty());
    EXPECT_EQ(registry_float("Park_AH"), kParkH);
    EXPECT_EQ(registry_float("Park_Dec"), kParkDelta);
    // The silent controller made the poll stop the driver's timers: the park is over, not
    // left "parking" for ever.
    EXPECT_EQ(now_state(), (ParkState{false, false, 0, false, false}));
    EXPECT_NE(log_text().find("Park: the sequence ended during the 1st slew"), std::string::npos);
    // Once the controller answers again, a new park completes.
    lines.front()->set_silent(0, false);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    run_park();
    EXPECT_EQ(now_state(), (ParkState{false, true, 0, false, false}));
    const auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH, kParkDelta), kPointingTolerance);
}

TEST_F(ParkTest, LinkErrorWhileWaitingForIdleAxesEndsOnlyThatTick) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    // The RA device silent for a few ticks: each tick ends with the error logged (no poll runs
    // meanwhile to stop the timers), and the sequence goes on once it answers again.
    lines.front()->set_silent(0, true);
    for (int i = 0; i < 3; ++i) {
        clock.advance_ms(1000);
        toolkit.process_pending();
    }
    EXPECT_EQ(now_state(), (ParkState{true, false, 1, true, false}));
    EXPECT_NE(log_text().find("Exception dans TTimerPark.TimerEvent : "), std::string::npos);
    lines.front()->set_silent(0, false);
    run_park();
    EXPECT_EQ(now_state(), (ParkState{false, true, 0, false, false}));
}

// The line goes silent once the park has begun: the host polls IsParking while the windows'
// messages flow. The park ends within two minutes, not parked, with the error logged; the host's
// close and a new connection on a line that answers again work.
TEST_F(ParkTest, SilentLineAfterTheParkBeganEndsItThenReconnects) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    lines.front()->set_silent(0, true);
    lines.front()->set_silent(1, true);
    const double start = clock.seconds();
    while (state().flags.IsParking && clock.seconds() - start < 120) {
        clock.advance_ms(250);
        toolkit.process_pending();
    }
    EXPECT_LT(clock.seconds() - start, 120) << "the park still runs after two minutes";
    EXPECT_EQ(now_state(), (ParkState{false, false, 1, false, false}));
    // The log is written in the ANSI code page: the accented letters are not UTF-8 there.
    EXPECT_NE(log_text().find("Park: sequence ended, Parcage interrompu : le contr"), std::string::npos);
    EXPECT_NE(log_text().find("la monture n'est pas parqu"), std::string::npos);

    connection::CloseCodeursDevice(state());
    lines.front()->set_silent(0, false);
    lines.front()->set_silent(1, false);
    ASSERT_TRUE(connect());
    EXPECT_FALSE(state().flags.IsParking);
    EXPECT_FALSE(state().flags.IsParked);
    EXPECT_TRUE(position::RetrieveDataAlphaDelta_Internal(state()));
}

TEST_F(ParkTest, ParkCloseConnectFindsTheMountParkedThenUnpark) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    run_park();
    ASSERT_TRUE(state().flags.IsParked);
    connection::CloseCodeursDevice(state());
    EXPECT_FALSE(state().ParkTimer) << "the close frees the park timer";

    clock.advance_ms(3600 * 1000);  // an hour later the mount still points at the park hour angle
    ASSERT_TRUE(connect());
    EXPECT_TRUE(state().flags.IsParked);
    EXPECT_FALSE(state().flags.IsParking);
    ASSERT_TRUE(state().ParkTimer) << "the connection creates the park timer";
    EXPECT_FALSE(state().ParkTimer->enabled());
    EXPECT_NE(log_text().find("Parks is Active!"), std::string::npos);
    auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH, kParkDelta), kPointingTolerance);

    mark_frames();
    ASSERT_TRUE(UnParkTel(state()));
    const std::vector<Frame> frames = frames_since_mark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().bytes, wire(0xE0, link::cmd::OwnTrackingRate)) << "'N' to the RA device";
    EXPECT_FALSE(state().flags.IsParked);
    EXPECT_FALSE(lines.front()->parked(0));
    std::tie(h, d) = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH, kParkDelta), kPointingTolerance) << "calibrated on the park position";
    // Tracking again: a minute later the mount still points at the same place of the sky, so
    // its hour angle has moved on by a minute of sidereal time.
    for (int i = 0; i < 60; ++i) {
        clock.advance_ms(1000);
        toolkit.process_pending();
    }
    std::tie(h, d) = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, kParkH + 60 * kSiderealRadPerDay / 86400, kParkDelta), kPointingTolerance);
}

TEST_F(ParkTest, UnparkOnTheDefaultParkPositionCalibratesOnHourAngleZero) {
    connect_mount(MountSetup{.german = false}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_EQ(registry_float("Park_AH"), 0.0) << "the connection's migration read stores the default";
    ASSERT_TRUE(UnParkTel(state()));
    const auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, 0, 0), kPointingTolerance);
}

TEST_F(ParkTest, HostGoToDuringTheParkWins) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    clock.advance_ms(1500);
    toolkit.process_pending();
    // What the GoTo export does.
    EndParkOnHostOrder(state(), "a GoTo");
    EXPECT_EQ(now_state(), (ParkState{false, false, 1, false, false}));
    EXPECT_FALSE(lines.front()->moving(0)) << "the park's slew in flight is stopped";
    EXPECT_FALSE(lines.front()->moving(1));
    double alpha = alpha_at_hour_angle(-1.5);
    double tolerance = 0;
    ASSERT_TRUE(go(alpha, 0.4, tolerance));
    const Landing l = run_to_end(alpha, 0.4);
    ASSERT_TRUE(l.ended);
    EXPECT_LE(l.error_arcsec, kPointingTolerance * 180 / kPi * 3600);
    mark_frames();
    for (int i = 0; i < 10; ++i) {
        clock.advance_ms(1000);
        toolkit.process_pending();
    }
    EXPECT_TRUE(step_moves_since_mark().empty()) << "the park slews no more";
    EXPECT_FALSE(state().flags.IsParked);
    EXPECT_NE(log_text().find("Park: sequence ended, the host ordered a GoTo"), std::string::npos);
}

TEST_F(ParkTest, HostStopDuringTheThirdSlewEndsThePark) {
    MountSetup setup;
    setup.backlash = true;  // the third slew covers the approach: long enough to be stopped
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    bool stopped = false;
    during_third_wait = [&] {
        if (stopped) return;
        stopped = true;
        mark_frames();
        EndParkOnHostOrder(state(), "a stop");  // what the stop export does
        StopTelescope(state(), true, true);
    };
    run_park();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(now_state(), (ParkState{false, false, 0, false, true}));
    for (const Frame& f : frames_since_mark()) EXPECT_NE(f.letter, link::cmd::HaltAlpha) << "the park halts nothing";
    EXPECT_NE(log_text().find("Park: 3rd slewing left to a later order"), std::string::npos);
}

TEST_F(ParkTest, ThirdSlewLinkFailureEndsTheSequence) {
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    during_third_wait = [&] {
        lines.front()->set_silent(0, true);
        lines.front()->set_silent(1, true);
    };
    run_park(900);
    EXPECT_EQ(now_state(), (ParkState{false, false, 0, false, true}))
        << "not parking, not parked, backlash compensation back";
    const std::string log = log_text();
    EXPECT_NE(log.find("Park: sequence ended, 3rd slewing failed, the mount is not parked: "), std::string::npos);
    // The log is written in the ANSI code page: the message's accented letters are not UTF-8 there.
    EXPECT_NE(log.find("the mount is not parked: Erreur lecture "), std::string::npos);
    EXPECT_NE(log.find("tat mouvement VEXA II, pas de r"), std::string::npos);
}

TEST_F(ParkTest, CloseDuringTheParkEndsIt) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    connection::CloseCodeursDevice(state());
    EXPECT_FALSE(state().flags.IsParking);
    EXPECT_FALSE(state().flags.IsParked);
}

TEST_F(ParkTest, SilentControllerAtThePollEndsThePark) {
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    lines.front()->set_silent(0, true);
    lines.front()->set_silent(1, true);
    EXPECT_THROW(position::RetrieveDataAlphaDelta_Internal(state()), DriverError);
    EXPECT_EQ(now_state(), (ParkState{false, false, 1, false, false})) << "the poll stops the driver's timers";
    EXPECT_NE(log_text().find("Park: sequence ended, the driver's timers were stopped"), std::string::npos);
}

TEST_F(ParkTest, SecondParkKeepsTheBacklashSettingOfTheFirst) {
    MountSetup setup;
    setup.backlash = true;
    setup.backlash_mode = 1;
    connect_mount(setup, alpha_at_hour_angle(-1.2), 0.2);
    ASSERT_TRUE(ParkTel(state(), kParkH, kParkDelta));
    clock.advance_ms(1500);
    toolkit.process_pending();
    ASSERT_TRUE(ParkTel(state(), -0.4, 0.6));
    run_park();
    EXPECT_EQ(now_state(), (ParkState{false, true, 0, false, true}));
    const auto [h, d] = polled_hour_angle_and_delta();
    EXPECT_LE(separation(h, d, -0.4, 0.6), kPointingTolerance);
}

struct BadPark {
    const char* name;
    double h, delta;
    const char* message;
};

class ParkRefused : public ParkTest, public ::testing::WithParamInterface<BadPark> {};

TEST_P(ParkRefused, BeforeAnythingChanges) {
    const BadPark c = GetParam();
    connect_mount(MountSetup{}, alpha_at_hour_angle(-1.2), 0.2);
    mark_frames();
    try {
        ParkTel(state(), c.h, c.delta);
        FAIL() << "accepted";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(state().flags.IsParking);
    EXPECT_EQ(registry_float("Park_AH"), 0.0) << "the default the connection stored";
    EXPECT_TRUE(frames_since_mark().empty());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kBadDelta = "Parcage refusé : la déclinaison de parcage doit être comprise entre -90° et +90°.";
INSTANTIATE_TEST_SUITE_P(
    Cases, ParkRefused,
    ::testing::Values(BadPark{"HourAngleNaN", kNaN, 0.5,
                              "Parcage refusé : l'angle horaire de parcage n'est pas un nombre fini."},
                      BadPark{"HourAngleInfinite", kInf, 0.5,
                              "Parcage refusé : l'angle horaire de parcage n'est pas un nombre fini."},
                      BadPark{"DeltaNaN", 0.1, kNaN, kBadDelta}, BadPark{"DeltaBeyondPole", 0.1, kPi / 2 + 1e-9, kBadDelta}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ParkTest, BeforeConnectingParkAndUnparkAreRefused) {
    try {
        ParkTel(state(), 0.1, 0.2);
        FAIL() << "park accepted";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Parcage impossible : le télescope n'est pas connecté.");
    }
    try {
        UnParkTel(state());
        FAIL() << "unpark accepted";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Déparcage impossible : le télescope n'est pas connecté.");
    }
    EXPECT_FALSE(state().flags.IsParking);
    EXPECT_FALSE(registry.get("Park_AH")) << "nothing written";
}

}  // namespace
}  // namespace vexa::motion::testing
