#include "windows/panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "config/settings.h"
#include "config/settings_store.h"
#include "connection/port_finder.h"
#include "windows/processing_box.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "state/identity.h"
#include "frame/registry_helpers.h"
#include "base/text.h"
#include "link/protocol.h"

namespace vexa::config {

namespace {

constexpr const char* kTag = "Panel";
constexpr double kPi = 3.14159265358979323846;
constexpr int kFileVersionIndex = 3;

// The ten speeds, in the order of the table.
constexpr std::array<const char*, 10> kSpeeds{"V_Guidage_AD", "V_Guidage_DEC", "V_Corr_P_AD", "V_Corr_P_DEC",
                                              "V_Corr_M_AD",  "V_Corr_M_DEC",  "V_Point_L_AD", "V_Point_L_DEC",
                                              "V_Point_R_AD", "V_Point_R_DEC"};
constexpr std::array<const char*, 6> kCurrents{"A_Guidage_AD", "A_Guidage_DEC", "A_Lent_AD",
                                               "A_Lent_DEC",   "A_Rapide_AD",   "A_Rapide_DEC"};

// The text a number is shown with: the given fixed format, or the shortest exact text when the
// format would round the stored value (so that OK never changes a value nobody touched).
std::string shown(double value, int decimals) {
    if (decimals < 0) return float_text(value);
    std::string t = text::fixed(value, decimals);
    if (text::parse_double(t) == value) return t;
    return float_text(value);
}

// What a control holds, to tell whether the user changed it.
std::string content(const ui::Control& c) {
    switch (c.kind()) {
    case ui::ControlKind::CheckBox: return static_cast<const ui::CheckBox&>(c).checked() ? "1" : "0";
    case ui::ControlKind::SpinEdit: return std::to_string(static_cast<const ui::SpinEdit&>(c).value());
    case ui::ControlKind::RadioGroup: return std::to_string(static_cast<const ui::RadioGroup&>(c).item_index());
    default: return c.text();
    }
}

std::string content(std::initializer_list<const ui::Control*> controls) {
    std::string all;
    for (const ui::Control* c : controls) all += content(*c) + '\n';
    return all;
}

ui::TabSheet* page_of(ui::Control& c) {
    for (ui::Control* p = &c; p != nullptr; p = p->parent())
        if (p->kind() == ui::ControlKind::TabSheet) return static_cast<ui::TabSheet*>(p);
    return nullptr;
}

// Degrees, minutes, seconds and hundredths of a second of an absolute angle, truncated. A value a
// hair below a whole hundredth (the rounding of an earlier save) counts as that hundredth.
std::array<int64_t, 4> split_angle(double degrees) {
    const auto hundredths = static_cast<int64_t>(std::floor(std::fabs(degrees) * 360000.0 + 1e-6));
    return {hundredths / 360000, hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100};
}

double join_angle(double deg, double min, double sec, double hundredths) {
    return (((hundredths / 100 + sec) / 60 + min) / 60 + deg) / 180 * kPi;
}

// A value that the dialog shows with less precision than the store holds: kept exactly when the
// user leaves its controls as they were.
struct Kept {
    double value = 0;
    std::string content;
};

// What one setting's controls hold when OK is pressed, converted and checked.
struct Entry {
    double number = 0;  // a number, or a flag as 0 or 1
    std::string text;   // a number as typed (the ini file keeps it so), or a file name
};
// Every setting the dialog shows, in the order of the table (the order of the save).
using Values = std::vector<std::pair<const Setting*, Entry>>;

// The item chosen in a radio group or a drop-down list.
int item_index(const ui::Control& c) {
    if (c.kind() == ui::ControlKind::RadioGroup) return static_cast<const ui::RadioGroup&>(c).item_index();
    return static_cast<const ui::ComboBox&>(c).item_index();
}

// Checks the fields one by one; the first one that fails is the error.
class FieldCheck {
public:
    std::optional<FieldError> error;

