// The configuration dialog's controls, page by page: captions, item lists, hints, bounds and
// initial visibility. Every place is in pixels relative to the control's parent.
#include <stdexcept>

#include "windows/setup_dialog.h"
#include "ui/drawings.h"

namespace vexa::config {

namespace {

// Fixed client size of the form. The page control takes the width less 4 pixels on each side (840
// - 8 = 832) and ends at y 396, so the strip from y 400 to 482 is left for the serial-port group,
// the log check box and the OK and Cancel buttons.
constexpr int kClientWidth = 840;
constexpr int kClientHeight = 482;
// Shared by edits, combo boxes, spin edits and numeric edits so that controls on one row line up;
// kButtonHeight is shared by every button.
constexpr int kEditHeight = 21;
constexpr int kButtonHeight = 26;

// The bold black font used for titles inside labels; a new value is built on each call.
ui::Font bold() { return ui::Font{0, true, ui::colors::black}; }

}  // namespace

// Pages are added in tab order, so index 0 is "Paramètres" and the order of these calls is the
// order of the tabs. The active index is set only after all nine exist so the dialog opens on the
// first page. The port area is built last and parented to the form itself, below the page control.
TSetupTelescopeLayout::TSetupTelescopeLayout(ui::Toolkit& toolkit)
    : ui::Form(toolkit, "SetupTelescope", "VEXAII configuration", {kClientWidth, kClientHeight}) {
    set_border_style(ui::BorderStyle::Dialog);
    set_position(ui::FormPosition::ScreenCenter);
    auto& pages = add<ui::PageControl>("PageControl1", {4, 4, kClientWidth - 8, 392});
    build_parameters_page(add<ui::TabSheet>("TabSheetParametres", {}, &pages));
    build_pointing_page(add<ui::TabSheet>("TabSheetPointage", {}, &pages));
    build_help_page(add<ui::TabSheet>("TabSheetAide", {}, &pages));
    build_calculator_page(add<ui::TabSheet>("TabSheetCalcul", {}, &pages));
    build_firmware_page(add<ui::TabSheet>("TabSheetMiseAJour", {}, &pages));
    build_site_page(add<ui::TabSheet>("TabSheetCoordonnees", {}, &pages));
    build_backlash_page(add<ui::TabSheet>("TabSheetJeux", {}, &pages));
    build_king_pec_page(add<ui::TabSheet>("TabSheetKingPec", {}, &pages));
    build_advanced_port_page(add<ui::TabSheet>("TabSheetPortCom", {}, &pages));
    pages.set_active_index(0);
    build_port_area();
}

// Linear search over the numeric edits in creation order; with duplicate names the first one
// created wins. The build functions create 25 of them (one port edit, nine site edits, one
// backlash edit, twelve PEC edits and two timeouts), so the scan stays short.
NbreEdit* TSetupTelescopeLayout::find_nbre(const std::string& name) const {
    for (const auto& e : nbre_edits_)
        if (e->name() == name) return e.get();
    return nullptr;
}

// Use this where the edit must exist, such as when binding a named reference; use find_nbre when a
// missing name is a normal case.
NbreEdit& TSetupTelescopeLayout::nbre(const std::string& name) const {
    if (NbreEdit* e = find_nbre(name)) return *e;
    throw std::out_of_range("no numeric edit " + name);
}

// The vector owns each NbreEdit through a unique_ptr, so the returned reference stays valid when
// later pushes reallocate the vector: only the pointers move, not the edits.
NbreEdit& TSetupTelescopeLayout::add_nbre(std::string name, ui::Rect bounds, ui::Control* parent) {
    nbre_edits_.push_back(std::make_unique<NbreEdit>(*this, std::move(name), bounds, parent));
    return *nbre_edits_.back();
}

ui::Label& TSetupTelescopeLayout::label(const std::string& name, const std::string& text, ui::Rect bounds,
                                        ui::Control* parent) {
    auto& l = add<ui::Label>(name, bounds, parent);
    l.set_text(text);
    return l;
}

// Names are "LabelTexte" plus a counter that is pre-incremented, so the first is LabelTexte1 and
// numbering follows call order across every page. Inserting a label earlier renumbers every later
// unnamed label, so nothing should depend on these names.
ui::Label& TSetupTelescopeLayout::unnamed_label(const std::string& text, ui::Rect bounds, ui::Control* parent) {
    return label("LabelTexte" + std::to_string(++unnamed_), text, bounds, parent);
}

// The port list and the fixed-port edit have the same bounds {196, 20, 60, 21} and overlap
// exactly. The fixed edit starts hidden and the search box starts checked, so the list is what
// shows first; switching between the two is left to the dialog's handlers.
void TSetupTelescopeLayout::build_port_area() {
    auto& group = add<ui::GroupBox>("GroupBoxPortSerie", {8, 400, 420, 76});
    group.set_text("Port de communication série RS232");
    unnamed_label("Numéro du port Série RS232", {10, 24, 180, 16}, &group);
    auto& list = add<ui::ComboBox>("ComboBoxNumCOM", {196, 20, 60, kEditHeight}, &group);
    list.set_style(ui::ComboBox::Style::DropDown);
    list.set_max_length(1);
    auto& fixed = add_nbre("NbreEditPortSerieForced", {196, 20, 60, kEditHeight}, &group);
    // The fixed port accepts 1..255.
    fixed.ValMin = 1;
    fixed.ValMax = 255;
    fixed.edit().set_visible(false);
    auto& automatic = add<ui::CheckBox>("CheckBoxAutoCOM", {10, 50, 360, 18}, &group);
    automatic.set_text("Rechercher port série automatiquement");
    automatic.set_checked(true);

    auto& log = add<ui::CheckBox>("CheckBoxLogFile", {444, 410, 388, 18});
    log.set_text("Activer le fichier journal de débug (LOG)");

    // OK is the default button (Enter) but gets no modal result here, so closing with OK depends
    // on the dialog's handler. Cancel is the cancel button (Escape) and carries
    // ModalResult::Cancel, so it closes the form with no handler needed.
    auto& ok = add<ui::Button>("Button1", {648, 446, 88, kButtonHeight});
    ok.set_text("&OK");
    ok.set_default(true);
    auto& cancel = add<ui::Button>("Button2", {744, 446, 88, kButtonHeight});
    cancel.set_text("&Annuler");
    cancel.set_cancel(true);
    cancel.set_modal_result(ui::ModalResult::Cancel);
}

// One group per axis; every control name gets the axis as its suffix, so axis "AD" yields
// Edit_V_Guidage_AD, ComboBox_Accel_AD and so on, the names the dialog binds its references to.
// `top` places the group: 108 pixels high, so AD at 4 ends at 112 and DEC at 116 leaves a 4-pixel
// gap.
void TSetupTelescopeLayout::build_axis_group(ui::Control& page, const std::string& axis, const std::string& caption,
                                             int top) {
    auto& group = add<ui::GroupBox>("GroupBox" + axis, {6, top, 812, 108}, &page);
    group.set_text(caption);
    struct Column {
        const char* header;
        const char* control;
        int left;
        int width;
    };
    // Five speed columns, each 70 wide and 74 apart (10, 84, 158, 232, 306), leaving 4 pixels
    // between columns.
    static constexpr Column kSpeeds[] = {
        {"Vit. guide", "Edit_V_Guidage_", 10, 70}, {"Vit. Corr. +", "Edit_V_Corr_P_", 84, 70},
        {"Vit. Corr -", "Edit_V_Corr_M_", 158, 70}, {"Vit. Centre", "Edit_V_Point_L_", 232, 70},
        {"Vit. Pointe", "Edit_V_Point_R_", 306, 70},
    };
    // The header panel's name joins "Panel", the column key and the axis: for a speed column the
    // key is the edit prefix, giving "PanelEdit_V_Guidage_AD"; for the fixed columns it is a short
    // word, giving "PanelResolAD".
    auto header = [&](const char* text, int left, int width, const std::string& column) {
        auto& p = add<ui::Panel>("Panel" + column + axis, {left, 18, width, 20}, &group);
        p.set_text(text);
    };
    for (const Column& c : kSpeeds) {
        header(c.header, c.left, c.width, c.control);
        // const char* plus std::string gives a std::string, so each edit is named, e.g.,
        // "Edit_V_Corr_M_DEC".
        auto& e = add<ui::Edit>(c.control + axis, {c.left, 40, c.width, kEditHeight}, &group);
        e.set_hint("upas/sec");
    }
    // The fixed columns continue the same 4-pixel spacing: 306 + 70 + 4 = 380, 380 + 80 + 4 = 464,
    // 464 + 86 + 4 = 554, and the PEC column starts at 554 + 66 + 4 = 624.
    header("Résolution", 380, 80, "Resol");
    add<ui::Edit>("Edit_Resol_" + axis, {380, 40, 80, kEditHeight}, &group).set_hint("upas/tour");
    header("Accel", 464, 86, "Accel");
    auto& accel = add<ui::ComboBox>("ComboBox_Accel_" + axis, {464, 40, 86, kEditHeight}, &group);
    accel.set_style(ui::ComboBox::Style::DropDownList);
    accel.set_items({"douce", "modérée", "forte", "brusque"});
    header("Rotation", 554, 66, "Rotation");
    auto& dir = add<ui::CheckBox>("CheckBox_DIR_" + axis, {562, 42, 58, 18}, &group);
    dir.set_text("Inverse");
    dir.set_hint("Sélectionner en fonction du sens du guidage");
    // Only the right ascension group gets the PEC column, so CheckBox_PEC is created once and
    // carries no axis suffix.
    if (axis == "AD") {
        header("PEC", 624, 56, "PEC");
        auto& pec = add<ui::CheckBox>("CheckBox_PEC", {630, 42, 50, 18}, &group);
        pec.set_text("Actif");
        pec.set_hint("Permet de mettre la fonction PEC VEXA active en permanence");
    }
    // The current group sits below the row of edits, from y 64 to 102 within the 108-pixel axis
    // group.
    auto& current = add<ui::GroupBox>("GroupBoxCourant" + axis, {10, 64, 370, 38}, &group);
    current.set_text("Courant (%)");
    struct Current {
        const char* caption;
        const char* name;
        int left;
    };
    // Three cells 120 pixels apart; each label is 52 wide and its spin edit starts 56 to the
    // right. For "Lent" that gives a label at 128..180, a spin at 184..240 and the next cell at
    // 248.
    static constexpr Current kCurrents[] = {{"Guidage", "SpinEdit_A_Guidage_", 8}, {"Lent", "SpinEdit_A_Lent_", 128},
                                            {"Rapide", "SpinEdit_A_Rapide_", 248}};
    for (const Current& c : kCurrents) {
        unnamed_label(c.caption, {c.left, 17, 52, 16}, &current);
        auto& spin = add<ui::SpinEdit>(c.name + axis, {c.left + 56, 13, 56, kEditHeight}, &current);
        // Range 25..100 in steps of 25 gives the levels 25, 50, 75 and 100; each spin starts at
        // 25.
        spin.set_min(25);
        spin.set_max(100);
        spin.set_increment(25);
        spin.set_value(25);
        spin.set_hint("niveau de courant dans le moteur");
    }
}

// Precondition: `page` must be a ui::TabSheet, as the constructor passes; the downcast is not
// checked. The same holds for every build_*_page.
void TSetupTelescopeLayout::build_parameters_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Paramètres");
    // AD at 4 and DEC at 116; the row of groups below starts at 230 = 116 + 108 + 6.
    build_axis_group(page, "AD", "Ascension Droite", 4);
    build_axis_group(page, "DEC", "Déclinaison", 116);

