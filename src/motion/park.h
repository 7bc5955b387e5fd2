// Park and unpark. A park drives the mount to a fixed hour angle and declination in three GoTos
// paced by the park timer (TTimerPark, 1000 ms), then halts both axes, so that the last approach
// comes from the side a backlash-compensated GoTo would use; the park position is kept in the
// registry so that a later connection knows where a parked mount points. Unparking takes that
// position as the current one and lets the RA device track again.
//
// The sequence is the driver's own work, and any order of the host ends it: a GoTo, a move, a
// stop or an unpark ordered while it runs wins, and the mount is no longer "parking". So do the
// close and a poll that finds the controller silent, which stop the driver's timers.
#pragma once
#include <memory>
#include <string_view>

#include "state/driver_state.h"
#include "axis/motion_timer.h"

namespace vexa::motion {

// The second slew stops this far short of the park position (radians, on both axes) when
// backlash compensation is in use, so that the third comes from a fixed side.
inline constexpr double kParkApproach = 0.002;

// The park timer, disabled, with its handler (connection, on the user-interface thread).
std::unique_ptr<MotionTimer> MakeParkTimer(DriverState& state);

// Starts a park at (hour_angle, delta), radians: writes Park_AH and Park_Dec, switches backlash
// compensation off for the sequence, starts the first slew and the park timer. Returns the
// first slew's result (false when its poll failed; the sequence goes on). Refuses bad input and
// a park before connecting with DriverError before anything changes; an error of the first slew
// ends the sequence and passes to the caller.
bool ParkTel(DriverState& state, double hour_angle, double delta);

// One tick of the park timer (TTimerPark.TimerEvent): waits for both axes to be idle, then runs
// the second slew, or the third, waits for it and halts the axes: the mount is parked. An error
// of the link in the second-slew step ends the tick (the next idle tick tries again); in the
// third-slew step it ends the sequence, logged, without the mount counting as parked.
void ParkTimerEvent(DriverState& state);

// Takes the stored park position (0 when missing) as the current position: 'N' to the RA
// device, backlash compensation as before the park, IsParked cleared, calibration on the park
// position at the current sidereal time. Returns the calibration's result (false when the RA
// axis is moving). Ends a running park sequence first. Refuses before connecting.
bool UnParkTel(DriverState& state);

// An order of the host (`order` names it in the log) while a park sequence runs: the sequence
// ends, IsParking is cleared and backlash compensation is back as it was. Nothing otherwise.
void EndParkOnHostOrder(DriverState& state, std::string_view order);

// The driver's timers are being stopped (close, silent controller): the park timer is disabled
// and a running sequence ends as above.
void DisableParkTimer(DriverState& state);

// The right ascension of an hour angle now, not brought into [0, 2pi).
double RightAscensionOfHourAngle(const DriverState& state, double hour_angle);

// Target of the second slew for the park position (alpha, delta) at its time: stopped short by
// kParkApproach when backlash compensation was on at the park's start, on the side of the last
// declination overshoot; the declination is kept within [-pi/2, pi/2], alpha in [0, 2pi).
struct ParkSlew {
    double alpha = 0, delta = 0;
};
ParkSlew SecondParkSlew(double alpha, double delta, bool saved_backlash, bool dec_plus);

}  // namespace vexa::motion
