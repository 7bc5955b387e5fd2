// Guide pulses against the in-process controller simulator with wire timing on, on the fake
// clock: the pulse timers take their ticks from a fake tick source that the test fires, so the
// time from the end of the start frame to the end of the stop frame is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "axis/backlash.h"
#include "axis/motion_timer.h"
#include "axis/moves.h"
#include "motion/pulse_guiding.h"
#include "position/poll.h"
#include "support/fake_ticks.h"
#include "ui/headless_toolkit.h"
#include "unit/motion/motion_fixture.h"

namespace vexa::motion {
namespace {

using namespace std::chrono_literals;
using testing::MotionFixture;

// Handlers run on the timers' worker threads: wait (real time) for what they do.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// A frame as the simulator received it: device, letter and the time its last byte arrived.
struct Frame {
    int device;
    char letter;
    double end;
};

// A timer whose handler has finished: still running, or stopped with IsPulse cleared.
bool settled(const TTimerPulse& t) { return t.Enabled() || !t.IsPulse; }

struct PulseTest : ::testing::Test {
    MotionFixture f;
    ::vexa::testing::FakeTickSource ticks{f.clock()};

    PulseTest() {
        state().platform.ticks = &ticks;
        CreatePulseTimers(state());
    }
    ~PulseTest() override { FreePulseTimers(state()); }

    DriverState& state() { return f.state(); }
    double now() { return f.clock().seconds(); }

    std::vector<Frame> frames() const {
        std::vector<Frame> out;
        for (const sim::TranscriptEntry& e : f.line->transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Request && e.bytes.size() == 8)
                out.push_back({e.device, static_cast<char>(e.bytes[1]), e.time});
        return out;
    }
    std::vector<Frame> frames(char letter) const {
        std::vector<Frame> out;
        for (const Frame& fr : frames())
            if (fr.letter == letter) out.push_back(fr);
        return out;
    }

    // Moves the clock to `when` in steps no larger than the next due tick, firing each tick and
    // waiting for its handler to send its stop.
    void run_until(double when) {
        for (;;) {
            const std::optional<double> due = ticks.next_due();
            if (!due || *due > when) break;
            if (*due > now()) f.clock().advance_us(std::llround((*due - now()) * 1e6));
            const size_t stops = frames('S').size();
            ASSERT_GT(ticks.fire_due(), 0u);
            ASSERT_TRUE(eventually([&] { return frames('S').size() > stops && ticks.next_due() != due; }));
            // The handler disables its timer, then clears IsPulse.
            ASSERT_TRUE(eventually([&] { return settled(*state().PulseTimerAD) && settled(*state().PulseTimerDEC); }));
        }
        if (when > now()) f.clock().advance_us(std::llround((when - now()) * 1e6));
    }
};

PulseRequest req(uint32_t ra_dir, uint32_t dec_dir, uint32_t ra_ms, uint32_t dec_ms) {
    return PulseRequest::FromArguments(ra_dir, dec_dir, ra_ms, dec_ms);
}

struct AsyncCase {
    uint32_t ra_dir, dec_dir, ra_ms, dec_ms;
    bool german_west;
    int device;
    char letter;
    double ms;
};

// One axis pulsed: the move at once, IsPulseGuiding until the stop, the stop the duration after
// the start as the controller receives them.
TEST_F(PulseTest, AsynchronousPulseOfOneAxis) {
    const AsyncCase cases[] = {
        {1, 0, 500, 0, false, 0, 'D', 500}, {0, 0, 250, 0, false, 0, 'Q', 250}, {0, 1, 0, 200, false, 1, 'Q', 200},
        {0, 1, 0, 200, true, 1, 'Q', 200},  {0, 0, 0, 20, true, 1, 'D', 20},    {7, 0, 1000, 0, false, 0, 'D', 1000},
    };
    for (const AsyncCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ra_dir << "," << c.dec_dir << "," << c.ra_ms << "," << c.dec_ms
                                          << " german west " << c.german_west);
        state().geometry.Monture_Allemande = c.german_west;
        state().geometry.TelescopeZenithOuest = c.german_west;
        f.line->clear_transcript();

        ASSERT_TRUE(PulseGuideAscom(state(), req(c.ra_dir, c.dec_dir, c.ra_ms, c.dec_ms)));
        const auto started = frames();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].device, c.device);
        EXPECT_EQ(started[0].letter, c.letter);
        EXPECT_TRUE(IsPulseGuiding(state()));

