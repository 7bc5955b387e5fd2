/*
 * The pure geometry of a GoTo, with no state. It turns a target into mount angles and picks the
 * side of the pier, flipping the target out of a critical zone. It chooses which axis starts late
 * and tests candidate delays by stepping a simulated path through InCriticalZone and TriggerMet.
 * It also computes the fork mount's travel and adds the backlash overshoot. ResolveGermanDelay
 * calls DelayBlocks, then PathAvoidsZones only when several blocks fire; refusals raise
 * DriverError before the caller moves anything.
 */
#include "motion/goto_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/driver_error.h"

namespace vexa::motion {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;

// The sum is taken in 64 bits so two 32-bit counts cannot wrap before the test; INT32_MAX + 10
// gives 2147483657 and throws.
int32_t checked_sum(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    if (sum < INT32_MIN || sum > INT32_MAX)
        throw DriverError("Erreur d'étendue : " + std::to_string(sum) + " ne tient pas dans un entier 32 bits");
    return static_cast<int32_t>(sum);
}

}  // namespace

int LatitudeSign(double latitude) { return latitude > 0 ? 1 : (latitude < 0 ? -1 : 0); }

// With H = 0, delta = 0, s = 1: unflipped gives L = pi/2, P = pi/2, flipped L = -pi/2, P = -pi/2.
// The two sides differ by pi in L and by sign in P.
MountAngles MountCoordinates(double hour_angle, double delta, int s, bool unflipped) {
    MountAngles a;
    if (unflipped) {
        a.L = hour_angle + kHalfPi;
        if (a.L > kPi) a.L -= kTwoPi;
        a.P = s * kHalfPi - delta;
    } else {
        a.L = hour_angle - kHalfPi;
        if (a.L < -kPi) a.L += kTwoPi;
        a.P = delta - s * kHalfPi;
    }
    return a;
}

Zones ZonesOf(const MountGeometry& g, int s) {
    Zones z;
    z.s = s;
    // limE and limW move the critical hour angles into L terms through the same ±pi/2 offsets as
    // MountCoordinates.
    z.limE = g.Angle_horaire_critique_Est - kHalfPi;
    z.limW = g.Angle_horaire_critique_Ouest + kHalfPi;
    z.decE = -s * kHalfPi + g.Declinaison_Critique_Est;
    z.decW = s * kHalfPi - g.Declinaison_Critique_Ouest;
    return z;
}

bool InCriticalZone(const Zones& z, double L, double P) {
    // Multiplying by s keeps the comparisons valid in both hemispheres; with s = 0 both P tests
    // read 0 < 0 or 0 > 0, so nothing is ever in a zone.
    const double sp = z.s * P;
    return (L > z.limW && sp < z.s * z.decW) || (L < z.limE && sp > z.s * z.decE);
}

GermanTarget PlanGermanTarget(const MountGeometry& g, int s, const GermanRequest& r) {
    GermanTarget out;
    // G2: the current right ascension brought next to the target's.
    double alpha0 = r.alpha0;
    if (alpha0 - r.alpha > kPi) alpha0 -= kTwoPi;
    if (alpha0 - r.alpha < -kPi) alpha0 += kTwoPi;
    // Spherical law of cosines; the clamp keeps rounding just past ±1 from turning acos into NaN.
    const double c = std::cos(alpha0 - r.alpha) * std::cos(r.delta) * std::cos(r.delta0) +
                     std::sin(r.delta) * std::sin(r.delta0);
    out.distance = std::acos(std::clamp(c, -1.0, 1.0));
    // A NaN distance also lands on same_position, since the comparison is false.
    out.same_position = !(out.distance > kSamePosition);

    if (!out.same_position) {
        // G3: the side of the pier, then out of the critical zones.
        const bool unflipped = out.distance > g.Rayon_minimal ? r.target_hour_angle < g.Angle_horaire_Retournement
                                                                : r.west0;
        out.target = MountCoordinates(r.target_hour_angle, r.delta, s, unflipped);
        if (InCriticalZone(ZonesOf(g, s), out.target.L, out.target.P)) {
            // L minus pi and P negated is the same sky point seen from the other side of the pier;
            // the wrap keeps L above -pi.
            out.target.L -= kPi;
            if (out.target.L < -kPi) out.target.L += kTwoPi;
            out.target.P = -out.target.P;
            out.zone_flip = true;
        }
        return out;
    }
    // G4, and a flip order during a park: the mount stays where it is.
    if (!g.Retournement_Autorise || r.parking) {
        out.target = {r.L0, r.P0};
        return out;
    }
    // G5: an order to flip, to be confirmed by the user.
    out.target.P = -r.P0;
    out.target.L = r.west0 ? r.L0 - kPi : r.L0 + kPi;
    // Red when the flipped position lies in a critical zone, Green otherwise.
    out.question = InCriticalZone(ZonesOf(g, s), out.target.L, out.target.P) ? FlipQuestion::Red : FlipQuestion::Green;
    return out;
}

