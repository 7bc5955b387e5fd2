/*
 * Plans and starts GoTo slews and reports their progress. InitTelescopeSeeker validates the
 * target, polls the position, then lets german_travel or fork_travel turn the target into the
 * travel on both axes and a possible delay; the travel becomes step counts, backlash overshoot is
 * added, and start_move runs both axes at once or hands one to the delay timer. The last target,
 * its hour angle and the slew time are kept for the next fork plan, and a German mount stores its
 * new pier side. ReadGotoPhase and EndTelescopeSeeker report progress from the timers and the
 * axes, and StopSlewingSeeker cancels both timers, interrupts waits and stops both axes.
 */
#include "motion/goto.h"

#include <cmath>
#include <numbers>
#include <string>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "frame/registry_helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "axis/axis_wait.h"
#include "axis/backlash.h"
#include "base/checked_round.h"
#include "motion/goto_plan.h"
#include "axis/moves.h"
#include "axis/motion_timer.h"
#include "state/pier_side.h"
#include "position/poll.h"

namespace vexa::motion {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;
constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
constexpr const char* kTag = "";

std::string g(double v) { return text::general(v); }

void log(DriverState& state, const std::string& line) { state.log.LogTagged(kTag, line); }

// An absent timer is simply skipped, so stopping works on a partly set-up state.
void disable(const std::shared_ptr<MotionTimer>& timer) {
    if (timer) timer->set_enabled(false);
}

// Asks the front end; without one the flip is declined (nothing moves without a yes).
bool ConfirmFlip(DriverState& state, bool risky) {
    // The answer is logged under a fixed tag whichever way it goes.
    const bool go_on = state.front_end.flip && state.front_end.flip->ConfirmFlip(risky);
    state.log.LogTagged("Retournement", go_on ? "Retournement confirmé" : "Retournement abandonné");
    return go_on;
}

// The link's port handle and both timers must all exist; checked_target and EndTelescopeSeeker
// refuse otherwise.
bool connected(const DriverState& state) { return state.link.PortHandle && state.DelayTimer && state.BacklashTimer; }

// Refuses what cannot be pointed at, before anything moves or changes. Returns the right
// ascension brought into [0, 2pi).
double checked_target(const DriverState& state, double alpha, double delta, double latitude, double longitude) {
    // Every check throws before any state is touched, so a refused GoTo leaves the mount and the
    // geometry unchanged.
    if (!connected(state)) throw DriverError("GoTo impossible : le télescope n'est pas connecté.");
    if (!std::isfinite(alpha)) throw DriverError("GoTo refusé : l'ascension droite visée n'est pas un nombre fini.");
    if (!std::isfinite(delta) || std::fabs(delta) > kPi / 2)
        throw DriverError("GoTo refusé : la déclinaison visée doit être comprise entre -90° et +90°.");
    if (!std::isfinite(latitude) || std::fabs(latitude) > kPi / 2)
        throw DriverError("GoTo refusé : la latitude du site doit être comprise entre -90° et +90°.");
    if (!std::isfinite(longitude)) throw DriverError("GoTo refusé : la longitude du site n'est pas un nombre fini.");
    double a = alpha;
    NormalizeAngle(a);
    // The result is checked again after NormalizeAngle, so any value it leaves outside [0, 2pi) is
    // refused.
    if (!(a >= 0 && a < kTwoPi)) throw DriverError("GoTo refusé : ascension droite hors de [0, 2π[.");
    return a;
}

double now_hour_angle(DriverState& state, double longitude, double alpha) {
    return HourAngle(*state.platform.clock, state.site.TimeZoneHours, longitude, alpha);
}

// What the move is to be: the travel of both axes, the target's polar angle and the delay.
struct Travel {
    // Both travels are angles in radians; dL is for the hour axis and dP for the polar axis, and
    // InitTelescopeSeeker turns them into steps.
    double dL = 0, dP = 0, P = 0;
    DelayPlan delay;
    bool abandoned = false;  // the user declined a flip on order
    bool alpha_turned = false;  // the free-rotation rule added 2pi to the target
};

Travel german_travel(DriverState& state, double alpha, double delta, double alpha0, double delta0, double longitude,
                     double k) {
    MountGeometry& geo = state.geometry;
    state.site.Longitude = longitude;  // G1: only a German-mount GoTo stores the longitude
    CalculePositionMonture(state);
    // The target's hour angle again, at the instant of the current position's: the poll in
    // between would otherwise shift the hour-axis travel by the sidereal motion of its duration.
    geo.TargetHourAngle = now_hour_angle(state, longitude, alpha);
    const int s = LatitudeSign(state.site.Latitude);
    GermanRequest request;
    request.alpha0 = alpha0;
    request.delta0 = delta0;
    // L0 and P0 come from the poll CalculePositionMonture just made, not from the caller's alpha0
    // and delta0.
    request.L0 = geo.LongitudeHorairePointage;
    request.P0 = geo.AnglePolairePointage;
    request.west0 = TelescopeOuest(state);
    request.target_hour_angle = geo.TargetHourAngle;
    request.alpha = alpha;
    request.delta = delta;
    request.parking = state.flags.IsParking;
    const GermanTarget target = PlanGermanTarget(geo, s, request);
    if (target.same_position && geo.Retournement_Autorise && state.flags.IsParking)
        log(state, "Retournement sur ordre ignoré pendant le parcage : la monture reste en place");
    if (target.zone_flip) log(state, "Zone critique : pointage retourné");
    Travel t;
    if (target.question != FlipQuestion::None) {
        if (!ConfirmFlip(state, target.question == FlipQuestion::Red)) {
            t.abandoned = true;
            return t;
        }
    }
    t.P = target.target.P;
    // Travel is the target minus the current mount angles, so its sign gives each axis's
    // direction.
    t.dL = target.target.L - request.L0;
    t.dP = target.target.P - request.P0;
    const Zones zones = ZonesOf(geo, s);
    t.delay = ResolveGermanDelay(zones, k, request.west0, request.L0, request.P0, target.target.L, target.target.P);
    // When more than one delay block applies, only the first, the last and the kept block are
    // logged.
    if (t.delay.fired.size() > 1)
        log(state, "Blocs de retard " + std::to_string(t.delay.fired.front()) + " et " +
                       std::to_string(t.delay.fired.back()) + " : bloc " + std::to_string(t.delay.kept) + " retenu");
    return t;
}

// alpha is a reference: when PlanFork changes it, the caller's target changes too, and
// alpha_turned records that.
Travel fork_travel(DriverState& state, double& alpha, double delta, double alpha0, double delta0, double longitude,
                   double k) {
    MountGeometry& geo = state.geometry;
    ForkRequest r;
    r.alpha0 = alpha0;
    r.delta0 = delta0;
    r.alpha = alpha;
    r.delta = delta;
    // This relies on InitTelescopeSeeker having set geo.TargetHourAngle before this call.
    r.target_hour_angle = geo.TargetHourAngle;
    if (geo.Passage_Interdit) {
        double last_alpha = 0, last_delta = 0;
        {
            const Guard guard(state.PositionLock);
            last_alpha = state.position.LastTargetAlpha;
            last_delta = state.position.LastTargetDelta;
        }
        // An exact match means the mount has stayed on the last target, so its hour angle is
        // extrapolated by the sidereal drift since that slew instead of being recomputed.
        if (alpha0 == last_alpha && delta0 == last_delta)
            geo.AngleHorairePointage =
                geo.LastTargetHourAngle + (state.platform.clock->now_local() - geo.LastSlewTime) * kSiderealRadPerDay;
        else
            geo.AngleHorairePointage = now_hour_angle(state, longitude, alpha0);
        r.pointing_hour_angle = geo.AngleHorairePointage;
    }
    const ForkPlan plan = PlanFork(geo.Passage_Interdit, k, r);
    Travel t;
    t.alpha_turned = plan.alpha != alpha;
    alpha = plan.alpha;
    t.dL = plan.dL;
    t.dP = plan.dP;
    t.P = plan.P;
    t.delay = plan.delay;
    return t;
}

// The overshoot goes back once the axes are at rest (backlash timer).
void arm_backlash(DriverState& state, const Overshoot& o) {
    // Nothing is armed and nothing is logged when neither axis overshoots.
    if (!o.alpha && !o.delta) return;
    ArmBacklash(state, o.alpha, o.delta);
    log(state, "Backslash enabled");
}

void start_move(DriverState& state, const Travel& t, int32_t n, int32_t m, int s) {
    // Without a delay both axes start together and no timer is used.
    if (!t.delay.DabordAlpha && !t.delay.DabordDelta) {
        TelescopeMove(state, n, m);
        return;
    }
    DelayTimerFields& f = state.Retardateur;
    f.DabordAlpha = t.delay.DabordAlpha;
    f.DabordDelta = t.delay.DabordDelta;
    f.Declanchement = t.delay.Declanchement;
    f.AlphaCroissant = t.dL > 0;
    // The hemisphere sign flips the polar direction: with s = -1 and dP = -0.2, s*dP = 0.2, so
    // DeltaCroissant is true.
    f.DeltaCroissant = s * t.dP > 0;
    state.DelayTimer->set_interval(1000);
    if (f.DabordDelta) {
        // The waiting axis's steps are parked in MoveSteps for the timer tick; the leading axis
        // starts at once.
        f.MoveSteps = n;
        TelescopeMoveAxe(state, m, kAxisDEC);
    } else {
        f.MoveSteps = m;
        TelescopeMoveAxe(state, n, kAxisAD);
    }
    // The timer is enabled only after the leading move is sent, so the first tick, one second
    // later, sees that axis moving.
    state.DelayTimer->set_enabled(true);
}

}  // namespace

