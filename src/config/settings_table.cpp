#include "config/settings_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "frame/driver_error.h"
#include "frame/text.h"

namespace vexa::config {

namespace {

using enum SettingType;

constexpr std::string_view kPiOver12 = "0.2617993877991494";
constexpr double kPi = 3.14159265358979323846;

// A value whose stored form outside `range` is absurd and replaced by the default.
constexpr Setting sane_within(Setting s, IntRange range) {
    s.sane = range;
    return s;
}
constexpr Setting sane_within(Setting s, FloatRange range) {
    s.sane_float = range;
    return s;
}

// A value kept in the registry only.
constexpr Setting registry_only(std::string_view name, SettingType type, std::string_view unit, std::string_view fallback) {
    return Setting{.name = name, .type = type, .unit = unit, .default_text = fallback};
}

// A value migrated from the ini file and written there by the panel.
constexpr Setting mirrored(std::string_view name, SettingType type, std::string_view unit, IniForm form,
                           std::string_view section, std::string_view fallback, std::string_view key = {}) {
    return Setting{.name = name,
                   .type = type,
                   .unit = unit,
                   .default_text = fallback,
                   .ini_form = form,
                   .ini_section = section,
                   .ini_key = key.empty() ? name : key,
                   .ini_mirrored = true};
}

constexpr Setting spelled_by_panel(Setting s, std::string_view panel_name) {
    s.panel_name = panel_name;
    return s;
}

// The critical hour angles: 0 when the connection migrates them, pi/12 when the panel does.
constexpr Setting hour_angle(std::string_view name, std::string_view panel_name = {}) {
    Setting s = spelled_by_panel(mirrored(name, Float, "rad", IniForm::Number, "Pointage", "0"), panel_name);
    s.panel_default_text = kPiOver12;
    return s;
}

constexpr Setting site(std::string_view name, std::string_view unit) {
    Setting s = registry_only(name, Float, unit, "0");
    s.panel_writes_absent = true;
    return s;
}

constexpr Setting park(std::string_view name, std::string_view key) {
    Setting s = mirrored(name, Float, "rad", IniForm::Number, "ParkMode", "0", key);
    s.ini_mirrored = false;
    return s;
}

constexpr Setting timeout(std::string_view name, std::string_view fallback) {
    Setting s = registry_only(name, Integer, "ms", fallback);
    s.range = IntRange{0, 65535};
    s.sane = IntRange{1, 65535};  // no time-out at all would make every silent read wait for ever
    s.connection_clamp = IntRange{100, 5000};
    return s;
}

constexpr Setting port() {
    Setting s = mirrored("Port", Integer, "COM port number", IniForm::Number, "Configuration", "1");
    s.range = IntRange{0, 255};
    return s;
}

constexpr Setting backlash_pause() {
    Setting s = mirrored("Backlash_Pause", Integer, "ms (ini: s)", IniForm::Number, "Parameters", "0");
    s.ini_scale = 1000;
    s.sane = IntRange{0, 60000};
    return s;
}

// Speeds up to the fastest the controller can run (a period of one clock tick, times 32).
constexpr Setting speed(std::string_view name) {
    return sane_within(mirrored(name, Float, "microsteps/s", IniForm::Text, "Parameters", "1"), FloatRange{0, 2.0e7});
}
constexpr Setting current(std::string_view name) {
    return sane_within(mirrored(name, Integer, "percent", IniForm::Number, "Parameters", "25"), IntRange{0, 100});
}
constexpr Setting resolution(std::string_view name) {
    return sane_within(mirrored(name, Integer, "microsteps/turn", IniForm::Number, "Parameters", "4608000"),
                       IntRange{0, INT32_MAX});
}
constexpr Setting acceleration(std::string_view name) {
    return sane_within(mirrored(name, Integer, "index 0..3", IniForm::Text, "Parameters", "0"), IntRange{0, 3});
}
constexpr Setting pointing_flag(std::string_view name) { return mirrored(name, Bool, "flag", IniForm::Number, "Pointage", "0"); }
constexpr Setting parameter_flag(std::string_view name) { return mirrored(name, Bool, "flag", IniForm::Number, "Parameters", "0"); }
// Terms of the periodic-error model, in the unit the host uses for them.
constexpr Setting pec_term(std::string_view name) { return mirrored(name, Float, "host unit", IniForm::Text, "PEC", "0"); }

constexpr auto kSettings = std::to_array<Setting>({
    port(),
    registry_only("FindAutoPort", Bool, "flag", "1"),
    timeout("TimeOutMs_ConnectionsWrite", "500"),
    timeout("TimeOutMs_ConnectionsRead", "3000"),
    registry_only("PurgeCommMethod", Bool, "flag", "0"),
    registry_only("LogEnabled", Bool, "flag", "0"),
    mirrored("LastAlpha", Float, "rad", IniForm::Text, "Configuration", "0"),
    mirrored("LastDelta", Float, "rad", IniForm::Text, "Configuration", "0"),
    mirrored("FirmwareFile", String, "path", IniForm::Text, "Configuration", ""),
    parameter_flag("DIR_AD"),
    parameter_flag("DIR_DEC"),
    parameter_flag("PEC_AD"),
    parameter_flag("Raq_Can"),
    resolution("Resol_AD"),
    resolution("Resol_DEC"),
    mirrored("ReducAlpha", Float, "teeth", IniForm::Text, "Parameters", "360"),
    mirrored("ReducDelta", Float, "teeth", IniForm::Text, "Parameters", "360"),
    speed("V_Guidage_AD"),
    speed("V_Guidage_DEC"),
    speed("V_Corr_P_AD"),
    speed("V_Corr_P_DEC"),
    speed("V_Corr_M_AD"),
    speed("V_Corr_M_DEC"),
    speed("V_Point_L_AD"),
    speed("V_Point_L_DEC"),
    speed("V_Point_R_AD"),
    speed("V_Point_R_DEC"),
    current("A_Guidage_AD"),
    current("A_Guidage_DEC"),
    current("A_Lent_AD"),
    current("A_Lent_DEC"),
    current("A_Rapide_AD"),
    current("A_Rapide_DEC"),
    acceleration("Accel_AD"),
    acceleration("Accel_DEC"),
    parameter_flag("Backlash_Activated"),
    sane_within(mirrored("Backlash", Float, "arcmin", IniForm::Text, "Parameters", "20"), FloatRange{0, 600}),
    sane_within(mirrored("Backlash_Delta_Mode", Integer, "index 0..4", IniForm::Number, "Parameters", "0"), IntRange{0, 4}),
    backlash_pause(),
    sane_within(park("Park_AH", "AH"), FloatRange{-2 * kPi, 2 * kPi}),
    sane_within(park("Park_Dec", "DEC"), FloatRange{-kPi, kPi}),
    pointing_flag("Monture_Allemande"),
    pointing_flag("Passage_Interdit"),
    hour_angle("Angle_horaire_critique_Est", "Angle_Horaire_Critique_Est"),
    hour_angle("Angle_horaire_critique_Ouest", "Angle_Horaire_Critique_Ouest"),
    hour_angle("Angle_horaire_Retournement"),
    mirrored("Rayon_minimal", Float, "rad", IniForm::Number, "Pointage", "0"),
    spelled_by_panel(mirrored("Declinaison_Critique_Est", Float, "rad", IniForm::Number, "Pointage", "0"), "Declinaison_critique_Est"),
    spelled_by_panel(mirrored("Declinaison_Critique_Ouest", Float, "rad", IniForm::Number, "Pointage", "0"), "Declinaison_critique_Ouest"),
    spelled_by_panel(pointing_flag("Retournement_Autorise"), "Retournement_autorise"),
    registry_only("TelescopeZenithOuest", Bool, "flag", "0"),
    registry_only("Handle_Caller", Integer, "handle", "0"),
    pec_term("Amplitude0"),
    pec_term("Amplitude1"),
    pec_term("Amplitude2"),
    pec_term("Amplitude3"),
    pec_term("Phase0"),
    pec_term("Phase1"),
    pec_term("Phase2"),
    pec_term("Phase3"),
    pec_term("Periode0"),
    pec_term("Periode1"),
    pec_term("Periode2"),
    pec_term("Periode3"),
    mirrored("PEC_Activated", Bool, "flag", IniForm::Number, "PEC", "0", "Activated"),
    mirrored("King_Activated", Bool, "flag", IniForm::Number, "King", "0", "Activated"),
    site("Longitude", "rad, West positive"),
    site("Latitude", "rad, North positive"),
    site("Altitude", "m"),
});

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

std::span<const Setting> all_settings() { return kSettings; }

const Setting* find_setting(std::string_view name) {
    const auto it = std::find_if(kSettings.begin(), kSettings.end(),
                                 [&](const Setting& s) { return same_name(s.name, name) || same_name(s.panel_name, name); });
    return it == kSettings.end() ? nullptr : &*it;
}

const Setting& setting(std::string_view name) {
    const Setting* s = find_setting(name);
    if (s == nullptr) throw DriverError(text::format("Réglage inconnu : '%s'", name));
    return *s;
}

}  // namespace vexa::config