        // The stop is sent one frame time (4.2 ms) early, so that its frame ends on time, and
        // the timer ticks kEarlyTickSeconds before that.
        run_until(started[0].end + c.ms / 1000.0 - kFrameExchangeWireSeconds - kEarlyTickSeconds - 0.001);
        EXPECT_TRUE(frames('S').empty()) << "no stop before the duration";
        EXPECT_TRUE(IsPulseGuiding(state()));
        run_until(started[0].end + c.ms / 1000.0 + 0.002);
        const auto stops = frames('S');
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].device, c.device);
        EXPECT_NEAR((stops[0].end - started[0].end) * 1000, c.ms, 1.0);
        ASSERT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));
        EXPECT_EQ(ticks.running(), 0u) << "one shot";
    }
    for (const auto& s : ticks.starts()) EXPECT_EQ(s.resolution_ms, 1u) << "millisecond resolution";
}

TEST_F(PulseTest, BothAxesAtOnceStopEachAtItsDuration) {
    ASSERT_TRUE(PulseGuideAscom(state(), req(1, 1, 300, 200)));
    const auto started = frames();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].device, 0);
    EXPECT_EQ(started[0].letter, 'D');
    EXPECT_EQ(started[1].device, 1);
    EXPECT_EQ(started[1].letter, 'Q');

    run_until(started[1].end + 0.201);
    auto stops = frames('S');
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].device, 1);
    EXPECT_NEAR((stops[0].end - started[1].end) * 1000, 200, 1.0);
    EXPECT_TRUE(IsPulseGuiding(state())) << "RA still pulses";

    run_until(started[0].end + 0.301);
    stops = frames('S');
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].device, 0);
    EXPECT_NEAR((stops[1].end - started[0].end) * 1000, 300, 1.0);
    EXPECT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));
}

TEST_F(PulseTest, SecondPulseRestartsTheAxisWithItsDurationAndOneStopIsSent) {
    for (const uint32_t second_ms : {500u, 300u}) {
        SCOPED_TRACE(second_ms);
        f.line->clear_transcript();
        ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, 500, 0)));
        const double first = frames()[0].end;
        run_until(first + 0.200);
        ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, second_ms, 0)));
        const auto starts = frames('D');
        ASSERT_EQ(starts.size(), 2u);
        const double second_end = starts[1].end + second_ms / 1000.0;
        // Past the first pulse's tick, before the second's.
        run_until(second_end - kFrameExchangeWireSeconds - kEarlyTickSeconds - 0.001);
        EXPECT_TRUE(frames('S').empty()) << "the first pulse's stop is gone";
        EXPECT_TRUE(IsPulseGuiding(state()));
        run_until(std::max(first + 0.5, second_end) + 0.010);
        const auto stops = frames('S');
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_NEAR((stops[0].end - starts[1].end) * 1000, second_ms, 1.0);
        EXPECT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));
    }
}

