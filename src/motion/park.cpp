#include "motion/park.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "config/settings_store.h"
#include "position/calibration.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "axis/axis_wait.h"
#include "motion/goto.h"
#include "axis/moves.h"

namespace vexa::motion {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr const char* kParkTag = "ParkTel_at";
constexpr const char* kTimerTag = "TTimerPark.TimerEvent";
constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
// A link that fails this many ticks in a row and for this long ends the park: the controller is
// gone, and the host waiting for the park's end must learn that it will not come.
constexpr int32_t kSilentTicksLimit = 5;
constexpr double kSilentSecondsLimit = 20;

std::string g(double v) { return text::general(v); }

// An axis moves, a backlash compensation is pending, or a slew's second axis still waits on the
// delay timer: the slew under way is not over.
bool axes_busy(DriverState& state) {
    if (state.DelayTimer && state.DelayTimer->enabled()) return true;
    return IsAxisBusy(state, kAxisAD) || IsAxisBusy(state, kAxisDEC);
}

void disable_timer(DriverState& state) {
    if (state.ParkTimer) state.ParkTimer->set_enabled(false);
}

// Ends the running sequence: no further slew, IsParking cleared, backlash compensation back as
// it was when the park began. IsParked is left as it is.
void end_sequence(DriverState& state, const std::string& why) {
    state.ParkFields.Sequence.fetch_add(1);
    disable_timer(state);
    state.flags.IsParking = false;
    state.backlash.Backlash_Activated = state.backlash.SavedBacklashActivated;
    state.log.LogTagged(kTimerTag, "Park: sequence ended, " + why);
}

void write_park_position(DriverState& state, double hour_angle, double delta) {
    config::SettingsStore store(*state.platform.registry, IniFilePath(state));
    store.write_float("Park_AH", hour_angle);
    store.write_float("Park_Dec", delta);
}

// A stored park value, 0 when missing; refused when it is not a finite angle.
double stored_park_value(const config::SettingsStore& store, const char* name) {
    if (!store.exists(name)) return 0;
    const double v = store.read_float(name);
    if (!std::isfinite(v))
        throw DriverError(text::format("Déparcage impossible : la valeur '%s' du registre n'est pas un nombre fini.",
                                       name));
    return v;
}

bool slew(DriverState& state, double alpha, double delta) {
    double tolerance = 0;
    return InitTelescopeSeeker(state, alpha, delta, state.site.Latitude, state.site.Longitude, tolerance);
}

void second_slew(DriverState& state) {
    ParkTimerFields& f = state.ParkFields;
    const ParkSlew target = SecondParkSlew(RightAscensionOfHourAngle(state, f.AngleHour), f.Delta,
                                           state.backlash.SavedBacklashActivated, state.backlash.BacklashDecPlus);
    state.log.LogTagged(kTimerTag, "Park: 2nd slewing " + g(target.alpha) + " " + g(target.delta));
    if (!slew(state, target.alpha, target.delta)) state.log.LogTagged(kTimerTag, "Park: 2nd slewing failed, going on");
    f.Flag = 0;
    state.log.LogTagged(kTimerTag, "Park: end 2nd slewing");
}

// The wait for the third slew's end gives up when the sequence is ended meanwhile (an order of
// the host while the handler keeps the windows alive) or within the bound of the slower axis.
void wait_third_slew(DriverState& state, uint32_t sequence) {
    const uint8_t axis = WaitLimitSeconds(state, kAxisAD) >= WaitLimitSeconds(state, kAxisDEC) ? kAxisAD : kAxisDEC;
    WaitWhile(state, kTimerTag, axis,
              [&] { return state.ParkFields.Sequence.load() == sequence && axes_busy(state); });
}

void third_slew(DriverState& state) {
    ParkTimerFields& f = state.ParkFields;
    double alpha = RightAscensionOfHourAngle(state, f.AngleHour);
    NormalizeAngle(alpha);
    const double delta = f.Delta;
    state.log.LogTagged(kTimerTag, "Park: 3rd slewing " + g(alpha) + " " + g(delta));
    disable_timer(state);
    const uint32_t sequence = f.Sequence.load();
    try {
        if (!slew(state, alpha, delta)) state.log.LogTagged(kTimerTag, "Park: 3rd slewing failed, going on");
        wait_third_slew(state, sequence);
        if (f.Sequence.load() != sequence) {
            state.log.LogTagged(kTimerTag, "Park: 3rd slewing left to a later order");
            return;
        }
        state.log.LogTagged(kTimerTag, "Park: End 3rd slewing");
        StopAll(state);
    } catch (const std::exception& e) {
        // The timer is already off: without this the driver would report "parking" for ever.
        if (f.Sequence.load() == sequence)
            end_sequence(state, std::string("3rd slewing failed, the mount is not parked: ") + e.what());
        return;
    }
    state.flags.IsParking = false;
    state.flags.IsParked = true;
    state.backlash.Backlash_Activated = state.backlash.SavedBacklashActivated;
}

// A tick that the link failed: after kSilentTicksLimit of them in a row, kSilentSecondsLimit
// apart at least, the sequence ends with the error logged, the mount not parked.
void note_failed_tick(DriverState& state, const std::string& error) {
    ParkTimerFields& f = state.ParkFields;
    const double t = state.platform.clock->seconds();
    if (f.FailedTicks++ == 0) f.FirstFailedTick = t;
    const double silent = t - f.FirstFailedTick;
    if (f.FailedTicks < kSilentTicksLimit || silent < kSilentSecondsLimit || !state.flags.IsParking) return;
    const std::string message = text::format(
        "Parcage interrompu : le contrôleur ne répond plus depuis %d s, la monture n'est pas parquée (%s)",
        static_cast<int>(std::lround(silent)), error);
    end_sequence(state, message);
}

void tick(DriverState& state) {
    if (axes_busy(state)) return;
    switch (state.ParkFields.Flag) {
        case 1:
            second_slew(state);
            break;
        case 0:
            third_slew(state);
            break;
        default:
            break;
    }
}

}  // namespace

