/*
 * Turns the teeth counts of the two axis wheels into microstep resolutions and speeds, and formats
 * them as label texts. It also copies them into the parameter edits, and can rebuild the same
 * labels from whatever the edits hold. EvaluateSpeeds feeds both EvaluationLabels and UseResults.
 * CurrentLabels reads only the edits, so it needs no prior evaluation. Each speed is a resolution
 * divided by a time in seconds, and each label converts it back through kArcsecondsPerTurn or 360
 * degrees per turn.
 */
#include "windows/speed_calculator.h"

#include <cmath>
#include <charconv>
#include <cstdint>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

// Seconds for one turn at the centring speed (0.1 degree per second) and the fast speed (2).
constexpr double kSlowTurnSeconds = 3600.0;
// A 360-degree turn takes 3600 s at 0.1 degree per second and 180 s at 2 degrees per second, so a
// resolution divided by these gives microsteps per second.
constexpr double kFastTurnSeconds = 180.0;
// Alpha's plus and minus corrections scale its tracking speed, while both Delta corrections apply
// one factor to the sidereal rate of the Delta wheel.
constexpr double kPlusFactorAlpha = 1.25, kMinusFactorAlpha = 0.8, kFactorDelta = 0.37;

// A parse failure, zero, a negative or anything past INT32_MAX raises, so callers may divide by
// the result.
int32_t positive_integer(const std::string& text, const std::string& field) {
    const auto v = text::parse_int(text);
    if (!v || *v <= 0 || *v > INT32_MAX)
        throw DriverError(field + " : '" + text + "' n'est pas un nombre entier positif !");
    return static_cast<int32_t>(*v);
}

int32_t resolution_of_teeth(const std::string& text, const std::string& field) {
    // The product is formed in 64 bits so a large teeth count cannot overflow before the 32-bit
    // limit is checked.
    const int64_t r = int64_t{positive_integer(text, field)} * kStepsPerTooth;
    if (r > INT32_MAX) throw DriverError(field + " : '" + text + "' dents donnent une résolution trop grande !");
    return static_cast<int32_t>(r);
}

double number(const std::string& text, const std::string& field) {
    const auto v = text::parse_double(text);
    if (!v) throw DriverError(field + " : '" + text + "' n'est pas un nombre !");
    return *v;
}

// The last figure is arcseconds per microstep: a resolution of 1296000 gives 1.00.
std::string resolution_label(const char* unit, int32_t resolution) {
    return "Résolution codeur = " + std::to_string(resolution) + unit + text::fixed(kArcsecondsPerTurn / resolution, 2) +
           " \"/µpas";
}

// Converts microsteps per second into arcseconds per second: 11.606 at a resolution of 1000000
// gives about 15.04.
std::string arcsec_label(const char* head, double speed, int speed_decimals, int32_t resolution, const char* arrow) {
    return head + FixedDigits(speed, 6, speed_decimals) + arrow +
           FixedDigits(speed * kArcsecondsPerTurn / resolution, 6, 1) + " sec d'arc/sec";
}

// A resolution of 1000000 and 277.78 microsteps per second give 0.1 degree per second.
std::string degrees_label(const char* head, double speed, int32_t resolution) {
    return head + FixedDigits(speed, 6, 1) + " uPas/sec => " + FixedDigits(speed * 360.0 / resolution, 6, 1) + "°/sec";
}

constexpr const char* kSid = "Vit. Sidérale = ";
constexpr const char* kGuide = "Vit. Guidage = ";
constexpr const char* kCorr = "Vit. Correction = ";
constexpr const char* kSlow = "Vit. Pointage Lente  = ";
constexpr const char* kFast = "Vit. Pointage Rapide  = ";

}  // namespace

std::string FixedDigits(double value, int precision, int decimals) {
    if (!std::isfinite(value)) return text::fixed(value, decimals);
    if (value == 0) return text::fixed(0.0, decimals);
    // Digits before the point: 123.456 gives 2 + 1 = 3, and 0.05 gives -2 + 1 = -1.
    const int integer_digits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    if (integer_digits > precision) {
        char buf[64];
        // With precision 6, 1234567.0 prints as 1.23457E+06, because precision - 1 digits follow
        // the point.
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
        std::string s(buf, res.ptr);
        for (char& c : s) c = c == 'e' ? 'E' : c;
        return s;
    }
    // Decimals past the significant digits are zeroed, not dropped: 12345.678 with precision 6 and
    // 6 decimals keeps 1 and prints 12345.700000.
    const int kept = std::min(decimals, precision - integer_digits);
    const double scale = std::pow(10.0, kept);
    const double rounded = std::nearbyint(value * scale) / scale;
    return text::fixed(rounded, decimals);
}

// With an Alpha resolution of 1000000, tracking is 1000000 / 86164.101 ≈ 11.606, plus correction ≈
// 14.51, minus ≈ 9.28, slow pointing ≈ 277.78 and fast ≈ 5555.56 microsteps per second.
CalculatorResults EvaluateSpeeds(const std::string& teeth_alpha, const std::string& teeth_delta) {
    CalculatorResults r;
    r.resol_alpha = resolution_of_teeth(teeth_alpha, "Roue dentée Alpha");
    r.resol_delta = resolution_of_teeth(teeth_delta, "Roue dentée Delta");
    r.guidage_alpha = r.resol_alpha / kSiderealDaySeconds;
    // Delta gets no tracking speed, and its plus and minus corrections come out equal.
    r.guidage_delta = 0;
    const double sidereal_delta = r.resol_delta / kSiderealDaySeconds;
    r.corr_p_alpha = r.guidage_alpha * kPlusFactorAlpha;
    r.corr_m_alpha = r.guidage_alpha * kMinusFactorAlpha;
    r.corr_p_delta = sidereal_delta * kFactorDelta;
    r.corr_m_delta = sidereal_delta * kFactorDelta;
    r.point_l_alpha = r.resol_alpha / kSlowTurnSeconds;
    r.point_l_delta = r.resol_delta / kSlowTurnSeconds;
    r.point_r_alpha = r.resol_alpha / kFastTurnSeconds;
    r.point_r_delta = r.resol_delta / kFastTurnSeconds;
    return r;
}