    // Four groups share the bottom row at x 6, 194, 382 and 600; the last ends at 818, the same
    // right edge as the axis groups (6 + 812).
    auto& eprom = add<ui::GroupBox>("GroupBoxEprom", {6, 230, 180, 60}, &page);
    eprom.set_text("Eprom VEXA");
    auto& read = add<ui::Button>("Button_Lire", {10, 22, 72, kButtonHeight}, &eprom);
    read.set_text("&Lire");
    read.set_hint("Lire les paramètres dans VEXA");
    auto& write = add<ui::Button>("Button_Ecrire", {88, 22, 72, kButtonHeight}, &eprom);
    write.set_text("&Ecrire");
    write.set_hint("Ecrire les paramètres dans VEXA");

    auto& file = add<ui::GroupBox>("GroupBoxFichier", {194, 230, 180, 60}, &page);
    file.set_text("Fichier de sauvegarde");
    auto& save = add<ui::Button>("Button_Sauver", {10, 22, 72, kButtonHeight}, &file);
    save.set_text("&Sauver");
    save.set_hint("Sauver les paramètres dans un fichier");
    auto& load = add<ui::Button>("Button_Charger", {88, 22, 72, kButtonHeight}, &file);
    load.set_text("&Charger");
    load.set_hint("Charger les paramètres à partir d'un fichier");

