// Axis moves and stops against the in-process controller simulator: the command of every
// direction and speed code on every mount, the stops, relative moves and their wire bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "base/driver_error.h"
#include "base/checked_round.h"
#include "axis/motion_timer.h"
#include "axis/moves.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::kStatus;
using testing::kStopSlewing;
using testing::MotionFixture;
using testing::Sent;

// One expected outcome of MoveTelescope: the device that receives the frame (0 RA, 1 DEC, as the
// error texts below confirm) and the frame's letter.
struct MoveCase {
    uint8_t direction, speed;
    int axis;
    char letter;  // 0: nothing is sent
};

// Directions and speed codes as the controller takes them.
const MoveCase kUnflipped[] = {
    {0, 0, 1, 'X'}, {0, 1, 1, 'G'}, {0, 2, 1, 'D'}, {1, 0, 1, 'W'}, {1, 1, 1, 'F'}, {1, 2, 1, 'Q'},
    {2, 0, 0, 'W'}, {2, 1, 0, 'F'}, {2, 2, 0, 'Q'}, {3, 0, 0, 'X'}, {3, 1, 0, 'G'}, {3, 2, 0, 'D'},
    {4, 0, 0, 0},   {0, 3, 0, 0},   {255, 2, 0, 0},
};
// A German mount with the tube west of the pier, flip allowed: the two DEC directions exchange.
const MoveCase kFlipped[] = {
    {0, 0, 1, 'W'}, {0, 1, 1, 'F'}, {0, 2, 1, 'Q'}, {1, 0, 1, 'X'}, {1, 1, 1, 'G'}, {1, 2, 1, 'D'},
    {2, 0, 0, 'W'}, {2, 1, 0, 'F'}, {2, 2, 0, 'Q'}, {3, 0, 0, 'X'}, {3, 1, 0, 'G'}, {3, 2, 0, 'D'},
    {4, 0, 0, 0},   {0, 3, 0, 0},   {255, 2, 0, 0},
};

// A mount configuration and the move table it must follow. Only a German mount with the tube west
// and flip allowed uses kFlipped.
struct Mount {
    bool german, west, flip_allowed;
    const MoveCase* table;
};

// Every row is tried on all eight mount combinations. Each row gets a fresh fixture, so no
// transcript or motion carries over from the row before.
TEST(MoveTelescopeTable, CommandAxisAndSpeedCodeForEveryMount) {
    const Mount mounts[] = {
        {false, false, true, kUnflipped}, {false, true, true, kUnflipped},  {false, false, false, kUnflipped},
        {false, true, false, kUnflipped}, {true, false, true, kUnflipped},   {true, false, false, kUnflipped},
        {true, true, false, kUnflipped},  {true, true, true, kFlipped},
    };
    for (const Mount& mount : mounts) {
        // Both tables have the same fifteen rows, so the size of kUnflipped bounds mount.table as
        // well.
        for (size_t i = 0; i < std::size(kUnflipped); ++i) {
            const MoveCase& c = mount.table[i];
            SCOPED_TRACE(::testing::Message() << "german " << mount.german << " west " << mount.west << " flip "
                                              << mount.flip_allowed << " direction " << int(c.direction)
                                              << " speed " << int(c.speed));
            MotionFixture f;
            f.state().geometry.Monture_Allemande = mount.german;
            f.state().geometry.TelescopeZenithOuest = mount.west;
            // Both speed codes start at 7, a value outside the table. The check below can then
            // show which entry a move wrote, and that a refused code wrote none.
            f.state().AxisMoveSpeed = {7, 7};

            if (c.letter == 0) {
                EXPECT_THROW(MoveTelescope(f.state(), c.direction, c.speed, mount.flip_allowed), DriverError)
                    << "a code outside the table is refused, never reported as done";
                EXPECT_TRUE(f.sent().empty());
                EXPECT_EQ(f.state().AxisMoveSpeed, (std::array<uint8_t, 2>{7, 7}));
                continue;
            }
            // An accepted move returns 1 and sends exactly one frame whose four parameter bytes
            // are zero.
            EXPECT_EQ(MoveTelescope(f.state(), c.direction, c.speed, mount.flip_allowed), 1);
            const auto frames = f.frames_since_mark();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].device, c.axis);
            EXPECT_EQ(frames[0].code, c.letter);
            EXPECT_EQ(frames[0].p, (std::array<uint8_t, 4>{}));
            std::array<uint8_t, 2> speeds{7, 7};
            // Only the moved axis takes the new speed code. For example, direction 2 with speed 1
            // goes to axis 0 and leaves {1, 7}.
            speeds[static_cast<size_t>(c.axis)] = c.speed;
            EXPECT_EQ(f.state().AxisMoveSpeed, speeds);
            // The axis was asked for its status before the command went out.
            const auto all = f.sent();
            // The last two requests are the status query and then the command, so the status query
            // sits at size minus 2.
            ASSERT_GE(all.size(), 2u);
            EXPECT_EQ(all[all.size() - 2].code, kStatus);
            EXPECT_EQ(all[all.size() - 2].device, c.axis);
        }
    }
}

