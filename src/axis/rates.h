// Tracking rates of the mount. The RA device tracks by itself at a step period sent with 'R'
// (X = 625000 / rate, see link::EncodeRate); this is the only way the driver changes the rate.
// V_Guidage_AD holds the RA rate in force; the King (refraction) and periodic-error corrections
// are applied on top of it by the periodic update at each poll, never accumulated into it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "state/driver_state.h"
#include "link/protocol.h"

namespace vexa::motion {

inline constexpr double kSolarFactor = 0.99726222222222222222;  // 1 - 0.9856 / 360
inline constexpr double kLunarFactor = 0.9662;
inline constexpr double kSiderealRadPerHour = 0.26251644661165346;
inline constexpr double kTwoPiTimes3600 = 22619.467105846511318;
inline constexpr double kDecRateMin = 10.0, kDecRateMax = 5000.0;  // steps/s, both excluded
inline constexpr int32_t kPecCycle = link::kPecCounterModulus;
inline constexpr double kPecLookAheadPerSecond = 15.041;

// Sends the rate (steps per second) to the axis with 'R', once the axis is idle (one
// WaitStep(tag) per pass). Raises, sending nothing, when the rate is 0 or its step period does
// not fit the 16-bit period of the controller.
void SendAxisRate(DriverState& state, uint8_t axis, double rate, std::string_view wait_tag);

// 'N' to RA, 'S' to RA, 'S' to DEC (each once its axis is idle), then V_Guidage_AD :=
// SiderealSpeedAD. The tag names the caller in the wait passes.
void ReturnToSidereal(DriverState& state, std::string_view wait_tag);
// Rounded sidereal speed times the solar or lunar factor, sent to RA.
void StartSolarRate(DriverState& state);
void StartMoonRate(DriverState& state);
// RA: the rate in force scaled by (sidereal + a) / sidereal, a in radians per hour, when a != 0.
// DEC: b radians per hour, sent only when it makes strictly between 10 and 5000 steps per second.
void SetFreeSpeed(DriverState& state, double a, double b);

void StartKing(DriverState& state);
void StopKing(DriverState& state);

// Replaces periodic-error terms 1..n with the host's arrays (periods, phases, amplitudes) and
// switches the correction on. Refuses with a French error, changing nothing, more than 20
// terms or a phase or amplitude array shorter than the periods.
void StartPec(DriverState& state, std::span<const double> periods, std::span<const double> phases,
              std::span<const double> amplitudes);
void StopPec(DriverState& state);

// One pass of the periodic correction, run by the poll while King or PEC correction is active
// and the RA axis is idle: sends V_Guidage_AD corrected for refraction at (hour angle,
// declination, latitude) and for periodic error, records it in ConsoleStatus, and returns the
// position in the worm cycle (the PEC phase; 0 while PEC is off).
double PeriodicRateUpdate(DriverState& state, double hour_angle, double delta, double latitude);

}  // namespace vexa::motion