    auto& mount = add<ui::RadioGroup>("RadioGroupTypeMonture", {382, 230, 210, 64}, &page);
    mount.set_text("Type de monture");
    mount.set_items({"à fourche", "« Allemande »"});
    auto& paddle = add<ui::RadioGroup>("RadioGroup_Raquette", {600, 230, 218, 64}, &page);
    paddle.set_text("Type de raquette");
    paddle.set_items({"« Korvel »", "« Canadienne »"});
}

// The fork group and the German group built next have the same bounds {6, 4, 812, 356}. The German
// one starts hidden, so the fork group is what shows until the handlers swap them.
void TSetupTelescopeLayout::build_pointing_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Pointage");
    auto& fork = add<ui::GroupBox>("GroupBoxMontureFourche", {6, 4, 812, 356}, &page);
    fork.set_text("Monture à fourche");
    // The two fork pictures overlap exactly and both start visible; which one is seen is left to
    // the dialog's handlers.
    auto& meridian = add<ui::Picture>("Image_meridien", {16, 22, 220, 220}, &fork);
    // Painters capture nothing and draw on the canvas they are given each time the picture paints.
    meridian.set_painter([](ui::Canvas& c) { ui::draw_fork_mount(c, ui::ForkPath::ThroughMeridian); });
    auto& antimeridian = add<ui::Picture>("Image_antimeridien", {16, 22, 220, 220}, &fork);
    antimeridian.set_painter([](ui::Canvas& c) { ui::draw_fork_mount(c, ui::ForkPath::AcrossAntimeridian); });
    auto& algorithm = add<ui::RadioGroup>("RadioGroupAlgorithmePointage", {252, 22, 548, 80}, &fork);
    algorithm.set_text("Algorithme de pointage : ");
    algorithm.set_items({"Pointage rapide : rotation libre autour de l'axe horaire",
                         "Interdire, au pointage, le franchissement de l'antiméridien"});
    build_german_group(page);
}