// Direction 0 with speed 2 is the DEC correction north. Only the German mount with the tube west
// turns it into 'Q'.
TEST(MoveTelescopeTable, CorrectionNorthIsQOnFlippedGermanMountOtherwiseD) {
    struct Case {
        bool german, west;
        char letter;
    };
    for (const Case c : {Case{true, true, 'Q'}, Case{true, false, 'D'}, Case{false, true, 'D'}, Case{false, false, 'D'}}) {
        MotionFixture f;
        f.state().geometry.Monture_Allemande = c.german;
        f.state().geometry.TelescopeZenithOuest = c.west;
        MoveTelescope(f.state(), 0, 2, true);
        const auto frames = f.frames_since_mark();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].device, 1);
        EXPECT_EQ(frames[0].code, c.letter) << c.german << c.west;
    }
}

// Each test gets its own simulator and fixture through this struct.
struct MovesTest : ::testing::Test {
    MotionFixture f;
    DriverState& state() { return f.state(); }
};

// The bool comparison adds as 0 or 1 for each matching request.
size_t count_code(const std::vector<Sent>& sent, int device, uint8_t code) {
    size_t n = 0;
    for (const Sent& s : sent) n += s.device == device && s.code == code;
    return n;
}

TEST_F(MovesTest, StopOfFastMoveSendsStopSlewingOnlyWhileMovingThenWaitsForIdle) {
    // Direction 3 with speed 0 is the RA 'X' move in the table, and it records speed code 0 for
    // RA.
    MoveTelescope(state(), 3, 0, true);
    ASSERT_EQ(f.frames_since_mark().back().code, 'X');
    EXPECT_EQ(state().AxisMoveSpeed[0], 0);
    ASSERT_TRUE(f.line->moving(0));

    f.mark();
    // The first flag selects RA and the second selects DEC, as the requests in this and the
    // following tests show.
    EXPECT_TRUE(StopTelescope(state(), true, false));
    const auto during = f.sent_since_mark();
    EXPECT_EQ(count_code(during, 0, kStopSlewing), 1u);
    EXPECT_EQ(count_code(during, 1, kStatus), 0u) << "DEC was not asked to stop";
    // The deceleration took several status passes; the stop returned with the axis at rest.
    EXPECT_GT(count_code(during, 0, kStatus), 3u);
    // The stop returns only with the axis at rest and its pending count released.
    EXPECT_FALSE(f.line->moving(0));
    EXPECT_EQ(state().StopPending.load(), 0);

    // Stopped already: the status says idle and no stop request goes out.
    f.mark();
    // A second stop finds the axis idle, so it sends a single status query and no stop.
    StopTelescope(state(), true, false);
    const auto again = f.sent_since_mark();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].code, kStatus);
}

TEST_F(MovesTest, StopOfCorrectionMoveSendsSAndDoesNotWait) {
    // Direction 1 with speed 2 sends 'Q' to DEC and leaves speed code 2, which the stop below
    // answers with one 'S' frame and no status passes.
    MoveTelescope(state(), 1, 2, true);
    ASSERT_EQ(f.frames_since_mark().back().code, 'Q');
    EXPECT_EQ(state().AxisMoveSpeed[1], 2);
    f.mark();
    StopTelescope(state(), false, true);
    const auto sent = f.sent_since_mark();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].frame);
    EXPECT_EQ(sent[0].device, 1);
    EXPECT_EQ(sent[0].code, 'S');
    EXPECT_EQ(state().AxisMoveSpeed[1], 2) << "the speed code is kept after a stop";
}

TEST_F(MovesTest, StopDisablesBacklashAndDelayTimers) {
    platform::FakeClock& clock = f.clock();
    ui::HeadlessToolkit toolkit(clock);
    // The timers run on a headless toolkit driven by the fixture's fake clock.
    state().BacklashTimer = std::make_unique<MotionTimer>(toolkit);
    state().DelayTimer = std::make_unique<MotionTimer>(toolkit);
    state().BacklashTimer->set_enabled(true);
    state().DelayTimer->set_enabled(true);
    // With neither axis chosen, the call only disables the timers and nothing goes on the wire.
    StopTelescope(state(), false, false);
    EXPECT_FALSE(state().BacklashTimer->enabled());
    EXPECT_FALSE(state().DelayTimer->enabled());
    EXPECT_TRUE(f.sent().empty());
    // The timers are dropped here so that the state holds none past the lifetime of the local
    // toolkit they were built on.
    state().BacklashTimer.reset();
    state().DelayTimer.reset();
}

