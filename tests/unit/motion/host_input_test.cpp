// Numbers a host passes in that are not finite, or absurdly large, are refused where they enter
// with the driver's French error, before anything reaches the controller.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "position/calibration.h"
#include "base/driver_error.h"
#include "axis/axis_wait.h"
#include "axis/moves.h"
#include "axis/rates.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using testing::MotionFixture;

TEST(HostInput, CalibrationOffsetAndFreeRateRefuseNonFiniteValuesAndSendNothing) {
    constexpr const char* kNotFinite = "Valeur non numérique, infinie ou hors limites : ";
    struct Entry {
        const char* what;
        std::function<void(DriverState&, double)> call;
        std::vector<std::string> messages;  // what the error may start with
    };
    const Entry entries[] = {
        {"calibration alpha", [](DriverState& s, double v) { position::CalibrateCodeursDevice(s, v, 0.5); },
         {kNotFinite}},
        {"calibration delta", [](DriverState& s, double v) { position::CalibrateCodeursDevice(s, 1.0, v); },
         {kNotFinite}},
        {"offset alpha", [](DriverState& s, double v) { MoveOffsetDirectAD(s, v, 0.0); }, {kNotFinite}},
        {"offset delta", [](DriverState& s, double v) { MoveOffsetDirectAD(s, 0.0, v); }, {kNotFinite}},
        // The RA rate's own checks answer first, as they always did.
        {"free rate RA", [](DriverState& s, double v) { SetFreeSpeed(s, v, 0.0); },
         {"Vitesse invalide : ", "Vitesse hors limites : "}},
        {"free rate DEC", [](DriverState& s, double v) { SetFreeSpeed(s, 0.0, v); }, {kNotFinite}},
    };
    for (const Entry& e : entries) {
        for (const double value : {HUGE_VAL, -HUGE_VAL, std::nan(""), 1e300}) {
            MotionFixture f;
            const double rate_before = f.state().SpeedIntVEXA.V_Guidage_AD;
            f.mark();
            try {
                e.call(f.state(), value);
                ADD_FAILURE() << e.what << " accepted " << value;
            } catch (const DriverError& error) {
                const std::string message = error.what();
                bool expected = false;
                for (const std::string& start : e.messages) expected = expected || message.rfind(start, 0) == 0;
                EXPECT_TRUE(expected) << e.what << ": " << message;
            }
            EXPECT_TRUE(f.sent_since_mark().empty()) << e.what << " " << value;
            EXPECT_EQ(f.state().SpeedIntVEXA.V_Guidage_AD, rate_before) << e.what;
        }
    }
}

TEST(WaitInterruption, AStopOrACloseEndsAWaitUnderWay) {
    MotionFixture f;
    DriverState& state = f.state();
    int passes = 0;
    try {
        WaitWhile(state, "Test", 0, [&] {
            if (++passes == 3) InterruptWaits(state);  // a stop begins on another thread
            return true;
        });
        FAIL() << "the wait went on";
    } catch (const WaitInterrupted& e) {
        EXPECT_STREQ(e.what(),
                     "Attente interrompue (Test) : arrêt ou fermeture demandé pendant le mouvement de l'axe AD");
    }
    EXPECT_EQ(passes, 3);
    // A wait that begins after the stop is not affected by it.
    int later = 0;
    EXPECT_NO_THROW(WaitWhile(state, "Test", 1, [&] { return ++later < 3; }));
}

TEST(WaitInterruption, AMoveWaitingForItsAxisGivesUpAndSaysSo) {
    MotionFixture f;
    DriverState& state = f.state();
    f.line->set_stuck_moving(1, true);
    f.mark();
    std::atomic<bool> done{false};
    MoveOutcome outcome = MoveOutcome::Started;
    std::thread mover([&] {
        outcome = StartContinuousMove(state, 1, 1, false);
        done = true;
    });
    // The move is waiting for the declination axis; a stop of the other axis interrupts it.
    while (f.sent_since_mark().size() < 2) std::this_thread::yield();
    StopTelescope(state, true, false);
    mover.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(outcome, MoveOutcome::GaveUpInterrupted);
    for (const auto& s : f.sent()) EXPECT_FALSE(s.frame && s.code == 'F') << "no move was sent";
}

TEST(MoveOutcomes, EachOutcomeIsReported) {
    MotionFixture f;
    EXPECT_EQ(StartContinuousMove(f.state(), 7, 0, false), MoveOutcome::NoSuchMove);
    EXPECT_EQ(StartContinuousMove(f.state(), 1, 1, false), MoveOutcome::Started);
    f.state().StopPending = 1;
    EXPECT_EQ(StartContinuousMove(f.state(), 1, 1, false), MoveOutcome::GaveUpStopPending);
    f.state().StopPending = 0;
}

}  // namespace
}  // namespace vexa::motion