void CalculePositionMonture(DriverState& state) {
    constexpr const char* tag = "CalculePositionMonture";
    // A fresh poll comes first, so the hour angle and mount angles below match the current
    // position.
    position::RetrieveDataAlphaDelta_Internal(state);
    double alpha0 = 0, delta0 = 0;
    {
        const Guard guard(state.PositionLock);
        alpha0 = state.position.PolledAlpha;
        delta0 = state.position.PolledDelta;
    }
    MountGeometry& geo = state.geometry;
    geo.AngleHorairePointage = now_hour_angle(state, state.site.Longitude, alpha0);
    state.log.LogTagged(tag, "CalculePositionMonture->AH                  =" + g(state.site.Longitude) + " " + g(alpha0) +
                                 " " + std::to_string(state.site.TimeZoneHours));
    state.log.LogTagged(tag, "CalculePositionMonture->AngleHorairePointage=" + g(geo.AngleHorairePointage));
    // L and P depend on the pier side as well as the sky position, through TelescopeOuest.
    const MountAngles a =
        MountCoordinates(geo.AngleHorairePointage, delta0, LatitudeSign(state.site.Latitude), TelescopeOuest(state));
    geo.LongitudeHorairePointage = a.L;
    geo.AnglePolairePointage = a.P;
    state.log.LogTagged(tag, "CalculePositionMonture->LongitudeHorairePointage=" + g(a.L));
    state.log.LogTagged(tag, "CalculePositionMonture->AnglePolairePointage    =" + g(a.P));
}