// Inside the state group, the east and west pictures share bounds and both start hidden. The pier
// pictures also share bounds: the south one starts hidden and the north one visible. LabelTubeEst
// and LabelTubeOuest share bounds as well, with only the east label visible.
void TSetupTelescopeLayout::build_german_group(ui::Control& page) {
    auto& german = add<ui::GroupBox>("GroupBoxMontureAllemande", {6, 4, 812, 356}, &page);
    german.set_text("Monture « allemande » (consulter la fiche d'aide)");
    german.set_visible(false);

    auto& state = add<ui::GroupBox>("GroupBoxEtatTelescope", {8, 18, 280, 204}, &german);
    state.set_text("État actuel du télescope");
    auto& west = add<ui::Picture>("Image_Zenith_Ouest", {8, 18, 140, 104}, &state);
    west.set_painter([](ui::Canvas& c) { ui::draw_mount(c, ui::TubeSide::West); });
    west.set_visible(false);
    auto& east = add<ui::Picture>("Image_Zenith_Est", {8, 18, 140, 104}, &state);
    east.set_painter([](ui::Canvas& c) { ui::draw_mount(c, ui::TubeSide::East); });
    east.set_visible(false);
    auto& south = add<ui::Picture>("Image_Pied_HemisphereSud", {8, 124, 140, 70}, &state);
    south.set_painter([](ui::Canvas& c) { ui::draw_pier(c, ui::Hemisphere::South); });
    south.set_visible(false);
    auto& north = add<ui::Picture>("Image_Pied", {8, 124, 140, 70}, &state);
    north.set_painter([](ui::Canvas& c) { ui::draw_pier(c, ui::Hemisphere::North); });
    label("LabelTubeEst", "(Tube à l'Est)", {156, 92, 116, 16}, &state);
    label("LabelTubeOuest", "(Tube à l'Ouest)", {156, 92, 116, 16}, &state).set_visible(false);
    // Item 0 is " Retourné" and item 1 is " Non retourné"; the dialog's handlers read the index in
    // that order.
    auto& side = add<ui::RadioGroup>("RadioGroupEtatTelescope", {154, 18, 118, 64}, &state);
    side.set_items({" Retourné", " Non retourné"});

    auto& pointing = add<ui::GroupBox>("GroupBoxParametresPointage", {296, 18, 508, 96}, &german);
    pointing.set_text("Paramètres du pointage");
    unnamed_label("Angle horaire de", {10, 18, 200, 14}, &pointing);
    unnamed_label("retournement au pointage", {10, 32, 200, 14}, &pointing);
    // Only the 15-minute step is set; the range is left at the spin edit's own defaults.
    auto& flip = add<ui::SpinEdit>("SpinEdit_Angle_horaire_Retournement", {10, 50, 70, kEditHeight}, &pointing);
    flip.set_increment(15);
    unnamed_label("minutes", {86, 53, 70, 16}, &pointing);
    unnamed_label("Rayon de déplacement", {256, 18, 200, 14}, &pointing);
    unnamed_label("sans retournement", {256, 32, 200, 14}, &pointing);
    // 0..360 degrees in steps of 10.
    auto& radius = add<ui::SpinEdit>("SpinEdit_Rayon_minimal", {256, 50, 70, kEditHeight}, &pointing);
    radius.set_min(0);
    radius.set_max(360);
    radius.set_increment(10);
    unnamed_label("degrés", {332, 53, 70, 16}, &pointing);

    auto& flips = add<ui::RadioGroup>("RadioGroup_retournement", {296, 118, 508, 46}, &german);
    flips.set_text("Autoriser les retournements sur ordre ?");
    // Two columns put "Oui" and "Non" side by side in the 46-pixel-high group.
    flips.set_columns(2);
    flips.set_items({"Oui", "Non"});

    auto& critical = add<ui::GroupBox>("GroupBoxParametresCritiques", {296, 168, 508, 108}, &german);
    critical.set_text("Paramètres critiques");
    struct Cell {
        const char* caption;
        const char* name;
        int left, top, min, max, step;
        const char* unit;
        const char* hint;
    };
    // A 2×2 grid: east cells at x 10, west cells at x 256, rows at y 18 and 62. The east hour
    // angle is limited to -360..0 minutes and the west one to 0..360, so the east value can never
    // be positive. The two hour-angle cells have empty hints.
    static constexpr Cell kCells[] = {
        {"Angle horaire critique Est", "SpinEdit_Angle_horaire_critique_Est", 10, 18, -360, 0, 15, "minutes", ""},
        {"Angle horaire critique Ouest", "SpinEdit_Angle_horaire_critique_Ouest", 256, 18, 0, 360, 15, "minutes", ""},
        {"Déclinaison critique Est", "SpinEdit_Declinaison_critique_Est", 10, 62, -90, 90, 10, "degrés",
         "Télescope à l'Est, contrepoids à l'Ouest"},
        {"Déclinaison critique Ouest", "SpinEdit_Declinaison_critique_Ouest", 256, 62, -90, 90, 10, "degrés",
         "Télescope à l'Ouest, contrepoids à l'Est"},
    };
    // Each cell has a caption at `top`, the spin 16 below it and the unit 19 below, 76 to the
    // right. The first cell gives a caption at (10, 18), a spin at (10, 34) and "minutes" at (86,
    // 37).
    for (const Cell& c : kCells) {
        unnamed_label(c.caption, {c.left, c.top, 236, 14}, &critical);
        auto& spin = add<ui::SpinEdit>(c.name, {c.left, c.top + 16, 70, kEditHeight}, &critical);
        spin.set_min(c.min);
        spin.set_max(c.max);
        spin.set_increment(c.step);
        spin.set_hint(c.hint);
        unnamed_label(c.unit, {c.left + 76, c.top + 19, 70, 16}, &critical);
    }

    // The last warning line is three labels placed by hand so that only "Non" is bold; changing
    // any of these texts means moving the lefts 178 and 206 to match.
    auto& warning = add<ui::GroupBox>("GroupBox_Avertissement", {8, 280, 796, 70}, &german);
    warning.set_text("Avertissement");
    add<ui::Picture>("ImageAvertissement", {10, 18, 40, 40}, &warning).set_painter(ui::draw_warning);
    unnamed_label("Le retournement du télescope est réalisé par un pointage à nouveau là où l'on se trouve déjà.",
                  {58, 16, 730, 14}, &warning);
    unnamed_label("Cette option est incompatible avec le calibrage astrométrique et les observations automatiques..",
                  {58, 32, 730, 14}, &warning);
    unnamed_label("Dans ce cas, cocher ", {58, 48, 128, 14}, &warning);
    unnamed_label("Non", {178, 48, 26, 14}, &warning).set_font(bold());
    unnamed_label("pour interdire les retournements sur ordre.", {206, 48, 500, 14}, &warning);
}