TEST_F(MovesTest, StopPendingOfExactlyOneMakesAMoveGiveUp) {
    struct Case {
        int32_t pending;
        bool moves;
    };
    // Only a pending count of exactly 1 makes the move give up; 0 and 2 let it through. In every
    // case MoveTelescope returns 1 and leaves the count unchanged.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{0, true}}) {
        MotionFixture g;
        g.state().StopPending = c.pending;
        EXPECT_EQ(MoveTelescope(g.state(), 2, 2, true), 1);
        EXPECT_EQ(g.frames_since_mark().size(), c.moves ? 1u : 0u) << c.pending;
        // A move that gives up sends nothing at all, not even a status query.
        EXPECT_EQ(g.sent().empty(), !c.moves);
        EXPECT_EQ(g.state().StopPending.load(), c.pending);
    }
}

TEST_F(MovesTest, RelativeMoveOfMinusOneStepAndOfZero) {
    // The log is enabled so that its entry and end lines can be checked below.
    state().log.set_enabled(true);
    TelescopeMoveAxe(state(), -1, 1);
    const auto frames = f.frames_since_mark();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].device, 1);
    EXPECT_EQ(frames[0].code, 'p');
    // Minus one step is encoded as a sign bit over a magnitude of 1, not as two's complement.
    EXPECT_EQ(frames[0].p, (std::array<uint8_t, 4>{0x80, 0x00, 0x00, 0x01}));
    // On the wire the sign bit travels folded into the flags byte.
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{0xE1, 0x70, 0x00, 0x00, 0x00, 0x01, 0x08, 0x5A}));

    f.mark();
    // Zero steps on axis 0 sends nothing, yet the call is still logged, with the axis written
    // before the steps.
    TelescopeMoveAxe(state(), 0, 0);
    EXPECT_TRUE(f.sent_since_mark().empty());
    const std::string log = ::vexa::testing::read_file(state().log.file_path());
    EXPECT_NE(log.find("TelescopeMoveAxe 0 0"), std::string::npos);
    EXPECT_NE(log.find("TelescopeMoveAxe 1 -1"), std::string::npos);
    // The end line is found at two different positions, so both calls reached it, including the
    // one that sent nothing.
    EXPECT_NE(log.rfind("End TelescopeMoveAxe"), log.find("End TelescopeMoveAxe"));
}

TEST_F(MovesTest, TelescopeMoveSendsDecThenRaAndTheMountArrives) {
    // The DEC frame goes out before the RA frame. After five simulated seconds, DEC has stopped at
    // a different encoder count.
    EXPECT_EQ(TelescopeMove(state(), 1000, -2000), 1);
    const auto frames = f.frames_since_mark();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].device, 1);
    EXPECT_EQ(frames[1].device, 0);
    const int32_t dec_before = f.line->encoder_count(1);
    f.clock().advance_ms(5000);
    EXPECT_FALSE(f.line->moving(1));
    EXPECT_NE(f.line->encoder_count(1), dec_before);
}

TEST_F(MovesTest, OffsetOfAFullTurnOnRaOnly) {
    // A full turn of 2π on RA converts to Resol_AD steps, 4608000 = 0x465000. The zero DEC offset
    // neither queries DEC nor moves it.
    EXPECT_TRUE(MoveOffsetDirectAD(state(), 2 * std::numbers::pi, 0.0));
    const auto sent = f.sent_since_mark();
    EXPECT_EQ(count_code(sent, 1, kStatus) + count_code(sent, 1, 'p'), 0u);
    const auto frames = f.frames_since_mark();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].device, 0);
    EXPECT_EQ(frames[0].code, 'p');
    EXPECT_EQ(frames[0].p, (std::array<uint8_t, 4>{0x00, 0x46, 0x50, 0x00}));  // 4608000
}

