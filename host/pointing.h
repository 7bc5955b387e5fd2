// The pointing scenario of the host stand-in: a German mount pointed east and west of the
// meridian, across it (a flip), at its current position with flips on order (the person answers
// the green and red questions), stopped during a slew whose second axis waits, and at the end of
// the night parked, closed, found parked by a new connection, and unparked.
#pragma once
#include "driver_library.h"
#include "transcript.h"

namespace host {

// Returns the exit code: 0 when every check passed.
// One GoTo of a German mount calibrated 0.4 rad east of the meridian, to an hour angle and a
// declination (radians); prints the landing error.
int single_goto(DriverLibrary& d, double latitude, double longitude, double hour_angle, double delta, Transcript& out);

// The two flip questions only, each answered with its cancel button: the red one on a mount
// calibrated high in the west with the tube east, the green one low in the east.
int flip_questions(DriverLibrary& d, double latitude, double longitude, int pause_ms, Transcript& out);

int pointing(DriverLibrary& d, double latitude, double longitude, int pause_ms, Transcript& out);

// The end of the night alone: a German mount calibrated east of the meridian is parked, the
// driver closed and connected again (it finds the mount parked), then unparked.
int park_only(DriverLibrary& d, double latitude, double longitude, Transcript& out);

}  // namespace host