TEST_F(PulseTest, SynchronousPulseStopsEachAxisAtItsDurationAndReturnsAfterBoth) {
    struct Case {
        uint32_t ra_ms, dec_ms;
    };
    for (const Case c : {Case{300, 100}, Case{100, 300}, Case{200, 200}, Case{0, 150}, Case{150, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.ra_ms << "," << c.dec_ms);
        f.line->clear_transcript();
        const double called = now();
        ASSERT_TRUE(PulseGuide(state(), req(0, 0, c.ra_ms, c.dec_ms)));
        const double returned = now();
        const auto all = frames();
        const auto stops = frames('S');
        ASSERT_EQ(stops.size(), size_t(c.ra_ms > 0) + size_t(c.dec_ms > 0));
        for (const uint32_t axis : {0u, 1u}) {
            const uint32_t ms = axis == 0 ? c.ra_ms : c.dec_ms;
            if (ms == 0) continue;
            const char letter = axis == 0 ? 'Q' : 'D';  // direction 0 on each axis
            double start = -1, stop = -1;
            for (const Frame& fr : all) {
                if (fr.device != int(axis)) continue;
                if (fr.letter == letter) start = fr.end;
                if (fr.letter == 'S') stop = fr.end;
            }
            ASSERT_GE(start, 0);
            ASSERT_GE(stop, 0);
            EXPECT_NEAR((stop - start) * 1000, ms, 1.0) << "axis " << axis;
        }
        // The earlier stop goes first.
        if (c.ra_ms != c.dec_ms && c.ra_ms > 0 && c.dec_ms > 0) {
            EXPECT_EQ(stops[0].device, c.ra_ms < c.dec_ms ? 0 : 1);
        }
        const double longest = std::max(c.ra_ms, c.dec_ms) / 1000.0;
        EXPECT_GE(returned - called, longest);
        EXPECT_LT(returned - called, longest + 0.030);
        EXPECT_FALSE(IsPulseGuiding(state())) << "the synchronous pulse uses no timer";
    }
}

TEST_F(PulseTest, ZeroDurationsSendNothingAndSucceed) {
    EXPECT_TRUE(PulseGuide(state(), req(1, 1, 0, 0)));
    EXPECT_TRUE(PulseGuideAscom(state(), req(1, 1, 0, 0)));
    // Only the low 16 bits count: 65536 ms is 0 ms.
    EXPECT_TRUE(PulseGuideAscom(state(), req(0, 0, 0x10000, 0x10000)));
    EXPECT_TRUE(f.sent().empty());
    EXPECT_FALSE(IsPulseGuiding(state()));
}

TEST(PulseArguments, LowSixteenBitsOfEachArgument) {
    const PulseRequest r = PulseRequest::FromArguments(0x10000, 0xFFFF0002, 0x10064, 65535);
    EXPECT_FALSE(r.ra_positive) << "0x10000 has its low 16 bits at 0";
    EXPECT_TRUE(r.dec_positive);
    EXPECT_EQ(r.ra_ms, 100);
    EXPECT_EQ(r.dec_ms, 65535);
}

TEST_F(PulseTest, BeforeConnectingBothExportsReturnFalseAndSendNothing) {
    state().link.PortHandle.reset();
    EXPECT_FALSE(PulseGuideAscom(state(), req(1, 0, 500, 0)));
    EXPECT_FALSE(PulseGuide(state(), req(1, 0, 500, 0)));
    EXPECT_FALSE(IsPulseGuiding(state()));
    EXPECT_TRUE(f.line->transcript().empty());
    FreePulseTimers(state());
    EXPECT_FALSE(PulseGuideAscom(state(), req(1, 0, 500, 0))) << "no timers: not connected either";
}

// A GoTo's relative move, or a pending backlash compensation, makes the axis busy: the pulse is
// refused at once and the slew goes on untouched.
TEST_F(PulseTest, PulseOnAnAxisBusyWithASlewIsRefusedAndSendsNothing) {
    TelescopeMoveAxe(state(), 400000, 0);  // a GoTo's slew of RA
    ASSERT_TRUE(f.line->moving(0));
    f.mark();
    EXPECT_FALSE(PulseGuideAscom(state(), req(1, 0, 500, 0)));
    EXPECT_FALSE(PulseGuide(state(), req(1, 0, 500, 0)));
    EXPECT_FALSE(PulseGuideAscom(state(), req(1, 1, 500, 500))) << "nothing either on the free axis";
    for (const auto& s : f.sent_since_mark()) EXPECT_FALSE(s.frame) << "only status requests, got " << s.code;
    EXPECT_FALSE(IsPulseGuiding(state()));
    EXPECT_TRUE(f.line->moving(0));

    // The free axis pulses.
    f.line->clear_transcript();
    EXPECT_TRUE(PulseGuideAscom(state(), req(0, 1, 0, 100)));
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0].device, 1);
    run_until(now() + 0.2);
    EXPECT_EQ(frames('S').size(), 1u);
}

TEST_F(PulseTest, PulseWhileBacklashCompensationIsPendingIsRefused) {
    ui::HeadlessToolkit toolkit(f.clock());
    state().platform.toolkit = &toolkit;
    state().BacklashTimer = MakeBacklashTimer(state());
    ArmBacklash(state(), true, false);
    EXPECT_FALSE(PulseGuideAscom(state(), req(0, 1, 0, 100)));
    EXPECT_TRUE(f.frames_since_mark().empty());
    state().BacklashTimer.reset();
    state().platform.toolkit = nullptr;
}

// The end of a pulse is no user's stop: a GoTo's delayed axis, its backlash compensation and
// the waits under way go on.
TEST_F(PulseTest, EndOfAPulseLeavesTheGoTosTimersAndWaitsAlone) {
    ui::HeadlessToolkit toolkit(f.clock());
    state().DelayTimer = std::make_unique<MotionTimer>(toolkit);
    state().DelayTimer->set_enabled(true);
    const uint32_t interrupts = state().WaitInterrupts.load();
    ASSERT_TRUE(PulseGuideAscom(state(), req(0, 1, 0, 100)));
    run_until(frames()[0].end + 0.105);
    EXPECT_EQ(frames('S').size(), 1u);
    ASSERT_TRUE(PulseGuide(state(), req(0, 0, 0, 50)));
    EXPECT_EQ(frames('S').size(), 2u);
    EXPECT_TRUE(state().DelayTimer->enabled());
    EXPECT_EQ(state().WaitInterrupts.load(), interrupts);
    state().DelayTimer.reset();
}

