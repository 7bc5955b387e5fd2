/*
 * Helpers for GoTo tests. `connect_mount` writes the mount settings, connects and calibrates the
 * encoders at a given sky position. `run_to_end` then steps the fake clock in 250 ms passes,
 * running the toolkit's pending work before each check of `EndTelescopeSeeker`, and uses
 * `true_mount_angles` to watch the simulator's real encoder counts against the critical zones.
 * After the loop it polls once more and measures the distance to the target.
 * `step_moves_since_mark` decodes the simulator's transcript from the position `mark()` recorded.
 */
#include "unit/motion/goto_fixture.h"

#include <cmath>
#include <numbers>

#include "position/calibration.h"
#include "state/helpers.h"
#include "motion/goto.h"
#include "motion/goto_plan.h"
#include "axis/motion_timer.h"
#include "state/pier_side.h"
#include "position/poll.h"
#include "position/sky_position.h"
#include "ui/controls.h"

namespace vexa::motion::testing {

namespace {

constexpr double kPi = std::numbers::pi;

// Haversine distance between two sky positions, with all angles in radians and the result in
// radians.
double separation(double a1, double d1, double a2, double d2) {
    const double s = std::sin((d2 - d1) / 2);
    const double t = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t));
}

}  // namespace

void GotoFixture::connect_mount(const MountSetup& setup, double alpha, double delta) {
    setup_ = setup;
    auto line = add_controller(3);
    if (setup.fast_slewing)
        for (int device : {0, 1})
            line->with_device(device, [](sim::Device& dev) {
                // `with_device` passes back the lambda's value, so the lambda returns a dummy 0.
                dev.memory().set_word(0x09, 250);  // fast slewing: 32 * 625000 / 250 steps/s
                dev.memory().set_byte(0x0B, 3);    // acceleration 80000 steps/s2
                return 0;
            });
    put_bool("Monture_Allemande", setup.german);
    put_bool("Retournement_Autorise", setup.flips_on_order);
    put_bool("Passage_Interdit", setup.passage_interdit);
    put_float("Angle_horaire_Retournement", setup.retournement);
    put_float("Angle_horaire_critique_Ouest", setup.critique_ouest);
    put_float("Angle_horaire_critique_Est", setup.critique_est);
    put_float("Declinaison_Critique_Ouest", setup.dec_ouest);
    put_float("Declinaison_Critique_Est", setup.dec_est);
    put_float("Rayon_minimal", setup.rayon);
    put_bool("Backlash_Activated", setup.backlash);
    put_int("Backlash_Delta_Mode", setup.backlash_mode);
    put_float("Backlash", setup.backlash_arcmin);
    put_int("Backlash_Pause", setup.backlash_pause_ms);
    // The headless toolkit answers the side-of-pier question with this value during `connect()`.
    answers.tube_west = setup.west;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(position::CalibrateCodeursDevice(state(), alpha, delta));
    ASSERT_TRUE(position::RetrieveDataAlphaDelta_Internal(state()));
    // Only a German mount started west reports the tube west; a fork mount always reports false.
    ASSERT_EQ(TelescopeOuest(state()), setup.german && setup.west);
}

double GotoFixture::alpha_at_hour_angle(double hour_angle) const {
    // Right ascension equals local sidereal time minus hour angle. For example, H = -0.4 gives LST
    // + 0.4, wrapped by `NormalizeAngle`.
    double a = LocalSiderealTime(clock.now_local(), longitude) - hour_angle;
    NormalizeAngle(a);
    return a;
}

bool GotoFixture::go(double& alpha, double delta, double& tolerance) {
    return InitTelescopeSeeker(state(), alpha, delta, latitude, longitude, tolerance);
}

