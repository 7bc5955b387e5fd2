// Axis moves and stops: the status query, relative step moves, continuous moves by direction and
// speed code, and the stops. Axis 0 is right ascension (AD), axis 1 declination (DEC).
//
// Continuous moves (every parameter byte 0, no reply data):
//   direction  axis   speed 0  speed 1  speed 2
//   0          1      'X'      'G'      'D'
//   1          1      'W'      'F'      'Q'
//   2          0      'W'      'F'      'Q'
//   3          0      'X'      'G'      'D'
// On a German mount with the tube west of the pier, directions 0 and 1 are exchanged when the
// caller allows the flip (the host's moves do; guide pulses do not).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "state/driver_state.h"
#include "link/protocol.h"

namespace vexa::motion {

struct AxisCommand {
    uint8_t axis = 0;
    uint8_t letter = 0;
};

// Raises "VEXA II n'est pas connecté ..." when the connection's port is not open.
void RequireConnection(const DriverState& state);

// One frame without reply data; raises a French error naming the command and the axis when the
// controller refuses it (negative acknowledge) or does not answer.
void SendAcknowledged(DriverState& state, const link::Command& command, uint8_t axis);

// The command of a continuous move; empty for a direction outside 0..3 or a speed outside 0..2.
std::optional<AxisCommand> ContinuousMoveCommand(uint8_t direction, uint8_t speed);

// True while the device of the axis reports moving; raises when it answers none of three requests.
bool IsVEXASlewing(DriverState& state, uint8_t axis);
// IsVEXASlewing, or a backlash compensation pending (BacklashTimer enabled), whatever the axis.
bool IsAxisBusy(DriverState& state, uint8_t axis);
// Waits while IsAxisBusy, one WaitStep(tag) per pass, within the bound of the axis.
void WaitAxisIdle(DriverState& state, uint8_t axis, std::string_view tag);

// Relative move of one axis by n steps, once its device reports idle; 0 sends nothing.
void TelescopeMoveAxe(DriverState& state, int32_t n, uint8_t axis);
// DEC by d, then RA by a. Returns 1.
int TelescopeMove(DriverState& state, int32_t a, int32_t d);

// What a continuous move did.
enum class MoveOutcome {
    Started,            // the command was sent
    NoSuchMove,         // direction or speed out of range: nothing sent
    GaveUpStopPending,  // exactly one stop was running: nothing sent
    GaveUpInterrupted,  // a stop or a close began while waiting for the axis: nothing sent
};
// Continuous move on the connection's port, once the axis is idle.
MoveOutcome StartContinuousMove(DriverState& state, uint8_t direction, uint8_t speed, bool flip_allowed);
// The same for the export, which answers 1 whatever happened (the outcome is in the log), except
// that a direction or speed outside the table is refused with an error before anything is sent.
int MoveTelescope(DriverState& state, uint8_t direction, uint8_t speed, bool flip_allowed);

// Stops the chosen axes by the speed code of their last continuous move: codes 0 and 1 with the
// stop-slewing request while the axis is busy, then waiting for idle; code 2 with 'S', no wait.
// Abandons a pending backlash compensation and a delayed GoTo axis. Returns true.
bool StopTelescope(DriverState& state, bool stop_ra, bool stop_dec);
// Ends the moves of the chosen axes as StopTelescope does, at the end of a guide pulse: the
// backlash and delay timers of a GoTo and the waits under way are left alone, since the end of
// a correction on one axis is nobody's order to stop. Returns true.
bool EndPulseMoves(DriverState& state, bool stop_ra, bool stop_dec);
// Waits for each axis to come to rest, then halts RA tracking ('P') and the DEC rate ('R' 0).
bool StopAll(DriverState& state);

// Relative moves of both axes by angles (radians), RA first. Returns true. An offset beyond one
// turn (or not a number) is refused, and so is any offset before the connection.
bool MoveOffsetDirectAD(DriverState& state, double d_alpha, double d_delta);
// The same by step counts. Returns 1.
int MoveOffsetDirectStep(DriverState& state, int32_t n, int32_t m);

}  // namespace vexa::motion