    std::optional<double> real(ui::Control& field, const std::string& typed, const std::string& name, double min, double max) {
        if (error) return std::nullopt;
        const auto v = text::parse_double(typed);
        if (v && *v >= min && *v <= max) return v;
        fail(field, text::format("« %s » : la valeur '%s' n'est pas acceptée.\nValeur attendue : un nombre de %s à %s.", name,
                                 typed, text::general(min), text::general(max)));
        return std::nullopt;
    }
    std::optional<int32_t> integer(ui::Control& field, const std::string& typed, const std::string& name, int32_t min,
                                   int32_t max) {
        if (error) return std::nullopt;
        const auto v = text::parse_int(typed);
        if (v && *v >= min && *v <= max) return static_cast<int32_t>(*v);
        fail(field, text::format("« %s » : la valeur '%s' n'est pas acceptée.\nValeur attendue : un nombre entier de %d à %d.",
                                 name, typed, min, max));
        return std::nullopt;
    }
    void fail(ui::Control& field, std::string message) {
        if (!error) error = FieldError{page_of(field), &field, std::move(message)};
    }
};

class Panel {
public:
    Panel(DriverState& state, TSetupTelescope& dialog)
        : state_(state), store_(*state.platform.registry, IniFilePath(state)), d_(dialog) {
        // A stored value the store cannot use is replaced by its default: the log says which.
        store_.set_reporter([this](const std::string& line) { log(line); });
    }

    // Opening steps up to the loading of the controls; false when the user chose to stop.
    bool open();
    void load();
    // Converts every field; the dialog stays open on the first one that is not acceptable.
    std::optional<FieldError> check();
    void save();

private:
    void log(const std::string& line) { state_.log.LogTagged(kTag, line); }
    void message(const std::string& text, ui::MessageKind kind) { d_.toolkit().message_box(text, kind); }
    bool ask(const std::string& text) {
        return d_.toolkit().message_box(text, ui::MessageKind::Confirmation, ui::MessageButtons::YesNo) == ui::ModalResult::Yes;
    }

    // Reads a setting as the panel does; on a read error (wrong type, out of range, unreadable
    // ini text) logs it and gives the fallback, which the dialog then shows.
    template <class T, class Read>
    T tolerant(const char* name, T fallback, Read read) {
        try {
            return read();
        } catch (const std::exception& e) {
            log(std::string("Réglage ") + name + " illisible (" + e.what() + "), valeur par défaut affichée");
            return fallback;
        }
    }
    int32_t load_int(const char* name, int32_t fallback) {
        return tolerant(name, fallback, [&] { return load_integer(store_, setting(name), Actor::Panel); });
    }
    bool load_flag(const char* name, bool fallback) {
        return tolerant(name, fallback, [&] { return load_bool(store_, setting(name), Actor::Panel); });
    }
    double load_real(const char* name, double fallback) {
        const double v = tolerant(name, fallback, [&] { return load_float(store_, setting(name), Actor::Panel); });
        if (std::isfinite(v)) return v;
        log(std::string("Réglage ") + name + " non fini, valeur par défaut affichée");
        return fallback;
    }
    // A value kept only in the registry, shown from the fallback when absent or unreadable.
    template <class T, class Read>
    T registry_only(const char* name, T fallback, Read read) {
        if (!store_.exists(name)) return fallback;
        return tolerant(name, fallback, read);
    }
    // A float shown as text in `edit`: from the ini text when the registry lacks it (the registry
    // then gets the number the edit holds), else from the registry in the given format.
    void load_text_float(const char* name, ui::Edit& edit, int decimals, double fallback, double min = -1e300);
    void load_text_float(const char* name, NbreEdit& edit, int decimals, double fallback, double min = -1e300);
    void show_angle(const char* name, ui::SpinEdit& spin, double fallback, double units_per_radian);
    // Shows a number in a spin edit; false (and a log line) when the spin edit had to change it.
    bool show_spin(ui::SpinEdit& spin, double wanted, const char* name);
    void show_site(const char* name, ui::CheckBox& negative, std::array<NbreEdit*, 4> fields, double limit_degrees);
    std::optional<double> read_site(FieldCheck& check, const char* name, const ui::CheckBox& negative,
                                    std::array<NbreEdit*, 4> fields, double limit_degrees);
    // The value of one setting as its controls hold it; empty (the error noted) when refused.
    Entry read_entry(FieldCheck& check, const Setting& s, bool find_auto);
    double kept_or(const std::string& name, const std::string& now, double converted) const {
        const auto it = kept_.find(name);
        return (it != kept_.end() && it->second.content == now) ? it->second.value : converted;
    }

