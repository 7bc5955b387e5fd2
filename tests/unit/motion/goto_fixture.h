// A connected driver for GoTo tests: the in-process simulated controller on the fake clock, the
// headless toolkit answering the dialogs, and helpers that run a GoTo to its end as the host
// does (polling END every 250 ms, the window timers firing meanwhile) and measure the landing.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "motion/goto_plan.h"
#include "unit/connection/connection_fixture.h"

namespace vexa::motion::testing {

struct MountSetup {
    bool german = true;
    bool west = true;  // starting side of a German mount
    bool flips_on_order = false;
    bool passage_interdit = false;
    double retournement = 0;              // Angle_horaire_Retournement
    double critique_ouest = 0.1, critique_est = -0.1;  // critical hour angles
    double dec_ouest = 0.5, dec_est = 0.5;             // critical declinations
    double rayon = 0.05;
    bool backlash = false;
    int32_t backlash_mode = 0;
    double backlash_arcmin = 10;
    int32_t backlash_pause_ms = 0;
    // Fast slewing at 80000 steps/s with the strongest acceleration (the controller's default is
    // 20000 steps/s): the same landings in a quarter of the simulated time.
    bool fast_slewing = false;
};

struct Landing {
    bool ended = false;
    double seconds = 0;        // from the GoTo to END turning true
    double error_arcsec = 0;   // polled position to target, on the sky
    double error_steps = 0;    // the same in encoder steps of the axes
    bool left_zone_rules = false;  // a polled position lay in a critical zone
    bool timers_running = false;   // a motion timer still enabled after the end
};

class GotoFixture : public connection::testing::ConnectionFixture {
protected:
    // Stores the settings, connects (answering the orientation question) and calibrates at
    // (alpha, delta).
    void connect_mount(const MountSetup& setup, double alpha, double delta);
    // Right ascension of an hour angle now.
    double alpha_at_hour_angle(double hour_angle) const;
    // The GoTo export's work, as the host calls it.
    bool go(double& alpha, double delta, double& tolerance);
    // Polls END every 250 ms (fake time) and the position every second, as the host does, until
    // END turns true (at most `limit_s` seconds), firing the window timers and watching the
    // mount against the critical zones; then polls and measures the landing against
    // (alpha, delta).
    Landing run_to_end(double alpha, double delta, double limit_s = 900);
    // The mount coordinates of the simulator's encoder counts now, by the driver's own sky
    // position formulas; the driver's state is left alone.
    MountAngles true_mount_angles();
    // 'p' frames since the mark: (device, signed steps).
    std::vector<std::pair<int, int32_t>> step_moves_since_mark() const;
    void mark() { mark_ = lines.front()->transcript().size(); }

    MountSetup setup_;

private:
    size_t mark_ = 0;
};

}  // namespace vexa::motion::testing
