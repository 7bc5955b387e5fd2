// Tracking rates to the byte on the simulated controller: solar, lunar, free rates, the return
// to sidereal, King and PEC switches, and the periodic correction of the poll.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "base/driver_error.h"
#include "axis/rates.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;
using testing::Sent;
using Params = std::array<uint8_t, 4>;

// The console page switch as the console window will receive it.
class RecordingConsole final : public ConsoleWindow {
public:
    // Each argument passed to SetInternalPecPageEnabled is appended to the caller's vector, which
    // must outlive the console; the other overrides do nothing, and Busy always reports false.
    explicit RecordingConsole(std::vector<bool>& calls) : calls_(calls) {}
    void ShowConsole() override {}
    void StopTimer() override {}
    void HideConsole() override {}
    bool Busy() const override { return false; }
    void SetInternalPecPageEnabled(bool enabled) override { calls_.push_back(enabled); }

private:
    std::vector<bool>& calls_;
};

struct RatesTest : ::testing::Test {
    MotionFixture f;
    DriverState& state() { return f.state(); }
    // The RA tracking speed, which the rate calls rewrite and the tests read back after each call.
    double& tracking() { return state().SpeedIntVEXA.V_Guidage_AD; }

    // Sets the sidereal speed and the tracking speed to the same value, so that 100 makes every
    // period 625000 / 100 = 6250.
    void set_sidereal(double v) { tracking() = state().SpeedIntVEXA.SiderealSpeedAD = v; }

    // The frames since the mark as (device, letter, parameters).
    std::vector<std::tuple<int, char, Params>> frames() {
        std::vector<std::tuple<int, char, Params>> out;
        // The code is cast to a char so that expected frames can be written with letters such as
        // 'R' or 'N'.
        for (const Sent& s : f.frames_since_mark()) out.emplace_back(s.device, static_cast<char>(s.code), s.p);
        return out;
    }
    using Frames = std::vector<std::tuple<int, char, Params>>;
};

// A refusal is injected for exactly one frame before each call, so each call meets one refused
// command.
TEST_F(RatesTest, ARateOrAReturnToSiderealTheControllerRefusesIsReported) {
    set_sidereal(100.0);
    f.line->nak_next_frames(1);
    EXPECT_THROW(StartSolarRate(state()), DriverError);
    EXPECT_EQ(tracking(), 100.0) << "the refused rate is not taken as the tracking speed";
    f.line->nak_next_frames(1);
    try {
        ReturnToSidereal(state(), "ReturnToSideralSpeed");
        ADD_FAILURE() << "reported as done";
    } catch (const DriverError& e) {
        // Byte 21 is the refusal the line injected; 6 is the acknowledgement the driver expected.
        EXPECT_STREQ(e.what(), "VEXA II a refusé la commande 'N' sur l'axe AD (réponse 21 au lieu de 6)");
    }
}

TEST_F(RatesTest, BeforeTheConnectionThePecCorrectionIsRefused) {
    // Dropping the port handle puts the driver in its not-connected state, so StartPec must throw
    // before it raises the PEC flag.
    state().link.PortHandle.reset();
    const std::vector<double> terms{480, 0, 0, 0};
    EXPECT_THROW(StartPec(state(), terms, terms, terms), DriverError);
    EXPECT_FALSE(state().flags.PecActive);
}

// The frame is built from the rounded tracking speed, not the exact one: 625000 / 100 gives 6250
// (0x186A), where the exact 99.726 would give about 6267.
TEST_F(RatesTest, SolarAndLunarRatesFromTheSiderealSpeed) {
    set_sidereal(100.0);
    StartSolarRate(state());
    EXPECT_EQ(tracking(), 100.0);  // 99.726 rounded
    // The parameters are the period's high byte, low byte and tenths, then 0x01.
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0x18, 0x6A, 0x00, 0x01}}}));  // 6250.0

    f.mark();
    StartMoonRate(state());
    EXPECT_EQ(tracking(), 97.0);  // 96.62 rounded
    // 625000 / 97 = 6443.298...: the whole part 6443 is 0x192B and the tenth is 3.
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0x19, 0x2B, 0x03, 0x01}}}));  // 6443.298...
    // The simulated controller now tracks at that period.
    EXPECT_NEAR(f.line->base_rate(0), 625000.0 / 6443.3, 1e-6);
}

