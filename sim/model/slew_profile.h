// The kinematics of one slewing motion (a relative 'p' move, a continuous move or its stop),
// as a closed-form displacement over the time since the motion started.
#pragma once
#include <cstdint>

namespace vexa::sim {

class SlewProfile {
public:
    // Trapezoidal move of `steps` from rest at most at `speed`, accelerating at `accel`.
    static SlewProfile Relative(int64_t steps, double speed, double accel);
    // From velocity v0 toward v_target at `accel`, then on at v_target (stops there when 0).
    static SlewProfile Ramp(double v0, double v_target, double accel);

    // Displacement in motor steps and velocity in steps per second, tau seconds after the start.
    double displacement(double tau) const;
    double velocity(double tau) const;
    bool finished(double tau) const;
    // Final displacement of a finished motion (exact for a relative move).
    double final_displacement() const;
    bool is_relative() const { return kind_ == Kind::Relative; }

private:
    enum class Kind { Relative, Ramp };
    SlewProfile() = default;

    Kind kind_ = Kind::Ramp;
    // Relative move
    int64_t steps_ = 0;
    double sign_ = 1.0;
    double peak_ = 0.0;    // peak speed reached
    double t_accel_ = 0.0;  // duration of each ramp
    double total_ = 0.0;   // duration of the move
    double accel_ = 0.0;
    // Ramp
    double v0_ = 0.0;
    double vt_ = 0.0;
    double t_ramp_ = 0.0;
};

}  // namespace vexa::sim
