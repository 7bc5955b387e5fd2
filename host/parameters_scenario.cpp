/*
 * Runs the parameter scenario in two modes. In write mode a scripted person reads the factory
 * values, enters new wheel teeth, evaluates and applies them, edits some fields by hand, writes to
 * the controller and saves a file. In check mode the person reads the controller's values, spoils
 * some fields and loads the file. Each expected list of Shown entries is used twice: it builds the
 * person's Read actions, and after the panel call it is matched in order against the person's
 * notes. Any stray box, cut text or missing control then fails the run.
 */
#include "parameters_scenario.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "guarded_call.h"
#include "message_loop.h"
#include "options.h"
#include "person.h"
#include "utf8.h"

namespace host {

namespace {

using Action = DialogAction;
using Kind = DialogAction::Kind;

// Tab indices: 0 is the parameters page, 3 the calculation page with EditResolAlpha and the
// Evaluer, Utiliser and Actuel buttons.
constexpr int kPageParametres = 0;
constexpr int kPageCalcul = 3;
// Limits in ms for a press that talks to the controller and for the file dialog to appear.
constexpr int kExchangeLimitMs = 30000;
constexpr int kFileDialogLimitMs = 20000;

// What the person expects a control to show: the part of the "lecture de" note after the colon.
struct Shown {
    std::wstring control;
    std::string shown;
};

// text wraps in guillemets, ticked gives "coché" or "non coché", and entry gives the item index,
// e.g. entry(c, 3) is "entrée 3".
Shown text(std::wstring control, const std::string& t) { return {std::move(control), "« " + t + " »"}; }
Shown ticked(std::wstring control, bool on) { return {std::move(control), on ? "coché" : "non coché"}; }
Shown entry(std::wstring control, int index) { return {std::move(control), "entrée " + std::to_string(index)}; }

// The "Paramètres" controls of one axis, as texts: the five speeds, the resolution, the
// acceleration item, the direction box and the three currents.
struct AxisShown {
    // accel is an item index of the acceleration combo; reversed is the direction check box.
    std::array<const char*, 5> speeds;
    const char* resolution;
    int accel;
    bool reversed;
    std::array<const char*, 3> currents;
};

// Fixed order: for _AD then _DEC come five speeds, resolution, acceleration, direction and three
// currents (11 each), then paddle and PEC, 24 entries in all. check_readings expects the notes in
// this order.
std::vector<Shown> parameters_page(const AxisShown& ad, const AxisShown& dec, bool canadian, bool pec) {
    static constexpr std::array<const wchar_t*, 5> kSpeeds = {L"Edit_V_Guidage", L"Edit_V_Corr_P", L"Edit_V_Corr_M",
                                                              L"Edit_V_Point_L", L"Edit_V_Point_R"};
    static constexpr std::array<const wchar_t*, 3> kCurrents = {L"SpinEdit_A_Guidage", L"SpinEdit_A_Lent",
                                                                L"SpinEdit_A_Rapide"};
    std::vector<Shown> all;
    for (const auto& [axis, s] : {std::pair{L"_AD", ad}, std::pair{L"_DEC", dec}}) {
        // Each base name takes the axis suffix, e.g. Edit_V_Guidage + _DEC = Edit_V_Guidage_DEC.
        const std::wstring suffix = axis;
        for (size_t i = 0; i < kSpeeds.size(); ++i) all.push_back(text(kSpeeds[i] + suffix, s.speeds[i]));
        all.push_back(text(L"Edit_Resol" + suffix, s.resolution));
        all.push_back(entry(L"ComboBox_Accel" + suffix, s.accel));
        all.push_back(ticked(L"CheckBox_DIR" + suffix, s.reversed));
        for (size_t i = 0; i < kCurrents.size(); ++i) all.push_back(text(kCurrents[i] + suffix, s.currents[i]));
    }
    // The note quotes the item's text, and that text itself carries guillemets, hence the doubled
    // ones.
    all.push_back({L"RadioGroup_Raquette", canadian ? "choix « « Canadienne » »" : "choix « « Korvel » »"});
    all.push_back(ticked(L"CheckBox_PEC", pec));
    return all;
}

// The simulator's factory blocks: 180 teeth on both wheels, the RA tracking word 11686 with 8
// tenths (625000 / 11686.8 = 53.479), the DEC one without its tenths (625000 / 11686 = 53.48).
std::vector<Shown> factory_blocks() {
    // Resolution 4608000 is 180 x 25600, the same 25600 per tooth used in evaluated_labels.
    return parameters_page({{"53.479", "80.22", "26.74", "1000.00", "20000.00"}, "4608000", 1, false, {"50", "75", "100"}},
                           {{"53.48", "80.22", "26.74", "1000.00", "20000.00"}, "4608000", 1, false, {"50", "75", "100"}},
                           false, false);
}

// New wheels: 250 teeth on the right-ascension axis, 144 on the declination axis.
constexpr const wchar_t* kTeethAlpha = L"250";
constexpr const wchar_t* kTeethDelta = L"144";

// "&Evaluer" for those wheels: 250 x 25600 = 6400000 and 144 x 25600 = 3686400 microsteps per turn.
std::vector<Shown> evaluated_labels() {
    // Matched exactly, so the differences from current_labels count: "µPas" against "uPas", "0,1°"
    // against "0.1°", and the spacing around "=>".
    return {
        text(L"LabelResolAlpha", "Résolution codeur = 6400000 µPas/tour 0.20 \"/µpas"),
        text(L"LabelResolDelta", "Résolution codeur = 3686400 µPas/tour 0.35 \"/µpas"),
        text(L"LabelVitSid", "Vit. Sidérale = 74.276900 uPas/sec =>15.0 sec d'arc/sec"),
        text(L"Label2VitCorrAlpha", "Vit. Correction = 92.846 uPas/sec=>18.8 sec d'arc/sec"),
        text(L"LabelVitPointLentAlpha", "Vit. Pointage Lente  = 1777.8 uPas/sec => 0,1°/sec"),
        text(L"LabelVitPointRapideAlpha", "Vit. Pointage Rapide  = 35555.6 uPas/sec => 2°/sec"),
        text(L"LabelVitGuidage", "Vit. Guidage = 0 uPas/sec => 0 sec d'arc/sec"),
        text(L"Label2VitCorrDelta", "Vit. Correction = 15.830 uPas/sec =>5.6 sec d'arc/sec"),
        text(L"LabelVitPointLentDelta", "Vit. Pointage Lente  = 1024.0 uPas/sec => 0,1°/sec"),
        text(L"LabelVitPointRapideDelta", "Vit. Pointage Rapide  = 20480.0 uPas/sec => 2°/sec"),
    };
}

// "&Actuel" right after "&Utiliser": the used texts in sky units.
std::vector<Shown> current_labels() {
    return {
        text(L"LabelResolAlpha", "Résolution codeur = 6400000 uPas/tour 0.20 \"/µpas"),
        text(L"LabelResolDelta", "Résolution codeur = 3686400 uPas/tour 0.35 \"/µpas"),
        text(L"LabelVitSid", "Vit. Sidérale = 74.277000 uPas/sec =>15.0 sec d'arc/sec"),
        text(L"Label2VitCorrAlpha", "Vit. Correction = 92.850 uPas/sec =>18.8 sec d'arc/sec"),
        text(L"LabelVitPointLentAlpha", "Vit. Pointage Lente  = 1777.8 uPas/sec => 0.1°/sec"),
        text(L"LabelVitPointRapideAlpha", "Vit. Pointage Rapide  = 35555.6 uPas/sec => 2.0°/sec"),
        text(L"LabelVitGuidage", "Vit. Guidage = 0.000000 uPas/sec =>0.0 sec d'arc/sec"),
        text(L"Label2VitCorrDelta", "Vit. Correction = 15.830 uPas/sec =>5.6 sec d'arc/sec"),
        text(L"LabelVitPointLentDelta", "Vit. Pointage Lente  = 1024.0 uPas/sec => 0.1°/sec"),
        text(L"LabelVitPointRapideDelta", "Vit. Pointage Rapide  = 20480.0 uPas/sec => 2.0°/sec"),
    };
}

// The fields as written: "&Utiliser"'s texts, then by hand: DEC acceleration "brusque", DEC
// reversed, tracking current DEC 100 %, fast current RA 25 %, the Canadian paddle, PEC always on.
// A parameter file keeps these texts as they are.
std::vector<Shown> written_fields() {
    // RA tracking 74.277 is the evaluated 74.2769 to three decimals. DEC acceleration 3 and the
    // ticked DEC direction come from the Select and Click in write_actions.
    return parameters_page({{"74.277", "92.85", "59.42", "1777.78", "35555.56"}, "6400000", 1, false, {"50", "75", "25"}},
                           {{"0.00", "15.83", "15.83", "1024.00", "20480.00"}, "3686400", 3, true, {"100", "75", "100"}},
                           true, true);
}

// The same fields read back from the controller: each speed is what its word stands for.
// RA tracking 625000 / 74.277 = 8414.44: word 8414 and 4 tenths, 625000 / 8414.4 = 74.277;
// centring 8 x 625000 / 1777.78 = 2812.50 -> 2812, 8 x 625000 / 2812 = 1778.09; fast
// 32 x 625000 / 35555.56 = 562.50 -> 562, 35587.19; DEC tracking 0 -> word 0, shown "0";
// DEC centring 4883 -> 1023.96, fast 977 -> 20470.83.
std::vector<Shown> read_back_fields() {
    // Only the speeds differ from written_fields, since each comes back from its stored word.
    // Every other field must come back as written.
    return parameters_page({{"74.277", "92.85", "59.42", "1778.09", "35587.19"}, "6400000", 1, false, {"50", "75", "25"}},
                           {{"0", "15.83", "15.83", "1023.96", "20470.83"}, "3686400", 3, true, {"100", "75", "100"}},
                           true, true);
}

void read_all(std::vector<Action>& actions, const std::vector<Shown>& expected) {
    // One Read per expected entry, in the list's order.
    for (const Shown& s : expected) actions.push_back({Kind::Read, s.control, {}, 0});
}

void page(std::vector<Action>& actions, int index) { actions.push_back({Kind::Page, {}, {}, index}); }
void wait(std::vector<Action>& actions, int ms) {
    // A non-positive pause adds no action, so pause 0 runs without waits.
    if (ms > 0) actions.push_back({Kind::Wait, {}, {}, ms});
}

// Order matters. The factory values are read before anything is typed, and Utiliser copies the
// evaluated texts before the hand edits. Actuel comes after the edits, and the final reads confirm
// that Ecrire and Sauver left the fields unchanged.
std::vector<Action> write_actions(int pause_ms) {
    std::vector<Action> a;
    read_all(a, factory_blocks());
    page(a, kPageCalcul);
    a.push_back({Kind::Type, L"EditResolAlpha", kTeethAlpha, 0});
    a.push_back({Kind::Type, L"EditResolDelta", kTeethDelta, 0});
    a.push_back({Kind::Press, L"ButtonEvaluer", {}, kExchangeLimitMs});
    read_all(a, evaluated_labels());
    wait(a, pause_ms);
    a.push_back({Kind::Press, L"ButtonUtiliser", {}, kExchangeLimitMs});
    page(a, kPageParametres);
    wait(a, pause_ms);
    // Item 3 of the DEC acceleration combo matches accel 3 in written_fields, and the click ticks
    // the DEC direction, which is unticked at the factory.
    a.push_back({Kind::Select, L"ComboBox_Accel_DEC", {}, 3});
    a.push_back({Kind::Click, L"CheckBox_DIR_DEC", {}, 0});
    a.push_back({Kind::Type, L"SpinEdit_A_Guidage_DEC", L"100", 0});
    a.push_back({Kind::Type, L"SpinEdit_A_Rapide_AD", L"25", 0});
    a.push_back({Kind::Pick, L"RadioGroup_Raquette", L"« Canadienne »", 0});
    a.push_back({Kind::Click, L"CheckBox_PEC", {}, 0});
    read_all(a, written_fields());
    page(a, kPageCalcul);
    a.push_back({Kind::Press, L"ButtonActuel", {}, kExchangeLimitMs});
    read_all(a, current_labels());
    wait(a, pause_ms);
    page(a, kPageParametres);
    // The write ends with its confirmation box: clicked, then awaited while the box is answered.
    a.push_back({Kind::Click, L"Button_Ecrire", {}, 0});
    a.push_back({Kind::Await, L"Button_Ecrire", {}, kExchangeLimitMs});
    a.push_back({Kind::Click, L"Button_Sauver", {}, 0});
    // AwaitFile waits up to 20 s for the dialog that Sauver opens, which the person answers with
    // --file.
    a.push_back({Kind::AwaitFile, {}, {}, kFileDialogLimitMs});
    // Neither the write nor the save changes what the page shows.
    read_all(a, written_fields());
    a.push_back({Kind::Click, L"Button1", {}, 0});
    return a;
}

// Expects the controller to hold the values written earlier. The spoiled fields, EditResolAlpha
// among them, must all return to the file's texts after Charger.
std::vector<Action> check_actions(int pause_ms) {
    std::vector<Action> a;
    read_all(a, read_back_fields());
    wait(a, pause_ms);
    // Spoil a few fields, so that the load has to put them back.
    a.push_back({Kind::Type, L"Edit_V_Corr_P_AD", L"1", 0});
    a.push_back({Kind::Type, L"Edit_V_Point_R_DEC", L"1", 0});
    a.push_back({Kind::Type, L"Edit_Resol_AD", L"25600", 0});
    a.push_back({Kind::Click, L"CheckBox_DIR_DEC", {}, 0});
    a.push_back({Kind::Pick, L"RadioGroup_Raquette", L"« Korvel »", 0});
    page(a, kPageCalcul);
    a.push_back({Kind::Type, L"EditResolAlpha", L"100", 0});
    page(a, kPageParametres);
    a.push_back({Kind::Click, L"Button_Charger", {}, 0});
    a.push_back({Kind::AwaitFile, {}, {}, kFileDialogLimitMs});
    read_all(a, written_fields());
    // Read after the load to confirm that the file also restores the teeth counts 250 and 144.
    a.push_back({Kind::Read, L"EditResolAlpha", {}, 0});
    a.push_back({Kind::Read, L"EditResolDelta", {}, 0});
    wait(a, pause_ms);
    // Ends with Button2, where write mode ends with Button1.
    a.push_back({Kind::Click, L"Button2", {}, 0});
    return a;
}

// The one message box of a successful write: every value read back as written.
const std::string kWriteConfirmed = "boîte de message « Information » : Paramètres écrits et vérifiés";

bool has_prefix(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// The expected readings, each in turn from where the previous one was found, so that a field read
// twice is checked at the right moment.
void check_readings(const std::vector<std::string>& events, size_t& from, const std::vector<Shown>& expected,
                    const std::string& moment, Transcript& out) {
    // Each entry is searched from `from` onward, and `from` then moves past the match. A control
    // read in two phases therefore matches its first and second reading in turn, e.g. found at
    // note 40, the next entry is searched from note 41. A missing reading fails and leaves `from`
    // unchanged.
    for (const Shown& s : expected) {
        const std::string head = "lecture de " + utf8(s.control) + " : ";
        const auto found = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                                        [&](const std::string& e) { return has_prefix(e, head); });
        if (found == events.end()) {
            out.check(false, moment + " : " + utf8(s.control) + " non lu");
            continue;
        }
        from = static_cast<size_t>(found - events.begin()) + 1;
        const std::string seen = found->substr(head.size());
        // On a mismatch the line adds the expected text, e.g. "« 1 », attendu « 80.22 »".
        out.check(seen == s.shown, moment + " : " + utf8(s.control) + " " + seen +
                                       (seen == s.shown ? "" : ", attendu " + s.shown));
    }
}

// One check per trouble word; each passes only if no note contains it. The expected confirmation
// must be removed first, because it starts with "boîte de message".
void check_no_trouble(const std::vector<std::string>& events, Transcript& out) {
    static constexpr const char* kTrouble[] = {"boîte de message", "texte rogné", "introuvable", "pas finie",
                                               "aucun dialogue de fichier", "annulé", "s'est fermé avant"};
    for (const char* t : kTrouble) {
        const bool seen = std::any_of(events.begin(), events.end(),
                                      [&](const std::string& e) { return e.find(t) != std::string::npos; });
        out.check(!seen, std::string("aucune note « ") + t + " »");
    }
}

}  // namespace

int parameters_scenario(DriverLibrary& d, const std::vector<std::string>& args, Transcript& out) {
    const Options o{args};
    const std::string mode = o.value("--parameters", "");
    const std::string file = o.value("--file", "");
    // Both a known mode and a file are required; otherwise usage is printed and 2 is returned
    // without calling the driver.
    if ((mode != "write" && mode != "check") || file.empty()) {
        out.line("config --parameters write|check --file CHEMIN [--pause-ms MS]");
        return 2;
    }
    PersonScript script;
    script.pause_ms = std::stoi(o.value("--pause-ms", "0"));
    const bool writing = mode == "write";
    script.config_actions = writing ? write_actions(script.pause_ms) : check_actions(script.pause_ms);
    Person person(script);
    // The same path answers Sauver's dialog in write mode and Charger's in check mode.
    person.answer_next_file_dialog(wide(file));
    // Opens the panel that the person's script acts in. The notes are taken after a 300 ms pump.
    const auto failure = guarded([&] { d.Init_telescope_Panel_DLL(0, 0, 0); });
    run_message_loop_for(300);
    const std::vector<std::string> events = person.take_events();
    for (const auto& e : events) out.line("  [personne] " + e);
    if (failure) out.line("Init_telescope_Panel_DLL -> erreur du pilote : " + failure->message);
    out.check(!failure, "Init_telescope_Panel_DLL sans erreur");

    // One cursor shared by all phases, so each phase's readings must come after the previous
    // phase's.
    size_t from = 0;
    if (writing) {
        check_readings(events, from, factory_blocks(), "blocs lus à l'ouverture", out);
        check_readings(events, from, evaluated_labels(), "Evaluer", out);
        check_readings(events, from, written_fields(), "Utiliser et saisies", out);
        check_readings(events, from, current_labels(), "Actuel", out);
        check_readings(events, from, written_fields(), "après Ecrire et Sauver", out);
        out.check(std::find(events.begin(), events.end(), "Button_Ecrire actif") != events.end(), "Ecrire fini");
        // The confirmation box must appear exactly once; zero or two both fail.
        out.check(std::count(events.begin(), events.end(), kWriteConfirmed) == 1,
                  "Ecrire confirmé une fois : « Paramètres écrits et vérifiés »");
    } else {
        check_readings(events, from, read_back_fields(), "blocs relus après le redémarrage", out);
        std::vector<Shown> loaded = written_fields();
        // The loaded file must also bring back the teeth typed on the calculation page, which
        // check mode spoiled to 100.
        loaded.push_back(text(L"EditResolAlpha", utf8(kTeethAlpha)));
        loaded.push_back(text(L"EditResolDelta", utf8(kTeethDelta)));
        check_readings(events, from, loaded, "fichier chargé", out);
    }
    // Some file-dialog note must contain the --file path.
    const bool file_answered = std::any_of(events.begin(), events.end(), [&](const std::string& e) {
        return has_prefix(e, "dialogue de fichier") && e.find(file) != std::string::npos;
    });
    out.check(file_answered, "dialogue de fichier répondu : " + file);
    // The confirmation box is dropped so that the "boîte de message" check does not fail on it. In
    // check mode nothing matches it and all notes are kept.
    std::vector<std::string> others;
    std::copy_if(events.begin(), events.end(), std::back_inserter(others),
                 [](const std::string& e) { return e != kWriteConfirmed; });
    check_no_trouble(others, out);
    return out.failures() == 0 ? 0 : 1;
}

}  // namespace host