// The fork help group is visible; both German help groups start hidden. The critical-parameters
// group shares the fork group's top and left.
void TSetupTelescopeLayout::build_help_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Aide");
    auto& fork = add<ui::GroupBox>("GroupBox_aide_fourche", {6, 4, 812, 44}, &page);
    fork.set_text("Pas d'aide pour les montures à fourche...");

    auto lines = [&](ui::Control& group, std::initializer_list<const char*> texts, std::initializer_list<int> titles) {
        int i = 0;
        for (const char* t : texts) {
            auto& l = unnamed_label(t, {10, 16 + 15 * i, 792, 14}, &group);
            for (int title : titles)
                if (title == i) l.set_font(bold());
            ++i;
        }
    };
    auto& critical = add<ui::GroupBox>("GroupBox_aide_allemande2", {6, 4, 812, 204}, &page);
    critical.set_text("Paramètres critiques");
    critical.set_visible(false);
    lines(critical,
          {"L'angle horaire critique Ouest",
           "est l'angle horaire maximal à l'Ouest du méridien, pour lequel on peut",
           "atteindre toutes les déclinaisons, télescope non retourné (Tube à l'Ouest du pied).",
           "L'angle horaire critique Est",
           "est l'angle horaire minimal à l'Est du méridien, pour lequel on peut atteindre",
           "toutes les déclinaisons, télescope retourné (Tube à l'Est du pied). Cet angle est négatif.",
           "La déclinaison critique Ouest",
           "est la déclinaison à partir de laquelle le pointage au delà de l'angle horaire",
           "critique Ouest ne peut plus se faire si le télescope n'est pas retourné",
           "La déclinaison critique Est",
           "est la déclinaison à partir de laquelle le pointage en deçà de l'angle horaire",
           "critique Est ne peut plus se faire si le télescope est retourné."},
          {0, 3, 6, 9});
    auto& pointing = add<ui::GroupBox>("GroupBox_aide_allemande1", {6, 212, 812, 146}, &page);
    pointing.set_text("Paramètres du pointage");
    pointing.set_visible(false);
    // Eight lines end at y 16 + 105 = 121, inside this 146-pixel group; titles {0, 3} bold the two
    // headings.
    lines(pointing,
          {"L'angle horaire de retournement au pointage",
           "est l'angle horaire à partir duquel le premier pointage ",
           "se fait dans un état retourné, le tube du télescope se trouvant alors à l'Est du pied.",
           "Le rayon de déplacement sans retournement",
           "permet d'imposer des pointages successifs",
           "sans retournements sauf dépassement de ce rayon et sauf pénétration en zone critique.",
           "Remarque : l'angle horaire de retournement au pointage est obligatoirement compris entre les deux angles",
           "horaires critiques. (Cette contrainte est imposée de telle sorte que le pointage n'échoue jamais.)"},
          {0, 3});
}