    void check_versions(uint8_t port);
    void save_memory() const;

    DriverState& state_;
    SettingsStore store_;
    TSetupTelescope& d_;
    std::string firmware_;
    std::map<std::string, Kept> kept_;
    Values v_;
};

bool Panel::open() {
    // The log follows the stored choice from the start, so that the opening's own lines are kept.
    state_.log.set_enabled(registry_only("LogEnabled", state_.log.enabled(), [&] { return store_.read_bool("LogEnabled"); }));
    PortChoice choice;
    try {
        choice = load_port_choice(store_, Actor::Panel);
    } catch (const std::exception& e) {
        log(std::string("Port illisible (") + e.what() + "), port 1 affiché");
        choice.port = 1;
        choice.find_auto = registry_only("FindAutoPort", true, [&] { return store_.read_bool("FindAutoPort"); });
    }
    uint8_t port = choice.port;
    if (port == 0) {
        log("Port 0 enregistré, port 1 affiché");
        port = 1;
    }
    const bool find_auto = choice.find_auto;

    std::vector<std::string> ports;
    ListSerialPorts(*state_.platform.registry, ports);
    for (const auto& p : ports) d_.ComboBoxNumCOM.add_item(p);
    d_.ComboBoxNumCOM.set_visible(find_auto);
    d_.NbreEditPortSerieForced.edit().set_visible(!find_auto);
    d_.NbreEditPortSerieForced.SetText(std::to_string(port));

    bool found = true;
    bool read_parameters = false;
    bool searched = false;
    if (find_auto && ports.empty()) {
        // Nothing to search: the user may still type the port by hand.
        if (!ask("Aucun port COM n'a été détecté automatiquement sur ce PC, Voulez-vous poursuivre quand même et le "
                 "rentrer manuellement ?"))
            return false;
        found = false;
        d_.ComboBoxNumCOM.set_text(std::to_string(port));
    } else if (find_auto) {
        connection::TForm_scan_vexa search(state_, ports);
        search.Show();
        searched = true;
        found = search.Found_VEXA;
        if (found) port = search.NumCom;
    }
    if (searched && !found) {
        std::string list;
        for (const auto& p : ports) list += (list.empty() ? "COM " : ", COM ") + p;
        const std::string question =
            state_.ScanCancelled ? "L'utilisateur a abandonné la rechercher des ports COM sur " + list + " ! Voulez-vous poursuivre quand même ?"
                                 : "Le programme n'a pas pu détecter VEXA sur " + list + " ! Voulez-vous poursuivre quand même ?";
        if (!ask(question)) return false;
        d_.ComboBoxNumCOM.set_item_index(0);
    }
    if (!find_auto) {
        bool answered = false;
        {
            connection::TProcessingBox box(d_.toolkit(), "Lecture version firmware....");
            box.show();
            box.repaint();
            uint8_t major = 0, minor = 0, third = 0;
            answered = link::GetVersionAxes(state_.link, port, 0, major, minor, third);
        }
        if (answered) read_parameters = true;
        else message(text::format("Connexion à VEXA II impossible sur ce port COM %d !", port), ui::MessageKind::Error);
        found = false;
    }
    if (found) check_versions(port);
    if (find_auto) {
        if (found) {
            d_.ComboBoxNumCOM.set_text(std::to_string(port));
            d_.ComboBoxNumCOM.set_enabled(false);
        } else {
            d_.ComboBoxNumCOM.set_enabled(true);
            read_parameters = false;
        }
    }
    load();
    // The values the dialog shows (and OK saves); the others are the connection's to tell.
    std::vector<SettingsStore::Replacement> shown_here;
    for (const auto& r : store_.replacements()) {
        const Setting* s = find_setting(r.name);
        if (s != nullptr && s->control.shown != Shown::None) shown_here.push_back(r);
    }
    const std::string notice = replacement_notice(
        shown_here, "Le panneau affiche les valeurs utilisées : OK les enregistre, Annuler laisse les valeurs "
                    "enregistrées telles quelles.");
    if (!notice.empty()) message(notice, ui::MessageKind::Warning);
    d_.CheckBoxAutoCOM.set_checked(find_auto);
    d_.CheckBoxAutoCOMClick();
    if (read_parameters) {
        try {
            d_.Button_LireClick();
        } catch (const std::exception& e) {
            log(std::string("Lecture des paramètres impossible : ") + e.what());
        }
    }
    return true;
}

void Panel::check_versions(uint8_t port) {
    link::FirmwareVersion v[2];
    bool answered = true;
    {
        connection::TProcessingBox box(d_.toolkit(), "Lecture version firmware et init VEXAII....");
        box.show();
        box.repaint();
        for (uint8_t axis = 0; axis < 2 && answered; ++axis)
            answered = link::GetVersionAxes(state_.link, port, axis, v[axis].major, v[axis].minor, v[axis].third);
    }
    if (!answered || !link::VersionCompliant(v[0].major, v[0].minor, v[0].third, v[1].major, v[1].minor, v[1].third))
        message("AVERTISSEMENT : La version firmware de VEXAII n'est pas la bonne pour ce plugin, mettre à jour le firmware "
                "de VEXAII sous peine d'obtenir un fonctionnement ératique !",
                ui::MessageKind::Warning);
}

void Panel::load_text_float(const char* name, ui::Edit& edit, int decimals, double fallback, double min) {
    const Setting& s = setting(name);
    std::optional<std::string> ini;
    try {
        ini = pending_ini_text(store_, s, Actor::Panel);
    } catch (const std::exception& e) {
        log(std::string("Fichier ini illisible pour ") + name + " : " + e.what());
    }
    if (ini) {
        edit.set_text(*ini);
        auto value = text::parse_double(edit.text());
        if (!value) {
            log(std::string("Réglage ") + name + " : texte '" + *ini + "' du fichier ini illisible, valeur par défaut affichée");
            edit.set_text(shown(fallback, decimals));
            value = fallback;
        }
        tolerant(name, 0, [&] {
            store_.write_float(s.spelling(Actor::Panel), *value);
            return 0;
        });
        return;
    }
    double value = load_real(name, fallback);
    if (value < min) {
        log(std::string("Réglage ") + name + " négatif (" + text::general(value) + "), 0 affiché");
        value = 0;
    }
    edit.set_text(shown(value, decimals));
}

void Panel::load_text_float(const char* name, NbreEdit& edit, int decimals, double fallback, double min) {
    load_text_float(name, edit.edit(), decimals, fallback, min);
    edit.SetText(edit.Text());
}

bool Panel::show_spin(ui::SpinEdit& spin, double wanted, const char* name) {
    const double rounded = std::nearbyint(wanted);
    const bool fits = std::isfinite(rounded) && rounded >= -1e6 && rounded <= 1e6;
    spin.set_value(fits ? static_cast<int>(rounded) : 0);
    if (fits && spin.value() == static_cast<int>(rounded)) return true;
    log(std::string("Réglage ") + name + " hors limites (" + text::general(wanted) + "), " + std::to_string(spin.value()) +
        " affiché");
    return false;
}

void Panel::show_angle(const char* name, ui::SpinEdit& spin, double fallback, double units_per_radian) {
    const double value = load_real(name, fallback);
    const std::string key(setting(name).name);  // as the check finds it
    if (show_spin(spin, value * units_per_radian, name)) kept_[key] = Kept{value, {}};
    else kept_.erase(key);
}

void Panel::show_site(const char* name, ui::CheckBox& negative, std::array<NbreEdit*, 4> fields, double limit_degrees) {
    double value = load_real(name, 0);
    if (std::fabs(value) * 180 / kPi > limit_degrees) {
        log(std::string("Réglage ") + name + " hors limites (" + text::general(value) + "), 0 affiché");
        value = 0;
    }
    negative.set_checked(value < 0);
    const auto parts = split_angle(value * 180 / kPi);
    for (size_t i = 0; i < 4; ++i) fields[i]->SetText(std::to_string(parts[i]));
    kept_[name] = Kept{value, content({&negative, &fields[0]->edit(), &fields[1]->edit(), &fields[2]->edit(), &fields[3]->edit()})};
}

void Panel::load() {
    MountGeometry& g = state_.geometry;
    AxisSettings& a = state_.SpeedIntVEXA;
    // 1, 2: the last position (migrated only) and the firmware file.
    load_real("LastDelta", 0);
    load_real("LastAlpha", 0);
    firmware_ = tolerant("FirmwareFile", std::string(), [&] { return load_string(store_, setting("FirmwareFile"), Actor::Panel); });
    d_.AfficheNomFichier.set_text(firmware_);
    // 3, 4.
    d_.CheckBox_DIR_AD.set_checked(load_flag("DIR_AD", false));
    d_.CheckBox_DIR_DEC.set_checked(load_flag("DIR_DEC", false));
    d_.CheckBox_PEC.set_checked(load_flag("PEC_AD", false));
    // 5 to 8: the link options, kept in the registry only.
    auto timeout = [&](const char* name, uint16_t in_memory) {
        const int32_t v = registry_only(name, int32_t{in_memory}, [&] { return store_.read_integer(name); });
        if (v >= 0 && v <= 65535) return v;
        log(std::string("Réglage ") + name + " hors limites (" + std::to_string(v) + "), " + std::to_string(in_memory) + " affiché");
        return int32_t{in_memory};
    };
    d_.NumberEditWriteTimeOutms.SetText(std::to_string(timeout("TimeOutMs_ConnectionsWrite", state_.link.WriteTimeoutMs)));
    d_.NumberEditReadTimeoutMs.SetText(std::to_string(timeout("TimeOutMs_ConnectionsRead", state_.link.ReadTimeoutMs)));
    d_.CheckBoxPurgCOMM.set_checked(registry_only("PurgeCommMethod", false, [&] { return store_.read_bool("PurgeCommMethod"); }));
    const bool log_on = registry_only("LogEnabled", false, [&] { return store_.read_bool("LogEnabled"); });
    d_.CheckBoxLogFile.set_checked(log_on);
    state_.log.set_enabled(log_on);
    // 9, 10.
    d_.RadioGroup_Raquette.set_item_index(load_flag("Raq_Can", false) ? 1 : 0);
    a.DIR_AD = d_.CheckBox_DIR_AD.checked();
    a.DIR_DEC = d_.CheckBox_DIR_DEC.checked();
    // 11: resolutions; a resolution of 0 or below would stop every connection.
    auto resolution = [&](const char* name) {
        const int32_t v = load_int(name, 4608000);
        if (v > 0) return v;
        log(std::string("Réglage ") + name + " nul ou négatif (" + std::to_string(v) + "), 4608000 affiché");
        return int32_t{4608000};
    };
    a.Resol_AD = resolution("Resol_AD");
    a.Resol_DEC = resolution("Resol_DEC");
    d_.Edit_Resol_AD.set_text(std::to_string(a.Resol_AD));
    d_.Edit_Resol_DEC.set_text(std::to_string(a.Resol_DEC));
    // 12 to 14: teeth counts and speeds.
    load_text_float("ReducAlpha", d_.EditResolAlpha, -1, 360);
    load_text_float("ReducDelta", d_.EditResolDelta, -1, 360);
    for (const char* name : kSpeeds) {
        const Control& k = setting(name).control;
        load_text_float(name, d_.control<ui::Edit>(k.name), k.decimals, 1, 0);
    }
    // 15, 16: currents and accelerations.
    for (const char* name : kCurrents) show_spin(d_.control<ui::SpinEdit>(setting(name).control.name), load_int(name, 25), name);
    auto accel = [&](const char* name, ui::ComboBox& box) {
        int32_t v = load_int(name, 0);
        if (v < 0 || v > 3) {
            log(std::string("Réglage ") + name + " hors limites (" + std::to_string(v) + "), « douce » affichée");
            v = 0;
        }
        box.set_item_index(v);
    };
    accel("Accel_AD", d_.ComboBox_Accel_AD);
    accel("Accel_DEC", d_.ComboBox_Accel_DEC);
    // 17 to 20: backlash.
    state_.backlash.Backlash_Activated = load_flag("Backlash_Activated", false);
    d_.CheckBoxActivateBacklash.set_checked(state_.backlash.Backlash_Activated);
    d_.CheckBoxActivateBacklashClick();
    load_text_float("Backlash", d_.NbreEditBacklash, -1, 20, 0);
    int32_t mode = load_int("Backlash_Delta_Mode", 0);
    if (mode < 0 || mode > 4) {
        log("Réglage Backlash_Delta_Mode hors limites (" + std::to_string(mode) + "), 0 affiché");
        mode = 0;
    }
    d_.RadioGroup_Mode_Correction_Delta.set_item_index(mode);
    const int32_t pause = load_int("Backlash_Pause", 0) / 1000;
    d_.ComboBoxPauseBacklash.set_item_index(std::clamp(pause, 0, 5));
    if (pause < 0 || pause > 5) log("Réglage Backlash_Pause hors limites, " + d_.ComboBoxPauseBacklash.text() + " affiché");
    // 21 to 24: mount type, slewing algorithm, side of the pier, flips on order.
    g.Monture_Allemande = load_flag("Monture_Allemande", false);
    d_.RadioGroupTypeMonture.set_item_index(g.Monture_Allemande ? 1 : 0);
    d_.RadioGroupTypeMontureClick();
    g.Passage_Interdit = load_flag("Passage_Interdit", false);
    d_.RadioGroupAlgorithmePointage.set_item_index(g.Passage_Interdit ? 1 : 0);
    d_.RadioGroupAlgorithmePointageClick();
    const bool west = registry_only("TelescopeZenithOuest", false, [&] { return store_.read_bool("TelescopeZenithOuest"); });
    {
        const Guard guard(state_.WestLock);
        g.TelescopeZenithOuest = west;
    }
    d_.RadioGroupEtatTelescope.set_item_index(west ? 1 : 0);
    d_.RadioGroupEtatTelescopeClick();
    g.Retournement_Autorise = load_flag("Retournement_Autorise", false);
    d_.RadioGroup_retournement.set_item_index(g.Retournement_Autorise ? 0 : 1);
    d_.RadioGroup_retournementClick();
    // 25, 26: hour angles (West, East, then the flip, so that the rules bound the flip) and
    // the angles in degrees.
    const std::pair<const char*, ui::SpinEdit*> angles[] = {
        {"Angle_horaire_critique_Ouest", &d_.SpinEdit_Angle_horaire_critique_Ouest},
        {"Angle_horaire_critique_Est", &d_.SpinEdit_Angle_horaire_critique_Est},
        {"Angle_horaire_Retournement", &d_.SpinEdit_Angle_horaire_Retournement},
        {"Rayon_minimal", &d_.SpinEdit_Rayon_minimal},
        {"Declinaison_critique_Est", &d_.SpinEdit_Declinaison_critique_Est},
        {"Declinaison_critique_Ouest", &d_.SpinEdit_Declinaison_critique_Ouest}};
    for (size_t i = 0; i < 3; ++i) show_angle(angles[i].first, *angles[i].second, kPi / 12, 720 / kPi);
    for (size_t i = 3; i < 6; ++i) show_angle(angles[i].first, *angles[i].second, 0, 180 / kPi);
    // The stored value stays exact while its spin edit keeps the value it was shown with (taken
    // once all are shown: the hour-angle rules may move the flip angle meanwhile).
    for (const auto& [name, spin] : angles) {
        const auto it = kept_.find(std::string(setting(name).name));
        if (it != kept_.end()) it->second.content = content(*spin);
    }
    // 27 to 29: the site.
    show_site("Longitude", d_.CheckBoxEast, {&d_.NbreEditLongDeg, &d_.NbreEditLongMin, &d_.NbreEditLongSec, &d_.NbreEditLongSec100}, 180);
    show_site("Latitude", d_.CheckBoxSouth, {&d_.NbreEditLatDeg, &d_.NbreEditLatMin, &d_.NbreEditLatSec, &d_.NbreEditLatSec100}, 90);
    d_.NbreEditAltitude.SetText(float_text(load_real("Altitude", 0)));
    // 30 to 33: the periodic-error model and King.
    const bool pec_on = load_flag("PEC_Activated", false);
    state_.flags.PecActive = pec_on;
    d_.CheckBoxActivatePEC.set_checked(pec_on);
    for (const Setting& s : all_settings()) {
        if (s.ini_section != "PEC" || s.control.shown != Shown::Text) continue;
        load_text_float(std::string(s.name).c_str(), d_.nbre(std::string(s.control.name)), s.control.decimals, 0);
    }
    const bool king = load_flag("King_Activated", false);
    state_.flags.KingActive = king;
    d_.CheckBoxActivateKing.set_checked(king);
    d_.CheckBoxActivatePECMouseUp();
}

std::optional<double> Panel::read_site(FieldCheck& check, const char* name, const ui::CheckBox& negative,
                                       std::array<NbreEdit*, 4> fields, double limit_degrees) {
    static constexpr const char* kParts[] = {"degrés", "minutes", "secondes", "centièmes de seconde"};
    const double limits[] = {limit_degrees, 59, 59, 99};
    double part[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const auto v = check.real(fields[i]->edit(), fields[i]->Text(), std::string(name) + " : " + kParts[i], 0, limits[i]);
        if (!v) return std::nullopt;
        part[i] = *v;
    }
    double value = join_angle(part[0], part[1], part[2], part[3]);
    if (value * 180 / kPi > limit_degrees) {
        check.fail(fields[0]->edit(), text::format("« %s » : l'angle dépasse %s°.", name, text::general(limit_degrees)));
        return std::nullopt;
    }
    if (negative.checked()) value = -value;
    const std::string now = content({&negative, &fields[0]->edit(), &fields[1]->edit(), &fields[2]->edit(), &fields[3]->edit()});
    return kept_or(name, now, value);
}

Entry Panel::read_entry(FieldCheck& check, const Setting& s, bool find_auto) {
    const Control& k = s.control;
    Entry e;
    switch (k.shown) {
        case Shown::Text: {
            // The port is typed in the list of the declared ports while the search is on.
            ui::Control& field = (s.name == "Port" && find_auto) ? static_cast<ui::Control&>(d_.ComboBoxNumCOM)
                                                                  : d_.control<ui::Edit>(k.name);
            e.text = field.text();
            const std::string label(k.label);
            e.number = s.type == SettingType::Float
                           ? check.real(field, e.text, label, k.accepted.min, k.accepted.max).value_or(0)
                           : check.integer(field, e.text, label, static_cast<int32_t>(k.accepted.min),
                                           static_cast<int32_t>(k.accepted.max))
                                 .value_or(0);
            break;
        }
        case Shown::Check: e.number = d_.control<ui::CheckBox>(k.name).checked() ? 1 : 0; break;
        case Shown::Radio: e.number = item_index(d_.control<ui::Control>(k.name)) == k.true_index ? 1 : 0; break;
        case Shown::Choice: e.number = std::max(0, item_index(d_.control<ui::Control>(k.name))) * k.scale; break;
        case Shown::Spin: {
            const auto& spin = d_.control<ui::SpinEdit>(k.name);
            e.number = k.per_half_turn == 0 ? spin.value()
                                            : kept_or(std::string(s.name), content(spin), spin.value() * kPi / k.per_half_turn);
            break;
        }
        case Shown::Angle: {
            const std::string prefix(k.name);
            e.number = read_site(check, std::string(s.name).c_str(), d_.control<ui::CheckBox>(k.sign_box),
                                 {&d_.nbre(prefix + "Deg"), &d_.nbre(prefix + "Min"), &d_.nbre(prefix + "Sec"),
                                  &d_.nbre(prefix + "Sec100")},
                                 k.accepted.max)
                           .value_or(0);
            break;
        }
        case Shown::FileName: e.text = d_.OpenDialog1.file_name().empty() ? firmware_ : d_.OpenDialog1.file_name(); break;
        case Shown::None: break;
    }
    return e;
}

std::optional<FieldError> Panel::check() {
    FieldCheck c;
    Values v;
    const bool find_auto = d_.CheckBoxAutoCOM.checked();
    for (const Setting& s : all_settings())
        if (s.control.shown != Shown::None) v.emplace_back(&s, read_entry(c, s, find_auto));
    if (c.error) return c.error;
    v_ = std::move(v);
    return std::nullopt;
}

void Panel::save_memory() const {
    for (const auto& [s, e] : v_)
        if (s->field) s->field.put(state_, e.number);
    // The tracking speed is the guide speed of the right-ascension axis.
    AxisSettings& a = state_.SpeedIntVEXA;
    a.SiderealSpeedAD = a.V_Guidage_AD;
}

void Panel::save() {
    for (const auto& [s, e] : v_) {
        switch (s->type) {
            case SettingType::Integer: save_integer(store_, *s, static_cast<int32_t>(e.number)); break;
            case SettingType::Bool: save_bool(store_, *s, e.number != 0); break;
            case SettingType::Float:
                // A typed number goes to the ini file as typed.
                if (s->control.shown == Shown::Text) save_float(store_, *s, e.number, e.text);
                else save_float(store_, *s, e.number);
                break;
            case SettingType::String: save_string(store_, *s, e.text); break;
        }
    }
    save_memory();
    log("Configuration enregistrée");
}

// The latitude that picks the hemisphere pictures: the stored one, or pi/4 without it.
double dialog_latitude(DriverState& state) {
    try {
        const auto key = state.platform.registry->open_settings();
        if (!key) return kPanelLatitudeWhenAbsent;
        const auto stored = key->read("Latitude");
        if (!stored) return kPanelLatitudeWhenAbsent;
        const double v = decode_float("Latitude", *stored);
        return std::isfinite(v) ? v : kPanelLatitudeWhenAbsent;
    } catch (const std::exception& e) {
        state.log.LogTagged(kTag, std::string("Latitude illisible : ") + e.what());
        return kPanelLatitudeWhenAbsent;
    }
}

}  // namespace

void Init_telescope_Panel(DriverState& state, const std::function<void(TSetupTelescope&)>& prepare) {
    state.log.TraceBegin(kTag);
    try {
        TSetupTelescope dialog(*state.platform.toolkit, dialog_latitude(state), state.log.folder());
        if (prepare) prepare(dialog);
        dialog.set_caption("VEXAII configuration, version : " + ReadVersionInfo(kFileVersionIndex));
        Panel panel(state, dialog);
        if (panel.open()) {
            dialog.on_ok = [&] {
                const auto error = panel.check();
                if (!error) return true;
                state.log.LogTagged(kTag, "Valeur refusée : " + error->message);
                if (error->page != nullptr) dialog.PageControl1.set_active_index(error->page->page_index());
                dialog.toolkit().message_box(error->message, ui::MessageKind::Error);
                dialog.focus(*error->field);
                return false;
            };
            dialog.creating = false;
            if (dialog.show_modal() == ui::ModalResult::Ok) panel.save();
        } else {
            state.log.LogTagged(kTag, "Abandon de l'utilisateur, rien n'est enregistré");
        }
    } catch (const std::exception& e) {
        state.log.LogTagged(kTag, std::string("Exception dans Init_telescope_Panel : ") + e.what());
        try {
            state.platform.toolkit->message_box(std::string("Erreur du panneau de configuration : ") + e.what(),
                                                ui::MessageKind::Error);
        } catch (...) {
            state.log.LogTagged(kTag, "Message d'erreur impossible à afficher");
        }
    }
    state.log.TraceEnd(kTag);
}

}  // namespace vexa::config