bool InitTelescopeSeeker(DriverState& state, double& alpha_io, double delta, double latitude, double longitude,
                         double& tolerance) {
    double alpha = checked_target(state, alpha_io, delta, latitude, longitude);
    const AxisSettings& axes = state.SpeedIntVEXA;
    // Zero resolutions or speeds would divide by zero in k, so they are refused before any logging
    // or moves.
    if (axes.Resol_AD == 0 || axes.Resol_DEC == 0 || !(axes.V_Point_R_AD > 0) || !(axes.V_Point_R_DEC > 0))
        throw DriverError("GoTo impossible : résolutions ou vitesses de pointage rapide nulles.");
    Log& lg = state.log;
    lg.TraceBegin("InitTelescopeSeeker");
    log(state, "InitTelescopeSeeker " + g(alpha_io) + " " + g(delta) + " " + g(latitude) + " " + g(longitude));

    double alpha0 = 0, delta0 = 0;
    {
        const Guard guard(state.PositionLock);
        alpha0 = state.position.PolledAlpha;
        delta0 = state.position.PolledDelta;
    }
    try {
        position::RetrieveDataAlphaDelta_Internal(state);
    } catch (const std::exception&) {
        log(state, "End Slew with error!");
        // A failed poll returns false with nothing moved and no timer touched.
        return false;
    }
    // A delayed axis of an earlier GoTo is superseded by this one.
    disable(state.DelayTimer);
    MountGeometry& geo = state.geometry;
    geo.TargetHourAngle = now_hour_angle(state, longitude, alpha);
    log(state, "AH=" + g(longitude) + " " + g(alpha) + " " + std::to_string(state.site.TimeZoneHours));
    log(state, "Angle Horaire =" + g(geo.TargetHourAngle));

    // k is the declination's angular speed over the right ascension's; e.g. 1000/100000 over
    // 2000/100000 gives 0.5.
    const double k = (axes.V_Point_R_DEC / axes.Resol_DEC) / (axes.V_Point_R_AD / axes.Resol_AD);
    const bool german = geo.Monture_Allemande;
    const Travel travel = german ? german_travel(state, alpha, delta, alpha0, delta0, longitude, k)
                                 : fork_travel(state, alpha, delta, alpha0, delta0, longitude, k);
    if (travel.abandoned) {
        log(state, "Retournement abandonné : aucun mouvement");
        lg.TraceEnd("InitTelescopeSeeker");
        // A declined flip counts as a finished GoTo (true), not as a failure.
        return true;
    }

    // Travel is converted to steps by its share of a turn; e.g. Resol_DEC 1000000 and dP = pi/2
    // give 250000.
    const int32_t m0 = RoundToInt32(axes.Resol_DEC * travel.dP / kTwoPi);
    const int32_t n0 = RoundToInt32(axes.Resol_AD * travel.dL / kTwoPi);
    log(state, "Movesteps " + std::to_string(n0) + " " + std::to_string(m0));

    const BacklashState& b = state.backlash;
    OvershootInput in;
    in.activated = b.Backlash_Activated;
    in.mode = b.Backlash_Delta_Mode;
    in.backlash_arcmin = b.Backlash;
    in.steps_ad = b.BacklashStepsAD;
    in.steps_dec = b.BacklashStepsDEC;
    in.delta0 = delta0;
    in.target_hour_angle = geo.TargetHourAngle;
    in.delta = delta;
    in.latitude = latitude;
    in.P = travel.P;
    const Overshoot o = AddBacklashOvershoot(n0, m0, in);
    // The declination direction of the overshoot is kept only when the declination actually
    // overshoots.
    if (o.delta) state.backlash.BacklashDecPlus = o.dec_plus;

    const int s = LatitudeSign(state.site.Latitude);
    // The caller's alpha changes only when the free-rotation rule turned it.
    if (travel.alpha_turned) alpha_io = alpha;
    start_move(state, travel, o.n, o.m, s);
    // Backlash is armed after the move starts, and its timer takes the overshoot back once the
    // axes rest.
    arm_backlash(state, o);

    {
        const Guard guard(state.PositionLock);
        state.position.LastTargetAlpha = alpha;
        state.position.LastTargetDelta = delta;
    }
    // The target's hour angle and the slew time are kept for fork_travel's drift extrapolation on
    // the next GoTo.
    geo.LastTargetHourAngle = geo.TargetHourAngle;
    geo.LastSlewTime = state.platform.clock->now_local();
    if (german) {
        // The new pier side follows the sign of the target's polar angle, corrected by hemisphere.
        const bool west = s * travel.P > 0;
        {
            const Guard guard(state.WestLock);
            geo.TelescopeZenithOuest = west;
        }
        WriteRegistryBool(*state.platform.registry, "TelescopeZenithOuest", west);
    }
    // The tolerance is set only on a GoTo that started moving.
    tolerance = kPointingTolerance;
    log(state, "End Slewing");
    lg.TraceEnd("InitTelescopeSeeker");
    return true;
}

