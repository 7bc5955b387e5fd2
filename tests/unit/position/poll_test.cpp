/*
 * Tests the periodic encoder poll against a controller played by the test, which serves encoder
 * counts byte by byte, a moving flag and a status reply it can refuse, cut short or hold back.
 * PollFixture wires a ScriptedController into a ScriptedPort on the fake clock, so time-outs and
 * stalls cost only simulated time. The tests cover the jump limit and its rejection count, slow
 * and silent readings, the fold of the declination axis angle and the pier side written to the
 * registry, the status fields, the PEC rate and console requests, arc-second travel, and the pure
 * ComputeSkyPosition against hand-worked positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "position/calibration.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "link/protocol.h"
#include "axis/motion_timer.h"
#include "platform/portable/memory_registry.h"
#include "position/poll.h"
#include "position/position_exports.h"
#include "support/scripted_port.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"

namespace vexa::position {
namespace {

constexpr double kPi = std::numbers::pi;
using Bytes = std::vector<uint8_t>;

// A controller played by the test: encoder counts, a status and an 'r' reply it chooses.
struct ScriptedController {
    // Encoder counts of RA (index 0) and DEC (index 1), served one byte per request.
    int32_t counts[2] = {0, 0};
    bool moving = false;
    // The first three status bytes are the rate's period high, low and tenths: 0x2DA6 = 11686 plus
    // 0.8 gives 11686.8, the period of the fixture's guidance speed.
    std::array<uint8_t, 10> status{0x2D, 0xA6, 8, 0, 0, 0, 0, 0, 1, 0};
    std::optional<Bytes> status_reply;  // instead of the acknowledged status, when set
    std::vector<Bytes> frames;
    double silent_until = 0;        // seconds on the clock: nothing answers before
    bool drop_every_other_msb = false;  // every other request of the RA count's top byte goes unanswered
    bool msb_dropped = false;

    // The axis is taken from the first byte (0xE0 is RA). 0xFF asks the moving state (0 while
    // moving, 1 when still), and 0xF1 to 0xF4 ask one count byte, from the lowest up. These
    // requests are not recorded; every other frame is, and is acknowledged with 6, with the status
    // appended to an 'r'.
    Bytes answer(const Bytes& w, double now) {
        // While the clock is before silent_until nothing is answered, so the port waits out its
        // read time-out.
        if (now < silent_until) return {};
        const int axis = w[0] - 0xE0;
        if (drop_every_other_msb && w.size() == 2 && w[0] == 0xE0 && w[1] == 0xF4) {
            // The flag flips on each top-byte request, so the first one is dropped, the second
            // answered, and so on.
            msb_dropped = !msb_dropped;
            if (msb_dropped) return {};
        }
        if (w.size() == 2 && w[1] == 0xFF) return {static_cast<uint8_t>(moving ? 0 : 1)};
        if (w.size() == 2 && w[1] >= 0xF1 && w[1] <= 0xF4)
            return {static_cast<uint8_t>(static_cast<uint32_t>(counts[axis]) >> (8 * (w[1] - 0xF1)))};
        frames.push_back(w);
        if (w[1] == 'r') {
            if (status_reply) return *status_reply;
            Bytes reply{6};
            reply.insert(reply.end(), status.begin(), status.end());
            return reply;
        }
        return {6};
    }
    // Counts the recorded frames whose second byte, the command letter, matches.
    size_t frames_with(uint8_t letter) const {
        size_t n = 0;
        for (const auto& f : frames) n += f[1] == letter;
        return n;
    }
};

struct PollFixture : ::testing::Test {
    ::vexa::testing::FakePlatform fake{46000.25};
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    platform::MemoryRegistry& registry = fake.registry;
    ui::HeadlessToolkit& toolkit = fake.toolkit;
    ScriptedController controller;
    std::unique_ptr<DriverState> state;

    PollFixture() {
        state = std::make_unique<DriverState>(fake.services(nullptr));
        state->link.PortHandle = std::make_unique<testing::ScriptedPort>(
            clock, [this](const Bytes& w) { return controller.answer(w, clock.seconds()); });
        // Short 100 ms time-outs keep unanswered requests cheap in simulated time; some tests
        // raise them.
        state->link.PortHandle->set_timeouts(100, 100);
        state->SpeedIntVEXA.Resol_AD = state->SpeedIntVEXA.Resol_DEC = 4608000;
        // 625000 / 11686.8 matches the period in the default status, so the rate the poll sends
        // stays unchanged.
        state->SpeedIntVEXA.V_Guidage_AD = 625000.0 / 11686.8;
    }

    // Calibration at the given position with the counts the controller reports now.
    void calibrate(double alpha, double delta) { ASSERT_TRUE(position::CalibrateCodeursDevice(*state, alpha, delta)); }
    bool poll() { return RetrieveDataAlphaDelta_Internal(*state); }
};

// With 2,000,000 steps per turn a tenth is 200,000: a step of exactly 200,000 from 0 is accepted,
// while 400,001 − 200,000 = 200,001 is rejected.
TEST_F(PollFixture, JumpLimitIsATenthOfATurn) {
    state->SpeedIntVEXA.Resol_AD = 2'000'000;
    calibrate(1.0, 0.5);
    controller.counts[0] = 200'000;
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->position.RawCountAD, 200'000);
    controller.counts[0] = 400'001;
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->position.RawCountAD, 200'000) << "rejected: nothing published";
    EXPECT_EQ(state->JumpRejectCount, 1);
}

// A slew that went on while no reading was accepted (a slow or interrupted line) is not a jump:
// the limit grows by what the axis can travel at its fastest speed since the last accepted
// reading. A reading beyond that stays rejected, and the limit starts again from each accepted one.
TEST_F(PollFixture, JumpLimitGrowsWithTheTravelPossibleSinceTheLastAcceptedReading) {
    state->SpeedIntVEXA.V_Point_R_AD = 20'000;
    calibrate(1.0, 0.5);
    clock.advance_ms(30'000);
    // 30 s at 20000 steps per second is 600,000 steps, and the limit is that plus a tenth of
    // 4,608,000 (460,800), so the reading lands exactly on the limit.
    controller.counts[0] = 460'800 + 20'000 * 30;
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->position.RawCountAD, 460'800 + 600'000) << "30 s at 20000 steps/s plus a tenth of a turn";
    EXPECT_EQ(state->JumpRejectCount, 0);

    clock.advance_ms(1'000);
    // One second allows 460,800 + 20,000 steps; one step more is rejected.
    controller.counts[0] += 460'800 + 20'000 + 1;
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->position.RawCountAD, 1'060'800) << "one step beyond what one second allows: rejected";
    EXPECT_EQ(state->JumpRejectCount, 1);

    clock.advance_ms(1'000);
    // Two seconds after the accepted reading the limit is 460,800 + 40,000 = 500,800, which covers
    // the 480,801 step; the rejection count goes back to 0.
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->position.RawCountAD, 1'060'800 + 480'801) << "two seconds since the accepted reading";
    EXPECT_EQ(state->JumpRejectCount, 0);
}

// A line silent for 12 s while the poll reads the counts: four read time-outs of 3 s, then the
// controller answers. The counts read then go with the time they were read, not with the poll's
// start 12 s earlier (180" of sky rotation).
TEST_F(PollFixture, CountsReadAfterAStallGoWithTheTimeTheyWereRead) {
    state->link.PortHandle->set_timeouts(3000, 3000);
    calibrate(1.0, 0.3);
    const double calibrated_at = state->position.CalibTime;
    clock.advance_ms(5'000);
    // Each unanswered read costs the 3 s time-out, so 12 s of silence is four time-outs before the
    // counts arrive.
    controller.silent_until = clock.seconds() + 12;
    EXPECT_TRUE(poll());
    // The expected angle uses the clock at the end of the stall, so the test fails if the counts
    // were stamped with the poll's start.
    const double expected = 1.0 + SiderealAngleSince(calibrated_at, clock.now_local());
    EXPECT_NEAR(state->position.Alpha, expected, 1.0 / 206265) << "within an arc second";
}

// Counts that are slow to read twice in a row are not published: the poll fails with the reason.
TEST_F(PollFixture, CountsSlowToReadTwiceAreNotPublished) {
    // A 21 s read time-out makes each dropped top-byte request cost 21 s, which is the duration
    // the error reports.
    state->link.PortHandle->set_timeouts(21000, 3000);
    calibrate(1.0, 0.3);
    clock.advance_ms(5'000);
    const double alpha = state->position.Alpha;
    const double count_time = state->position.CountTime;
    controller.counts[0] = 1000;
    controller.drop_every_other_msb = true;
    try {
        poll();
        FAIL() << "a reading slow twice fails the poll";
    } catch (const DriverError& e) {
        EXPECT_NE(std::string(e.what()).find("Lecture des codeurs trop longue (21.0 s) : position non publi"),
                  std::string::npos)
            << e.what();
    }
    // The failed poll leaves the published angle, the count time and the raw count as they were.
    EXPECT_EQ(state->position.Alpha, alpha);
    EXPECT_EQ(state->position.CountTime, count_time);
    EXPECT_EQ(state->position.RawCountAD, 0);
    controller.drop_every_other_msb = false;
    EXPECT_TRUE(poll()) << "the next quick reading is published";
    EXPECT_EQ(state->position.RawCountAD, 1000);
}

// Before the first connection the arc-second travel has no resolution to work with: the host is
// told that the telescope is not connected, not that something divided by zero.
TEST_F(PollFixture, ArcsecondTravelBeforeAnyConnectionSaysNotConnected) {
    // Without a port and without a resolution, both getters must report the missing connection,
    // not the zero resolution.
    state->link.PortHandle.reset();
    state->SpeedIntVEXA.Resol_AD = 0;
    for (const auto& getter : {ResetArcsecTravel, ArcsecTravel}) {
        try {
            getter(*state);
            FAIL() << "raises";
        } catch (const DriverError& e) {
            EXPECT_EQ(std::string(e.what()), "VEXA II n'est pas connecté : connecter le télescope d'abord");
        }
    }
}

// 1,000,000 DEC steps from 0 is beyond the 460,800 limit, so every poll rejects it: six are
// tolerated, and the seventh throws.
TEST_F(PollFixture, SixRejectionsAreToleratedTheSeventhRaisesAndAGoodReadingResets) {
    calibrate(1.0, 0.5);
    state->BacklashTimer.reset();
    controller.counts[1] = 1'000'000;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(poll()) << i;
    try {
        poll();
        FAIL() << "the seventh rejection raises";
    } catch (const DriverError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erreur VEXAII, lecture périodique des codeurs -> Erreur critique de lecture "
                                              "des codeurs VEXAII, la différence entre 5 lectures consécutives est trop "
                                              "importante :  RAi=0,RAf=0 <-> DECi=0,DECf=1000000",
                                              0),
                  0u)
            << e.what();
    }
    // Once over the limit, each further rejected reading keeps throwing until one is accepted.
    EXPECT_THROW(poll(), DriverError);
    // A DEC count of 10 is within the limit, so it is accepted and the rejection count is reset.
    controller.counts[1] = 10;
    EXPECT_TRUE(poll());
    EXPECT_EQ(state->JumpRejectCount, 0);
    EXPECT_EQ(state->position.RawCountDEC, 10);
}

TEST_F(PollFixture, SilentLineFailsWithTheWrappedMessage) {
    calibrate(1.0, 0.5);
    // A port that never answers makes every count read time out; the link message is wrapped in
    // the poll's prefix.
    state->link.PortHandle = std::make_unique<testing::ScriptedPort>(clock, [](const Bytes&) { return Bytes{}; });
    try {
        poll();
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Erreur VEXAII, lecture périodique des codeurs -> Le port COM ne répond plus, pas de "
                               "communication avec VEXA....");
    }
}

// One case of the fold: the declination axis angle D and the declination, right-ascension shift
// and pier side expected from it.
struct FoldCase {
    bool german;
    double axis_angle;  // declination axis angle D
    double delta;       // published declination
    double alpha_shift; // added to the right ascension
    bool west;
};

class FoldTest : public PollFixture, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldTest, DeclinationAxisAngleFoldsAndDecidesThePierSide) {
    const FoldCase c = GetParam();
    calibrate(1.0, 0.3);
    state->geometry.Monture_Allemande = c.german;
    // The calibration is at the current counts, so changing the initial angle alone makes D equal
    // to this value.
    state->position.L_DeltaInit = c.axis_angle;  // with the counts unchanged, D is this angle
    poll();
    EXPECT_NEAR(state->position.Delta, c.delta, 1e-12);
    double alpha = 1.0 + c.alpha_shift;
    NormalizeAngle(alpha);
    EXPECT_NEAR(state->position.Alpha, alpha, 1e-9);
    EXPECT_EQ(state->geometry.TelescopeZenithOuest, c.west);
    // The pier side is written to the registry only for a German mount.
    if (c.german) {
        EXPECT_EQ(registry.open_settings()->read("TelescopeZenithOuest")->dword, c.west ? 1u : 0u);
    }
}

// D = 2.0 is past the pole: it folds to π − 2 and shifts RA by π, but is west only on a German
// mount. D = π/2 stays; D = 3π/2 folds to −π/2 and is west; D = 5.0 wraps to 5 − 2π without a
// fold.
INSTANTIATE_TEST_SUITE_P(Cases, FoldTest,
                         ::testing::Values(FoldCase{true, 2.0, kPi - 2.0, kPi, true},
                                           FoldCase{false, 2.0, kPi - 2.0, kPi, false},
                                           FoldCase{true, kPi / 2, kPi / 2, 0, false},
                                           FoldCase{true, 3 * kPi / 2, -kPi / 2, kPi, true},
                                           FoldCase{true, 5.0, 5.0 - 2 * kPi, 0, false}));

TEST_F(PollFixture, ControllerStatusFieldsAndThePecCounter) {
    calibrate(1.0, 0.5);
    // Status byte 5 is 100 and the counter reads 25600 − 100 = 25500, because DIR_AD 0 counts the
    // worm backwards.
    controller.status = {0x2D, 0xA6, 8, 7, 0, 100, 0x01, 0x00, 0x31, 1};
    poll();
    EXPECT_EQ(state->PecRecord.PecCounter, 25500);  // DIR_AD 0 counts the worm backwards
    EXPECT_EQ(state->ConsoleStatus.PecIndex, 7);
    EXPECT_EQ(state->ConsoleStatus.NextCorrection, 25600 - 512);
    EXPECT_EQ(state->ConsoleStatus.PecState, 1);
    EXPECT_EQ(state->ConsoleStatus.StatusByte9, 0x31);
    EXPECT_EQ(state->ConsoleStatus.ParkFlag, 1);
    EXPECT_NEAR(state->ConsoleStatus.ControllerRate, 625000.0 / 11686.8, 1e-9);

    // A reply whose period bytes are 0 leaves the counter and the controller rate as they were.
    controller.status = {0, 0, 0, 9, 0, 50, 0, 0, 0, 0};
    poll();
    EXPECT_EQ(state->PecRecord.PecCounter, 25500);
    EXPECT_NEAR(state->ConsoleStatus.ControllerRate, 625000.0 / 11686.8, 1e-9);
}

// A status the controller refuses, leaves unanswered or cuts short carries no status bytes (a
// refusal's byte 21 once read as the rate's period bytes '2' and '1'): the poll still publishes
// the position, and the console's status and the PEC counter stay as the last good status set them.
TEST_F(PollFixture, AStatusRefusedUnansweredOrCutShortKeepsTheLastGoodStatus) {
    struct Case {
        const char* name;
        Bytes reply;
    };
    // A lone refusal byte 0x15, no reply, and an acknowledgement followed by only three of the ten
    // status bytes.
    const Case cases[] = {{"refused", {0x15}}, {"unanswered", {}}, {"cut short", {6, 0x2D, 0xA6, 8}}};
    calibrate(1.0, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first polls with a good status, so the values checked are the ones that status
        // set.
        controller.status_reply.reset();
        controller.status = {0x2D, 0xA6, 8, 7, 0, 100, 0x01, 0x00, 0x31, 1};
        ASSERT_TRUE(poll());
        controller.status_reply = c.reply;
        // The count is moved so the test can see the position still published despite the bad
        // status.
        controller.counts[0] += 1000;
        ASSERT_TRUE(poll()) << "the position does not depend on the status";
        EXPECT_EQ(state->position.RawCountAD, controller.counts[0]);
        EXPECT_EQ(state->PecRecord.PecCounter, 25500);
        EXPECT_NEAR(state->ConsoleStatus.ControllerRate, 625000.0 / 11686.8, 1e-9);
        EXPECT_EQ(state->ConsoleStatus.PecIndex, 7);
        EXPECT_EQ(state->ConsoleStatus.NextCorrection, 25600 - 512);
        EXPECT_EQ(state->ConsoleStatus.PecState, 1);
        EXPECT_EQ(state->ConsoleStatus.StatusByte9, 0x31);
        EXPECT_EQ(state->ConsoleStatus.ParkFlag, 1);
    }
}

TEST_F(PollFixture, PecWithZeroAmplitudesStillSendsTheRateAndNothingIsSentWhileSlewing) {
    calibrate(1.0, 0.5);
    state->flags.PecActive = true;
    // One term with an amplitude of 0 adds no correction, yet each poll still sends the rate in
    // force.
    state->PecRecord.Periods[1] = 480;
    poll();
    poll();
    EXPECT_EQ(controller.frames_with('R'), 2u);
    // The rate in force, unchanged: period 11686.8.
    const auto frame = link::BuildFrame(0xE0, {link::cmd::SetRate, {0x2D, 0xA6, 8, 1}});
    EXPECT_EQ(controller.frames.back(), Bytes(frame.begin(), frame.end()));

    controller.frames.clear();
    // While the axis reports moving, the poll sends neither the status request nor the rate, and
    // the console's hour angle stays at zero.
    controller.moving = true;
    poll();
    EXPECT_EQ(controller.frames_with('r'), 0u);
    EXPECT_EQ(controller.frames_with('R'), 0u);
    EXPECT_EQ(state->ConsoleStatus.HourAngleHours, 0);
    EXPECT_EQ(state->ConsoleStatus.HourAngleMinutes, 0);
    EXPECT_EQ(state->ConsoleStatus.HourAngleSeconds, 0);
}

TEST_F(PollFixture, ConsoleRequestsReachTheControllerInOrder) {
    calibrate(1.0, 0.5);
    // Setting all four console requests sends their frames at the end of the poll, in order 'L',
    // 'L', 'e', 'E', and clears the flags.
    state->PecRequests = {true, true, true, true};
    poll();
    ASSERT_GE(controller.frames.size(), 5u);
    const auto n = controller.frames.size();
    EXPECT_EQ(controller.frames[n - 4], (Bytes{0xE0, 'L', 0x2F, 0x01, 0, 0, 0, 0x5C}));
    EXPECT_EQ(controller.frames[n - 3][1], 'L');
    EXPECT_EQ(controller.frames[n - 2][1], 'e');
    EXPECT_EQ(controller.frames[n - 1][1], 'E');
    EXPECT_EQ(state->PecRequests, (std::array<bool, 4>{}));
}

TEST_F(PollFixture, OneSiderealDayTurnsTheSkyOnce) {
    calibrate(0.0, 0.5);
    // 86,164,099,700 µs is one sidereal day, so the angle must come back to 0, checked modulo 2π.
    clock.advance_us(86'164'099'700);
    poll();
    const double a = state->position.Alpha;
    EXPECT_LT(std::min(a, 2 * kPi - a), 1e-6) << a;
}

TEST_F(PollFixture, ArcsecondTravelFollowsThePecCounter) {
    state->SpeedIntVEXA.Resol_AD = 25600;
    // 9216000 / 25600 = 360, so k = 360 × 3600 arc seconds for a full counter cycle of 25600.
    const double k = 9216000.0 / 25600 * 3600;
    state->PecRecord.PecCounter = 12800;
    // The reset returns 0 and stores the travel for the current counter: 12800 of 25600 is half a
    // turn.
    EXPECT_EQ(ResetArcsecTravel(*state), 0.0);
    EXPECT_DOUBLE_EQ(state->PecRecord.ArcsecAccumAD, k / 2);  // half a turn: 180 degrees
    state->PecRecord.PecCounter = 25500;
    ArcsecTravel(*state);
    // Going from 25500 to 100 wraps the 25600-count cycle: that is 200 counts forward, not 25400
    // back.
    state->PecRecord.PecCounter = 100;
    const double before = state->PecRecord.ArcsecAccumAD;
    EXPECT_DOUBLE_EQ(ArcsecTravel(*state) - before, 200 * k / 25600);
    state->SpeedIntVEXA.Resol_AD = 0;
    EXPECT_THROW(ArcsecTravel(*state), DriverError);
}

TEST_F(PollFixture, PierSideReachesTheRegistryOnTheFirstPollAndOnEachChangeOnly) {
    calibrate(1.0, 0.3);
    state->geometry.Monture_Allemande = true;
    auto key = registry.open_settings();
    // A value of 7, never a real side, shows whether the poll wrote the key again.
    const auto marker = platform::RegistryValue::from_dword(7);
    poll();
    EXPECT_EQ(key->read("TelescopeZenithOuest")->dword, 0u);
    key->write("TelescopeZenithOuest", marker);
    poll();
    EXPECT_EQ(key->read("TelescopeZenithOuest")->dword, 7u) << "same side: not written again";
    // With a German mount an initial angle of 2.0 puts D past the pole, so the side changes to
    // west and is written.
    state->position.L_DeltaInit = 2.0;  // past the pole: the tube goes west
    poll();
    EXPECT_EQ(key->read("TelescopeZenithOuest")->dword, 1u);
    key->write("TelescopeZenithOuest", marker);
    poll();
    EXPECT_EQ(key->read("TelescopeZenithOuest")->dword, 7u);
    EXPECT_TRUE(state->geometry.TelescopeZenithOuest);
}

TEST_F(PollFixture, ThePollSaysWhatHappened) {
    state->SpeedIntVEXA.Resol_AD = 2'000'000;
    calibrate(1.0, 0.5);
    EXPECT_EQ(PollEncoders(*state).outcome, PollOutcome::Accepted);
    controller.counts[0] = 400'001;
    // The first six readings beyond the limit are reported as rejections; the seventh reports the
    // limit, with an error and ok() false.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PollEncoders(*state).outcome, PollOutcome::JumpRejected) << i;
    const PollResult limit = PollEncoders(*state);
    EXPECT_EQ(limit.outcome, PollOutcome::JumpLimit);
    EXPECT_EQ(limit.error.rfind("Erreur critique de lecture des codeurs VEXAII", 0), 0u) << limit.error;
    EXPECT_FALSE(limit.ok());

    // A silent port gives the link failure with the bare message, without the prefix that
    // RetrieveDataAlphaDelta_Internal adds.
    state->link.PortHandle = std::make_unique<testing::ScriptedPort>(clock, [](const Bytes&) { return Bytes{}; });
    const PollResult silent = PollEncoders(*state);
    EXPECT_EQ(silent.outcome, PollOutcome::LinkFailure);
    EXPECT_EQ(silent.error, "Le port COM ne répond plus, pas de communication avec VEXA....");
}

TEST(SkyPosition, PureComputationMatchesThePollWithoutTouchingTheState) {
    struct Case {
        SkySettings settings;
        int32_t ad, dec;
        double alpha, delta;
        bool west;
    };
    CalibrationReference ref;
    ref.alpha_init = 1.0;
    ref.delta_init = 0.3;
    ref.calib_time = 46000.25;
    const SkySettings plain{4608000, 4608000, false, false, false};
    const SkySettings german{4608000, 4608000, false, false, true};
    // Both reversal flags set, on a German mount.
    const SkySettings reversed{4608000, 4608000, true, true, true};
    // A quarter turn of RA adds π/2 on the plain mount and subtracts it with the reversal flags,
    // normalized by adding 2π. A negative quarter turn of DEC on the German mount folds the angle
    // 0.3 + π/2 to π minus it and shifts RA by π.
    const Case cases[] = {
        {plain, 0, 0, 1.0, 0.3, false},
        {plain, 4608000 / 4, 0, 1.0 + kPi / 2, 0.3, false},
        {german, 0, -4608000 / 4, 1.0 + kPi, kPi - (0.3 + kPi / 2), true},
        {reversed, 4608000 / 4, 4608000 / 8, 1.0 - kPi / 2 + 2 * kPi, 0.3 + kPi / 4, false},
    };
    for (const Case& c : cases) {
        const SkyComputation r = ComputeSkyPosition(c.settings, ref, c.ad, c.dec, ref.calib_time);
        EXPECT_NEAR(r.position.alpha, c.alpha, 1e-12) << c.ad << " " << c.dec;
        EXPECT_NEAR(r.position.delta, c.delta, 1e-12) << c.ad << " " << c.dec;
        EXPECT_EQ(r.position.west, c.west) << c.ad << " " << c.dec;
    }
    // One sidereal day later the sky has turned once.
    const double day = 2 * kPi / static_cast<double>(kSiderealRadPerDay);
    const SkyComputation later = ComputeSkyPosition(plain, ref, 0, 0, ref.calib_time + day);
    EXPECT_NEAR(later.position.alpha, 1.0, 1e-9);
    // Settings with no resolution throw instead of returning a position.
    EXPECT_THROW(ComputeSkyPosition(SkySettings{}, ref, 0, 0, 0), DriverError);
}

}  // namespace
}  // namespace vexa::position
