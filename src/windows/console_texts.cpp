/*
 * Turns the poll's numbers into the console's strings. Each function returns a placeholder text
 * instead of throwing for non-finite values or zero divisors.
 */
#include "windows/console_texts.h"

#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace vexa::windows {

std::string FormatSignedHours(double hours) {
    const int64_t whole = std::llround(std::fabs(hours));
    const std::string digits = std::to_string(whole);
    // The sign comes from signbit, so -0.0 and -0.4 both give "- 00", and -3 gives "- 03".
    return std::string(std::signbit(hours) ? "- " : "+ ") + (whole < 10 ? "0" : "") + digits;
}

// For example, 7 gives "07" and 42 gives "42".
std::string FormatTwoDigits(int64_t minutes) { return (minutes < 10 ? "0" : "") + std::to_string(minutes); }

std::string HourAngleText(double hours, double minutes, double seconds) {
    if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds)) return "???";
    // Whole hundredths of a second of the absolute value, then split again.
    const int64_t hundredths = std::llround((std::fabs(hours) * 3600 + std::fabs(minutes) * 60 + std::fabs(seconds)) * 100);
    const int64_t h = hundredths / 360000;
    const int64_t m = hundredths / 6000 % 60;
    const double s = static_cast<double>(hundredths % 6000) / 100;
    // Only the sign of the hours input is kept, applied to the whole hours.
    const double signed_hours = std::signbit(hours) ? -static_cast<double>(h) : static_cast<double>(h);
    return FormatSignedHours(signed_hours) + ":" + FormatTwoDigits(m) + ":" + text::fixed(s, 2);
}

std::string SpeedFactorText(double controller_speed, double measured_speed) {
    // Zero measured speed would divide by zero. The finite check below catches NaN or infinite
    // inputs.
    if (measured_speed == 0) return "!!!!";
    const double factor = std::fabs(controller_speed / measured_speed);
    if (!std::isfinite(factor)) return "!!!!";
    return text::fixed(factor, 5);
}

std::string RelativeRateText(double commanded_rate, double tracking_rate) {
    if (tracking_rate == 0) return "???";
    const double ratio = commanded_rate / tracking_rate;
    if (!std::isfinite(ratio)) return "???";
    return text::fixed(ratio, 7);
}

std::string PecPositionText(double position, bool pec_active) {
    if (!pec_active) return "Non disponible";
    // The bound keeps the int64 conversion in range.
    if (!std::isfinite(position) || std::fabs(position) > 1e15) return "???";
    return std::to_string(static_cast<int64_t>(std::nearbyint(position)));
}

// HandleMessageUpdate leaves the panel text unchanged on nullopt. State 1's text is compared by
// ButtonActiverPECClick.
std::optional<std::string> PecStateText(int32_t state) {
    switch (state) {
    case 0:
        return "Correction VEXA des erreurs périodiques inactive";
    case 1:
        return kPecActiveText;
    case 2:
        return "En attente du passage à zéro pour synchronisation!";
    case 3:
        return "Enregistrement des corrections en cours !";
    default:
        return std::nullopt;
    }
}

}  // namespace vexa::windows