// Both tooth counts start as the text "360". ButtonUtiliser starts disabled; enabling it is left
// to the calculator's handlers.
void TSetupTelescopeLayout::build_calculator_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Calcul");
    auto& teeth = add<ui::GroupBox>("GroupBoxRoueDentee", {6, 4, 250, 78}, &page);
    teeth.set_text("Roue dentée (Nbre de Dents)");
    unnamed_label("Alpha", {10, 25, 40, 16}, &teeth);
    add<ui::Edit>("EditResolAlpha", {56, 22, 70, kEditHeight}, &teeth).set_text("360");
    unnamed_label("Delta", {10, 51, 40, 16}, &teeth);
    add<ui::Edit>("EditResolDelta", {56, 48, 70, kEditHeight}, &teeth).set_text("360");

    add<ui::Button>("ButtonEvaluer", {270, 12, 90, kButtonHeight}, &page).set_text("&Evaluer");
    auto& use = add<ui::Button>("ButtonUtiliser", {270, 48, 90, kButtonHeight}, &page);
    use.set_text("&Utiliser");
    use.set_enabled(false);
    use.set_hint("Transférer les résultats dans la fenêtre des paramètres");
    add<ui::Button>("ButtonActuel", {370, 12, 90, kButtonHeight}, &page).set_text("&Actuel");

    auto& results = add<ui::GroupBox>("GroupBoxResultats", {6, 90, 812, 162}, &page);
    results.set_text("Résultats ");
    unnamed_label("Alpha", {10, 20, 390, 16}, &results).set_font(bold());
    unnamed_label("Delta", {410, 20, 390, 16}, &results).set_font(bold());
    // Each row pairs a left label at x 10 with a right label at x 410; rows start at y 42 and step
    // 22, so the fifth is at 130 and ends at 146, inside the 162-pixel results group. Names are
    // bound exactly as listed, whatever column they sit in.
    static constexpr const char* kRows[][2] = {
        {"LabelResolAlpha", "LabelResolDelta"},
        {"LabelVitSid", "LabelVitGuidage"},
        {"Label2VitCorrAlpha", "Label2VitCorrDelta"},
        {"LabelVitPointLentAlpha", "LabelVitPointLentDelta"},
        {"LabelVitPointRapideAlpha", "LabelVitPointRapideDelta"},
    };
    int top = 42;
    for (const auto& row : kRows) {
        label(row[0], "", {10, top, 394, 16}, &results);
        label(row[1], "", {410, top, 394, 16}, &results);
        top += 22;
    }
}

// Programmer and Annuler start disabled; the axis choice starts on "Alpha" and automatic mode is
// checked. The two lowered panels start empty.
void TSetupTelescopeLayout::build_firmware_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Mise à jour");
    add<ui::ProgressBar>("ProgressBarProgrammer", {10, 12, 804, 20}, &page).set_smooth(true);
    auto& open = add<ui::Button>("ButtonOurvrir", {10, 44, 150, kButtonHeight}, &page);
    open.set_text("&Selectionner Fichier");
    open.set_hint("Sélectionner un fichier de MAJ");
    auto& version = add<ui::Button>("ButtonVersion", {168, 44, 150, kButtonHeight}, &page);
    version.set_text("&Lire Version Actuelle");
    version.set_hint("Pour connaître la version actuelle");
    auto& program = add<ui::Button>("ButtonProgrammer", {326, 44, 110, kButtonHeight}, &page);
    program.set_text("&Programmer");
    program.set_enabled(false);
    auto& cancel = add<ui::Button>("ButtonCancel", {444, 44, 100, kButtonHeight}, &page);
    cancel.set_text("&Annuler");
    cancel.set_enabled(false);
    auto& axis = add<ui::RadioGroup>("RadioGroupAxe", {10, 80, 150, 64}, &page);
    axis.set_text("Axe");
    axis.set_items({"Alpha", "Delta"});
    axis.set_item_index(0);
    auto& automatic = add<ui::CheckBox>("CheckBoxProgAuto", {176, 102, 140, 18}, &page);
    automatic.set_text("Automatique");
    automatic.set_checked(true);
    auto& info = add<ui::Panel>("InfoProgramme", {10, 156, 804, 28}, &page);
    info.set_bevel(ui::Panel::Bevel::Lowered);
    info.set_text("");
    auto& name = add<ui::Panel>("AfficheNomFichier", {10, 192, 804, 28}, &page);
    name.set_bevel(ui::Panel::Bevel::Lowered);
    name.set_text("");
}

