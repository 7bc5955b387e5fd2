// Window timers of the headless backend, driven by the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ui/form.h"
#include "ui/headless_toolkit.h"
#include "ui/timer.h"

namespace vexa::ui {
namespace {

// The fake clock moves only when a test advances it, so timer firings depend on the steps taken
// and not on wall time.
struct TimerTest : ::testing::Test {
    platform::FakeClock clock;
    HeadlessToolkit toolkit{clock};

    // Advances the clock in steps, processing pending work after each; returns the firings seen.
    int run(Timer& t, int64_t total_ms, int64_t step_ms) {
        int fired = 0;
        t.on_timer = [&] { ++fired; };
        // Runs ceil(total/step) steps. For total 999 and step 1, the clock ends at 999 ms, short
        // of a 1000 ms interval, so nothing fires.
        for (int64_t elapsed = 0; elapsed < total_ms; elapsed += step_ms) {
            clock.advance_ms(step_ms);
            toolkit.process_pending();
        }
        return fired;
    }
};

TEST_F(TimerTest, FiresOncePerElapsedIntervalWhenPumped) {
    struct Case {
        uint32_t interval;
        int64_t total, step;
        int expected;
    };
    // With {1000, 5000, 100}, 50 steps cross 1000, 2000 … 5000, giving 5 firings. With {50, 1000,
    // 10}, the count is 1000/50 = 20. A single 5000 ms step is followed by only one pump pass,
    // which fires once, so missed intervals are not made up.
    const std::vector<Case> cases{
        {1000, 999, 1, 0},    {1000, 1000, 1, 1}, {1000, 5000, 100, 5}, {50, 1000, 10, 20},
        {1000, 5000, 5000, 1},  // late: one firing, not five
        {0, 5000, 100, 0},      // no interval: never
    };
    for (const auto& c : cases) {
        // Each case uses a new timer, so no deadline carries over from the previous one.
        Timer t{toolkit};
        t.set_interval(c.interval);
        t.set_enabled(true);
        EXPECT_EQ(run(t, c.total, c.step), c.expected) << c.interval << " " << c.total << " " << c.step;
    }
}

TEST_F(TimerTest, StartsDisabledAndRestartsOnIntervalChange) {
    Timer t{toolkit};
    EXPECT_FALSE(t.enabled());
    EXPECT_EQ(t.interval_ms(), 1000u);
    int fired = 0;
    t.on_timer = [&] { ++fired; };
    // While disabled, 2000 ms pass and a pump runs, yet nothing fires.
    clock.advance_ms(2000);
    toolkit.process_pending();
    EXPECT_EQ(fired, 0);

    t.set_enabled(true);
    // The timer is 800 ms into its 1000 ms period. The restart below drops the old deadline at
    // 1000.
    clock.advance_ms(800);
    t.set_interval(500);  // restarts: next firing 500 ms from now
    clock.advance_ms(400);
    // Only 400 ms have passed since the restart, which is short of 500.
    toolkit.process_pending();
    EXPECT_EQ(fired, 0);
    clock.advance_ms(100);
    toolkit.process_pending();
    EXPECT_EQ(fired, 1);
    t.set_enabled(false);
    // Once disabled, 5000 ms and a pump cause no further firing.
    clock.advance_ms(5000);
    toolkit.process_pending();
    EXPECT_EQ(fired, 1);
}

// The handler moves time on by 300 ms and pumps three times while the timer is due. Neither those
// nested passes nor the rest of the outer pass call it again.
TEST_F(TimerTest, AHandlerThatPumpsIsNotReentered) {
    Timer t{toolkit};
    t.set_interval(100);
    t.set_enabled(true);
    int depth = 0, max_depth = 0, fired = 0;
    t.on_timer = [&] {
        ++fired;
        max_depth = std::max(max_depth, ++depth);
        for (int i = 0; i < 3; ++i) {  // a busy wait that keeps messages flowing
            clock.advance_ms(100);
            toolkit.process_pending();
        }
        --depth;
    };
    clock.advance_ms(100);
    toolkit.process_pending();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(max_depth, 1);
}

// Both timers are due together. The test expects a to fire first, and then b's handler must not
// run once b has been destroyed in the same pass.
TEST_F(TimerTest, AHandlerMayDestroyItsTimerAndOthers) {
    auto a = std::make_unique<Timer>(toolkit);
    auto b = std::make_unique<Timer>(toolkit);
    int b_fired = 0;
    a->set_enabled(true);
    b->set_enabled(true);
    a->on_timer = [&] {
        a.reset();
        b.reset();
    };
    b->on_timer = [&] { ++b_fired; };
    clock.advance_ms(1000);
    toolkit.process_pending();
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b_fired, 0);
    // Both timers were destroyed inside a handler, and the toolkit's count of live timers is back
    // to zero.
    EXPECT_EQ(toolkit.live_timers(), 0u);
}

// Timers keep firing inside a modal loop, on the user-interface thread.
TEST_F(TimerTest, FiresInsideAModalLoop) {
    Form f{toolkit, "FormTimer", "Minuterie", {100, 100}};
    Timer t{toolkit};
    t.set_interval(1000);
    int ticks = 0;
    // The third tick closes the form. show_modal then returns and stops pumping, so no later tick
    // is counted.
    t.on_timer = [&] {
        if (++ticks == 3) f.close(ModalResult::Ok);
    };
    // A worker moves the fake clock on, as a probing thread's sleeps would.
    std::atomic<bool> stop{false};
    // Each millisecond of real time moves the fake clock 250 ms, so a 1000 ms interval passes in
    // about four moves.
    std::jthread mover([&] {
        while (!stop) {
            clock.advance_ms(250);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The timer stays disabled until the script queued for the modal form enables it.
    toolkit.queue_modal_script([&](Form&) { t.set_enabled(true); });
    EXPECT_EQ(f.show_modal(), ModalResult::Ok);
    stop = true;
    EXPECT_EQ(ticks, 3);
}

// The timer belongs to the worker thread that created it. The UI thread's pump ignores it even
// though it is due, and the worker's own pump fires it.
TEST_F(TimerTest, ATimerFiresOnlyOnItsOwnThread) {
    std::atomic<int> worker_fired{0};
    std::atomic<bool> created{false}, pumped_on_ui{false};
    std::jthread worker([&] {
        Timer t{toolkit};
        t.on_timer = [&] { ++worker_fired; };
        t.set_enabled(true);
        created = true;
        while (!pumped_on_ui) std::this_thread::yield();
        // The worker pumps only after the UI thread's pump has already seen the timer due and left
        // it alone.
        toolkit.process_pending();
    });
    while (!created) std::this_thread::yield();
    clock.advance_ms(1000);
    toolkit.process_pending();
    EXPECT_EQ(worker_fired, 0);
    pumped_on_ui = true;
    worker.join();
    EXPECT_EQ(worker_fired, 1);
}

}  // namespace
}  // namespace vexa::ui