// A free offset scales the current tracking speed by (1 + offset / sidereal rate), so one sidereal
// rate of offset doubles whatever is in force: 100 becomes 200, then 400.
TEST_F(RatesTest, FreeRateAccumulatesUntilTheReturnToSidereal) {
    set_sidereal(100.0);
    SetFreeSpeed(state(), kSiderealRadPerHour, 0);
    EXPECT_DOUBLE_EQ(tracking(), 200.0);
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0x0C, 0x35, 0x00, 0x01}}}));  // 3125.0
    f.mark();
    SetFreeSpeed(state(), kSiderealRadPerHour, 0);
    EXPECT_DOUBLE_EQ(tracking(), 400.0);
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0x06, 0x1A, 0x05, 0x01}}}));  // 1562.5: 1562 rounded to even, tenths 5

    f.mark();
    ReturnToSidereal(state(), "StopFreeSpeed");
    EXPECT_EQ(tracking(), 100.0);
    // The return sends 'N' to the RA device, then 'S' to both devices, and restores the tracking
    // speed to the sidereal speed.
    EXPECT_EQ(frames(), (Frames{{0, 'N', {}}, {0, 'S', {}}, {1, 'S', {}}}));
}

// The DEC rate is sent only when it lies strictly between 10 and 5000 steps per second; each case
// uses a fresh fixture so that no earlier frame is counted.
TEST_F(RatesTest, FreeDecRateOnlyInsideItsWindow) {
    const double resolution = state().SpeedIntVEXA.Resol_DEC;
    const auto rad_per_hour = [&](double steps_per_second) { return steps_per_second * kTwoPiTimes3600 / resolution; };
    struct Case {
        double steps_per_second;
        bool sent;
    };
    for (const Case c : {Case{8, false}, Case{9.999, false}, Case{-100, false}, Case{5000.001, false},
                         Case{10.001, true}, Case{4999.999, true}}) {
        MotionFixture g;
        SetFreeSpeed(g.state(), 0, rad_per_hour(c.steps_per_second));
        EXPECT_EQ(g.sent().empty(), !c.sent) << c.steps_per_second;
    }
    // 100 steps per second on DEC gives the period 625000 / 100 = 6250, the same frame the solar
    // rate gives on RA.
    SetFreeSpeed(state(), 0, rad_per_hour(100));
    EXPECT_EQ(frames(), (Frames{{1, 'R', {0x18, 0x6A, 0x00, 0x01}}}));  // 6250 to DEC
    // 53.479 is the tracking speed the fixture starts with; no sidereal speed is set in this test.
    EXPECT_EQ(tracking(), 53.479) << "the RA rate is untouched";
}

// An offset of minus one sidereal rate gives a tracking speed of 0 and a division by zero; minus
// 0.99 gives 1, whose period of 625000 does not fit in 16 bits; NaN is refused outright.
TEST_F(RatesTest, RatesThatTheControllerCannotRunAreRefusedAndNothingChanges) {
    set_sidereal(100.0);
    struct Case {
        double offset;  // radians per hour
        const char* start;
    };
    for (const Case c : {Case{-kSiderealRadPerHour, "Division par zéro"},
                         Case{-kSiderealRadPerHour * 0.99, "Vitesse hors limites"},
                         Case{std::numeric_limits<double>::quiet_NaN(), "Vitesse invalide"}}) {
        try {
            SetFreeSpeed(state(), c.offset, 0);
            FAIL() << c.offset;
        } catch (const DriverError& e) {
            // rfind at position 0 checks that the message starts with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
    }
    // The refused calls must not change the tracking speed or send any frame.
    EXPECT_EQ(tracking(), 100.0);
    EXPECT_TRUE(f.sent().empty());

    // A tenth of the rate still fits the 16-bit period: 62500.
    SetFreeSpeed(state(), -kSiderealRadPerHour * 0.9, 0);
    // 100 × (1 − 0.9) = 10 gives a period of 625000 / 10 = 62500 (0xF424), which still fits in 16
    // bits.
    EXPECT_NEAR(tracking(), 10.0, 1e-9);
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0xF4, 0x24, 0x00, 0x01}}}));
}