// Each table row builds four numeric edits named prefix plus "Deg", "Min", "Sec" and "Sec100",
// e.g. "NbreEditLat" + "Deg" = "NbreEditLatDeg", the names the dialog binds. Only ValMax is set
// (360, 59, 59 and 99); ValMin is left to NbreEdit.
void TSetupTelescopeLayout::build_site_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Coordonnées géographiques");
    unnamed_label("Ces informations sont importantes pour le retournement de la monture allemande hémisphere Sud/Nord",
                  {10, 12, 804, 16}, &page);
    struct Row {
        const char* caption;
        const char* prefix;
        const char* hemisphere_box;
        const char* hemisphere;
        int top;
    };
    static constexpr Row kRows[] = {{"Longitude", "NbreEditLong", "CheckBoxEast", "Est", 50},
                                    {"Latitude", "NbreEditLat", "CheckBoxSouth", "Sud", 84}};
    for (const Row& r : kRows) {
        unnamed_label(r.caption, {10, r.top + 3, 70, 16}, &page);
        // Held as std::string so that prefix + "Deg" builds a string; adding two const char*
        // values would not compile.
        const std::string prefix = r.prefix;
        auto& deg = add_nbre(prefix + "Deg", {84, r.top, 44, kEditHeight}, &page);
        deg.ValMax = 360;
        unnamed_label("°", {130, r.top + 3, 10, 16}, &page);
        auto& min = add_nbre(prefix + "Min", {144, r.top, 36, kEditHeight}, &page);
        min.ValMax = 59;
        unnamed_label("'", {182, r.top + 3, 8, 16}, &page);
        auto& sec = add_nbre(prefix + "Sec", {194, r.top, 36, kEditHeight}, &page);
        sec.ValMax = 59;
        unnamed_label("\"", {232, r.top + 3, 8, 16}, &page);
        auto& hundredths = add_nbre(prefix + "Sec100", {244, r.top, 36, kEditHeight}, &page);
        hundredths.ValMax = 99;
        // The hemisphere box for the longitude row is CheckBoxEast ("Est"), and for the latitude
        // row CheckBoxSouth ("Sud").
        add<ui::CheckBox>(r.hemisphere_box, {300, r.top + 2, 60, 18}, &page).set_text(r.hemisphere);
    }
    unnamed_label("Altitude", {10, 121, 70, 16}, &page);
    auto& altitude = add_nbre("NbreEditAltitude", {84, 118, 60, kEditHeight}, &page);
    altitude.ValMax = 10000;
    unnamed_label("mètres", {150, 121, 60, 16}, &page);
    add<ui::Button>("ButtonApplyLatLong", {84, 156, 96, kButtonHeight}, &page).set_text("Appliquer");
}

void TSetupTelescopeLayout::build_backlash_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Jeux mécaniques");
    auto& on = add<ui::CheckBox>("CheckBoxActivateBacklash", {10, 12, 400, 18}, &page);
    on.set_text("Activer la correction des jeux mécaniques");
    // Correction starts checked.
    on.set_checked(true);
    auto& group = add<ui::GroupBox>("GroupBox_Parametres_Correction_Jeux", {6, 40, 812, 226}, &page);
    group.set_text("Paramètres");
    unnamed_label("Valeur : ", {10, 25, 50, 16}, &group);
    // Backlash value capped at 60 minutes of arc.
    add_nbre("NbreEditBacklash", {62, 22, 50, kEditHeight}, &group).ValMax = 60;
    unnamed_label("minutes d'arc.", {118, 25, 100, 16}, &group);
    unnamed_label("Pause avant une correction de jeu", {10, 57, 220, 16}, &group);
    auto& pause = add<ui::ComboBox>("ComboBoxPauseBacklash", {236, 54, 60, kEditHeight}, &group);
    pause.set_style(ui::ComboBox::Style::DropDownList);
    // The items run from 0s to 5s, so the item index equals the pause in seconds.
    pause.set_items({"0s", "1s", "2s", "3s", "4s", "5s"});
    auto& mode = add<ui::RadioGroup>("RadioGroup_Mode_Correction_Delta", {10, 88, 792, 128}, &group);
    mode.set_text("Mode de correction de jeu en déclinaison");
    // Index 0 means no correction in declination; indices 1 to 4 select the direction of motion
    // that triggers it.
    mode.set_items({"Pas de correction de jeu en déclinaison",
                    "Correction de jeu en déclinaison lors d'un déplacement vers le Nord",
                    "Correction de jeu en déclinaison lors d'un déplacement vers le Sud",
                    "Correction de jeu en déclinaison lors d'un déplacement vers le Zénith",
                    "Correction de jeu en déclinaison lors d'un déplacement vers l'Horizon"});
}