double RightAscensionOfHourAngle(const DriverState& state, double hour_angle) {
    const double universal = state.platform.clock->now_local() + state.site.TimeZoneHours / 24.0;
    return LocalSiderealTime(universal, state.site.Longitude) - hour_angle;
}

ParkSlew SecondParkSlew(double alpha, double delta, bool saved_backlash, bool dec_plus) {
    ParkSlew out{alpha, delta};
    if (saved_backlash) {
        out.alpha += kParkApproach;
        out.delta = dec_plus ? std::min(delta + kParkApproach, kPi / 2) : std::max(delta - kParkApproach, -kPi / 2);
    }
    NormalizeAngle(out.alpha);
    return out;
}

std::unique_ptr<MotionTimer> MakeParkTimer(DriverState& state) {
    auto timer = std::make_unique<MotionTimer>(*state.platform.toolkit);
    timer->on_timer = [&state] { ParkTimerEvent(state); };
    return timer;
}

bool ParkTel(DriverState& state, double hour_angle, double delta) {
    if (!state.link.PortHandle || !state.ParkTimer)
        throw DriverError("Parcage impossible : le télescope n'est pas connecté.");
    if (!std::isfinite(hour_angle))
        throw DriverError("Parcage refusé : l'angle horaire de parcage n'est pas un nombre fini.");
    if (!std::isfinite(delta) || std::fabs(delta) > kPi / 2)
        throw DriverError("Parcage refusé : la déclinaison de parcage doit être comprise entre -90° et +90°.");
    Log& log = state.log;
    log.TraceBegin(kParkTag);
    log.LogTagged(kParkTag, "Park: 1st slew " + g(hour_angle) + " " + g(delta));
    // Kept first, so that a later connection knows the park position whatever the slews do.
    write_park_position(state, hour_angle, delta);

    ParkTimerFields& f = state.ParkFields;
    // A park ordered while another runs replaces it; backlash compensation is still off then,
    // and the value to restore is the one saved by the first.
    if (state.flags.IsParking)
        disable_timer(state);
    else
        state.backlash.SavedBacklashActivated = state.backlash.Backlash_Activated;
    f.Sequence.fetch_add(1);
    f.FailedTicks = 0;
    state.flags.IsParking = true;
    f.AngleHour = hour_angle;
    f.Delta = delta;
    state.backlash.Backlash_Activated = false;

    const uint32_t sequence = f.Sequence.load();
    bool result = false;
    try {
        result = slew(state, RightAscensionOfHourAngle(state, hour_angle), delta);
    } catch (const std::exception& e) {
        end_sequence(state, std::string("1st slewing failed: ") + e.what());
        log.TraceEnd(kParkTag);
        throw;
    }
    if (f.Sequence.load() != sequence) {
        // The first slew's poll found the controller silent and stopped the driver's timers.
        log.LogTagged(kParkTag, "Park: the sequence ended during the 1st slew");
        log.TraceEnd(kParkTag);
        return result;
    }
    // Created with this interval; setting it again would restart a count it has not begun.
    if (state.ParkTimer->interval_ms() != 1000) state.ParkTimer->set_interval(1000);
    f.Flag = 1;
    state.ParkTimer->set_enabled(true);
    log.LogTagged(kParkTag, "Park: end order 1st slew");
    log.TraceEnd(kParkTag);
    return result;
}