TEST_F(RatesTest, KingSwitchesAndStopReturnsToSidereal) {
    set_sidereal(100.0);
    // Starting King only raises the flag; the rate itself goes out from PeriodicRateUpdate.
    StartKing(state());
    EXPECT_TRUE(state().flags.KingActive);
    EXPECT_TRUE(f.sent().empty()) << "the poll applies the King rate";
    // The speed is moved away from sidereal so that the check below shows StopKing really resets
    // it.
    tracking() = 120.0;
    StopKing(state());
    EXPECT_FALSE(state().flags.KingActive);
    EXPECT_EQ(tracking(), 100.0);
    EXPECT_EQ(frames(), (Frames{{0, 'N', {}}, {0, 'S', {}}, {1, 'S', {}}}));
}

TEST_F(RatesTest, PeriodicUpdateWorkedExample) {
    set_sidereal(100.0);
    state().flags.PecActive = true;
    state().PecRecord.Periods[1] = 480;
    state().PecRecord.Amplitudes[1] = 5;
    const double x = PeriodicRateUpdate(state(), 0.3, 0.2, 0.8);
    EXPECT_EQ(x, 0.0);
    EXPECT_NEAR(state().ConsoleStatus.TrackingRate, 98.7196918, 1e-6);
    EXPECT_EQ(frames(), (Frames{{0, 'R', {0x18, 0xBB, 0x01, 0x01}}}));  // 6331.057...: 6331, tenths 1
    // A single frame shows that no status request went out; only the rate was sent.
    EXPECT_EQ(f.sent().size(), 1u) << "no status request: the poll found the axis idle";
    // The corrected rate reaches the controller and the console, but the stored tracking speed
    // stays at the sidereal value.
    EXPECT_EQ(tracking(), 100.0);
}

TEST_F(RatesTest, PeriodicUpdateUsesFourTermsAndTheWormPosition) {
    set_sidereal(100.0);
    state().flags.PecActive = true;
    const std::vector<double> periods = {480, 240, 160, 120, 96};
    const std::vector<double> phases = {0, 0, 0, 0, 0};
    std::vector<double> amplitudes = {0, 0, 0, 0, 1000};
    StartPec(state(), periods, phases, amplitudes);
    // A counter of 6400 is a quarter of the 25600-count worm cycle.
    state().PecRecord.PecCounter = 6400;  // a quarter of the worm cycle
    EXPECT_DOUBLE_EQ(PeriodicRateUpdate(state(), 0, 0, 0), 120.0);
    // The fifth term's large amplitude leaves the rate at exactly 100 and the frame at 6250, so
    // only the first four terms enter the correction.
    EXPECT_EQ(state().ConsoleStatus.TrackingRate, 100.0) << "the fifth term is not used";
    EXPECT_EQ(frames().back(), (std::tuple<int, char, Params>{0, 'R', {0x18, 0x6A, 0x00, 0x01}}));

    amplitudes = {0, 0, 0, 5, 0};
    StartPec(state(), periods, phases, amplitudes);
    PeriodicRateUpdate(state(), 0, 0, 0);
    EXPECT_NE(state().ConsoleStatus.TrackingRate, 100.0) << "the fourth term is used";

    // A period of 0 contributes nothing.
    const std::vector<double> zero_period = {0, 0, 0, 0};
    StartPec(state(), zero_period, phases, std::vector<double>{5, 5, 5, 5});
    EXPECT_EQ(PeriodicRateUpdate(state(), 0, 0, 0), 0.0);
    EXPECT_EQ(state().ConsoleStatus.TrackingRate, 100.0);
}

// Each update computes the King correction from the sidereal speed, not from the last rate sent,
// so two identical calls send two identical frames.
TEST_F(RatesTest, KingCorrectionDoesNotAccumulate) {
    set_sidereal(100.0);
    StartKing(state());
    PeriodicRateUpdate(state(), 0.5, 0.3, 0.8);
    PeriodicRateUpdate(state(), 0.5, 0.3, 0.8);
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_GT(state().ConsoleStatus.TrackingRate, 100.0) << "refraction makes the sky turn slower";
    EXPECT_LT(state().ConsoleStatus.TrackingRate, 100.1);
    EXPECT_EQ(tracking(), 100.0);
}

