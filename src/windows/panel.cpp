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

// Shown by the opening itself: the port search decides what they show.
constexpr std::array<std::string_view, 2> kShownByOpening{"Port", "FindAutoPort"};
// Not shown, but read at opening so that a value still in the ini file moves to the registry.
constexpr std::array<std::string_view, 2> kMigratedAtOpening{"LastDelta", "LastAlpha"};
// Copied into memory as soon as the dialog shows them, even when the dialog is then cancelled.
constexpr std::array<std::string_view, 12> kInMemoryAtOpening{
    "LogEnabled",       "DIR_AD",           "DIR_DEC",              "Resol_AD",
    "Resol_DEC",        "Backlash_Activated", "Monture_Allemande",  "Passage_Interdit",
    "TelescopeZenithOuest", "Retournement_Autorise", "PEC_Activated", "King_Activated"};

template <size_t N>
bool named(const std::array<std::string_view, N>& names, const Setting& s) {
    return std::find(names.begin(), names.end(), s.name) != names.end();
}

// A value of the registry alone: read as stored, without the checks and the default a migration
// writes.
bool registry_only_value(const Setting& s) { return !s.has_ini_source() && !s.panel_writes_absent; }

int32_t integer_default(const Setting& s) {
    return static_cast<int32_t>(text::parse_int(s.default_for(Actor::Panel)).value_or(0));
}
double float_default(const Setting& s) { return text::parse_double(s.default_for(Actor::Panel)).value_or(0); }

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

int item_count(const ui::Control& c) {
    if (c.kind() == ui::ControlKind::RadioGroup) return static_cast<int>(static_cast<const ui::RadioGroup&>(c).items().size());
    return static_cast<int>(static_cast<const ui::ComboBox&>(c).items().size());
}