// The pointing labels print fixed degree rates, which match because those speeds were derived from
// exactly those rates. The Delta guiding label is a fixed zero.
CalculatorLabels EvaluationLabels(const CalculatorResults& r) {
    CalculatorLabels l;
    l.LabelResolAlpha = resolution_label(" µPas/tour ", r.resol_alpha);
    l.LabelResolDelta = resolution_label(" µPas/tour ", r.resol_delta);
    l.LabelVitSid = arcsec_label(kSid, r.guidage_alpha, 6, r.resol_alpha, " uPas/sec =>");
    l.Label2VitCorrAlpha = arcsec_label(kCorr, r.corr_p_alpha, 3, r.resol_alpha, " uPas/sec=>");
    l.LabelVitPointLentAlpha = kSlow + FixedDigits(r.point_l_alpha, 6, 1) + " uPas/sec => 0,1°/sec";
    l.LabelVitPointRapideAlpha = kFast + FixedDigits(r.point_r_alpha, 6, 1) + " uPas/sec => 2°/sec";
    l.LabelVitGuidage = "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec";
    l.Label2VitCorrDelta = arcsec_label(kCorr, r.corr_p_delta, 3, r.resol_delta, " uPas/sec =>");
    l.LabelVitPointLentDelta = kSlow + FixedDigits(r.point_l_delta, 6, 1) + " uPas/sec => 0,1°/sec";
    l.LabelVitPointRapideDelta = kFast + FixedDigits(r.point_r_delta, 6, 1) + " uPas/sec => 2°/sec";
    return l;
}

// axis[0] is Alpha and axis[1] Delta. Alpha's tracking speed keeps 3 decimals and every other
// speed 2. Resolutions are written as integers, so CurrentLabels can parse them back.
void UseResults(const CalculatorResults& r, ParameterFields& fields) {
    AxisFields& a = fields.axis[0];
    AxisFields& d = fields.axis[1];
    a.Resol = std::to_string(r.resol_alpha);
    d.Resol = std::to_string(r.resol_delta);
    a.V_Guidage = text::fixed(r.guidage_alpha, 3);
    d.V_Guidage = text::fixed(r.guidage_delta, 2);
    a.V_Corr_P = text::fixed(r.corr_p_alpha, 2);
    d.V_Corr_P = text::fixed(r.corr_p_delta, 2);
    a.V_Corr_M = text::fixed(r.corr_m_alpha, 2);
    d.V_Corr_M = text::fixed(r.corr_m_delta, 2);
    a.V_Point_L = text::fixed(r.point_l_alpha, 2);
    d.V_Point_L = text::fixed(r.point_l_delta, 2);
    a.V_Point_R = text::fixed(r.point_r_alpha, 2);
    d.V_Point_R = text::fixed(r.point_r_delta, 2);
}

// Both resolutions are parsed before any speed, so a bad resolution is reported first. The
// pointing speeds are converted to degrees with their own axis resolution.
CalculatorLabels CurrentLabels(const ParameterFields& fields) {
    const AxisFields& a = fields.axis[0];
    const AxisFields& d = fields.axis[1];
    const int32_t ra = positive_integer(a.Resol, "Edit_Resol_AD");
    const int32_t rd = positive_integer(d.Resol, "Edit_Resol_DEC");
    CalculatorLabels l;
    l.LabelResolAlpha = resolution_label(" uPas/tour ", ra);
    l.LabelResolDelta = resolution_label(" uPas/tour ", rd);
    l.LabelVitSid = arcsec_label(kSid, number(a.V_Guidage, "Edit_V_Guidage_AD"), 6, ra, " uPas/sec =>");
    l.Label2VitCorrAlpha = arcsec_label(kCorr, number(a.V_Corr_P, "Edit_V_Corr_P_AD"), 3, ra, " uPas/sec =>");
    l.LabelVitPointLentAlpha = degrees_label(kSlow, number(a.V_Point_L, "Edit_V_Point_L_AD"), ra);
    l.LabelVitPointRapideAlpha = degrees_label(kFast, number(a.V_Point_R, "Edit_V_Point_R_AD"), ra);
    l.LabelVitGuidage = arcsec_label(kGuide, number(d.V_Guidage, "Edit_V_Guidage_DEC"), 6, rd, " uPas/sec =>");
    l.Label2VitCorrDelta = arcsec_label(kCorr, number(d.V_Corr_P, "Edit_V_Corr_P_DEC"), 3, rd, " uPas/sec =>");
    l.LabelVitPointLentDelta = degrees_label(kSlow, number(d.V_Point_L, "Edit_V_Point_L_DEC"), rd);
    l.LabelVitPointRapideDelta = degrees_label(kFast, number(d.V_Point_R, "Edit_V_Point_R_DEC"), rd);
    return l;
}

}  // namespace vexa::config