Landing GotoFixture::run_to_end(double alpha, double delta, double limit_s) {
    Landing out;
    DriverState& s = state();
    const double start = clock.seconds();
    const Zones zones = ZonesOf(s.geometry, LatitudeSign(latitude));
    // A start inside a zone is not counted as a violation; only re-entering a zone after the mount
    // has been outside one sets `left_zone_rules`.
    bool leaving_start = true;
    // `pass` starts at 1, so `pass % 4 == 0` falls on every fourth 250 ms pass, which is once per
    // simulated second.
    for (int pass = 1; clock.seconds() - start < limit_s; ++pass) {
        clock.advance_ms(250);
        toolkit.process_pending();
        if (EndTelescopeSeeker(s)) {
            out.ended = true;
            break;
        }
        // Where the mount really is, from the controller's counts, without touching the driver:
        // on a German mount it must keep out of the critical zones.
        if (s.geometry.Monture_Allemande) {
            const MountAngles m = true_mount_angles();
            const bool in_zone = InCriticalZone(zones, m.L, m.P);
            if (!in_zone) leaving_start = false;
            if (in_zone && !leaving_start) out.left_zone_rules = true;
        }
        // The host's position poll, once a second.
        if (pass % 4 == 0) position::RetrieveDataAlphaDelta_Internal(s);
    }
    out.seconds = clock.seconds() - start;
    // This final poll makes the measurement use the position as it stands when END turned true,
    // rather than the last poll inside the loop.
    position::RetrieveDataAlphaDelta_Internal(s);
    double a = 0, d = 0;
    {
        const Guard guard(s.PositionLock);
        a = s.position.PolledAlpha;
        d = s.position.PolledDelta;
    }
    const double sep = separation(a, d, alpha, delta);
    // Radians to arcseconds (factor 206264.8). For example, 1e-4 rad gives about 20.6″.
    out.error_arcsec = sep * 180 / kPi * 3600;
    // The sky separation is divided by one RA step (2π / `Resol_AD`) for both axes.
    out.error_steps = sep / (2 * kPi / s.SpeedIntVEXA.Resol_AD);
    out.timers_running = (s.DelayTimer && s.DelayTimer->enabled()) || (s.BacklashTimer && s.BacklashTimer->enabled());
    return out;
}

MountAngles GotoFixture::true_mount_angles() {
    DriverState& s = state();
    position::CalibrationReference ref;
    {
        // The calibration reference is copied under `PositionLock`; the sky computation then runs
        // outside the lock, on the simulator's counts.
        const Guard guard(s.PositionLock);
        const PositionState& p = s.position;
        ref = {p.CalibCountAD, p.CalibCountDEC, p.L_AlphaInit, p.L_AlphaCodeurInit, p.L_DeltaInit, p.L_DeltaCodeurInit,
               p.CalibTime};
    }
    const double now = clock.now_local();
    const position::SkyComputation sky = position::ComputeSkyPosition(
        position::SkySettingsOf(s), ref, lines.front()->encoder_count(0), lines.front()->encoder_count(1), now);
    const double h = HourAngle(clock, s.site.TimeZoneHours, s.site.Longitude, sky.position.alpha);
    return MountCoordinates(h, sky.position.delta, LatitudeSign(latitude), sky.position.west);
}

std::vector<std::pair<int, int32_t>> GotoFixture::step_moves_since_mark() const {
    std::vector<std::pair<int, int32_t>> out;
    const auto& entries = lines.front()->transcript();
    for (size_t i = mark_; i < entries.size(); ++i) {
        const sim::TranscriptEntry& e = entries[i];
        // Only 8-byte requests whose code byte (index 1) is 'p' are relative moves.
        if (e.kind != sim::TranscriptEntry::Kind::Request || e.bytes.size() != 8 || e.bytes[1] != 'p') continue;
        constexpr uint8_t weights[4] = {8, 4, 2, 1};
        uint8_t p[4];
        // Byte 6 carries the high bits of the four payload bytes, with weights 8, 4, 2, 1 for p[0]
        // to p[3]. For example, byte 6 = 0x09 restores 0x80 into p[0] and p[3].
        for (size_t k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(e.bytes[2 + k] | ((e.bytes[6] & weights[k]) ? 0x80 : 0));
        // The step count is sign-magnitude: p[0]'s top bit is the sign, and the other 31 bits are
        // the count.
        const int64_t magnitude = (int64_t{p[0] & 0x7F} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        out.emplace_back(e.device, static_cast<int32_t>((p[0] & 0x80) ? -magnitude : magnitude));
    }
    return out;
}

}  // namespace vexa::motion::testing
