// Every persistent setting of the driver: its registry name and other spelling, type, unit,
// default, ini section and key, and the rules that differ from the plain migration read.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexa {
struct DriverState;
}

namespace vexa::config {

enum class SettingType { Integer, Bool, Float, String };

// Where a setting's value comes from when the registry lacks it.
enum class IniForm {
    None,    // registry only: the default is used and nothing is written
    Number,  // ini number: a text that is not a number reads as the default
    Text     // ini text typed in the panel: a text that is not a number is a conversion error
};

// The two readers and writers of the store; they differ on a few defaults and spellings.
enum class Actor { Connection, Panel };

struct IntRange {
    int32_t min;
    int32_t max;
};

struct FloatRange {
    double min;
    double max;
};

// The in-memory copy of a setting in the driver state. Each accessor takes the lock that guards
// its record; an integer or a flag passes as its exact double.
struct Field {
    void (*put)(DriverState&, double) = nullptr;
    double (*get)(DriverState&) = nullptr;
    explicit operator bool() const { return put != nullptr; }
};

// How the configuration dialog shows a setting.
enum class Shown {
    None,    // not among the dialog's controls
    Text,    // a number typed in an edit, with `decimals` fixed decimals (-1: the shortest exact text)
    Check,   // a check box, ticked for true
    Radio,   // a radio group whose item `true_index` means true (and the other item false)
    Spin,    // a spin edit holding the stored value x `scale`, rounded
    Choice,  // a drop-down list or a radio group whose item index is the stored value / `scale`
    Angle,   // a signed angle in degrees, minutes, seconds and hundredths (four edits, a sign box)
    FileName // a file chosen with the file dialog, its name shown in a panel
};

// The dialog control of a setting (its name as a string: the table knows no window type).
struct Control {
    std::string_view name{};  // the control; for Angle, the prefix of its edits ("NbreEditLong")
    Shown shown = Shown::None;
    int decimals = -1;
    std::string_view label{};  // as the dialog's messages name the value
    // What OK accepts from a typed value; for Angle, the largest magnitude in degrees.
    FloatRange accepted{0, 0};
    // Choice: item index = stored / scale (whole numbers).
    double scale = 1;
    // Spin of an angle: shown = stored x per_half_turn / pi (0: shown as stored).
    double per_half_turn = 0;
    int true_index = 1;
    std::string_view sign_box{};  // Angle: the check box of the negative sign
};

struct Setting {
    std::string_view name;  // registry name as the connection spells it
    SettingType type;
    std::string_view unit;
    std::string_view default_text;  // ini default, or the value used when absent without ini source
    IniForm ini_form = IniForm::None;
    std::string_view ini_section{};
    std::string_view ini_key{};
    // The panel's spelling of the same value (registry and ini names ignore case); empty: `name`.
    std::string_view panel_name{};
    // The panel migrates with this default instead (the critical hour angles: pi/12).
    std::string_view panel_default_text{};
    // Registry value = ini value x scale (the backlash pause: seconds in the ini, ms in the registry).
    int32_t ini_scale = 1;
    // The panel's OK writes the ini file too (besides the registry).
    bool ini_mirrored = false;
    // A stored value outside this range is a read error.
    std::optional<IntRange> range{};
    // A stored integer outside this range is absurd: the default is used instead (reported, and
    // the stored value is left as it is).
    std::optional<IntRange> sane{};
    // The same for a float; a float that is not finite is never used, whatever its range.
    std::optional<FloatRange> sane_float{};
    // The connection uses the stored value clamped into this range; the panel shows it as stored.
    std::optional<IntRange> connection_clamp{};
    // The panel writes the default when the value is absent.
    bool panel_writes_absent = false;
    // Where the driver keeps it in memory; empty for a value used only while it is read.
    Field field{};
    // Where the configuration dialog shows it; the panel saves every setting shown there.
    Control control{};

    std::string_view spelling(Actor actor) const {
        return (actor == Actor::Panel && !panel_name.empty()) ? panel_name : name;
    }
    std::string_view default_for(Actor actor) const {
        return (actor == Actor::Panel && !panel_default_text.empty()) ? panel_default_text : default_text;
    }
    bool has_ini_source() const { return ini_form != IniForm::None; }
};

// Every setting, in the order in which the panel checks and saves them (the order of the ini
// file's keys), then those the panel does not save.
std::span<const Setting> all_settings();

// The setting named `name` under either spelling (without regard to case); null when unknown.
const Setting* find_setting(std::string_view name);
// The same, raising DriverError for an unknown name.
const Setting& setting(std::string_view name);

// Latitude the panel's form uses when the registry has none (pi/4).
inline constexpr double kPanelLatitudeWhenAbsent = 0.78539816339744828;

}  // namespace vexa::config