TEST_F(RatesTest, PecStartCopiesTheTermsAndSwitchesTheConsolePage) {
    std::vector<bool> page;
    state().ConsoleForm = std::make_unique<RecordingConsole>(page);
    // Only two terms are given, so slots 1 and 2 are filled and slot 3 keeps the 77 set just
    // above.
    std::vector<double> periods = {480, 240}, phases = {1, 2}, amplitudes = {3, 4};
    state().PecRecord.Periods[3] = 77;
    StartPec(state(), periods, phases, amplitudes);
    // StartPec kept its own copy of the terms, so this change must not reach PecRecord.
    periods[0] = 999;  // the host's later changes have no effect
    const PecRecordState& pec = state().PecRecord;
    // Terms are stored from index 1, so the first period given lands in Periods[1].
    EXPECT_EQ(pec.PecHarmonicCount, 2);
    EXPECT_EQ(pec.Periods[1], 480);
    EXPECT_EQ(pec.Periods[2], 240);
    EXPECT_EQ(pec.Phases[2], 2);
    EXPECT_EQ(pec.Amplitudes[1], 3);
    EXPECT_EQ(pec.Periods[3], 77) << "terms beyond those given keep their values";
    EXPECT_TRUE(state().flags.PecActive);
    // Starting PEC turns the console's internal PEC page off (false); StopPec below turns it back
    // on (true).
    EXPECT_EQ(page, (std::vector<bool>{false}));

    set_sidereal(100.0);
    tracking() = 97.0;
    // Like the other stops, StopPec restores the sidereal speed and sends 'N' and then 'S' to both
    // axes.
    StopPec(state());
    EXPECT_FALSE(state().flags.PecActive);
    EXPECT_EQ(tracking(), 100.0);
    EXPECT_EQ(frames(), (Frames{{0, 'N', {}}, {0, 'S', {}}, {1, 'S', {}}}));
    EXPECT_EQ(page, (std::vector<bool>{false, true}));
}

// The limit is 20 terms, and the phases and amplitudes must hold at least as many entries as the
// periods.
TEST_F(RatesTest, PecStartRefusesWhatDoesNotFitAndReleasesTheLock) {
    std::vector<bool> page;
    state().ConsoleForm = std::make_unique<RecordingConsole>(page);
    const std::vector<double> twenty_one(21, 1.0), twenty(20, 2.0), three(3, 3.0), four(4, 4.0);
    struct Case {
        const std::vector<double>* periods;
        const std::vector<double>* phases;
        const std::vector<double>* amplitudes;
        const char* message;
    };
    const Case cases[] = {
        {&twenty_one, &twenty_one, &twenty_one, "Correction PEC refusée : 21 termes donnés, 20 au plus"},
        {&four, &three, &four, "Correction PEC refusée : 4 périodes pour 3 phases et 4 amplitudes"},
        {&four, &four, &three, "Correction PEC refusée : 4 périodes pour 4 phases et 3 amplitudes"},
    };
    for (const Case& c : cases) {
        try {
            StartPec(state(), *c.periods, *c.phases, *c.amplitudes);
            FAIL() << c.message;
        } catch (const DriverError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        bool locked = false;
        // The lock is tried from another thread, so a lock still held by this thread after the
        // throw would count as held.
        std::thread([&] {
            locked = state().EncoderLock.try_lock();
            if (locked) state().EncoderLock.unlock();
        }).join();
        EXPECT_TRUE(locked);
    }
    // No refused call writes any term; the harmonic count keeps its earlier value of 2, and the
    // console page is never switched.
    EXPECT_EQ(state().PecRecord.Periods, (std::array<double, PecRecordState::kMaxTerms + 1>{}));
    EXPECT_EQ(state().PecRecord.PecHarmonicCount, 2);
    EXPECT_FALSE(state().flags.PecActive);
    EXPECT_TRUE(page.empty());

    // Twenty terms and longer phase and amplitude arrays are taken.
    StartPec(state(), twenty, twenty_one, twenty_one);
    EXPECT_EQ(state().PecRecord.Periods[20], 2.0);
    EXPECT_EQ(state().PecRecord.Phases[20], 1.0);
    EXPECT_EQ(state().PecRecord.PecHarmonicCount, 20);
}

}  // namespace
}  // namespace vexa::motion