std::vector<BlockChoice> DelayBlocks(const Zones& z, double k, bool west0, double L0, double P0, double L, double P) {
    std::vector<BlockChoice> out;
    const int s = z.s;
    // Each block's t is the DEC axis's time to its limit in hour-axis radians (distance over k).
    // An alpha_first choice carries an L trigger, otherwise a P trigger.
    const double dL = L - L0;
    const double sdP = s * (P - P0);
    // B1: leaving the east zone; the DEC axis waits until the hour axis is near its limit.
    if (double t = std::fabs(z.decE - P0) / k; z.limE - t > L0 && L > z.limE) out.push_back({1, true, z.limE - t});
    // B2: entering the east zone with the DEC axis moving to safety.
    if (double t = std::fabs(z.decE - P) / k; L0 > z.limE && z.limE - t > L && sdP < 0) {
        // When the DEC move to safety outlasts the hour axis's run to limE - t, DEC leads and RA
        // waits on a P value; otherwise RA leads and DEC waits on an L value.
        if (-sdP / k > L0 - z.limE + t)
            out.push_back({2, false, s * k * (L0 - z.limE + t) + P});
        else
            out.push_back({2, true, z.limE - (sdP + t) / k});
    }
    // B3: leaving the west zone.
    if (double t = std::fabs(z.decW - P0) / k; z.limW + t < L0 && L < z.limW) out.push_back({3, true, z.limW + t});
    // B4: entering the west zone.
    if (double t = std::fabs(z.decW - P) / k; L0 < z.limW && z.limW + t < L && sdP > 0) {
        if (sdP / k > z.limW - L0 + t)
            out.push_back({4, false, P - s * k * (z.limW - L0 + t)});
        else
            out.push_back({4, true, z.limW - (sdP - t) / k});
    }
    // B5: inside the free range, the DEC axis would otherwise sweep the tube low across it.
    const bool inside = z.limE < L0 && L0 < z.limW && z.limE < L && L < z.limW;
    // B5 needs both ends strictly inside (limE, limW), with a DEC time shorter than the RA travel
    // in the direction matching the side.
    if (inside && ((west0 && sdP > 0 && sdP / k < dL && L0 < 0) || (!west0 && sdP < 0 && sdP / k > dL && L0 > 0)))
        out.push_back({5, true, L - sdP / k});
    return out;
}

bool TriggerMet(const DelayTimerFields& f, bool german, const Zones& z, double L, double P, double hour_angle) {
    if (f.DabordAlpha) {
        // Moving up, this holds once L >= trigger; moving down, once L < trigger. With
        // AlphaCroissant, trigger 0.5 and L 0.6: false != true, so the trigger is met.
        if (german) return ((L < f.Declanchement) != f.AlphaCroissant) && z.limE < L && L < z.limW;
        return (hour_angle < f.Declanchement) != f.AlphaCroissant;
    }
    if (f.DabordDelta) return ((z.s * P < z.s * f.Declanchement) != f.DeltaCroissant);
    // No waiting axis: the trigger holds at once.
    return true;
}

bool PathAvoidsZones(const Zones& z, double k, double L0, double P0, double L, double P, bool alpha_first,
                     bool delta_first, double trigger) {
    DelayTimerFields f;
    f.DabordAlpha = alpha_first;
    f.DabordDelta = delta_first;
    f.Declanchement = trigger;
    f.AlphaCroissant = L > L0;
    f.DeltaCroissant = z.s * (P - P0) > 0;
    const double ra_time = std::fabs(L - L0);
    const double dec_time = std::fabs(P - P0) / k;
    // The sum of both times covers the axes run one after the other in about 4000 ticks, so 8002
    // iterations leave margin. The 1e-9 keeps dt positive when both times are zero.
    const double dt = (ra_time + dec_time) / 4000 + 1e-9;
    double l = L0, p = P0;
    bool ra_moving = !delta_first, dec_moving = !alpha_first;
    // A start inside a zone is tolerated until the path first leaves it; any later entry fails.
    bool leaving_start_zone = InCriticalZone(z, L0, P0);
    for (int i = 0; i < 8002; ++i) {
        if ((alpha_first && !dec_moving) || (delta_first && !ra_moving)) {
            // Exact equality works because the min/max steps land on L or P exactly.
            const bool leader_done = alpha_first ? l == L : p == P;
            // The hour angle argument is unused on the German branch.
            if (leader_done || TriggerMet(f, true, z, l, p, 0)) {
                dec_moving = true;
                ra_moving = true;
            }
        }
        if (ra_moving) l = L > L0 ? std::min(L, l + dt) : std::max(L, l - dt);
        if (dec_moving) p = P > P0 ? std::min(P, p + k * dt) : std::max(P, p - k * dt);
        const bool in_zone = InCriticalZone(z, l, p);
        if (!in_zone) leaving_start_zone = false;
        if (in_zone && !leaving_start_zone) return false;
        if (l == L && p == P) return true;
    }
    return true;
}

