/*
 * Builds INDI number and switch vectors whose elements mirror entries of the settings table. Each
 * value is read from the registry-backed store when the vectors are filled, and written back
 * whenever a client changes it. Init must run before Define: it fills numbers_, switches_ and the
 * three hand-built switch vectors (mount type, tube side, DEC backlash mode), which Define then
 * hands to the device. NewNumber and NewSwitch route a client's update by property name, check it,
 * write the store and answer with the vector's new state. The accessors at the end give the
 * connection the tube side, the flip choice and the mount type as last set.
 */
#include "settings_properties.h"

#include <defaultdevice.h>
#include <indidevapi.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstring>
#include <exception>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "units.h"

namespace vexa::indi {

namespace {

constexpr const char* kMountTab = "Mount";
constexpr const char* kBacklashTab = "Backlash";
constexpr const char* kCorrectionsTab = "Corrections";
// Multipliers from stored radians to shown units: pi/2 radians shows as 6 h with kHours and as 90°
// with kDegrees.
constexpr double kHours = 12.0 / kPi;
constexpr double kDegrees = 180.0 / kPi;

// A fresh store on the shared registry for each read or write.
config::SettingsStore Store(platform::Registry& registry) { return config::SettingsStore(registry, ""); }

// The stored value of a setting, its default when absent or unreadable.
double ReadNumber(platform::Registry& registry, const config::Setting& s) {
    try {
        const config::SettingsStore store = Store(registry);
        // A String setting, like an absent one, falls back to its default text parsed as a number.
        if (store.exists(s.name)) {
            switch (s.type) {
                case config::SettingType::Integer: return store.read_integer(s.name);
                case config::SettingType::Bool: return store.read_bool(s.name) ? 1 : 0;
                case config::SettingType::Float: return store.read_float(s.name);
                case config::SettingType::String: break;
            }
        }
        return config::float_from_text(s.default_text);
    } catch (const std::exception&) {
        // Any exception, from the store or from parsing the default, yields 0, which StoredBool
        // reads as off.
        return 0;
    }
}

}  // namespace

void SettingsProperties::Init(const char* device) {
    // The vectors keep their addresses once defined: INDI holds pointers to them.
    numbers_.reserve(3);
    // Each element gives the INDI name, the label, the setting name, the scale from stored to
    // shown, the shown min and max, and the format. The angles are stored in radians and shown in
    // hours or degrees.
    numbers_.push_back({"VEXA_CRITICAL_ZONES", "Critical zones", kMountTab,
                        {{"HA_EAST", "HA east (h)", "Angle_horaire_critique_Est", kHours, -12, 12, "%.4f"},
                         {"HA_WEST", "HA west (h)", "Angle_horaire_critique_Ouest", kHours, -12, 12, "%.4f"},
                         {"HA_FLIP", "Flip HA (h)", "Angle_horaire_Retournement", kHours, -12, 12, "%.4f"},
                         {"DEC_EAST", "DEC east (°)", "Declinaison_Critique_Est", kDegrees, -90, 90, "%.4f"},
                         {"DEC_WEST", "DEC west (°)", "Declinaison_Critique_Ouest", kDegrees, -90, 90, "%.4f"},
                         {"MIN_RADIUS", "Min. radius (°)", "Rayon_minimal", kDegrees, 0, 180, "%.4f"}},
                        {}, {}});
    // Scale 1: backlash and pause are shown as stored; the table's sane ranges may narrow 0..600
    // and 0..60000.
    numbers_.push_back({"VEXA_BACKLASH", "Backlash", kBacklashTab,
                        {{"VALUE", "Backlash (arcmin)", "Backlash", 1, 0, 600, "%.2f"},
                         {"PAUSE", "Pause (ms)", "Backlash_Pause", 1, 0, 60000, "%.0f"}},
                        {}, {}});
    // The wide ±1e9 bounds leave any sane range of the table to set the limits of the PEC terms.
    numbers_.push_back({"VEXA_PEC_TERMS", "PEC terms", kCorrectionsTab,
                        {{"PERIOD0", "Period 0", "Periode0", 1, -1e9, 1e9, "%.6g"},
                         {"PHASE0", "Phase 0", "Phase0", 1, -1e9, 1e9, "%.6g"},
                         {"AMPLITUDE0", "Amplitude 0", "Amplitude0", 1, -1e9, 1e9, "%.6g"},
                         {"PERIOD1", "Period 1", "Periode1", 1, -1e9, 1e9, "%.6g"},
                         {"PHASE1", "Phase 1", "Phase1", 1, -1e9, 1e9, "%.6g"},
                         {"AMPLITUDE1", "Amplitude 1", "Amplitude1", 1, -1e9, 1e9, "%.6g"},
                         {"PERIOD2", "Period 2", "Periode2", 1, -1e9, 1e9, "%.6g"},
                         {"PHASE2", "Phase 2", "Phase2", 1, -1e9, 1e9, "%.6g"},
                         {"AMPLITUDE2", "Amplitude 2", "Amplitude2", 1, -1e9, 1e9, "%.6g"},
                         {"PERIOD3", "Period 3", "Periode3", 1, -1e9, 1e9, "%.6g"},
                         {"PHASE3", "Phase 3", "Phase3", 1, -1e9, 1e9, "%.6g"},
                         {"AMPLITUDE3", "Amplitude 3", "Amplitude3", 1, -1e9, 1e9, "%.6g"}},
                        {}, {}});
    // Each group's element array is sized and filled only once the group sits in numbers_, so its
    // INDI vector points at the final storage. The three push_backs fit the reserve of three; a
    // fourth group needs a larger reserve.
    for (NumberGroup& g : numbers_) InitNumbers(device, g);

    switches_.reserve(3);
    // A null setting marks the switch that stands for the other's false: only ALLOWED is stored,
    // and FORBIDDEN is its complement.
    switches_.push_back({"VEXA_FLIPS", "Meridian flips", kMountTab, ISR_1OFMANY,
                         {{"ALLOWED", "Allowed", "Retournement_Autorise"}, {"FORBIDDEN", "Forbidden", nullptr}}, {}, {}});
    switches_.push_back({"VEXA_BACKLASH_STATE", "Correction", kBacklashTab, ISR_1OFMANY,
                         {{"ON", "On", "Backlash_Activated"}, {"OFF", "Off", nullptr}}, {}, {}});
    // Two independent switches, each stored on its own: with ISR_NOFMANY both, one or neither may
    // be on.
    switches_.push_back({"VEXA_CORRECTIONS", "Corrections", kCorrectionsTab, ISR_NOFMANY,
                         {{"PEC", "PEC", "PEC_Activated"}, {"KING", "King (refraction)", "King_Activated"}}, {}, {}});
    for (SwitchGroup& g : switches_) InitSwitches(device, g);

    // The three mount types come from two booleans. German wins when set; otherwise
    // Passage_Interdit chooses between FORK and NO_CROSSING. Both stored true gives GERMAN alone.
    const bool german = StoredBool("Monture_Allemande");
    const bool no_crossing = StoredBool("Passage_Interdit");
    IUFillSwitch(&mount_type_[0], "GERMAN", "German", german ? ISS_ON : ISS_OFF);
    IUFillSwitch(&mount_type_[1], "FORK", "Fork", !german && !no_crossing ? ISS_ON : ISS_OFF);
    IUFillSwitch(&mount_type_[2], "NO_CROSSING", "Fork, no meridian crossing", !german && no_crossing ? ISS_ON : ISS_OFF);
    IUFillSwitchVector(&mount_type_vector_, mount_type_, 3, device, "VEXA_MOUNT_TYPE", "Mount type", kMountTab, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);

    // The DEC backlash modes, in the order of their stored index.
    const int dec_mode = static_cast<int>(StoredNumber("Backlash_Delta_Mode"));
    // The position in this array is the stored index, and WriteDecMode writes the index of the
    // switch that is on, so reordering changes what stored values mean.
    static constexpr std::array<std::pair<const char*, const char*>, 5> kDecModes = {
        {{"NONE", "None"}, {"NORTH", "Moves north"}, {"SOUTH", "Moves south"}, {"ZENITH", "Towards zenith"},
         {"HORIZON", "Towards horizon"}}};
    for (size_t i = 0; i < kDecModes.size(); ++i)
        IUFillSwitch(&dec_mode_[i], kDecModes[i].first, kDecModes[i].second,
                     static_cast<int>(i) == dec_mode ? ISS_ON : ISS_OFF);
    // A stored index outside 0..4 matches no switch in the loop, so NONE is turned on to keep one
    // switch of the one-of-many vector on.
    if (dec_mode < 0 || dec_mode >= static_cast<int>(kDecModes.size())) dec_mode_[0].s = ISS_ON;
    IUFillSwitchVector(&dec_mode_vector_, dec_mode_, 5, device, "VEXA_BACKLASH_DEC", "DEC backlash", kBacklashTab,
                       IP_RW, ISR_1OFMANY, 60, IPS_IDLE);

    // The tube side is not read from the store: it starts Not set, and only the saved INDI
    // configuration, loaded in Define, can restore it.
    IUFillSwitch(&side_[0], "UNKNOWN", "Not set", ISS_ON);
    IUFillSwitch(&side_[1], "TUBE_WEST", "West of the pier", ISS_OFF);
    IUFillSwitch(&side_[2], "TUBE_EAST", "East of the pier", ISS_OFF);
    IUFillSwitchVector(&side_vector_, side_, 3, device, "VEXA_GERMAN_SIDE", "Tube side", kMountTab, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
}

void SettingsProperties::InitNumbers(const char* device, NumberGroup& g) {
    // One INumber per setting, so index i of numbers matches index i of settings, as Write and
    // NewNumber rely on.
    g.numbers.resize(g.settings.size());
    for (size_t i = 0; i < g.settings.size(); ++i) {
        NumberSetting& n = g.settings[i];
        const config::Setting& s = config::setting(n.setting);
        // The float range and the general sane range each narrow the shown range once scaled, and
        // the tighter bound wins: with kHours, a sane max of pi radians caps the shown max at 12
        // h.
        if (s.sane_float) {
            n.min = std::max(n.min, s.sane_float->min * n.scale);
            n.max = std::min(n.max, s.sane_float->max * n.scale);
        }
        if (s.sane) {
            n.min = std::max(n.min, s.sane->min * n.scale);
            n.max = std::min(n.max, s.sane->max * n.scale);
        }
        // The shown value is the stored one times the scale: a stored 0.5 rad with kHours shows as
        // 1.9099 h.
        IUFillNumber(&g.numbers[i], n.element, n.label, n.format, n.min, n.max, 0, StoredNumber(n.setting) * n.scale);
    }
    IUFillNumberVector(&g.vector, g.numbers.data(), static_cast<int>(g.numbers.size()), device, g.name, g.label, g.tab,
                       IP_RW, 60, IPS_IDLE);
}

void SettingsProperties::InitSwitches(const char* device, SwitchGroup& g) {
    g.switches.resize(g.settings.size());
    // Tracks whether any stored switch is on, to decide the complement switch below.
    bool any_on = false;
    for (size_t i = 0; i < g.settings.size(); ++i) {
        const SwitchSetting& s = g.settings[i];
        // A switch without a setting starts off and is turned on only by the rule below.
        const bool on = s.setting != nullptr && StoredBool(s.setting);
        any_on = any_on || on;
        IUFillSwitch(&g.switches[i], s.element, s.label, on ? ISS_ON : ISS_OFF);
    }
    // A one-of-many pair: the switch without a setting is on when the other is off.
    if (g.rule == ISR_1OFMANY && !any_on)
        for (size_t i = 0; i < g.settings.size(); ++i)
            if (g.settings[i].setting == nullptr) g.switches[i].s = ISS_ON;
    // The rule comes from the group: ISR_1OFMANY for the pairs, ISR_NOFMANY for the corrections.
    IUFillSwitchVector(&g.vector, g.switches.data(), static_cast<int>(g.switches.size()), device, g.name, g.label, g.tab,
                       IP_RW, g.rule, 60, IPS_IDLE);
}

double SettingsProperties::StoredNumber(const char* setting) const {
    // Looks the setting up by name in the table and reads it through ReadNumber, so an absent or
    // failing value gives the default or 0.
    return ReadNumber(registry_, config::setting(setting));
}

// Any nonzero stored number counts as true, such as an Integer 2 or a Float 0.5.
bool SettingsProperties::StoredBool(const char* setting) const { return StoredNumber(setting) != 0; }

void SettingsProperties::Define(INDI::DefaultDevice& device, const std::function<void(const char*)>& load_config) {
    // Defined on every ISGetProperties call, connected or not, so clients can set them before
    // connecting.
    device.defineProperty(&mount_type_vector_);
    device.defineProperty(&side_vector_);
    for (SwitchGroup& g : switches_) device.defineProperty(&g.vector);
    device.defineProperty(&dec_mode_vector_);
    for (NumberGroup& g : numbers_) device.defineProperty(&g.vector);
    // The saved configuration once, when the first client asks: it holds before any connection.
    if (loaded_) return;
    loaded_ = true;
    // Each load_config goes to the device's loadConfig for one property, whose saved value then
    // arrives through ISNewSwitch or ISNewNumber and is written to the store like a client's
    // change.
    load_config(mount_type_vector_.name);
    load_config(side_vector_.name);
    for (SwitchGroup& g : switches_) load_config(g.vector.name);
    load_config(dec_mode_vector_.name);
    for (NumberGroup& g : numbers_) load_config(g.vector.name);
}

bool SettingsProperties::Write(const NumberGroup& g, std::string& error) {
    try {
        // All the group's settings go through one store; an exception from any write ends the loop
        // and its text becomes the error.
        config::SettingsStore store = Store(registry_);
        for (size_t i = 0; i < g.settings.size(); ++i) {
            const config::Setting& s = config::setting(g.settings[i].setting);
            // Dividing by the scale gives stored units again: 6 h with kHours becomes pi/2
            // radians.
            const double stored = g.numbers[i].value / g.settings[i].scale;
            // Integer settings are rounded to the nearest whole number: a pause of 250.6 ms is
            // stored as 251.
            if (s.type == config::SettingType::Integer)
                store.write_integer(s.name, static_cast<int32_t>(std::lround(stored)));
            else
                store.write_float(s.name, stored);
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool SettingsProperties::Write(const SwitchGroup& g, std::string& error) {
    try {
        config::SettingsStore store = Store(registry_);
        for (size_t i = 0; i < g.settings.size(); ++i)
            if (g.settings[i].setting != nullptr) store.write_bool(g.settings[i].setting, g.switches[i].s == ISS_ON);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool SettingsProperties::WriteMountType(std::string& error) {
    try {
        config::SettingsStore store = Store(registry_);
        // Only GERMAN and NO_CROSSING are stored; FORK is both false.
        store.write_bool("Monture_Allemande", mount_type_[0].s == ISS_ON);
        store.write_bool("Passage_Interdit", mount_type_[2].s == ISS_ON);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool SettingsProperties::WriteDecMode(std::string& error) {
    try {
        config::SettingsStore store = Store(registry_);
        store.write_integer("Backlash_Delta_Mode", IUFindOnSwitchIndex(&dec_mode_vector_));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool SettingsProperties::NewNumber(const char* name, double values[], char* names[], int n, bool connected) {
    for (NumberGroup& g : numbers_) {
        if (std::strcmp(name, g.name) != 0) continue;
        // Every value checked before any is taken: a refused update changes nothing.
        for (int i = 0; i < n; ++i) {
            // An unknown element name, a NaN or infinity, or a value outside the shown (narrowed)
            // range refuses the whole update. The message gives the range, or 0 to 0 for an
            // unknown name.
            const INumber* number = IUFindNumber(&g.vector, names[i]);
            if (number == nullptr || !std::isfinite(values[i]) || values[i] < number->min || values[i] > number->max) {
                g.vector.s = IPS_ALERT;
                IDSetNumber(&g.vector, "%s: %s must be a number between %g and %g", g.label, names[i],
                            number ? number->min : 0.0, number ? number->max : 0.0);
                return true;
            }
        }
        // A copy of the elements, restored if the store refuses the new values.
        const std::vector<INumber> before = g.numbers;
        IUUpdateNumber(&g.vector, values, names, n);
        std::string error;
        if (!Write(g, error)) {
            // Assigning the copy may move the vector's storage, so np is pointed at it again.
            g.numbers = before;
            g.vector.np = g.numbers.data();
            g.vector.s = IPS_ALERT;
            IDSetNumber(&g.vector, "%s not saved: %s", g.label, error.c_str());
            return true;
        }
        g.vector.s = IPS_OK;
        // When connected, the message says the mount takes the value at its next connection;
        // otherwise no message is sent. The label is passed as the format argument either way.
        IDSetNumber(&g.vector, connected ? "%s saved; the mount uses it from the next connection" : nullptr, g.label);
        return true;
    }
    return false;
}

bool SettingsProperties::NewSwitch(const char* name, ISState* states, char* names[], int n, bool connected) {
    const char* const later = "%s saved; the mount uses it from the next connection";
    // The three hand-built vectors are tried first. The tube side needs no store write, so it only
    // takes the new state.
    for (ISwitchVectorProperty* own : {&side_vector_, &mount_type_vector_, &dec_mode_vector_}) {
        if (std::strcmp(name, own->name) != 0) continue;
        ISwitchVectorProperty& v = *own;
        // A negative result from IUUpdateSwitch, which means an element it could not match, gives
        // an alert without writing the store.
        if (IUUpdateSwitch(&v, states, names, n) < 0) {
            v.s = IPS_ALERT;
            IDSetSwitch(&v, "%s: unknown switch", v.label);
            return true;
        }
        std::string error;
        const bool written = &v == &mount_type_vector_ ? WriteMountType(error)
                             : &v == &dec_mode_vector_ ? WriteDecMode(error)
                                                       : true;
        if (!written) {
            v.s = IPS_ALERT;
            IDSetSwitch(&v, "%s not saved: %s", v.label, error.c_str());
            return true;
        }
        v.s = IPS_OK;
        IDSetSwitch(&v, connected ? later : nullptr, v.label);
        return true;
    }
    // Then the table groups; a name that matches none returns false, so the device's own handler
    // gets it.
    for (SwitchGroup& g : switches_) {
        if (std::strcmp(name, g.name) != 0) continue;
        if (IUUpdateSwitch(&g.vector, states, names, n) < 0) {
            g.vector.s = IPS_ALERT;
            IDSetSwitch(&g.vector, "%s: unknown switch", g.label);
            return true;
        }
        std::string error;
        if (!Write(g, error)) {
            g.vector.s = IPS_ALERT;
            IDSetSwitch(&g.vector, "%s not saved: %s", g.label, error.c_str());
            return true;
        }
        g.vector.s = IPS_OK;
        IDSetSwitch(&g.vector, connected ? later : nullptr, g.label);
        return true;
    }
    return false;
}

void SettingsProperties::Save(FILE* fp) {
    // Writes every vector's state into INDI's configuration file, the same set that Define loads.
    IUSaveConfigSwitch(fp, &mount_type_vector_);
    IUSaveConfigSwitch(fp, &side_vector_);
    for (SwitchGroup& g : switches_) IUSaveConfigSwitch(fp, &g.vector);
    IUSaveConfigSwitch(fp, &dec_mode_vector_);
    for (NumberGroup& g : numbers_) IUSaveConfigNumber(fp, &g.vector);
}

// Not set (UNKNOWN on) gives no value, and the driver then refuses moves on a German mount.
std::optional<bool> SettingsProperties::TubeWest() const {
    if (side_[1].s == ISS_ON) return true;
    if (side_[2].s == ISS_ON) return false;
    return std::nullopt;
}

// The first switch group is VEXA_FLIPS and its first switch is ALLOWED, by the order in which Init
// pushes them.
bool SettingsProperties::FlipsAllowed() const { return switches_.at(0).switches.at(0).s == ISS_ON; }

// GERMAN is element 0 of the mount type vector.
bool SettingsProperties::German() const { return mount_type_[0].s == ISS_ON; }

}  // namespace vexa::indi