void ParkTimerEvent(DriverState& state) {
    state.log.TraceInnerBegin(kTimerTag);
    try {
        tick(state);
    } catch (const std::exception& e) {
        // The link failed in the wait for idle axes or in the second slew: the next tick tries
        // again, up to the silence that ends the park.
        state.log.LogTagged(kTimerTag, std::string("Exception dans TTimerPark.TimerEvent : ") + e.what());
        note_failed_tick(state, e.what());
        return;
    }
    state.ParkFields.FailedTicks = 0;
    state.log.TraceInnerEnd(kTimerTag);
}

bool UnParkTel(DriverState& state) {
    if (!state.link.PortHandle) throw DriverError("Déparcage impossible : le télescope n'est pas connecté.");
    double hour_angle = 0, delta = 0;
    {
        const config::SettingsStore store(*state.platform.registry, IniFilePath(state));
        hour_angle = stored_park_value(store, "Park_AH");
        delta = stored_park_value(store, "Park_Dec");
    }
    EndParkOnHostOrder(state, "unpark");
    link::SendCommand(state.link, link::Command{link::cmd::OwnTrackingRate, {}}, 0, kAxisAD);
    state.backlash.Backlash_Activated = state.backlash.SavedBacklashActivated;
    state.flags.IsParked = false;
    double alpha = RightAscensionOfHourAngle(state, hour_angle);
    NormalizeAngle(alpha);
    const bool calibrated = position::CalibrateCodeursDevice(state, alpha, delta);
    if (!calibrated)
        state.log.LogTagged("UnParkTel", "Unpark: calibration on the park position refused, the RA axis is moving");
    return calibrated;
}

void EndParkOnHostOrder(DriverState& state, std::string_view order) {
    if (!state.flags.IsParking) return;
    end_sequence(state, "the host ordered " + std::string(order));
    // The park's slew in flight stops, so that the host's order starts from a mount at rest:
    // a GoTo computes its steps from where the mount is.
    if (state.DelayTimer) state.DelayTimer->set_enabled(false);
    for (const uint8_t axis : {kAxisAD, kAxisDEC}) link::StopSlewing(state.link, axis);
    for (const uint8_t axis : {kAxisAD, kAxisDEC})
        WaitWhile(state, "ParkTel_at", axis, [&] { return IsVEXASlewing(state, axis); });
}

void DisableParkTimer(DriverState& state) {
    if (state.flags.IsParking)
        end_sequence(state, "the driver's timers were stopped");
    else
        disable_timer(state);
}

}  // namespace vexa::motion
