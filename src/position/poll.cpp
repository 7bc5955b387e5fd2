#include "position/poll.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

#include "connection/calibration.h"
#include "frame/driver_error.h"
#include "frame/helpers.h"
#include "frame/registry_helpers.h"
#include "frame/text.h"
#include "link/protocol.h"
#include "motion/moves.h"
#include "motion/rates.h"

namespace vexa::position {

namespace {

constexpr const char* kTag = "RetrieveDataAlphaDelta_Internal";
constexpr long double kPi = std::numbers::pi_v<long double>;

// x minus its integer part toward zero: keeps the sign of x.
long double frac(long double x) { return x - std::trunc(x); }

void log(DriverState& state, const std::string& text) { state.log.LogTagged(kTag, text); }

// What the poll took from the calibration under PositionLock.
struct Reference {
    int32_t count_ad = 0, count_dec = 0;
    long double alpha_init = 0, alpha_codeur = 0, delta_init = 0, delta_codeur = 0;
};

// The controller's status ('r'), as far as this poll read it.
struct StatusFields {
    int32_t pec_index = 0, next_correction = 0, pec_state = 0, park = 0, byte9 = 0;
    double hour_angle = 0;
    double pec_phase = 0;
    double ha_minutes = 0, ha_hours = 0, ha_seconds = 0;
};

[[noreturn]] void disable_timers_and_raise(DriverState& state, const std::string& message) {
    connection::DisableDriverTimers(state);
    log(state, message);
    throw DriverError(message);
}

// Returns false when the reading is rejected but still tolerated.
bool check_jump(DriverState& state, const Reference& ref, int32_t raw_ad, int32_t raw_dec, int64_t d_ad,
                int64_t d_dec) {
    const bool too_far = std::llabs(d_ad) > state.SpeedIntVEXA.Resol_AD / 10 ||
                         std::llabs(d_dec) > state.SpeedIntVEXA.Resol_DEC / 10;
    if (!too_far) {
        state.JumpRejectCount = 0;
        log(state, "différence OK");
        return true;
    }
    log(state, text::format("différence trop forte (%d) !", state.JumpRejectCount));
    if (state.JumpRejectCount <= 5) {
        ++state.JumpRejectCount;
        return false;
    }
    disable_timers_and_raise(
        state, text::format("Erreur critique de lecture des codeurs VEXAII, la différence entre 5 lectures "
                            "consécutives est trop importante :  RAi=%d,RAf=%d <-> DECi=%d,DECf=%d",
                            ref.count_ad, raw_ad, ref.count_dec, raw_dec));
}

void measure_speeds(DriverState& state, double now, int32_t raw_ad, int32_t raw_dec) {
    try {
        const Guard guard(state.SpeedLock);
        auto& m = state.ConsoleStatus.MeasuredSpeeds;
        const double s = static_cast<double>(frac(now - m[ConsoleStatusRecord::kStartTime])) * 24 * 3600;
        if (s == 0 || !std::isfinite(s)) throw DriverError("division par zéro");
        m[ConsoleStatusRecord::kRaSpeed] = (raw_ad - m[ConsoleStatusRecord::kRaCount]) / s;
        m[ConsoleStatusRecord::kRaCount] = raw_ad;
        m[ConsoleStatusRecord::kDecSpeed] = (raw_dec - m[ConsoleStatusRecord::kDecCount]) / s;
        m[ConsoleStatusRecord::kDecCount] = raw_dec;
    } catch (const std::exception& e) {
        log(state, std::string("Avertissement (non fatal), problème de calcul lignes  : 928 à 937 -> ") + e.what());
    }
}

// Steps 8 to 12: right ascension and declination of the counts, and the pier side.
SkyPosition sky_position(DriverState& state, const Reference& ref, int32_t raw_ad, int32_t raw_dec,
                         long double delta_time) {
    const AxisSettings& a = state.SpeedIntVEXA;
    long double alpha_temp = 0, delta_temp = 0, l_alpha = 0;
    try {
        if (a.Resol_AD == 0 || a.Resol_DEC == 0) throw DriverError("division par zéro");
        alpha_temp = frac(static_cast<long double>(raw_ad) / a.Resol_AD) * kTwoPi;
        const long double s = !a.DIR_AD ? ref.alpha_init + alpha_temp - ref.alpha_codeur + delta_time
                                        : ref.alpha_init - alpha_temp + ref.alpha_codeur + delta_time;
        l_alpha = frac(s / kTwoPi) * kTwoPi;
        while (l_alpha >= kTwoPi) l_alpha -= kTwoPi;
        delta_temp = frac(static_cast<long double>(raw_dec) / a.Resol_DEC) * kTwoPi;
    } catch (const std::exception& e) {
        const std::string message = text::format(
            "Erreur de calcul : L_AlphaRaw=%d, SpeedIntVEXA.Resol_AD=%d, AlphaTemp=%1.5f, L_AlphaInit=%1.5f, "
            "L_AlphaCodeurInit=%1.5f, delta_time=%1.5f, L_Alpha=%1.5f, L_DeltaRaw=%d, SpeedIntVEXA.Resol_DEC=%d, "
            "DeltaTemp=%1.5f, Exception=%s",
            raw_ad, a.Resol_AD, static_cast<double>(alpha_temp), static_cast<double>(ref.alpha_init),
            static_cast<double>(ref.alpha_codeur), static_cast<double>(delta_time), static_cast<double>(l_alpha),
            raw_dec, a.Resol_DEC, static_cast<double>(delta_temp), e.what());
        log(state, message);
        throw DriverError(message);
    }
    log(state, text::format("AlphaTemp=%1.6f DeltaTemp=%1.6f", static_cast<double>(alpha_temp),
                            static_cast<double>(delta_temp)));

    // The two direction flags count in opposite senses on the declination axis.
    const std::string terms = text::general(static_cast<double>(ref.delta_init)) + " " +
                              text::general(static_cast<double>(delta_temp)) + " " +
                              text::general(static_cast<double>(ref.delta_codeur));
    long double d = 0;
    if (a.DIR_DEC) {
        d = ref.delta_init + delta_temp - ref.delta_codeur;
        log(state, "GDelta1 " + terms);
    } else {
        d = ref.delta_init - delta_temp + ref.delta_codeur;
        log(state, "GDelta2 " + terms);
    }
    double folded = static_cast<double>(frac(d / kTwoPi) * kTwoPi);
    NormalizeAngle(folded);
    d = folded;

    SkyPosition p;
    const bool german = state.geometry.Monture_Allemande;
    if (d <= kPi / 2 || d > 3 * kPi / 2) {
        if (d >= 3 * kPi / 2) d -= kTwoPi;
        if (german) log(state, "Met à est");
    } else {
        d = kPi - d;
        l_alpha += kPi;
        p.west = german;
    }
    p.delta = static_cast<double>(d);
    if (german) WriteRegistryBool(*state.platform.registry, "TelescopeZenithOuest", p.west);
    {
        const Guard guard(state.WestLock);
        state.geometry.TelescopeZenithOuest = p.west;
    }
    double alpha = static_cast<double>(l_alpha);
    NormalizeAngle(alpha);
    p.alpha = alpha;
    return p;
}

// Steps 15 and 16: the controller's status.
void read_status(DriverState& state, StatusFields& f) {
    log(state, "No Slewing...");
    const std::string reply =
        link::SendCommand(state, state.link.PortHandle.get(), link::Command{link::cmd::ReadStatus, {}}, 10, 0);
    auto b = [&](size_t i) -> int32_t { return i <= reply.size() ? static_cast<uint8_t>(reply[i - 1]) : 0; };
    if (!reply.empty() && (b(1) != 0 || b(2) != 0)) {
        {
            const Guard guard(state.SpeedLock);
            state.ConsoleStatus.ControllerRate = 625000.0 / (b(1) * 256 + b(2) + b(3) / 10.0);
        }
        f.pec_index = b(4);
        {
            const Guard guard(state.EncoderLock);
            int32_t counter = b(5) * 256 + b(6);
            if (!state.SpeedIntVEXA.DIR_AD) counter = 25600 - counter;
            state.PecRecord.PecCounter = counter;
        }
        f.next_correction = (b(7) * 256 + b(8)) * 2;
        if (!state.SpeedIntVEXA.DIR_AD) f.next_correction = 25600 - f.next_correction;
    }
    f.pec_state = b(9) & 0x0F;
    f.byte9 = b(9);
    f.park = b(10);
    log(state, "Index Pec done...");
}

void hour_angle_for_console(DriverState& state, double alpha, StatusFields& f) {
    f.hour_angle = HourAngle(*state.platform.clock, state.site.TimeZoneHours, state.site.Longitude, alpha);
    const double h = f.hour_angle * 12 / std::numbers::pi;
    f.ha_hours = std::trunc(h);
    const double m = (std::fabs(h) - std::fabs(f.ha_hours)) * 60;
    f.ha_minutes = std::trunc(m);
    f.ha_seconds = (m - std::trunc(m)) * 60;
}

// Step 19: the console's requests to the controller's own PEC.
void send_pec_requests(DriverState& state) {
    static const link::Command kRequests[4] = {{link::cmd::WriteParameter, {0x2F, 0x01, 0, 0}},
                                               {link::cmd::WriteParameter, {0x2F, 0x00, 0, 0}},
                                               {link::cmd::ErasePec, {}},
                                               {link::cmd::RecordPec, {}}};
    const Guard guard(state.PecRecordLock);
    for (size_t i = 0; i < 4; ++i) {
        if (!state.PecRequests[i]) continue;
        state.PecRequests[i] = false;
        link::SendCommand(state, state.link.PortHandle.get(), kRequests[i], 0, 0);
    }
}

void publish(DriverState& state, const SkyPosition& p, int32_t raw_ad, int32_t raw_dec, double now,
             const StatusFields& f) {
    {
        const Guard guard(state.PositionLock);
        PositionState& pos = state.position;
        pos.Delta = pos.PolledDelta = p.delta;
        pos.Alpha = pos.PolledAlpha = p.alpha;
        pos.RawCountAD = pos.CalibCountAD = raw_ad;
        pos.RawCountDEC = pos.CalibCountDEC = raw_dec;
    }
    log(state, "End RetrieveAlphaDelta " + text::general(p.alpha) + " " + text::general(p.delta));
    const Guard guard(state.SpeedLock);
    ConsoleStatusRecord& c = state.ConsoleStatus;
    c.MeasuredSpeeds[ConsoleStatusRecord::kStartTime] = now;
    c.RawCountAD = raw_ad;
    c.RawCountDEC = raw_dec;
    c.HourAngleMinutes = f.ha_minutes;
    c.HourAngleHours = f.ha_hours;
    c.HourAngleSeconds = f.ha_seconds;
    c.PecPhase = f.pec_phase;
    c.PecIndex = f.pec_index;
    c.NextCorrection = f.next_correction;
    c.PecState = f.pec_state;
    c.ParkFlag = f.park;
    c.StatusByte9 = f.byte9;
    const Guard inner(state.EncoderLock);
    c.PecCounter = state.PecRecord.PecCounter;
}

bool poll(DriverState& state) {
    state.log.TraceInnerBegin(kTag);
    platform::SerialPort* port = state.link.PortHandle.get();
    const double now = state.platform.clock->now_local();
    Reference ref;
    long double delta_time = 0;
    {
        const Guard guard(state.PositionLock);
        PositionState& pos = state.position;
        pos.LastPollTime = now;
        ref = {pos.CalibCountAD, pos.CalibCountDEC, pos.L_AlphaInit, pos.L_AlphaCodeurInit, pos.L_DeltaInit,
               pos.L_DeltaCodeurInit};
        delta_time = (static_cast<long double>(now) - pos.CalibTime) * kSiderealRadPerDay;
        log(state, text::format("Delta Time=%1.10f rad", static_cast<double>(delta_time)));
    }
    int32_t raw_ad = 0, raw_dec = 0;
    if (link::ReadAlphaDeltaEncoder(state, port, raw_ad, raw_dec) == -1)
        disable_timers_and_raise(state, "Le port COM ne répond plus, pas de communication avec VEXA....");
    log(state, text::format("ReadAlphaDeltaEncoder %d , %d", raw_ad, raw_dec));
    const int64_t d_ad = static_cast<int64_t>(raw_ad) - ref.count_ad;
    const int64_t d_dec = static_cast<int64_t>(raw_dec) - ref.count_dec;
    log(state, text::format("Difference previous -> %1.1f , %1.1f", static_cast<double>(d_ad), static_cast<double>(d_dec)));
    if (!check_jump(state, ref, raw_ad, raw_dec, d_ad, d_dec)) return true;

    measure_speeds(state, now, raw_ad, raw_dec);
    const SkyPosition p = sky_position(state, ref, raw_ad, raw_dec, delta_time);
    {
        const Guard guard(state.SpeedLock);
        state.ConsoleStatus.TrackingRate = state.SpeedIntVEXA.V_Guidage_AD;
    }
    StatusFields f;
    if (!motion::IsAxisBusy(state, port, 0)) {
        read_status(state, f);
        hour_angle_for_console(state, p.alpha, f);
        if ((state.flags.KingActive || state.flags.PecActive) && !motion::IsAxisBusy(state, port, 0))
            f.pec_phase = motion::PeriodicRateUpdate(state, f.hour_angle, p.delta, state.site.Latitude);
        send_pec_requests(state);
    }
    publish(state, p, raw_ad, raw_dec, now, f);
    log(state, "InfosConsoleVar console var done");
    state.log.TraceInnerEnd(kTag);
    return true;
}

}  // namespace

bool RetrieveDataAlphaDelta_Internal(DriverState& state) {
    const std::lock_guard serial(state.PollLock);
    try {
        return poll(state);
    } catch (const std::exception& e) {
        log(state, std::string("Erreur fatale, exception globale : ") + e.what());
        throw DriverError(std::string("Erreur VEXAII, lecture périodique des codeurs -> ") + e.what());
    }
}

}  // namespace vexa::position
