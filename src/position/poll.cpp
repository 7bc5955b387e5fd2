#include "position/poll.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "frame/registry_helpers.h"
#include "base/text.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "axis/axis_wait.h"
#include "axis/moves.h"
#include "axis/pulse_stops.h"
#include "axis/rates.h"
#include "position/sky_position.h"

namespace vexa::position {

namespace {

constexpr const char* kTag = "RetrieveDataAlphaDelta_Internal";

// x minus its integer part toward zero: keeps the sign of x.
long double frac(long double x) { return x - std::trunc(x); }

void log(DriverState& state, const std::string& text) { state.log.LogTagged(kTag, text); }

using Reference = CalibrationReference;

// The longest of the poll's exchanges on the wire ('r': an eight-byte frame and an eleven-byte
// reply), with the controller's reply latency: the poll holds back an exchange when a guide
// pulse's stop is due within this time.
constexpr double kPollExchangeSeconds = 0.015;

// A reading of the counts that took longer than this (a line that stalled across several
// time-outs) is made again: its bytes were read at moments too far apart to form one count. A
// line that answers every request a second late still reads its counts well within it.
constexpr double kTrustedReadSeconds = 20.0;

void yield_to_pulse_stops(DriverState& state) { motion::YieldToPulseStops(state, kPollExchangeSeconds); }

// The controller's status ('r'), as far as this poll read it.
struct StatusFields {
    int32_t pec_index = 0, next_correction = 0, pec_state = 0, park = 0, byte9 = 0;
    double hour_angle = 0;
    double pec_phase = 0;
    double ha_minutes = 0, ha_hours = 0, ha_seconds = 0;
};

void disable_timers_and_log(DriverState& state, const std::string& message) {
    if (state.StopSequenceTimers) state.StopSequenceTimers();
    log(state, message);
}

enum class Jump { Accepted, Tolerated, TooMany };

std::string jump_limit_message(const Reference& ref, int32_t raw_ad, int32_t raw_dec) {
    return text::format("Erreur critique de lecture des codeurs VEXAII, la différence entre 5 lectures "
                        "consécutives est trop importante :  RAi=%d,RAf=%d <-> DECi=%d,DECf=%d",
                        ref.count_ad, raw_ad, ref.count_dec, raw_dec);
}

// How far an axis may have gone since the last accepted reading, `seconds` ago: a tenth of a turn,
// plus what it can travel meanwhile at its fastest configured speed. Without the travel, a slew
// that outran a slow or interrupted line would be taken for a jump at every later reading, and
// the poll would stay in its critical error although the encoders are sound.
double jump_limit(const DriverState& state, uint8_t axis, double seconds) {
    const double tenth = static_cast<double>(state.SpeedIntVEXA.ResolOf(axis) / 10);
    const double travel = std::floor(motion::FastestSpeed(state, axis) * std::max(seconds, 0.0));
    return tenth + travel;
}

// A reading further than jump_limit from the last accepted one is rejected; six in a row are
// tolerated, the seventh disables the driver's timers.
Jump check_jump(DriverState& state, const Reference& ref, int32_t raw_ad, int32_t raw_dec, int64_t d_ad,
                int64_t d_dec, double seconds) {
    const bool too_far = static_cast<double>(std::llabs(d_ad)) > jump_limit(state, 0, seconds) ||
                         static_cast<double>(std::llabs(d_dec)) > jump_limit(state, 1, seconds);
    if (!too_far) {
        state.JumpRejectCount = 0;
        log(state, "différence OK");
        return Jump::Accepted;
    }
    log(state, text::format("différence trop forte (%d) !", state.JumpRejectCount));
    if (state.JumpRejectCount <= 5) {
        ++state.JumpRejectCount;
        return Jump::Tolerated;
    }
    disable_timers_and_log(state, jump_limit_message(ref, raw_ad, raw_dec));
    return Jump::TooMany;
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

// Steps 8 to 12: right ascension and declination of the counts, and the pier side, published
// in TelescopeZenithOuest; the registry is written on the first poll and when the side changes.
SkyPosition sky_position(DriverState& state, const Reference& ref, int32_t raw_ad, int32_t raw_dec, double now) {
    const SkySettings settings = SkySettingsOf(state);
    SkyComputation c;
    try {
        c = ComputeSkyPosition(settings, ref, raw_ad, raw_dec, now);
    } catch (const std::exception& e) {
        const std::string message = text::format(
            "Erreur de calcul : L_AlphaRaw=%d, SpeedIntVEXA.Resol_AD=%d, AlphaTemp=%1.5f, L_AlphaInit=%1.5f, "
            "L_AlphaCodeurInit=%1.5f, delta_time=%1.5f, L_Alpha=%1.5f, L_DeltaRaw=%d, SpeedIntVEXA.Resol_DEC=%d, "
            "DeltaTemp=%1.5f, Exception=%s",
            raw_ad, settings.Resol_AD, 0.0, static_cast<double>(ref.alpha_init), static_cast<double>(ref.alpha_codeur),
            static_cast<double>(SiderealAngleSince(ref.calib_time, now)), 0.0, raw_dec, settings.Resol_DEC, 0.0,
            e.what());
        log(state, message);
        throw DriverError(message);
    }
    log(state, text::format("AlphaTemp=%1.6f DeltaTemp=%1.6f", static_cast<double>(c.alpha_temp),
                            static_cast<double>(c.delta_temp)));
    log(state, std::string(settings.DIR_DEC ? "GDelta1 " : "GDelta2 ") +
                   text::general(static_cast<double>(ref.delta_init)) + " " +
                   text::general(static_cast<double>(c.delta_temp)) + " " +
                   text::general(static_cast<double>(ref.delta_codeur)));
    const SkyPosition& p = c.position;
    const bool german = settings.Monture_Allemande;
    if (german && !c.folded) log(state, "Met à est");
    bool changed = false;
    {
        const Guard guard(state.WestLock);
        changed = state.geometry.TelescopeZenithOuest != p.west;
        state.geometry.TelescopeZenithOuest = p.west;
    }
    if (german && (changed || !state.PierSideWritten)) {
        WriteRegistryBool(*state.platform.registry, "TelescopeZenithOuest", p.west);
        state.PierSideWritten = true;
    }
    return p;
}

// The status fields as the last status the controller gave set them.
void last_status(DriverState& state, StatusFields& f) {
    const Guard guard(state.SpeedLock);
    const ConsoleStatusRecord& c = state.ConsoleStatus;
    f.pec_index = c.PecIndex;
    f.next_correction = c.NextCorrection;
    f.pec_state = c.PecState;
    f.byte9 = c.StatusByte9;
    f.park = c.ParkFlag;
}

// Steps 15 and 16: the controller's status. A status the controller refuses (negative
// acknowledge), leaves unanswered or cuts short carries no status bytes: the last status is kept
// and the position, read before, still stands.
void read_status(DriverState& state, StatusFields& f) {
    log(state, "No Slewing...");
    yield_to_pulse_stops(state);
    const link::StatusReply read = link::ReadStatus(state.link, 0);
    if (!read.status) {
        const link::Reply& status = read.reply;
        log(state, status.answered && !status.acknowledged
                       ? "État du contrôleur refusé (réponse " + status.text + " au lieu de 6) : l'état précédent est gardé"
                       : std::string("État du contrôleur non reçu en entier : l'état précédent est gardé"));
        last_status(state, f);
        return;
    }
    const link::ControllerStatus& c = *read.status;
    if (c.rate_high != 0 || c.rate_low != 0) {
        {
            const Guard guard(state.SpeedLock);
            state.ConsoleStatus.ControllerRate =
                link::kStepClockHz / link::DecodeRatePeriod(c.rate_high, c.rate_low, c.rate_tenths);
        }
        f.pec_index = c.pec_index;
        {
            const Guard guard(state.EncoderLock);
            int32_t counter = c.pec_counter;
            if (!state.SpeedIntVEXA.DIR_AD) counter = link::kPecCounterModulus - counter;
            state.PecRecord.PecCounter = counter;
        }
        f.next_correction = int32_t{c.next_correction} * 2;
        if (!state.SpeedIntVEXA.DIR_AD) f.next_correction = link::kPecCounterModulus - f.next_correction;
    }
    f.pec_state = c.pec_state();
    f.byte9 = c.byte9;
    f.park = c.park;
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
        yield_to_pulse_stops(state);
        link::SendCommand(state.link, kRequests[i], 0, 0);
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
        pos.CountTime = now;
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

PollResult failure(PollOutcome outcome, std::string message) { return {outcome, std::move(message)}; }

// Both counts, never torn by a carry between two byte reads. An axis whose count moved further
// since the reference than its slow speeds allow is moving fast: its count is checked whatever
// its low byte; one whose count has not moved at all is not checked. False (logged) when a byte could not be read.
bool read_counts(DriverState& state, const Reference& ref, double seconds, int32_t& raw_ad,
                 int32_t& raw_dec) {
    AxisSettings& a = state.SpeedIntVEXA;
    const auto slow_travel = [&](uint8_t axis) {
        const AxisSettings::Axis x = a.ForAxis(axis);
        const double fastest_slow = std::max({std::fabs(x.V_Guidage), std::fabs(x.V_Corr_P), std::fabs(x.V_Corr_M)});
        return 2.0 * fastest_slow * std::max(seconds, 0.0) + 4.0 * link::kCarryMarginSteps;
    };
    const auto motion = [&](uint8_t axis, int32_t count) {
        const int64_t moved = static_cast<int64_t>(count) - (axis == 0 ? ref.count_ad : ref.count_dec);
        if (moved == 0) return link::CountMotion::Still;
        return static_cast<double>(moved < 0 ? -moved : moved) > slow_travel(axis) ? link::CountMotion::Fast
                                                                                    : link::CountMotion::Slow;
    };
    return link::ReadAlphaDeltaEncoder(state.link, raw_ad, raw_dec, motion,
                                       [&state] { yield_to_pulse_stops(state); }) == 0;
}

// Both counts and the time they were read (local days): the end of the reading, as the low bytes,
// which carry the motion, are read last.
struct Counts {
    int32_t ad = 0, dec = 0;
    double time = 0;
    double seconds = 0;  // how long the reading took
};

enum class Read { Done, Silent, TooSlow };

// Reads the counts; a reading that took longer than kTrustedReadSeconds is made again (the line
// that stalled answers again), and one that is slow twice is not used.
Read read_counts_timed(DriverState& state, const Reference& ref, double seconds,
                       Counts& c) {
    const platform::Clock& clock = *state.platform.clock;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double before = clock.now_local();
        if (!read_counts(state, ref, seconds, c.ad, c.dec)) return Read::Silent;
        const double after = clock.now_local();
        c.seconds = (after - before) * 86400.0;
        c.time = after;
        if (c.seconds <= kTrustedReadSeconds) return Read::Done;
        log(state, text::format("Lecture des codeurs trop longue (%1.1f s) : les comptes sont relus", c.seconds));
    }
    return Read::TooSlow;
}

bool is_axis_busy(DriverState& state, uint8_t axis) {
    yield_to_pulse_stops(state);
    return motion::IsAxisBusy(state, axis);
}

PollResult poll(DriverState& state) {
    state.log.TraceInnerBegin(kTag);
    const double now = state.platform.clock->now_local();
    Reference ref;
    double previous_poll = now, count_time = now;
    {
        const Guard guard(state.PositionLock);
        PositionState& pos = state.position;
        previous_poll = pos.LastPollTime;
        count_time = pos.CountTime;
        pos.LastPollTime = now;
        ref = {pos.CalibCountAD,     pos.CalibCountDEC,     pos.L_AlphaInit, pos.L_AlphaCodeurInit,
               pos.L_DeltaInit,      pos.L_DeltaCodeurInit, pos.CalibTime};
        log(state, text::format("Delta Time=%1.10f rad", static_cast<double>(SiderealAngleSince(ref.calib_time, now))));
    }
    Counts counts;
    switch (read_counts_timed(state, ref, (now - previous_poll) * 86400.0, counts)) {
        case Read::Done: break;
        case Read::Silent: {
            constexpr const char* kSilent = "Le port COM ne répond plus, pas de communication avec VEXA....";
            disable_timers_and_log(state, kSilent);
            return failure(PollOutcome::LinkFailure, kSilent);
        }
        case Read::TooSlow:
            return failure(PollOutcome::Failed,
                           text::format("Lecture des codeurs trop longue (%1.1f s) : position non publiée", counts.seconds));
    }
    // The sky position goes with the moment the counts were read, not with the poll's start.
    const int32_t raw_ad = counts.ad, raw_dec = counts.dec;
    const double read_time = counts.time;
    log(state, text::format("ReadAlphaDeltaEncoder %d , %d", raw_ad, raw_dec));
    const int64_t d_ad = static_cast<int64_t>(raw_ad) - ref.count_ad;
    const int64_t d_dec = static_cast<int64_t>(raw_dec) - ref.count_dec;
    log(state, text::format("Difference previous -> %1.1f , %1.1f", static_cast<double>(d_ad), static_cast<double>(d_dec)));
    // Before any calibration there is no reading to measure the travel from.
    const double since_counts = count_time > 0 ? (read_time - count_time) * 86400.0 : 0.0;
    switch (check_jump(state, ref, raw_ad, raw_dec, d_ad, d_dec, since_counts)) {
        case Jump::Accepted: break;
        case Jump::Tolerated: return {PollOutcome::JumpRejected, {}};
        case Jump::TooMany: return failure(PollOutcome::JumpLimit, jump_limit_message(ref, raw_ad, raw_dec));
    }

    measure_speeds(state, read_time, raw_ad, raw_dec);
    const SkyPosition p = sky_position(state, ref, raw_ad, raw_dec, read_time);
    {
        const Guard guard(state.SpeedLock);
        state.ConsoleStatus.TrackingRate = state.SpeedIntVEXA.V_Guidage_AD;
    }
    StatusFields f;
    if (!is_axis_busy(state, 0)) {
        read_status(state, f);
        hour_angle_for_console(state, p.alpha, f);
        if ((state.flags.KingActive || state.flags.PecActive) && !is_axis_busy(state, 0)) {
            yield_to_pulse_stops(state);
            f.pec_phase = motion::PeriodicRateUpdate(state, f.hour_angle, p.delta, state.site.Latitude);
        }
        send_pec_requests(state);
    }
    publish(state, p, raw_ad, raw_dec, read_time, f);
    log(state, "InfosConsoleVar console var done");
    state.log.TraceInnerEnd(kTag);
    return {PollOutcome::Accepted, {}};
}

}  // namespace

PollResult PollEncoders(DriverState& state) {
    const std::lock_guard serial(state.PollLock);
    PollResult result;
    try {
        result = poll(state);
    } catch (const std::exception& e) {
        result = failure(PollOutcome::Failed, e.what());
    }
    if (!result.ok()) log(state, "Erreur fatale, exception globale : " + result.error);
    return result;
}

bool RetrieveDataAlphaDelta_Internal(DriverState& state) {
    const PollResult result = PollEncoders(state);
    if (!result.ok()) throw DriverError("Erreur VEXAII, lecture périodique des codeurs -> " + result.error);
    return true;
}

}  // namespace vexa::position