DelayPlan ResolveGermanDelay(const Zones& z, double k, bool west0, double L0, double P0, double L, double P) {
    DelayPlan plan;
    const std::vector<BlockChoice> blocks = DelayBlocks(z, k, west0, L0, P0, L, P);
    for (const BlockChoice& b : blocks) plan.fired.push_back(b.block);
    // No block fired: both flags stay false, kept stays 0 and both axes start together.
    if (blocks.empty()) return plan;
    // One block: its choice. Several: the last one's (it overwrote the others' trigger), or else
    // the first other whose path keeps out of the zones.
    const BlockChoice* kept = &blocks.back();
    if (blocks.size() > 1) {
        auto safe = [&](const BlockChoice& b) {
            return PathAvoidsZones(z, k, L0, P0, L, P, b.alpha_first, !b.alpha_first, b.trigger);
        };
        const bool mixed = std::any_of(blocks.begin(), blocks.end(), [&](const BlockChoice& b) {
            return b.alpha_first != blocks.front().alpha_first;
        });
        // In effect the last block is kept when its path is safe, else the nearest earlier safe
        // block, walking backwards. A single block is kept without a path test.
        if (mixed || !safe(*kept)) {
            kept = nullptr;
            for (auto it = blocks.rbegin(); it != blocks.rend() && kept == nullptr; ++it)
                if (safe(*it)) kept = &*it;
        }
    }
    if (kept == nullptr)
        throw DriverError(
            "GoTo refusé : aucun départ décalé d'un axe ne garde le télescope hors des zones critiques sur ce trajet. "
            "Pointez d'abord une position intermédiaire.");
    plan.DabordAlpha = kept->alpha_first;
    plan.DabordDelta = !kept->alpha_first;
    plan.Declanchement = kept->trigger;
    plan.kept = kept->block;
    return plan;
}

ForkPlan PlanFork(bool passage_interdit, double k, const ForkRequest& r) {
    ForkPlan out;
    out.alpha = r.alpha;
    out.P = r.delta - kHalfPi;
    out.dP = r.delta - r.delta0;
    if (passage_interdit) {
        out.dL = r.target_hour_angle - r.pointing_hour_angle;
    } else if (r.alpha - kPi > r.alpha0) {
        out.dL = r.alpha0 + kTwoPi - r.alpha;
    } else {
        // alpha0 = 6.2, alpha = 0.1: alpha becomes 6.383 and dL ≈ -0.183; the caller sees the
        // turned value.
        if (r.alpha0 - kPi > r.alpha) out.alpha = r.alpha + kTwoPi;
        out.dL = r.alpha0 - out.alpha;
    }
    // DEC waits only on a downward DEC move shorter than the RA travel. dL = 1, dP = -0.2, k = 0.5
    // gives trigger H - 0.4; fired records 0.
    if (out.dP < 0 && std::fabs(out.dP) / k < std::fabs(out.dL)) {
        out.delay.DabordAlpha = true;
        out.delay.Declanchement = out.dL > 0 ? r.target_hour_angle + out.dP / k : r.target_hour_angle - out.dP / k;
        out.delay.fired = {0};
    }
    return out;
}

Overshoot AddBacklashOvershoot(int32_t n, int32_t m, const OvershootInput& in) {
    Overshoot o{n, m, false, false, false};
    if (!in.activated) return o;
    // A negative RA count is pushed steps_ad further.
    if (o.n < 0) {
        o.alpha = true;
        o.n = checked_sum(o.n, -int64_t{in.steps_ad});
    }
    auto add = [&] {
        o.delta = true;
        o.m = checked_sum(o.m, in.steps_dec);
        o.dec_plus = true;
    };
    auto subtract = [&] {
        o.delta = true;
        o.m = checked_sum(o.m, -int64_t{in.steps_dec});
        o.dec_plus = false;
    };
    switch (in.mode) {
        case 1:
            // backlash_arcmin / 60 is a double division: 30 arcmin gives 89.5°, about 1.562 rad,
            // and above that no DEC overshoot is added.
            if (o.m > 0 && (90 - in.backlash_arcmin / 60) * kPi / 180 > in.delta0) add();
            break;
        case 2:
            if (o.m < 0 && (in.backlash_arcmin / 60 - 90) * kPi / 180 < in.delta0) subtract();
            break;
        case 3:
        case 4: {
            // Towards the zenith: the target is above the pole's altitude circle on this side.
            const bool f = (std::cos(in.target_hour_angle) * std::tan(in.delta) > std::tan(in.latitude)) != (in.P < 0);
            // Mode 4 inverts the zenith test of mode 3; other modes leave m untouched.
            const bool up = in.mode == 3 ? f : !f;
            if (o.m > 0 && up)
                add();
            else if (o.m < 0 && !up)
                subtract();
            break;
        }
        default:
            break;
    }
    return o;
}

}  // namespace vexa::motion