TEST(CheckedRound, HalvesToEvenAndRangeErrors) {
    struct Case {
        double value;
        int32_t expected;
    };
    // Rounding is half to even: 2.5 gives 2 and -1.5 gives -2. 2147483647.4 still fits in int32,
    // while 2147483647.5 would round to 2147483648 and must throw.
    for (const Case c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{1.87, 2},
                         Case{2147483647.4, 2147483647}, Case{-2147483648.0, INT32_MIN}})
        EXPECT_EQ(RoundToInt32(c.value), c.expected) << c.value;
    for (const double bad : {2147483647.5, -2147483649.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()})
        EXPECT_THROW(RoundToInt32(bad), DriverError) << bad;
}

TEST_F(MovesTest, OffsetsRoundToWholeStepsAndRefuseOutOfRange) {
    // At four steps per turn, a quarter turn is one step and an eighth of a turn is half a step.
    // Half a step rounds to even 0, so RA sends nothing and only DEC moves.
    state().SpeedIntVEXA.Resol_AD = 4;
    state().SpeedIntVEXA.Resol_DEC = 4;
    const double turn = 2 * std::numbers::pi;
    MoveOffsetDirectAD(state(), turn / 8, turn / 4);  // half a step (rounds to 0) and one step
    const auto frames = f.frames_since_mark();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].device, 1);
    EXPECT_EQ(frames[0].p, (std::array<uint8_t, 4>{0, 0, 0, 1}));

    f.mark();
    state().SpeedIntVEXA.Resol_AD = 4608000;
    // With the real resolution restored, 3000 radians is far beyond one turn. The call throws
    // before anything is sent.
    EXPECT_THROW(MoveOffsetDirectAD(state(), 3000.0, 0.0), DriverError);
    EXPECT_TRUE(f.sent_since_mark().empty());
}

TEST_F(MovesTest, OffsetsBeyondOneTurnOrNotANumberAreRefusedBeforeAnythingIsSent) {
    // 100 and -6.3 both exceed one turn (2π ≈ 6.283). The other entries are huge or not finite.
    const double bad[] = {100.0, -6.3, 1e300, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const double d : bad) {
        for (const bool on_ra : {true, false}) {
            SCOPED_TRACE(::testing::Message() << d << (on_ra ? " RA" : " DEC"));
            try {
                // The other axis gets a small valid offset, so only the bad value can cause the
                // refusal.
                MoveOffsetDirectAD(state(), on_ra ? d : 0.001, on_ra ? 0.001 : d);
                ADD_FAILURE() << "accepted";
            } catch (const DriverError& e) {
                // Finite values below 1e6 must give the "Décalage refusé" message. For larger or
                // non-finite values, the test only asks for a message of some length.
                if (std::fabs(d) < 1e6) {
                    EXPECT_NE(std::string(e.what()).find("Décalage refusé : "), std::string::npos) << e.what();
                } else {
                    EXPECT_GT(std::string(e.what()).size(), 10u) << "a French error says what was refused";
                }
            }
            EXPECT_TRUE(f.sent_since_mark().empty());
        }
    }
}

TEST_F(MovesTest, RefusedOrUnansweredFramesAreReportedNotTakenAsDone) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* letter;
    };
    const Case cases[] = {
        {"continuous move", [&] { MoveTelescope(state(), 3, 1, true); }, "'G' sur l'axe AD"},
        {"offset", [&] { MoveOffsetDirectStep(state(), 0, 500); }, "'p' sur l'axe DEC"},
        {"stop all", [&] { StopAll(state()); }, "'P' sur l'axe AD"},
        {"stop of a speed-2 move", [&] {
             // Speed code 2 on both axes makes the stop use the 'S' frame.
             state().AxisMoveSpeed = {2, 2};
             StopTelescope(state(), false, true);
         }, "'S' sur l'axe DEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator refuses the next frame. The refusal must surface as an error naming the
        // letter and the axis, with reply 21 instead of 6.
        f.line->nak_next_frames(1);
        try {
            c.call();
            ADD_FAILURE() << "a refused frame was reported as done";
        } catch (const DriverError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("VEXA II a refusé la commande ") + c.letter + " (réponse 21 au lieu de 6)");
        }
    }
    // With both devices silent, the RA stop of a speed-2 move sends 'S' and gets no answer at all,
    // which is a different error from a refusal.
    f.line->set_silent(0, true);
    f.line->set_silent(1, true);
    state().AxisMoveSpeed = {2, 2};
    try {
        StopTelescope(state(), true, false);
        ADD_FAILURE() << "an unanswered frame was reported as done";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "VEXA II n'a pas répondu à la commande 'S' sur l'axe AD");
    }
}

