/*
 * Describes a motion as a function of tau, the seconds since its start. Relative moves a fixed
 * step count under a symmetric triangle or trapezoid velocity profile. Ramp changes from one speed
 * to another at constant acceleration, then holds the target speed. displacement, velocity and
 * finished evaluate either kind at tau, and a Relative move returns exactly steps_ from total_ on.
 */
#include "slew_profile.h"

#include <cmath>
#include <cstdlib>

namespace vexa::sim {

SlewProfile SlewProfile::Relative(int64_t steps, double speed, double accel) {
    SlewProfile p;
    p.kind_ = Kind::Relative;
    p.steps_ = steps;
    p.sign_ = steps < 0 ? -1.0 : 1.0;
    p.accel_ = accel;
    const double distance = std::fabs(static_cast<double>(steps));
    if (distance == 0.0 || speed <= 0.0 || accel <= 0.0) return p;  // ends at once
    const double ramp_distance = speed * speed / (2.0 * accel);
    // When the two ramps would cover the whole distance, the cruise speed is never reached and the
    // profile is a triangle. Example: 20000 steps at speed 20000 and accel 10000 need 20000 steps
    // per ramp, so the peak is sqrt(2e8) ≈ 14142 and the total is ≈ 2.83 s.
    if (2.0 * ramp_distance >= distance) {
        p.peak_ = std::sqrt(accel * distance);
        p.t_accel_ = p.peak_ / accel;
        p.total_ = 2.0 * p.t_accel_;
    } else {
        p.peak_ = speed;
        p.t_accel_ = speed / accel;
        // Trapezoid: the cruise time is added to both ramps. Example: 100000 steps at speed 20000
        // and accel 10000 give 2 s ramps of 20000 steps each, plus 60000 / 20000 = 3 s of cruise,
        // for 7 s in all.
        p.total_ = 2.0 * p.t_accel_ + (distance - 2.0 * ramp_distance) / speed;
    }
    return p;
}

SlewProfile SlewProfile::Ramp(double v0, double v_target, double accel) {
    SlewProfile p;
    p.kind_ = Kind::Ramp;
    p.v0_ = v0;
    p.vt_ = v_target;
    // A zero or negative acceleration becomes 1e12, making the change practically instant.
    p.accel_ = accel > 0.0 ? accel : 1e12;
    p.t_ramp_ = std::fabs(v_target - v0) / p.accel_;
    return p;
}

double SlewProfile::displacement(double tau) const {
    if (tau <= 0.0) return 0.0;
    if (kind_ == Kind::Relative) {
        if (tau >= total_) return static_cast<double>(steps_);
        const double distance = std::fabs(static_cast<double>(steps_));
        double d;
        if (tau < t_accel_) {
            d = 0.5 * accel_ * tau * tau;
        } else if (tau < total_ - t_accel_) {
            // The ramp's distance, half the peak times t_accel_, plus travel at the peak speed
            // since then.
            d = 0.5 * peak_ * t_accel_ + peak_ * (tau - t_accel_);
        } else {
            const double left = total_ - tau;
            // Deceleration mirrors acceleration, measured back from the end.
            d = distance - 0.5 * accel_ * left * left;
        }
        return sign_ * d;
    }
    // dir gives the sign of the acceleration, so a ramp down slows the motion.
    const double dir = vt_ >= v0_ ? 1.0 : -1.0;
    if (tau < t_ramp_) return v0_ * tau + 0.5 * dir * accel_ * tau * tau;
    const double ramp = v0_ * t_ramp_ + 0.5 * dir * accel_ * t_ramp_ * t_ramp_;
    return ramp + vt_ * (tau - t_ramp_);
}

double SlewProfile::velocity(double tau) const {
    if (tau < 0.0) tau = 0.0;
    if (kind_ == Kind::Relative) {
        if (tau >= total_) return 0.0;
        double v;
        if (tau < t_accel_) {
            v = accel_ * tau;
        } else if (tau < total_ - t_accel_) {
            v = peak_;
        } else {
            v = accel_ * (total_ - tau);
        }
        return sign_ * v;
    }
    if (tau >= t_ramp_) return vt_;
    const double dir = vt_ >= v0_ ? 1.0 : -1.0;
    return v0_ + dir * accel_ * tau;
}

bool SlewProfile::finished(double tau) const {
    if (kind_ == Kind::Relative) return tau >= total_;
    // A Ramp finishes only when its target is zero; a ramp to a nonzero speed never finishes.
    return vt_ == 0.0 && tau >= t_ramp_;
}

double SlewProfile::final_displacement() const {
    if (kind_ == Kind::Relative) return static_cast<double>(steps_);
    // For a Ramp, only the distance covered by the end of the ramp, not any constant-speed travel
    // after it.
    return displacement(t_ramp_);
}

}  // namespace vexa::sim
