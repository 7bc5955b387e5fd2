#include "position/calibration.h"

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "base/text.h"
#include "state/pier_side.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "link/transaction.h"
#include "axis/axis_wait.h"
#include "axis/moves.h"

namespace vexa::position {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

double AxisAngle(int32_t count, int32_t resolution) {
    const double turns = static_cast<double>(count) / static_cast<double>(resolution);
    return (turns - std::trunc(turns)) * kTwoPi;
}

bool CalibrateCodeursDevice(DriverState& state, double alpha, double delta) {
    RequireFiniteInput("delta", delta);
    // A declination beyond a pole is no place of the sky; on a German mount it would be folded
    // into the other side of the pier.
    if (std::fabs(delta) > std::numbers::pi / 2)
        throw DriverError(text::format("Déclinaison hors limites : %s rad (de -π/2 à π/2)", text::general(delta)));
    return CalibrateOnStoredPosition(state, alpha, delta);
}

bool CalibrateOnStoredPosition(DriverState& state, double alpha, double delta) {
    RequireFiniteInput("alpha", alpha);
    RequireFiniteInput("delta", delta);
    Log& log = state.log;
    constexpr const char* kTag = "Calibrate";
    log.TraceBegin(kTag);
    bool result = false;
    log.LogTagged(kTag, "Start Calibrate " + text::general(alpha) + " " + text::general(delta));
    if (!motion::IsAxisBusy(state, 0)) {
        if (state.geometry.Monture_Allemande && TelescopeOuest(state)) {
            delta = std::numbers::pi - delta;
            alpha = alpha + std::numbers::pi;
        }
        log.LogTagged(kTag, "Calibrate1 " + text::general(alpha) + " " + text::general(delta));
        NormalizeAngle(alpha);
        int32_t count_ad = 0, count_dec = 0;
        // A reference built on counts that did not all arrive, or on a count torn by a carry
        // between two byte reads while the axis tracks, would misplace every later position.
        const bool read = link::ReadAlphaDeltaEncoder(state.link, count_ad, count_dec) == 0;
        // Stamped, as the poll stamps its counts, when their reading ends: the low bytes, which
        // carry the motion of the tracking axis, are read last.
        const double read_time = state.platform.clock->now_local();
        if (read) {
            const Guard guard(state.PositionLock);
            PositionState& p = state.position;
            p.CalibCountAD = count_ad;
            p.CalibCountDEC = count_dec;
            p.L_AlphaCodeurInit = AxisAngle(count_ad, state.SpeedIntVEXA.Resol_AD);
            p.L_DeltaCodeurInit = AxisAngle(count_dec, state.SpeedIntVEXA.Resol_DEC);
            log.LogTagged(kTag, "Calibrate2 " + text::general(p.L_AlphaCodeurInit) + " " +
                                    text::general(p.L_DeltaCodeurInit));
            p.L_AlphaInit = alpha;
            p.L_DeltaInit = delta < 0 ? delta + kTwoPi : delta;
            log.LogTagged(kTag, "Calibrate3 " + text::general(p.L_AlphaInit) + " " + text::general(p.L_DeltaInit));
            p.Alpha = alpha;
            p.Delta = delta;
            p.CalibTime = read_time;
            p.LastPollTime = p.CountTime = p.CalibTime;
            p.Established = true;
            result = true;
        }
    }
    log.LogTagged(kTag, "End Calibrate");
    log.TraceEnd(kTag);
    return result;
}

}  // namespace vexa::position
