/*
 * Turns the host's rate requests into step periods sent with 'R' to the RA or DEC device. The
 * one-off requests (solar, lunar, free speed, return to sidereal) wait for the axis to be idle,
 * send acknowledged frames and update V_Guidage_AD. King and PEC only set their flags and terms,
 * and PeriodicRateUpdate reads these at each poll to send a corrected rate with no wait and no
 * acknowledge. checked_period guards every rate before it is sent. The PEC terms are shared under
 * EncoderLock, and the console's tracking rate under SpeedLock.
 */
#include "axis/rates.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "axis/moves.h"

namespace vexa::motion {

namespace {

constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
// Log tag under which the periodic update writes its lines.
constexpr const char* kUpdateTag = "RetrieveDataAlphaDelta_Internal";

// The step period of a rate, checked against what the rate encoding can carry.
double checked_period(double rate) {
    // The period is computed before the zero check, but a zero rate is refused before the result
    // is used. Example: 625000 / 15 steps per second gives 41666.67, which passes; 9 steps per
    // second gives 69444.4, which is refused.
    const double period = link::kStepClockHz / rate;
    if (rate == 0) throw DriverError("Division par zéro : une vitesse nulle n'a pas de période");
    if (!std::isfinite(period)) throw DriverError("Vitesse invalide : " + text::general(rate) + " pas/s");
    // The period travels as a 16-bit whole part and tenths (link::EncodeRate).
    const double magnitude = std::fabs(period);
    // A negative rate is judged by the magnitude of its period. The lower bound refuses rates
    // above the step clock; the upper bound 65535.95 lies just past 65535.9, the largest period
    // the message names.
    if (magnitude < 1.0 || magnitude >= 65535.95)
        throw DriverError("Vitesse hors limites : " + text::general(rate) + " pas/s donne une période de " +
                          text::general(period) + ", hors de 1 à 65535,9");
    return period;
}

// No wait, no acknowledge and no check here: its caller has already checked the period and runs
// only while RA is idle.
void send_rate_now(DriverState& state, uint8_t axis, double rate) {
    link::SendCommand(state.link, link::Command{link::cmd::SetRate, link::EncodeRate(rate)}, 0,
                      axis);
}

void send_plain_when_idle(DriverState& state, uint8_t letter, uint8_t axis, std::string_view tag) {
    WaitAxisIdle(state, axis, tag);
    SendAcknowledged(state, link::Command{letter, {}}, axis);
}

void set_console_pec_page(DriverState& state, bool enabled) {
    if (state.ConsoleForm) state.ConsoleForm->SetInternalPecPageEnabled(enabled);
}

// Keeps the sign: frac(-1.25) is -0.25.
double frac(double x) { return x - std::trunc(x); }

// Relative rate change of the first four periodic-error terms at worm position x.
double pec_correction(const PecRecordState& pec, double x) {
    // Look-ahead of 15.041 per second of poll interval. Example: a 500 ms poll gives c = 7.52.
    const double c = pec.PollIntervalMs * kPecLookAheadPerSecond / 1000.0;
    double sum = 0;
    for (int k = 1; k <= 4; ++k) {
        const double period = pec.Periods[static_cast<size_t>(k)];
        // Only terms 1 to 4 count and slot 0 is unused. A zero period marks an unused term and
        // avoids a division by zero.
        if (period == 0) continue;
        const double amplitude = pec.Amplitudes[static_cast<size_t>(k)];
        const double phase = pec.Phases[static_cast<size_t>(k)];
        // Each term is 2πA/P times sin(2π(k(x+φ)+c)/P). The sum is a relative change, so the
        // caller multiplies the rate by one minus it.
        sum += (2.0 * amplitude * std::numbers::pi / period) *
               std::sin(2.0 * std::numbers::pi * (k * (x + phase) + c) / period);
    }
    return sum;
}

}  // namespace

void SendAxisRate(DriverState& state, uint8_t axis, double rate, std::string_view wait_tag) {
    // The check comes first, so a bad rate raises before any wait or frame.
    checked_period(rate);
    WaitAxisIdle(state, axis, wait_tag);
    SendAcknowledged(state, link::Command{link::cmd::SetRate, link::EncodeRate(rate)}, axis);
}

void ReturnToSidereal(DriverState& state, std::string_view wait_tag) {
    // If any of the three commands raises, V_Guidage_AD keeps its former value.
    send_plain_when_idle(state, link::cmd::OwnTrackingRate, kAxisAD, wait_tag);
    send_plain_when_idle(state, link::cmd::EndMove, kAxisAD, wait_tag);
    send_plain_when_idle(state, link::cmd::EndMove, kAxisDEC, wait_tag);
    state.SpeedIntVEXA.V_Guidage_AD = state.SpeedIntVEXA.SiderealSpeedAD;
}

namespace {

void start_scaled_sidereal(DriverState& state, double factor, std::string_view tag) {
    // Example: a SiderealSpeedAD of 1000 times the solar factor gives 997.26, sent as 997.
    // V_Guidage_AD takes the new rate only once the send has succeeded.
    const double rate = std::nearbyint(state.SpeedIntVEXA.SiderealSpeedAD * factor);
    SendAxisRate(state, kAxisAD, rate, tag);
    state.SpeedIntVEXA.V_Guidage_AD = rate;
}

}  // namespace

void StartSolarRate(DriverState& state) { start_scaled_sidereal(state, kSolarFactor, "StartSolarEngine"); }

void StartMoonRate(DriverState& state) { start_scaled_sidereal(state, kLunarFactor, "StartMoonEngine"); }

void SetFreeSpeed(DriverState& state, double a, double b) {
    // The RA offset meets the rate checks ("Vitesse invalide", "Vitesse hors limites") before
    // anything is sent; a DEC rate outside its window is ignored, so it is checked here.
    RequireFiniteInput("vitesse libre DEC", b);
    if (a != 0) {
        // a is in radians per hour, like kSiderealRadPerHour. An a equal to the sidereal rate
        // doubles the RA rate, and an a equal to its negative gives 0, which is refused as a
        // division by zero.
        const double rate = state.SpeedIntVEXA.V_Guidage_AD * (kSiderealRadPerHour + a) / kSiderealRadPerHour;
        SendAxisRate(state, kAxisAD, rate, "SetFreeSpeed");
        state.SpeedIntVEXA.V_Guidage_AD = rate;
    }
    if (b != 0) {
        // Steps per turn times radians per hour over 2π × 3600 gives steps per second. Example:
        // Resol_DEC of 1,000,000 with b = 1 rad/h gives 44.2, which is sent; b = 0.1 gives 4.42,
        // which is silently dropped, as is any negative b. The DEC rate is never stored.
        const double v = state.SpeedIntVEXA.Resol_DEC * b / kTwoPiTimes3600;
        if (v > kDecRateMin && v < kDecRateMax) SendAxisRate(state, kAxisDEC, v, "SetFreeSpeed");
    }
}

// Only the flag is set here: the correction begins at the next PeriodicRateUpdate.
void StartKing(DriverState& state) { state.flags.KingActive = true; }

void StopKing(DriverState& state) {
    // The flag is cleared first, so the poll stops correcting even if the return to sidereal then
    // raises.
    state.flags.KingActive = false;
    ReturnToSidereal(state, "ReturnToSideralSpeed");
}

void StartPec(DriverState& state, std::span<const double> periods, std::span<const double> phases,
              std::span<const double> amplitudes) {
    // Every check comes before any write, so a refused call leaves the terms and the flag
    // untouched.
    RequireConnection(state);
    constexpr size_t max_terms = PecRecordState::kMaxTerms;
    if (periods.size() > max_terms)
        throw DriverError(text::format("Correction PEC refusée : %d termes donnés, %d au plus",
                                       static_cast<int>(periods.size()), static_cast<int>(max_terms)));
    if (phases.size() < periods.size() || amplitudes.size() < periods.size())
        throw DriverError(text::format("Correction PEC refusée : %d périodes pour %d phases et %d amplitudes",
                                       static_cast<int>(periods.size()), static_cast<int>(phases.size()),
                                       static_cast<int>(amplitudes.size())));
    // Only the first n values of each array are checked and used; longer phase or amplitude arrays
    // are cut to the number of periods.
    for (const auto& terms : {periods.first(periods.size()), phases.first(periods.size()), amplitudes.first(periods.size())})
        for (const double v : terms)
            if (!std::isfinite(v)) throw DriverError("Correction PEC refusée : un terme n'est pas un nombre fini");
    const std::vector<double> p(periods.begin(), periods.end());
    const std::vector<double> f(phases.begin(), phases.begin() + static_cast<std::ptrdiff_t>(p.size()));
    const std::vector<double> a(amplitudes.begin(), amplitudes.begin() + static_cast<std::ptrdiff_t>(p.size()));
    {
        // Written under EncoderLock, which PeriodicRateUpdate holds while reading the terms. The
        // host's term i goes to slot i+1 and slot 0 is left alone.
        const Guard guard(state.EncoderLock);
        PecRecordState& pec = state.PecRecord;
        pec.PecHarmonicCount = static_cast<int32_t>(p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            pec.Phases[i + 1] = f[i];
            pec.Periods[i + 1] = p[i];
            pec.Amplitudes[i + 1] = a[i];
        }
    }
    // The flag is set only once the terms are in place. The console's own PEC page is disabled
    // while the host's correction runs.
    state.flags.PecActive = true;
    set_console_pec_page(state, false);
}

void StopPec(DriverState& state) {
    state.flags.PecActive = false;
    ReturnToSidereal(state, "ReturnToSideralSpeed");
    // Reached only if the return to sidereal succeeded; otherwise the page stays disabled.
    set_console_pec_page(state, true);
}

double PeriodicRateUpdate(DriverState& state, double hour_angle, double delta, double latitude) {
    Log& log = state.log;
    double rate = state.SpeedIntVEXA.V_Guidage_AD;
    if (state.flags.KingActive) {
        // King divides the rate by its factor before PEC scales it.
        rate /= KingRateFactor(hour_angle, delta, latitude);
        log.LogTagged(kUpdateTag, text::format("King Update : %1.10f", rate));
    }
    double x = 0;
    if (state.flags.PecActive) {
        log.LogTagged(kUpdateTag, "PEC update start");
        const Guard guard(state.EncoderLock);
        const PecRecordState& pec = state.PecRecord;
        // x is the position within the period of term 1. Example: a PecCounter at a quarter of
        // kPecCycle with Periods[1] of 480 gives x = 120.
        x = frac(static_cast<double>(pec.PecCounter) / kPecCycle) * pec.Periods[1];
        rate *= 1.0 - pec_correction(pec, x);
    }
    {
        // The rate is recorded before checked_period runs, so a rate that the check refuses still
        // shows on the console while nothing is sent.
        const Guard guard(state.SpeedLock);
        state.ConsoleStatus.TrackingRate = rate;
    }
    const double period = checked_period(rate);
    send_rate_now(state, kAxisAD, rate);
    log.LogTagged(kUpdateTag, text::format("PEC Update : %1.10f", period));
    // x stays 0 while PEC is off.
    return x;
}

}  // namespace vexa::motion
