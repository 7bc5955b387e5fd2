// A front end without windows drives the whole night through the core: connect (the side of the
// pier answered in code), a GoTo across the meridian that flips the German mount, and a park.
// No form is made, no message box shown; the phases of the GoTo come from ReadGotoPhase.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "motion/goto.h"
#include "motion/park.h"
#include "state/pier_side.h"
#include "unit/motion/goto_fixture.h"

namespace vexa::motion::testing {
namespace {

class FrontEndWithoutWindows : public GotoFixture {
protected:
    FrontEndWithoutWindows() {
        // Only the answers in code: no port search window, no console.
        state().front_end.port_search.reset();
        state().front_end.make_console = nullptr;
    }

    // The host's loop: the timers fire every 250 ms until `done`, each phase seen recorded.
    void run_until(const std::function<bool()>& done, std::set<GotoPhase>& phases, double limit_s = 900) {
        const double start = clock.seconds();
        while (!done() && clock.seconds() - start < limit_s) {
            clock.advance_ms(250);
            toolkit.process_pending();
            phases.insert(ReadGotoPhase(state()));
        }
    }
};

TEST_F(FrontEndWithoutWindows, ConnectsFlipsAcrossTheMeridianAndParks) {
    MountSetup setup;
    setup.west = true;
    setup.flips_on_order = false;
    // East of the meridian, tube west; the target lies as far west of it.
    connect_mount(setup, alpha_at_hour_angle(-0.4), 0.3);
    EXPECT_EQ(answers.orientation_asked, std::vector<bool>{false}) << "the side of the pier, asked once";
    EXPECT_TRUE(TelescopeOuest(state()));
    EXPECT_FALSE(state().ConsoleForm);
    EXPECT_EQ(ReadGotoPhase(state()), GotoPhase::Idle);

    double alpha = alpha_at_hour_angle(0.4);
    const double delta = 0.3;
    double tolerance = -1;
    ASSERT_TRUE(go(alpha, delta, tolerance));
    std::set<GotoPhase> phases{ReadGotoPhase(state())};
    EXPECT_FALSE(GotoOver(*phases.begin()));
    const Landing landing = run_to_end(alpha, delta);
    ASSERT_TRUE(landing.ended);
    EXPECT_LE(landing.error_arcsec, 120);
    EXPECT_FALSE(TelescopeOuest(state())) << "the tube changed sides across the meridian";
    EXPECT_EQ(ReadGotoPhase(state()), GotoPhase::Idle);

    ASSERT_TRUE(ParkTel(state(), 0.0, 1.2));
    phases.clear();
    run_until([&] { return !state().flags.IsParking; }, phases);
    EXPECT_TRUE(state().flags.IsParked);
    EXPECT_TRUE(phases.contains(GotoPhase::Slewing));
    EXPECT_EQ(ReadGotoPhase(state()), GotoPhase::Idle);

    EXPECT_TRUE(toolkit.shown_forms().empty());
    EXPECT_TRUE(toolkit.modal_forms().empty());
    EXPECT_TRUE(toolkit.message_boxes().empty());
    EXPECT_TRUE(answers.notices.empty());
}

}  // namespace
}  // namespace vexa::motion::testing