TEST_F(PulseTest, SilentLineGivesFalseThenTheNextPulseWorks) {
    f.line->set_silent(0, true);
    const double called = now();
    EXPECT_FALSE(PulseGuideAscom(state(), req(1, 0, 100, 0)));
    // Three status requests, each given up after the read time-out.
    EXPECT_LE(now() - called, 3 * state().link.ReadTimeoutMs / 1000.0 + 0.1);
    EXPECT_FALSE(IsPulseGuiding(state()));
    EXPECT_TRUE(frames().empty());

    f.line->set_silent(0, false);
    ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, 100, 0)));
    run_until(frames()[0].end + 0.105);
    EXPECT_EQ(frames('S').size(), 1u);
    EXPECT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));
}

// A stop that raises (here the status request of a stop by speed code 0, which the axis's last
// move left, on a silent line) keeps the timer on: the next tick tries again, and the pulse is
// reported running until a stop went through.
TEST_F(PulseTest, StopThatRaisesIsTriedAgainAtTheNextTick) {
    ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, 100, 0)));
    {
        const Guard guard(state().MoveLock);
        state().AxisMoveSpeed[0] = 0;
    }
    f.line->set_silent(0, true);
    const double due = *ticks.next_due();
    f.clock().advance_us(std::llround((due - now()) * 1e6));
    ASSERT_EQ(ticks.fire_due(), 1u);
    // The stop's three status requests time out on the worker thread, moving the fake clock.
    ASSERT_TRUE(eventually([&] { return now() > due + 3 * state().link.ReadTimeoutMs / 1000.0 - 0.01; }));
    ASSERT_TRUE(eventually([&] { return ticks.next_due() && *ticks.next_due() > due; }));
    EXPECT_TRUE(IsPulseGuiding(state()));
    EXPECT_EQ(ticks.running(), 1u) << "the timer stays on";

    f.line->set_silent(0, false);
    ASSERT_TRUE(eventually([&] {
        if (const auto next = ticks.next_due(); next && *next > now()) f.clock().advance_us(std::llround((*next - now()) * 1e6));
        ticks.fire_due();
        return !IsPulseGuiding(state());
    }));
    EXPECT_EQ(ticks.running(), 0u);
}

// A poll under way when an asynchronous pulse's stop comes due holds its next exchange: the stop
// goes out at its time on a free line, and the poll's exchanges go on after it. The poll runs on
// a thread of its own; this thread plays the system's timer: once the poll holds, it moves the
// clock on to the tick, if it is not there yet, and fires it.
TEST_F(PulseTest, PollUnderWayHoldsItsNextExchangeForAPulseStop) {
    // How long before the stop is due the poll begins. Its exchanges follow each other without a
    // gap: encoder reads of 3.5625 ms (2 bytes, 2 ms for the reply, 1 byte), a status request as
    // long, then the 'r' (19 bytes and the 2 ms). Without the hold, the 'r' would start 5.4 ms
    // before the stop (0.0375), the third encoder read 3 ms before it (0.0101); with it, the poll
    // holds after a few reads, or before its first request.
    for (const double lead : {0.0375, 0.030, 0.0101, 0.001}) {
        SCOPED_TRACE(lead);
        f.line->clear_transcript();
        ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, 200, 0)));
        const double start_end = frames()[0].end;
        const double due = state().PulseStopDue.Of(0);
        ASSERT_GT(due, now() + lead);
        f.clock().advance_us(std::llround((due - lead - now()) * 1e6));

        std::atomic<bool> polled{false};
        std::thread poller([&] {
            EXPECT_TRUE(position::RetrieveDataAlphaDelta_Internal(state()));
            polled = true;
        });
        bool fired = false;
        while (!polled) {
            const std::optional<double> tick = ticks.next_due();
            if (!fired && tick && state().PulseStopDue.Waiting() > 0) {
                // Time passes while the poll waits: on to the tick.
                if (*tick > now()) f.clock().advance_us(std::llround((*tick - now()) * 1e6));
                fired = ticks.fire_due() > 0;
            }
            std::this_thread::sleep_for(50us);
        }
        poller.join();
        EXPECT_TRUE(fired) << "the poll held while the stop was due";
        if (!fired) run_until(due);  // the stop, late, for the checks below
        ASSERT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));

        const auto stops = frames('S');
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_NEAR((stops[0].end - start_end) * 1000, 200, 1.0);
        // The stop began at its time, on a free line, and the poll's requests went on after it.
        EXPECT_NEAR(stops[0].end - 8 * sim::Line::kByteTime, due, 1e-5) << "an exchange held the line";
        size_t after = 0;
        for (const sim::TranscriptEntry& e : f.line->transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Request && e.time > stops[0].end) ++after;
        EXPECT_GT(after, 0u) << "the poll went on after the stop";
    }
}

