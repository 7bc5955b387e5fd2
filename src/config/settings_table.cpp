/*
 * Builds the compile-time table of every persistent setting of the driver and looks settings up by
 * name. Small constexpr builders each take a Setting by value and return a changed copy, so one
 * table entry stacks a storage origin (registry only, mirrored from the ini file, site, park or
 * time-out), optional range rules, an in-memory Field and a dialog Control. A Field's accessors
 * are capture-less lambdas that reach the driver state through member pointers, some of them under
 * a lock. all_settings exposes the table in its order, find_setting scans it comparing either
 * spelling without regard to ASCII case, and setting raises DriverError when nothing matches.
 */
#include "config/settings_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <string>

#include "base/driver_error.h"
#include "state/driver_state.h"
#include "state/helpers.h"
#include "base/text.h"

namespace vexa::config {

namespace {

using enum SettingType;

// Kept as text because every default in a Setting is a string_view; hour_angle gives it to the
// panel as its default.
constexpr std::string_view kPiOver12 = "0.2617993877991494";
// Bounds the sanity ranges of the two park angles at the end of the table.
constexpr double kPi = 3.14159265358979323846;

// A value whose stored form outside `range` is absurd and replaced by the default.
constexpr Setting sane_within(Setting s, IntRange range) {
    // The range's type picks the overload: an IntRange fills `sane`, a FloatRange fills
    // `sane_float`, so current("A_Lent_AD") gets sane 0..100 while speed(...) gets sane_float
    // 0..2e7.
    s.sane = range;
    return s;
}
constexpr Setting sane_within(Setting s, FloatRange range) {
    s.sane_float = range;
    return s;
}

// A value kept in the registry only.
constexpr Setting registry_only(std::string_view name, SettingType type, std::string_view unit, std::string_view fallback) {
    // ini_form stays None, so has_ini_source() is false and default_text is the value used when
    // the registry lacks the setting.
    return Setting{.name = name, .type = type, .unit = unit, .default_text = fallback};
}

// A value migrated from the ini file and written there by the panel.
constexpr Setting mirrored(std::string_view name, SettingType type, std::string_view unit, IniForm form,
                           std::string_view section, std::string_view fallback, std::string_view key = {}) {
    // An empty key falls back to the registry name: port() gets ini key "Port", while
    // PEC_Activated and King_Activated pass "Activated" and share that key in different sections.
    return Setting{.name = name,
                   .type = type,
                   .unit = unit,
                   .default_text = fallback,
                   .ini_form = form,
                   .ini_section = section,
                   .ini_key = key.empty() ? name : key,
                   .ini_mirrored = true};
}

// find_setting also matches this spelling, and spelling(Actor::Panel) returns it instead of
// `name`.
constexpr Setting spelled_by_panel(Setting s, std::string_view panel_name) {
    s.panel_name = panel_name;
    return s;
}

// The critical hour angles: 0 when the connection migrates them, pi/12 when the panel does.
constexpr Setting hour_angle(std::string_view name, std::string_view panel_name = {}) {
    // The connection's default stays "0"; default_for(Actor::Panel) returns kPiOver12 because
    // panel_default_text is set just below.
    Setting s = spelled_by_panel(mirrored(name, Float, "rad", IniForm::Number, "Pointage", "0"), panel_name);
    s.panel_default_text = kPiOver12;
    return s;
}

constexpr Setting site(std::string_view name, std::string_view unit) {
    Setting s = registry_only(name, Float, unit, "0");
    // The value has no ini source, so the panel itself writes "0" when the registry lacks it.
    s.panel_writes_absent = true;
    return s;
}

constexpr Setting park(std::string_view name, std::string_view key) {
    Setting s = mirrored(name, Float, "rad", IniForm::Number, "ParkMode", "0", key);
    // Built through mirrored only to get the ParkMode section and key; ini_form stays Number, so
    // the value still migrates from the ini, but the panel's OK does not write it back there.
    s.ini_mirrored = false;
    return s;
}

constexpr Setting timeout(std::string_view name, std::string_view fallback) {
    Setting s = registry_only(name, Integer, "ms", fallback);
    // Three ranges with different effects: outside 0..65535 is a read error; 0 passes that check
    // but fails `sane`, so the default is used instead.
    s.range = IntRange{0, 65535};
    s.sane = IntRange{1, 65535};  // no time-out at all would make every silent read wait for ever
    // Only the connection clamps: a stored 50 is used as 100 and a stored 9000 as 5000, while the
    // panel still shows 50 or 9000.
    s.connection_clamp = IntRange{100, 5000};
    return s;
}

constexpr Setting port() {
    Setting s = mirrored("Port", Integer, "COM port number", IniForm::Number, "Configuration", "1");
    // A port number outside 0..255 is a read error, not a fallback to the default.
    s.range = IntRange{0, 255};
    return s;
}

// The position saved at the last close: a value beyond what the driver accepts as a position is
// no position it could have saved.
constexpr Setting last_position(std::string_view name) {
    // Stored as ini text, so a non-numeric text there is a conversion error rather than the
    // default.
    return sane_within(mirrored(name, Float, "rad", IniForm::Text, "Configuration", "0"), FloatRange{-kInputLimit, kInputLimit});
}

constexpr Setting backlash_pause() {
    Setting s = mirrored("Backlash_Pause", Integer, "ms (ini: s)", IniForm::Number, "Parameters", "0");
    // The ini holds seconds and the registry milliseconds: an ini value of 2 migrates as 2000, and
    // `sane` then accepts at most 60000 ms.
    s.ini_scale = 1000;
    s.sane = IntRange{0, 60000};
    return s;
}

// Speeds up to the fastest the controller can run (a period of one clock tick, times 32).
constexpr Setting speed(std::string_view name) {
    // The dialog accepts only kSpeeds (0..1e6), narrower than this sanity range.
    return sane_within(mirrored(name, Float, "microsteps/s", IniForm::Text, "Parameters", "1"), FloatRange{0, 2.0e7});
}
constexpr Setting current(std::string_view name) {
    // Percent of motor current; a stored value outside 0..100 falls back to "25".
    return sane_within(mirrored(name, Integer, "percent", IniForm::Number, "Parameters", "25"), IntRange{0, 100});
}
constexpr Setting resolution(std::string_view name) {
    // The lower bound 0 passes sanity here, but the dialog's typed range requires at least 1.
    return sane_within(mirrored(name, Integer, "microsteps/turn", IniForm::Number, "Parameters", "4608000"),
                       IntRange{0, INT32_MAX});
}
constexpr Setting acceleration(std::string_view name) {
    // An index into the acceleration choices, shown through a drop-down whose item index is the
    // stored value.
    return sane_within(mirrored(name, Integer, "index 0..3", IniForm::Text, "Parameters", "0"), IntRange{0, 3});
}
// Both flags migrate from the ini as numbers, so an unreadable text reads as the default "0".
constexpr Setting pointing_flag(std::string_view name) { return mirrored(name, Bool, "flag", IniForm::Number, "Pointage", "0"); }
constexpr Setting parameter_flag(std::string_view name) { return mirrored(name, Bool, "flag", IniForm::Number, "Parameters", "0"); }

// --- Where a setting lives in memory.

template <class T>
void assign(T& field, double v) {
    // A double reaches an integer field through static_cast, which truncates toward zero: 2.9
    // becomes 2.
    field = static_cast<T>(v);
}
// A flag takes any nonzero double as true rather than relying on the cast.
inline void assign(bool& field, double v) { field = v != 0; }
inline void assign(std::atomic<bool>& field, double v) { field = v != 0; }
template <class T>
double value_of(const T& field) {
    // Integer fields are int32 or smaller in this table, so the double returned is exact.
    return static_cast<double>(field);
}
// Loads the atomic once and reports exactly 1 or 0.
inline double value_of(const std::atomic<bool>& field) { return field.load() ? 1 : 0; }

// Member `Member` of the record `Record` of the driver state.
template <auto Record, auto Member>
constexpr Field member() {
    // The lambdas capture nothing, so they convert to the plain function pointers Field holds and
    // the whole table stays constexpr.
    return Field{[](DriverState& s, double v) { assign((s.*Record).*Member, v); },
                 [](DriverState& s) { return value_of((s.*Record).*Member); }};
}
// The same under the lock `Guarded` of the driver state.
template <auto Guarded, auto Record, auto Member>
constexpr Field guarded_member() {
    return Field{[](DriverState& s, double v) {
                     // The lock is held only for the one assignment; a caller does not need to
                     // take it first.
                     const Guard guard(s.*Guarded);
                     assign((s.*Record).*Member, v);
                 },
                 [](DriverState& s) {
                     const Guard guard(s.*Guarded);
                     return value_of((s.*Record).*Member);
                 }};
}
// Term `Index` (1..4) of a table of the periodic-error model.
template <auto Table, size_t Index>
constexpr Field pec_member() {
    return Field{[](DriverState& s, double v) {
                     // The periodic-error tables share EncoderLock; Index is used directly as the
                     // array subscript, 1 to 4 in this table.
                     const Guard guard(s.EncoderLock);
                     (s.PecRecord.*Table)[Index] = v;
                 },
                 [](DriverState& s) {
                     const Guard guard(s.EncoderLock);
                     return (s.PecRecord.*Table)[Index];
                 }};
}
constexpr Field log_enabled() {
    // Goes through the log's own methods, so enabling the log is not a plain field write.
    return Field{[](DriverState& s, double v) { s.log.set_enabled(v != 0); },
                 [](DriverState& s) { return s.log.enabled() ? 1.0 : 0.0; }};
}

// Shorthands for the records of the driver state; only position() adds a lock.
template <auto Member>
constexpr Field axis() { return member<&DriverState::SpeedIntVEXA, Member>(); }
template <auto Member>
constexpr Field geometry() { return member<&DriverState::geometry, Member>(); }
template <auto Member>
constexpr Field backlash() { return member<&DriverState::backlash, Member>(); }
template <auto Member>
constexpr Field link_option() { return member<&DriverState::link, Member>(); }
template <auto Member>
constexpr Field flag() { return member<&DriverState::flags, Member>(); }
template <auto Member>
constexpr Field position() { return guarded_member<&DriverState::PositionLock, &DriverState::position, Member>(); }

constexpr Setting kept(Setting s, Field field) {
    // Setting `field` makes Field's operator bool true, which marks a value the driver keeps in
    // memory.
    s.field = field;
    return s;
}

// --- How the dialog shows it.

constexpr Setting shown(Setting s, Control control) {
    // Replaces the whole Control, so only one of these display builders applies to an entry.
    s.control = control;
    return s;
}
constexpr Setting check_box(Setting s, std::string_view control) { return shown(s, {.name = control, .shown = Shown::Check}); }
// Radio: the item at true_index means true; the flags here use 1, and Retournement_Autorise uses
// 0.
constexpr Setting radio(Setting s, std::string_view control, int true_index) {
    return shown(s, {.name = control, .shown = Shown::Radio, .true_index = true_index});
}
// decimals -1 shows the shortest exact text; accepted is what OK lets through, independent of the
// sanity range.
constexpr Setting typed(Setting s, std::string_view control, std::string_view label, FloatRange accepted, int decimals = -1) {
    return shown(s, {.name = control, .shown = Shown::Text, .decimals = decimals, .label = label, .accepted = accepted});
}
// With scale 1000 the backlash pause stored as 2000 ms selects item 2.
constexpr Setting choice(Setting s, std::string_view control, double scale = 1) {
    return shown(s, {.name = control, .shown = Shown::Choice, .scale = scale});
}
// A spin edit holding the value; for an angle, in units of which `per_half_turn` make half a turn.
constexpr Setting spin(Setting s, std::string_view control, double per_half_turn = 0) {
    // Shown = stored x per_half_turn / pi: a stored hour angle of pi/12 with 720 shows 60 minutes,
    // and a declination of pi/4 with 180 shows 45 degrees; 0 shows the value as stored.
    return shown(s, {.name = control, .shown = Shown::Spin, .per_half_turn = per_half_turn});
}
constexpr Setting angle(Setting s, std::string_view prefix, std::string_view sign_box, double limit_degrees) {
    // The label reuses the registry name, and `accepted` holds the largest magnitude in degrees,
    // so 180 for longitude and 90 for latitude.
    return shown(s, {.name = prefix, .shown = Shown::Angle, .label = s.name, .accepted = {0, limit_degrees}, .sign_box = sign_box});
}

// A term of the periodic-error model, in the unit the host uses for it: term `Index` of `Table`.
template <auto Table, size_t Index>
constexpr Setting pec_term(std::string_view name, std::string_view control, std::string_view label) {
    // Every term is typed with 2 decimals within plus or minus 1e6, kept under the PEC section as
    // ini text.
    return kept(typed(mirrored(name, Float, "host unit", IniForm::Text, "PEC", "0"), control, label, {-1e6, 1e6}, 2),
                pec_member<Table, Index>());
}

using AS = AxisSettings;
using MG = MountGeometry;
using BS = BacklashState;
// Only what the dialog accepts for the speeds, not their sanity range.
constexpr FloatRange kSpeeds{0, 1000000};
// Half a turn is 180 degrees x 4 minutes = 720 minutes of time.
constexpr double kHourAngleMinutes = 720;  // in half a turn: 4 minutes of time a degree
// Half a turn in degrees, for spin edits that show an angle in degrees.
constexpr double kDegrees = 180;

// In the order in which the panel checks and saves them (the order of the ini file's keys).
constexpr auto kSettings = std::to_array<Setting>({
    typed(port(), "NbreEditPortSerieForced", "Numéro du port Série RS232", {1, 255}),
    check_box(registry_only("FindAutoPort", Bool, "flag", "1"), "CheckBoxAutoCOM"),
    shown(mirrored("FirmwareFile", String, "path", IniForm::Text, "Configuration", ""),
          {.name = "AfficheNomFichier", .shown = Shown::FileName}),
    kept(check_box(parameter_flag("DIR_AD"), "CheckBox_DIR_AD"), axis<&AS::DIR_AD>()),
    kept(check_box(parameter_flag("DIR_DEC"), "CheckBox_DIR_DEC"), axis<&AS::DIR_DEC>()),
    check_box(parameter_flag("PEC_AD"), "CheckBox_PEC"),
    radio(parameter_flag("Raq_Can"), "RadioGroup_Raquette", 1),
    kept(typed(resolution("Resol_AD"), "Edit_Resol_AD", "Résolution (Ascension Droite)", {1, INT32_MAX}), axis<&AS::Resol_AD>()),
    kept(typed(resolution("Resol_DEC"), "Edit_Resol_DEC", "Résolution (Déclinaison)", {1, INT32_MAX}), axis<&AS::Resol_DEC>()),
    typed(mirrored("ReducAlpha", Float, "teeth", IniForm::Text, "Parameters", "360"), "EditResolAlpha",
          "Roue dentée (Nbre de Dents) Alpha", {1, 65535}),
    typed(mirrored("ReducDelta", Float, "teeth", IniForm::Text, "Parameters", "360"), "EditResolDelta",
          "Roue dentée (Nbre de Dents) Delta", {1, 65535}),
    kept(typed(speed("V_Guidage_AD"), "Edit_V_Guidage_AD", "Vit. guide (Ascension Droite)", kSpeeds, 3), axis<&AS::V_Guidage_AD>()),
    kept(typed(speed("V_Guidage_DEC"), "Edit_V_Guidage_DEC", "Vit. guide (Déclinaison)", kSpeeds, 2), axis<&AS::V_Guidage_DEC>()),
    kept(typed(speed("V_Corr_P_AD"), "Edit_V_Corr_P_AD", "Vit. Corr. + (Ascension Droite)", kSpeeds, 2), axis<&AS::V_Corr_P_AD>()),
    kept(typed(speed("V_Corr_P_DEC"), "Edit_V_Corr_P_DEC", "Vit. Corr. + (Déclinaison)", kSpeeds, 2), axis<&AS::V_Corr_P_DEC>()),
    kept(typed(speed("V_Corr_M_AD"), "Edit_V_Corr_M_AD", "Vit. Corr - (Ascension Droite)", kSpeeds, 2), axis<&AS::V_Corr_M_AD>()),
    kept(typed(speed("V_Corr_M_DEC"), "Edit_V_Corr_M_DEC", "Vit. Corr - (Déclinaison)", kSpeeds, 2), axis<&AS::V_Corr_M_DEC>()),
    kept(typed(speed("V_Point_L_AD"), "Edit_V_Point_L_AD", "Vit. Centre (Ascension Droite)", kSpeeds, 2), axis<&AS::V_Point_L_AD>()),
    kept(typed(speed("V_Point_L_DEC"), "Edit_V_Point_L_DEC", "Vit. Centre (Déclinaison)", kSpeeds, 2), axis<&AS::V_Point_L_DEC>()),
    kept(typed(speed("V_Point_R_AD"), "Edit_V_Point_R_AD", "Vit. Pointe (Ascension Droite)", kSpeeds, 2), axis<&AS::V_Point_R_AD>()),
    kept(typed(speed("V_Point_R_DEC"), "Edit_V_Point_R_DEC", "Vit. Pointe (Déclinaison)", kSpeeds, 2), axis<&AS::V_Point_R_DEC>()),
    spin(current("A_Guidage_AD"), "SpinEdit_A_Guidage_AD"),
    spin(current("A_Guidage_DEC"), "SpinEdit_A_Guidage_DEC"),
    spin(current("A_Lent_AD"), "SpinEdit_A_Lent_AD"),
    spin(current("A_Lent_DEC"), "SpinEdit_A_Lent_DEC"),
    spin(current("A_Rapide_AD"), "SpinEdit_A_Rapide_AD"),
    spin(current("A_Rapide_DEC"), "SpinEdit_A_Rapide_DEC"),
    kept(choice(acceleration("Accel_AD"), "ComboBox_Accel_AD"), axis<&AS::Accel_AD>()),
    kept(choice(acceleration("Accel_DEC"), "ComboBox_Accel_DEC"), axis<&AS::Accel_DEC>()),
    kept(check_box(parameter_flag("Backlash_Activated"), "CheckBoxActivateBacklash"), backlash<&BS::Backlash_Activated>()),
    kept(typed(sane_within(mirrored("Backlash", Float, "arcmin", IniForm::Text, "Parameters", "20"), FloatRange{0, 600}),
               "NbreEditBacklash", "Valeur du jeu (minutes d'arc)", {0, 60}),
         backlash<&BS::Backlash>()),
    kept(choice(sane_within(mirrored("Backlash_Delta_Mode", Integer, "index 0..4", IniForm::Number, "Parameters", "0"), IntRange{0, 4}),
                "RadioGroup_Mode_Correction_Delta"),
         backlash<&BS::Backlash_Delta_Mode>()),
    kept(check_box(registry_only("LogEnabled", Bool, "flag", "0"), "CheckBoxLogFile"), log_enabled()),
    kept(choice(backlash_pause(), "ComboBoxPauseBacklash", 1000), backlash<&BS::Backlash_Pause>()),
    kept(radio(pointing_flag("Monture_Allemande"), "RadioGroupTypeMonture", 1), geometry<&MG::Monture_Allemande>()),
    kept(radio(pointing_flag("Passage_Interdit"), "RadioGroupAlgorithmePointage", 1), geometry<&MG::Passage_Interdit>()),
    kept(spin(hour_angle("Angle_horaire_critique_Est", "Angle_Horaire_Critique_Est"), "SpinEdit_Angle_horaire_critique_Est",
              kHourAngleMinutes),
         geometry<&MG::Angle_horaire_critique_Est>()),
    kept(spin(hour_angle("Angle_horaire_critique_Ouest", "Angle_Horaire_Critique_Ouest"), "SpinEdit_Angle_horaire_critique_Ouest",
              kHourAngleMinutes),
         geometry<&MG::Angle_horaire_critique_Ouest>()),
    kept(spin(hour_angle("Angle_horaire_Retournement"), "SpinEdit_Angle_horaire_Retournement", kHourAngleMinutes),
         geometry<&MG::Angle_horaire_Retournement>()),
    kept(spin(mirrored("Rayon_minimal", Float, "rad", IniForm::Number, "Pointage", "0"), "SpinEdit_Rayon_minimal", kDegrees),
         geometry<&MG::Rayon_minimal>()),
    kept(spin(spelled_by_panel(mirrored("Declinaison_Critique_Est", Float, "rad", IniForm::Number, "Pointage", "0"),
                               "Declinaison_critique_Est"),
              "SpinEdit_Declinaison_critique_Est", kDegrees),
         geometry<&MG::Declinaison_Critique_Est>()),
    kept(spin(spelled_by_panel(mirrored("Declinaison_Critique_Ouest", Float, "rad", IniForm::Number, "Pointage", "0"),
                               "Declinaison_critique_Ouest"),
              "SpinEdit_Declinaison_critique_Ouest", kDegrees),
         geometry<&MG::Declinaison_Critique_Ouest>()),
    kept(radio(spelled_by_panel(pointing_flag("Retournement_Autorise"), "Retournement_autorise"), "RadioGroup_retournement", 0),
         geometry<&MG::Retournement_Autorise>()),
    kept(radio(registry_only("TelescopeZenithOuest", Bool, "flag", "0"), "RadioGroupEtatTelescope", 1),
         guarded_member<&DriverState::WestLock, &DriverState::geometry, &MG::TelescopeZenithOuest>()),
    // The site in memory comes from the host at each connection.
    angle(site("Longitude", "rad, West positive"), "NbreEditLong", "CheckBoxEast", 180),
    angle(site("Latitude", "rad, North positive"), "NbreEditLat", "CheckBoxSouth", 90),
    typed(site("Altitude", "m"), "NbreEditAltitude", "Altitude (mètres)", {-1000, 10000}),
    kept(typed(timeout("TimeOutMs_ConnectionsWrite", "500"), "NumberEditWriteTimeOutms", "Temps maximal d'écriture (ms)", {0, 65535}),
         link_option<&link::LinkSettings::WriteTimeoutMs>()),
    kept(typed(timeout("TimeOutMs_ConnectionsRead", "3000"), "NumberEditReadTimeoutMs", "Temps maximal de lecture (ms)", {0, 65535}),
         link_option<&link::LinkSettings::ReadTimeoutMs>()),
    kept(check_box(registry_only("PurgeCommMethod", Bool, "flag", "0"), "CheckBoxPurgCOMM"),
         link_option<&link::LinkSettings::UsePurgeComm>()),
    kept(check_box(mirrored("PEC_Activated", Bool, "flag", IniForm::Number, "PEC", "0", "Activated"), "CheckBoxActivatePEC"),
         flag<&Flags::PecActive>()),
    pec_term<&PecRecordState::Periods, 1>("Periode0", "NbreEditPeriode_PEC_0", "PEC : Période Fondamentale"),
    pec_term<&PecRecordState::Periods, 2>("Periode1", "NbreEditPeriode_PEC_1", "PEC : Période Harmonique 1"),
    pec_term<&PecRecordState::Periods, 3>("Periode2", "NbreEditPeriode_PEC_2", "PEC : Période Harmonique 2"),
    pec_term<&PecRecordState::Periods, 4>("Periode3", "NbreEditPeriode_PEC_3", "PEC : Période Harmonique 3"),
    pec_term<&PecRecordState::Phases, 1>("Phase0", "NbreEditPhase_PEC_0", "PEC : Phase Fondamentale"),
    pec_term<&PecRecordState::Phases, 2>("Phase1", "NbreEditPhase_PEC_1", "PEC : Phase Harmonique 1"),
    pec_term<&PecRecordState::Phases, 3>("Phase2", "NbreEditPhase_PEC_2", "PEC : Phase Harmonique 2"),
    pec_term<&PecRecordState::Phases, 4>("Phase3", "NbreEditPhase_PEC_3", "PEC : Phase Harmonique 3"),
    pec_term<&PecRecordState::Amplitudes, 1>("Amplitude0", "NbreEditAmplitude_PEC_0", "PEC : Amplitude Fondamentale"),
    pec_term<&PecRecordState::Amplitudes, 2>("Amplitude1", "NbreEditAmplitude_PEC_1", "PEC : Amplitude Harmonique 1"),
    pec_term<&PecRecordState::Amplitudes, 3>("Amplitude2", "NbreEditAmplitude_PEC_2", "PEC : Amplitude Harmonique 2"),
    pec_term<&PecRecordState::Amplitudes, 4>("Amplitude3", "NbreEditAmplitude_PEC_3", "PEC : Amplitude Harmonique 3"),
    kept(check_box(mirrored("King_Activated", Bool, "flag", IniForm::Number, "King", "0", "Activated"), "CheckBoxActivateKing"),
         flag<&Flags::KingActive>()),
    // Not saved by the panel.
    kept(last_position("LastAlpha"), position<&PositionState::Alpha>()),
    kept(last_position("LastDelta"), position<&PositionState::Delta>()),
    sane_within(park("Park_AH", "AH"), FloatRange{-2 * kPi, 2 * kPi}),
    sane_within(park("Park_Dec", "DEC"), FloatRange{-kPi, kPi}),
    registry_only("Handle_Caller", Integer, "handle", "0"),
});

// Folds ASCII lower case only; bytes of accented letters pass unchanged, so they must match
// exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // Sizes are compared first, so names of different lengths never reach the byte-by-byte
    // comparison.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const Setting> all_settings() { return kSettings; }

const Setting* find_setting(std::string_view name) {
    // Entries are tried in table order, each by its registry name and then by its panel spelling;
    // the first match wins.
    const auto it = std::find_if(kSettings.begin(), kSettings.end(),
                                 [&](const Setting& s) { return same_name(s.name, name) || same_name(s.panel_name, name); });
    // A pointer into the static table, null when no entry matches.
    return it == kSettings.end() ? nullptr : &*it;
}

const Setting& setting(std::string_view name) {
    const Setting* s = find_setting(name);
    // The message quotes the name as given, so an unknown spelling shows in the error.
    if (s == nullptr) throw DriverError(text::format("Réglage inconnu : '%s'", name));
    return *s;
}

}  // namespace vexa::config