// The PEC grid has four column headers at x 170 + 150·c (170, 320, 470, 620) and three row labels
// at y 71 + 28·r. Each edit sits at y 68 + 28·r, three pixels above its row label, so their text
// lines up.
void TSetupTelescopeLayout::build_king_pec_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("King et PEC");
    unnamed_label("Attention onglet réservé à Tarvo>V9", {10, 10, 400, 16}, &page).set_font({0, true, ui::colors::red});
    auto& king = add<ui::GroupBox>("GroupBoxKing", {6, 32, 812, 48}, &page);
    king.set_text("King");
    add<ui::CheckBox>("CheckBoxActivateKing", {10, 20, 320, 18}, &king).set_text("Activation de la poursuite de King");

    auto& pec = add<ui::GroupBox>("GroupBoxPEC", {6, 88, 812, 162}, &page);
    pec.set_text("PEC");
    add<ui::CheckBox>("CheckBoxActivatePEC", {10, 20, 200, 18}, &pec).set_text("Activation du PEC");
    // These seven labels (Label62..Label68) and the twelve edits below are the PEC controls the
    // dialog enables and disables together with CheckBoxActivatePEC.
    static constexpr const char* kRows[][2] = {
        {"Label62", "Amplitude (\" d'arc)"}, {"Label63", "Période (\" d'arc)"}, {"Label64", "Phase (\" d'arc)"}};
    static constexpr const char* kColumns[][2] = {
        {"Label65", "Fondamentale"}, {"Label66", "Harmonique 1"}, {"Label67", "Harmonique 2"}, {"Label68", "Harmonique 3"}};
    static constexpr const char* kEdits[] = {"NbreEditAmplitude_PEC_", "NbreEditPeriode_PEC_", "NbreEditPhase_PEC_"};
    for (int c = 0; c < 4; ++c)
        label(kColumns[c][0], kColumns[c][1], {170 + 150 * c, 48, 140, 16}, &pec);
    // Edits are created row by row, so their names and order are amplitude 0..3, then period 0..3,
    // then phase 0..3, e.g. "NbreEditPhase_PEC_3" for the last.
    for (int r = 0; r < 3; ++r) {
        label(kRows[r][0], kRows[r][1], {10, 71 + 28 * r, 156, 16}, &pec);
        for (int c = 0; c < 4; ++c)
            add_nbre(kEdits[r] + std::to_string(c), {170 + 150 * c, 68 + 28 * r, 120, kEditHeight}, &pec);
    }
}

void TSetupTelescopeLayout::build_advanced_port_page(ui::Control& page) {
    static_cast<ui::TabSheet&>(page).set_text("Port COM (avancé)");
    auto& options = add<ui::GroupBox>("GroupBoxOptionsPortCom", {6, 4, 812, 300}, &page);
    options.set_text("Options avancées de port COM");
    auto& purge = add<ui::GroupBox>("GroupBoxVidagePortCom", {8, 18, 796, 146}, &options);
    purge.set_text("Vidage du port COM");
    unnamed_label("Attention avec les MOXA (ou autres convertisseurs RS232-Ethernet), il faut leur activer le "
                  "\"Fast Flush\" pour utiliser PURGECOMM, voir image ici ->",
                  {10, 22, 520, 64}, &purge);
    // The check box is parented to the purge group, but the picture below is parented to the outer
    // options group; its bounds {552, 30} are therefore in the outer group's coordinates, beside
    // the purge text.
    add<ui::CheckBox>("CheckBoxPurgCOMM", {10, 122, 780, 18}, &purge)
        .set_text("Activer la fonction PURGECOMM au lieu de FLUSHFILEBUFFERS dans les communiciations sur le port série.");
    add<ui::Picture>("ImageFastFlush", {552, 30, 240, 102}, &options).set_painter(ui::draw_fast_flush_option);

    auto& timeouts = add<ui::GroupBox>("GroupBoxTimeOut", {8, 172, 796, 116}, &options);
    timeouts.set_text("TimeOut (temps de max d'attente)");
    unnamed_label("Temps maximal d'écriture avant le timeout (ms)", {10, 25, 310, 16}, &timeouts);
    // The write timeout accepts 10..3000 ms and starts at 500.
    auto& write = add_nbre("NumberEditWriteTimeOutms", {326, 22, 60, kEditHeight}, &timeouts);
    write.ValMin = 10;
    write.ValMax = 3000;
    write.SetText("500");
    unnamed_label("Temps maximal de lecture avant le timeout (ms)", {10, 55, 310, 16}, &timeouts);
    // The read timeout accepts 10..5000 ms and starts at 2000.
    auto& read = add_nbre("NumberEditReadTimeoutMs", {326, 52, 60, kEditHeight}, &timeouts);
    read.ValMin = 10;
    read.ValMax = 5000;
    read.SetText("2000");
    unnamed_label("Une valeur trop courte peut faire couper prématurement la communication avec VEXA II",
                  {10, 88, 780, 16}, &timeouts);
}

}  // namespace vexa::config