// A new pulse of an axis that asks while that axis's handler waits for its stop takes the stop
// over: the handler leaves without a stop; when the new pulse starts, its own stop alone goes
// out; when it starts nothing (the axis refused), the previous pulse's stop is sent at once.
TEST_F(PulseTest, HandlerGivesItsStopUpToANewPulseOfTheAxis) {
    for (const bool new_pulse_starts : {true, false}) {
        SCOPED_TRACE(new_pulse_starts);
        f.line->clear_transcript();
        TTimerPulse& timer = *state().PulseTimerAD;
        ASSERT_TRUE(PulseGuideAscom(state(), req(1, 0, 100, 0)));
        const double first_end = frames()[0].end;
        // A request waits for the axis when the tick comes.
        timer.RestartsWaiting += 1;
        f.clock().advance_us(std::llround((*ticks.next_due() - now()) * 1e6));
        ASSERT_EQ(ticks.fire_due(), 1u);
        ASSERT_TRUE(eventually([&] { return timer.StopAbandoned.load(); }));
        timer.RestartsWaiting -= 1;
        EXPECT_TRUE(frames('S').empty());
        EXPECT_TRUE(IsPulseGuiding(state()));

        f.line->set_silent(0, !new_pulse_starts);
        EXPECT_EQ(PulseGuideAscom(state(), req(1, 0, 100, 0)), new_pulse_starts);
        f.line->set_silent(0, false);
        EXPECT_FALSE(timer.StopAbandoned.load());
        const auto starts = frames('D');
        ASSERT_EQ(starts.size(), new_pulse_starts ? 2u : 1u);
        run_until(std::max(now(), starts.back().end + 0.1) + 0.005);
        ASSERT_TRUE(eventually([&] { return !IsPulseGuiding(state()); }));
        const auto stops = frames('S');
        ASSERT_EQ(stops.size(), 1u);
        if (new_pulse_starts) {
            EXPECT_NEAR((stops[0].end - starts[1].end) * 1000, 100, 1.0);
        } else {
            EXPECT_GT(stops[0].end, first_end + 0.1) << "the previous pulse's stop, late but sent";
        }
    }
}

// Run under ThreadSanitizer: the pulse timers' real worker threads send their stops while the
// host thread moves the other axis and polls the encoders.
TEST(PulseConcurrency, StopOnTheTimerThreadRacesAMoveAndAPoll) {
    MotionFixture f;
    DriverState& state = f.state();
    CreatePulseTimers(state);
    std::atomic<bool> done{false};
    std::atomic<int> host_rounds{0};
    std::thread host([&] {
        while (!done) {
            MoveTelescope(state, host_rounds % 2 == 0 ? 1 : 0, 2, false);
            try {
                position::RetrieveDataAlphaDelta_Internal(state);
            } catch (const std::exception&) {
                // A rejected reading is the poll's business, not this race's.
            }
            ++host_rounds;
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(PulseGuideAscom(state, req(i % 2, 0, 1 + i % 7, 0)));
        ASSERT_TRUE(eventually([&] { return !IsPulseGuiding(state); }));
    }
    done = true;
    host.join();
    EXPECT_GT(host_rounds.load(), 0);
    EXPECT_EQ(state.StopPending.load(), 0);
    char last = 0;
    for (const auto& s : f.sent())
        if (s.frame && s.device == 0 && (s.code == 'D' || s.code == 'Q' || s.code == 'S')) last = char(s.code);
    EXPECT_EQ(last, 'S') << "every RA pulse ended with its stop";
    EXPECT_EQ(f.line->with_device(0, [](sim::Device& d) { return d.correction(); }), sim::Device::Correction::None);
    FreePulseTimers(state);
}

}  // namespace
}  // namespace vexa::motion