GotoPhase ReadGotoPhase(DriverState& state) {
    const bool delayed = state.DelayTimer && state.DelayTimer->enabled();
    const bool pending = BacklashPending(state);
    // The requests of a wait for the axes (IsAxisBusy): the declination is not asked while the
    // right ascension counts as busy (moving, or a compensation pending).
    const bool moving_ad = IsVEXASlewing(state, kAxisAD);
    const bool busy_ad = moving_ad || BacklashPending(state);
    bool moving_dec = false, busy_dec = false;
    if (!busy_ad) {
        moving_dec = IsVEXASlewing(state, kAxisDEC);
        busy_dec = moving_dec || BacklashPending(state);
    }
    const bool compensation = pending || (busy_ad && !moving_ad) || (busy_dec && !moving_dec);
    // Order sets priority: a waiting axis outranks a slew, which outranks a pending compensation,
    // then parking, then idle.
    if (delayed) return GotoPhase::AxisWaiting;
    if (moving_ad || moving_dec) return GotoPhase::Slewing;
    if (compensation) return GotoPhase::CompensationPending;
    if (state.flags.IsParking) return GotoPhase::Parking;
    return GotoPhase::Idle;
}

bool EndTelescopeSeeker(DriverState& state) {
    constexpr const char* tag = "END_TelescopeSeeker";
    // Unlike the other failures of this function, a missing connection throws instead of returning
    // a phase.
    if (!connected(state)) throw DriverError("Fin de GoTo inconnue : le télescope n'est pas connecté.");
    state.log.TraceBegin(tag);
    const bool idle = GotoOver(ReadGotoPhase(state));
    state.log.LogTagged(tag, idle ? "Telescope is not slewing" : "Telescope slewing");
    state.log.TraceEnd(tag);
    return idle;
}

int32_t GetMountAfterPointing(DriverState& state, double longitude, double alpha) {
    const MountGeometry& geo = state.geometry;
    // Fork mounts always return 0.
    if (!geo.Monture_Allemande) return 0;
    const double h = now_hour_angle(state, longitude, alpha);
    // With a flip angle of 0, h = 1.0 returns 1, while h = 4.0 (beyond pi) or any negative h
    // returns 2.
    if (h < geo.Angle_horaire_Retournement) return 2;
    if (geo.Angle_horaire_Retournement + kPi > h) return 1;
    return 2;
}

bool StopSlewingSeeker(DriverState& state) {
    // Both timers are disabled and waits are interrupted before the connection check, so they
    // happen even when this then throws.
    disable(state.BacklashTimer);
    disable(state.DelayTimer);
    // A move of the GoTo still waiting for its axis to come to rest gives up.
    InterruptWaits(state);
    if (!state.link.PortHandle) throw DriverError("Arrêt impossible : le télescope n'est pas connecté.");
    // Right ascension is stopped first, then declination.
    link::StopSlewing(state.link, kAxisAD);
    link::StopSlewing(state.link, kAxisDEC);
    return true;
}

}  // namespace vexa::motion