void set_item_index(ui::Control& c, int index) {
    if (c.kind() == ui::ControlKind::RadioGroup) static_cast<ui::RadioGroup&>(c).set_item_index(index);
    else static_cast<ui::ComboBox&>(c).set_item_index(index);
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
    T tolerant(std::string_view name, T fallback, Read read) {
        try {
            return read();
        } catch (const std::exception& e) {
            log("Réglage " + std::string(name) + " illisible (" + e.what() + "), valeur par défaut affichée");
            return fallback;
        }
    }
    // A value kept only in the registry, shown from the fallback when absent or unreadable.
    template <class T, class Read>
    T registry_only(std::string_view name, T fallback, Read read) {
        if (!store_.exists(name)) return fallback;
        return tolerant(name, fallback, read);
    }
    // The stored value of a setting, migrated from the ini file when the registry lacks it.
    int32_t stored_integer(const Setting& s);
    bool stored_flag(const Setting& s);
    double stored_real(const Setting& s);
    // The text a typed float is shown with: the ini text when the registry lacks it (the
    // registry then gets its number), else the stored value in the setting's format.
    std::string float_shown(const Setting& s);

    // Shows one setting in its controls.
    void show(const Setting& s);
    void show_text(const Setting& s);
    void show_choice(const Setting& s);
    void show_spin(const Setting& s);
    // Shows a number in a spin edit; false (and a log line) when the spin edit had to change it.
    bool set_spin(ui::SpinEdit& spin, double wanted, std::string_view name);
    void show_site(const Setting& s);
    std::array<NbreEdit*, 4> site_fields(const Setting& s) const;
    std::optional<double> read_site(FieldCheck& check, const Setting& s);
    // Once every setting is shown: what the controls' rules changed meanwhile, and the values
    // taken into memory at opening.
    void after_load();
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

int32_t Panel::stored_integer(const Setting& s) {
    const std::string_view name = s.spelling(Actor::Panel);
    if (registry_only_value(s)) return registry_only(name, integer_default(s), [&] { return store_.read_integer(name); });
    return tolerant(name, integer_default(s), [&] { return load_integer(store_, s, Actor::Panel); });
}

bool Panel::stored_flag(const Setting& s) {
    const std::string_view name = s.spelling(Actor::Panel);
    const bool fallback = integer_default(s) != 0;
    if (registry_only_value(s)) return registry_only(name, fallback, [&] { return store_.read_bool(name); });
    return tolerant(name, fallback, [&] { return load_bool(store_, s, Actor::Panel); });
}

double Panel::stored_real(const Setting& s) {
    const double v = tolerant(s.spelling(Actor::Panel), float_default(s), [&] { return load_float(store_, s, Actor::Panel); });
    if (std::isfinite(v)) return v;
    log("Réglage " + std::string(s.name) + " non fini, valeur par défaut affichée");
    return float_default(s);
}

std::string Panel::float_shown(const Setting& s) {
    const int decimals = s.control.decimals;
    std::optional<std::string> ini;
    try {
        ini = pending_ini_text(store_, s, Actor::Panel);
    } catch (const std::exception& e) {
        log("Fichier ini illisible pour " + std::string(s.name) + " : " + e.what());
    }
    if (!ini) return shown(stored_real(s), decimals);
    std::string typed = *ini;
    auto value = text::parse_double(typed);
    if (!value) {
        log("Réglage " + std::string(s.name) + " : texte '" + typed + "' du fichier ini illisible, valeur par défaut affichée");
        value = float_default(s);
        typed = shown(*value, decimals);
    }
    tolerant(s.name, 0, [&] {
        store_.write_float(s.spelling(Actor::Panel), *value);
        return 0;
    });
    return typed;
}

void Panel::show(const Setting& s) {
    const Control& k = s.control;
    switch (k.shown) {
        case Shown::Text: show_text(s); break;
        case Shown::Check: d_.control<ui::CheckBox>(k.name).set_checked(stored_flag(s)); break;
        case Shown::Radio: d_.control<ui::RadioGroup>(k.name).set_item_index(stored_flag(s) ? k.true_index : 1 - k.true_index); break;
        case Shown::Choice: show_choice(s); break;
        case Shown::Spin: show_spin(s); break;
        case Shown::Angle: show_site(s); break;
        case Shown::FileName:
            firmware_ = tolerant(s.name, std::string(), [&] { return load_string(store_, s, Actor::Panel); });
            d_.AfficheNomFichier.set_text(firmware_);
            break;
        case Shown::None: break;
    }
}

// A number is shown as stored; one the dialog would refuse is shown as its default (logged).
void Panel::show_text(const Setting& s) {
    const Control& k = s.control;
    std::string text;
    if (s.type == SettingType::Float) {
        text = float_shown(s);
    } else {
        int32_t v = stored_integer(s);
        if (v < k.accepted.min || v > k.accepted.max) {
            log("Réglage " + std::string(s.name) + " hors limites (" + std::to_string(v) + "), " +
                std::to_string(integer_default(s)) + " affiché");
            v = integer_default(s);
        }
        text = std::to_string(v);
    }
    // A numeric edit takes the text as it stands: what it refuses is the OK's check to tell.
    if (NbreEdit* nbre = d_.find_nbre(std::string(k.name))) nbre->SetText(text);
    else d_.control<ui::Edit>(k.name).set_text(text);
}

// The item of the stored value; one beyond the list shows the nearest item (logged).
void Panel::show_choice(const Setting& s) {
    ui::Control& box = d_.control<ui::Control>(s.control.name);
    const int32_t stored = stored_integer(s);
    const int index = static_cast<int>(stored / s.control.scale);
    const int item = std::clamp(index, 0, std::max(0, item_count(box) - 1));
    set_item_index(box, item);
    if (item != index) log("Réglage " + std::string(s.name) + " hors limites (" + std::to_string(stored) + "), " + box.text() + " affiché");
}

void Panel::show_spin(const Setting& s) {
    auto& spin = d_.control<ui::SpinEdit>(s.control.name);
    if (s.control.per_half_turn == 0) {
        set_spin(spin, stored_integer(s), s.name);
        return;
    }
    // An angle: kept exactly while the user leaves its spin edit as shown (see after_load).
    const double value = stored_real(s);
    const std::string key(s.name);
    if (set_spin(spin, value * s.control.per_half_turn / kPi, s.name)) kept_[key] = Kept{value, {}};
    else kept_.erase(key);
}

bool Panel::set_spin(ui::SpinEdit& spin, double wanted, std::string_view name) {
    const double rounded = std::nearbyint(wanted);
    const bool fits = std::isfinite(rounded) && rounded >= -1e6 && rounded <= 1e6;
    spin.set_value(fits ? static_cast<int>(rounded) : 0);
    if (fits && spin.value() == static_cast<int>(rounded)) return true;
    log("Réglage " + std::string(name) + " hors limites (" + text::general(wanted) + "), " + std::to_string(spin.value()) +
        " affiché");
    return false;
}

std::array<NbreEdit*, 4> Panel::site_fields(const Setting& s) const {
    const std::string prefix(s.control.name);
    return {&d_.nbre(prefix + "Deg"), &d_.nbre(prefix + "Min"), &d_.nbre(prefix + "Sec"), &d_.nbre(prefix + "Sec100")};
}

void Panel::show_site(const Setting& s) {
    const std::string name(s.name);
    const double limit_degrees = s.control.accepted.max;
    double value = stored_real(s);
    if (std::fabs(value) * 180 / kPi > limit_degrees) {
        log("Réglage " + name + " hors limites (" + text::general(value) + "), 0 affiché");
        value = 0;
    }
    auto& negative = d_.control<ui::CheckBox>(s.control.sign_box);
    const auto fields = site_fields(s);
    negative.set_checked(value < 0);
    const auto parts = split_angle(value * 180 / kPi);
    for (size_t i = 0; i < 4; ++i) fields[i]->SetText(std::to_string(parts[i]));
    kept_[name] = Kept{value, content({&negative, &fields[0]->edit(), &fields[1]->edit(), &fields[2]->edit(), &fields[3]->edit()})};
}

void Panel::load() {
    for (const Setting& s : all_settings()) {
        if (named(kMigratedAtOpening, s)) stored_real(s);
        else if (!named(kShownByOpening, s)) show(s);
    }
    after_load();
}

void Panel::after_load() {
    // The angles' stored values stay exact while their spin edits keep what they were shown with,
    // taken once all are shown: the hour-angle rules may move the flip angle meanwhile.
    for (const Setting& s : all_settings()) {
        if (s.control.shown != Shown::Spin || s.control.per_half_turn == 0) continue;
        const auto it = kept_.find(std::string(s.name));
        if (it != kept_.end()) it->second.content = content(d_.control<ui::SpinEdit>(s.control.name));
    }
    FieldCheck check;
    for (const Setting& s : all_settings())
        if (named(kInMemoryAtOpening, s)) s.field.put(state_, read_entry(check, s, false).number);
    d_.ShowDependentControls();
}

std::optional<double> Panel::read_site(FieldCheck& check, const Setting& s) {
    static constexpr const char* kParts[] = {"degrés", "minutes", "secondes", "centièmes de seconde"};
    const std::string name(s.name);
    const double limit_degrees = s.control.accepted.max;
    const auto& negative = d_.control<ui::CheckBox>(s.control.sign_box);
    const auto fields = site_fields(s);
    const double limits[] = {limit_degrees, 59, 59, 99};
    double part[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const auto v = check.real(fields[i]->edit(), fields[i]->Text(), name + " : " + kParts[i], 0, limits[i]);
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
        case Shown::Angle: e.number = read_site(check, s).value_or(0); break;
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