TEST_F(MovesTest, BeforeTheConnectionAnOffsetIsRefused) {
    // Without a port handle the driver is not connected. Even a zero offset is refused rather than
    // reported as done.
    state().link.PortHandle.reset();
    for (const double d : {0.001, 0.0}) {
        try {
            MoveOffsetDirectAD(state(), d, d);
            ADD_FAILURE() << "reported as done with nothing sent";
        } catch (const DriverError& e) {
            EXPECT_STREQ(e.what(), "VEXA II n'est pas connecté : connecter le télescope d'abord");
        }
    }
    EXPECT_TRUE(f.sent().empty());
}

TEST_F(MovesTest, OffsetByStepsRaFirstAfterEachAxisIsIdle) {
    // Zero RA steps sends nothing for RA. The 500 DEC steps need one status query and then the 'p'
    // frame.
    EXPECT_EQ(MoveOffsetDirectStep(state(), 0, 500), 1);
    auto sent = f.sent_since_mark();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, kStatus);
    EXPECT_EQ(sent[1].code, 'p');
    EXPECT_EQ(sent[1].device, 1);

    f.mark();
    // RA's frame goes first. DEC is still moving from the 500-step offset, so its status is polled
    // more than once before its 'p' goes out.
    MoveOffsetDirectStep(state(), -300, 200);  // DEC still moving: its 'p' waits
    sent = f.sent_since_mark();
    EXPECT_EQ(f.frames_since_mark()[0].device, 0);
    EXPECT_EQ(f.frames_since_mark()[1].device, 1);
    EXPECT_GT(count_code(sent, 1, kStatus), 1u);
}

TEST_F(MovesTest, StopAllWaitsForRestThenHaltsBothAxes) {
    // 20000 RA steps start a move long enough for StopAll to have to wait on it.
    MoveOffsetDirectStep(state(), 20000, 0);
    f.mark();
    EXPECT_TRUE(StopAll(state()));
    const auto frames = f.frames_since_mark();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].device, 0);
    EXPECT_EQ(frames[0].code, 'P');
    EXPECT_EQ(frames[1].device, 1);
    EXPECT_EQ(frames[1].code, 'R');
    // The DEC halt is an 'R' frame with all parameter bytes zero, sent only after RA's 'P', and
    // the RA device ends up parked.
    EXPECT_EQ(frames[1].p, (std::array<uint8_t, 4>{}));
    EXPECT_GT(count_code(f.sent_since_mark(), 0, kStatus), 1u) << "waited for the move to end";
    EXPECT_TRUE(f.line->parked(0));
}

TEST_F(MovesTest, BacklashTimerMakesBothAxesBusy) {
    ui::HeadlessToolkit toolkit(f.clock());
    state().BacklashTimer = std::make_unique<MotionTimer>(toolkit);
    // A backlash timer that exists but is disabled leaves both axes free.
    EXPECT_FALSE(IsAxisBusy(state(), 0));
    EXPECT_FALSE(IsAxisBusy(state(), 1));
    state().BacklashTimer->set_enabled(true);
    EXPECT_TRUE(IsAxisBusy(state(), 0));
    EXPECT_TRUE(IsAxisBusy(state(), 1));
    // IsVEXASlewing reads only the device status, which the enabled timer does not affect.
    EXPECT_FALSE(IsVEXASlewing(state(), 1));
    // The relative move waits on the device status only.
    TelescopeMoveAxe(state(), 10, 1);
    EXPECT_EQ(f.frames_since_mark().back().code, 'p');
    state().BacklashTimer.reset();
}

TEST_F(MovesTest, SilentDeviceRaisesAfterThreeStatusRequests) {
    // With DEC silent, each status query goes unanswered.
    f.line->set_silent(1, true);
    try {
        IsVEXASlewing(state(), 1);
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Erreur lecture état mouvement VEXA II, pas de réponse !");
    }
    // Exactly three status queries are sent before the error is raised.
    EXPECT_EQ(count_code(f.sent(), 1, kStatus), 3u);
    // The same silent device stops a DEC 'X' move before any frame is sent.
    EXPECT_THROW(MoveTelescope(state(), 0, 0, true), DriverError);
    EXPECT_TRUE(f.frames_since_mark().empty());
}

TEST_F(MovesTest, StopReleasesItsPendingCountWhenTheDeviceFails) {
    // Direction 3 with speed 1 is the RA 'G' move.
    MoveTelescope(state(), 3, 1, true);
    f.line->set_silent(0, true);
    // The stop fails on the silent RA device, yet StopPending returns to 0, so a later move is not
    // made to give up.
    EXPECT_THROW(StopTelescope(state(), true, false), DriverError);
    EXPECT_EQ(state().StopPending.load(), 0);
}

}  // namespace
}  // namespace vexa::motion
