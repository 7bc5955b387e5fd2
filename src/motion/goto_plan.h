// The pure geometry of a GoTo: mount coordinates of a German mount, its side-of-pier and
// critical-zone rules, the flip on order, the delay blocks that start one axis before the other,
// the fork mount's travel and the backlash overshoot. No controller exchange and no state here:
// the GoTo (goto.h) feeds these functions and carries out their answer.
//
// Angles are radians. L is the hour-axis angle, P the declination-axis angle of a German mount;
// s is the sign of the latitude (-1, 0 or +1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "state/driver_state.h"

namespace vexa::motion {

// Distance below which a GoTo aims at the position the mount is already on.
inline constexpr double kSamePosition = 5e-6;
// Pointing tolerance handed to the host after a started GoTo: two minutes of arc.
inline constexpr double kPointingTolerance = 0.0005817764173314432;
// Hour angle advance in radians per day at the sidereal rate.
inline constexpr double kSiderealRadPerDay = 6.300387429598740766;

int LatitudeSign(double latitude);

struct MountAngles {
    double L = 0;
    double P = 0;
};

// Unflipped (tube west of the pier): L = H + pi/2 (minus 2pi above pi), P = s pi/2 - delta.
// Flipped (tube east): L = H - pi/2 (plus 2pi below -pi), P = delta - s pi/2.
MountAngles MountCoordinates(double hour_angle, double delta, int s, bool unflipped);

// Zone limits of a German mount: the hour-axis limits and the declination-axis limits.
struct Zones {
    int s = 0;
    double limE = 0, limW = 0, decE = 0, decW = 0;
};
Zones ZonesOf(const MountGeometry& g, int s);

// True where the tube would meet the pier: past a critical hour angle on the wrong side of the
// critical declination.
bool InCriticalZone(const Zones& z, double L, double P);

enum class FlipQuestion { None, Green, Red };

// What a German-mount GoTo starts from and aims at.
struct GermanRequest {
    double alpha0 = 0, delta0 = 0;  // polled position before the request
    double L0 = 0, P0 = 0;          // its mount coordinates
    bool west0 = false;             // tube west of the pier now
    double target_hour_angle = 0;
    double delta = 0;               // target declination
    double alpha = 0;               // target right ascension
    bool parking = false;
};

struct GermanTarget {
    MountAngles target;
    double distance = 0;        // angular distance from the current position
    bool same_position = false;  // the request aims at the current position
    // A flip on order that the user has to confirm; None for an ordinary GoTo.
    FlipQuestion question = FlipQuestion::None;
    bool zone_flip = false;  // the side of the pier was changed to keep out of a critical zone
};

// Steps G2 to G5: the target's mount coordinates and the side of the pier.
GermanTarget PlanGermanTarget(const MountGeometry& g, int s, const GermanRequest& r);

// Which axis waits, and the trigger angle at which it starts.
struct DelayPlan {
    bool DabordAlpha = false;
    bool DabordDelta = false;
    double Declanchement = 0;
    // The blocks that fired (1..5), in order, and the one whose choice was kept (0: none).
    std::vector<int> fired;
    int kept = 0;
};

// One delay block's own choice, before any resolution.
struct BlockChoice {
    int block = 0;
    bool alpha_first = false;  // DabordAlpha; otherwise DabordDelta
    double trigger = 0;
};

// Step G6: the choice of every block that applies, in block order. k is the ratio of the DEC to
// the RA fast slewing speed (radians per second).
std::vector<BlockChoice> DelayBlocks(const Zones& z, double k, bool west0, double L0, double P0, double L, double P);

// The delay of a German-mount GoTo. One block: its choice. Two blocks asking for different
// waits: the first whose path (both axes at full speed, the waiting axis started at its trigger)
// keeps out of the critical zones; when none does, the GoTo is refused with DriverError before
// anything moves.
DelayPlan ResolveGermanDelay(const Zones& z, double k, bool west0, double L0, double P0, double L, double P);

// True when the path from (L0, P0) to (L, P) with this delay stays out of the critical zones,
// apart from a start that already lies in one. Both axes run at full speed (the hour axis at 1,
// the declination axis at k, in hour-axis radians), the waiting axis from its trigger on.
bool PathAvoidsZones(const Zones& z, double k, double L0, double P0, double L, double P, bool alpha_first,
                     bool delta_first, double trigger);

// The trigger of the waiting axis, tested at each tick of the delay timer. German mount, DEC
// waiting: the hour axis has passed the trigger in its direction of travel and lies inside
// (limE, limW). Fork mount, DEC waiting: the hour angle has passed it. RA waiting: s times the
// declination-axis angle has passed s times the trigger in the direction of the DEC travel.
bool TriggerMet(const DelayTimerFields& f, bool german, const Zones& z, double L, double P, double hour_angle);

// The fork mount's travel.
struct ForkRequest {
    double alpha0 = 0, delta0 = 0;
    double alpha = 0, delta = 0;  // target; alpha may be turned by 2pi by the free-rotation rule
    double target_hour_angle = 0;
    double pointing_hour_angle = 0;  // hour angle of the current position (Passage_Interdit)
};

struct ForkPlan {
    double P = 0, dP = 0, dL = 0;
    double alpha = 0;  // the target right ascension as the caller is to see it
    DelayPlan delay;
};

ForkPlan PlanFork(bool passage_interdit, double k, const ForkRequest& r);

// Backlash overshoot of the step counts (step 9): which axes the compensation is to take back
// and the counts with the overshoot added.
struct Overshoot {
    int32_t n = 0, m = 0;
    bool alpha = false, delta = false;
    bool dec_plus = false;  // the DEC overshoot was added (positive)
};

struct OvershootInput {
    bool activated = false;
    int32_t mode = 0;
    double backlash_arcmin = 0;
    int32_t steps_ad = 0, steps_dec = 0;
    double delta0 = 0;  // declination before the move
    double target_hour_angle = 0, delta = 0, latitude = 0, P = 0;
};

// Raises DriverError (range error) when an overshoot count leaves 32 bits.
Overshoot AddBacklashOvershoot(int32_t n, int32_t m, const OvershootInput& in);

}  // namespace vexa::motion
