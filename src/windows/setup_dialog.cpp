/*
 * The configuration dialog. Its constructor binds the layout's named controls, sets up the file
 * dialogs and the timer, and connects each control's event. Clicks on the dialog's own controls
 * update visibility or ranges directly. The controller buttons and the timer run handlers from a
 * ControllerButtons set installed by set_controller_buttons, and do nothing while a handler is
 * empty. Button1 closes the dialog with Ok only when on_ok allows it. Flatitude comes from the
 * constructor, is replaced by ButtonApplyLatLongClick, and decides which hemisphere picture is
 * shown.
 */
#include "windows/setup_dialog.h"

#include <cmath>
#include <optional>

#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

// Converts degrees to radians in ButtonApplyLatLongClick.
constexpr double kPi = 3.14159265358979323846;

// A number typed in a coordinate field; an empty field counts as 0.
std::optional<double> coordinate_part(const NbreEdit& e) {
    // An empty field gives 0, so "45" in degrees with the other three fields empty reads as 45°.
    // Text that does not parse gives no value.
    if (e.Text().empty()) return 0.0;
    return text::parse_double(e.Text());
}

}  // namespace

// Binds each member to the layout control of the same name. Flatitude starts from the given
// latitude, and the hemisphere pictures follow it.
TSetupTelescope::TSetupTelescope(ui::Toolkit& toolkit, double latitude, const std::string& log_folder)
    : TSetupTelescopeLayout(toolkit),
      Flatitude(latitude),
      PageControl1(control<ui::PageControl>("PageControl1")),
      TabSheetParametres(control<ui::TabSheet>("TabSheetParametres")),
      TabSheetPointage(control<ui::TabSheet>("TabSheetPointage")),
      TabSheetAide(control<ui::TabSheet>("TabSheetAide")),
      TabSheetCalcul(control<ui::TabSheet>("TabSheetCalcul")),
      TabSheetMiseAJour(control<ui::TabSheet>("TabSheetMiseAJour")),
      TabSheetCoordonnees(control<ui::TabSheet>("TabSheetCoordonnees")),
      TabSheetJeux(control<ui::TabSheet>("TabSheetJeux")),
      TabSheetKingPec(control<ui::TabSheet>("TabSheetKingPec")),
      TabSheetPortCom(control<ui::TabSheet>("TabSheetPortCom")),
      Button1(control<ui::Button>("Button1")),
      Button2(control<ui::Button>("Button2")),
      ComboBoxNumCOM(control<ui::ComboBox>("ComboBoxNumCOM")),
      CheckBoxAutoCOM(control<ui::CheckBox>("CheckBoxAutoCOM")),
      NbreEditPortSerieForced(nbre("NbreEditPortSerieForced")),
      CheckBoxLogFile(control<ui::CheckBox>("CheckBoxLogFile")),
      Edit_V_Guidage_AD(control<ui::Edit>("Edit_V_Guidage_AD")),
      Edit_V_Corr_P_AD(control<ui::Edit>("Edit_V_Corr_P_AD")),
      Edit_V_Corr_M_AD(control<ui::Edit>("Edit_V_Corr_M_AD")),
      Edit_V_Point_L_AD(control<ui::Edit>("Edit_V_Point_L_AD")),
      Edit_V_Point_R_AD(control<ui::Edit>("Edit_V_Point_R_AD")),
      Edit_V_Guidage_DEC(control<ui::Edit>("Edit_V_Guidage_DEC")),
      Edit_V_Corr_P_DEC(control<ui::Edit>("Edit_V_Corr_P_DEC")),
      Edit_V_Corr_M_DEC(control<ui::Edit>("Edit_V_Corr_M_DEC")),
      Edit_V_Point_L_DEC(control<ui::Edit>("Edit_V_Point_L_DEC")),
      Edit_V_Point_R_DEC(control<ui::Edit>("Edit_V_Point_R_DEC")),
      Edit_Resol_AD(control<ui::Edit>("Edit_Resol_AD")),
      Edit_Resol_DEC(control<ui::Edit>("Edit_Resol_DEC")),
      ComboBox_Accel_AD(control<ui::ComboBox>("ComboBox_Accel_AD")),
      ComboBox_Accel_DEC(control<ui::ComboBox>("ComboBox_Accel_DEC")),
      CheckBox_DIR_AD(control<ui::CheckBox>("CheckBox_DIR_AD")),
      CheckBox_DIR_DEC(control<ui::CheckBox>("CheckBox_DIR_DEC")),
      CheckBox_PEC(control<ui::CheckBox>("CheckBox_PEC")),
      SpinEdit_A_Guidage_AD(control<ui::SpinEdit>("SpinEdit_A_Guidage_AD")),
      SpinEdit_A_Lent_AD(control<ui::SpinEdit>("SpinEdit_A_Lent_AD")),
      SpinEdit_A_Rapide_AD(control<ui::SpinEdit>("SpinEdit_A_Rapide_AD")),
      SpinEdit_A_Guidage_DEC(control<ui::SpinEdit>("SpinEdit_A_Guidage_DEC")),
      SpinEdit_A_Lent_DEC(control<ui::SpinEdit>("SpinEdit_A_Lent_DEC")),
      SpinEdit_A_Rapide_DEC(control<ui::SpinEdit>("SpinEdit_A_Rapide_DEC")),
      Button_Lire(control<ui::Button>("Button_Lire")),
      Button_Ecrire(control<ui::Button>("Button_Ecrire")),
      Button_Sauver(control<ui::Button>("Button_Sauver")),
      Button_Charger(control<ui::Button>("Button_Charger")),
      RadioGroupTypeMonture(control<ui::RadioGroup>("RadioGroupTypeMonture")),
      RadioGroup_Raquette(control<ui::RadioGroup>("RadioGroup_Raquette")),
      GroupBoxMontureFourche(control<ui::GroupBox>("GroupBoxMontureFourche")),
      Image_meridien(control<ui::Picture>("Image_meridien")),
      Image_antimeridien(control<ui::Picture>("Image_antimeridien")),
      RadioGroupAlgorithmePointage(control<ui::RadioGroup>("RadioGroupAlgorithmePointage")),
      GroupBoxMontureAllemande(control<ui::GroupBox>("GroupBoxMontureAllemande")),
      Image_Zenith_Ouest(control<ui::Picture>("Image_Zenith_Ouest")),
      Image_Zenith_Est(control<ui::Picture>("Image_Zenith_Est")),
      Image_Pied_HemisphereSud(control<ui::Picture>("Image_Pied_HemisphereSud")),
      Image_Pied(control<ui::Picture>("Image_Pied")),
      LabelTubeEst(control<ui::Label>("LabelTubeEst")),
      LabelTubeOuest(control<ui::Label>("LabelTubeOuest")),
      RadioGroupEtatTelescope(control<ui::RadioGroup>("RadioGroupEtatTelescope")),
      SpinEdit_Angle_horaire_Retournement(control<ui::SpinEdit>("SpinEdit_Angle_horaire_Retournement")),
      SpinEdit_Rayon_minimal(control<ui::SpinEdit>("SpinEdit_Rayon_minimal")),
      SpinEdit_Angle_horaire_critique_Est(control<ui::SpinEdit>("SpinEdit_Angle_horaire_critique_Est")),
      SpinEdit_Angle_horaire_critique_Ouest(control<ui::SpinEdit>("SpinEdit_Angle_horaire_critique_Ouest")),
      SpinEdit_Declinaison_critique_Est(control<ui::SpinEdit>("SpinEdit_Declinaison_critique_Est")),
      SpinEdit_Declinaison_critique_Ouest(control<ui::SpinEdit>("SpinEdit_Declinaison_critique_Ouest")),
      RadioGroup_retournement(control<ui::RadioGroup>("RadioGroup_retournement")),
      GroupBox_Avertissement(control<ui::GroupBox>("GroupBox_Avertissement")),
      GroupBox_aide_fourche(control<ui::GroupBox>("GroupBox_aide_fourche")),
      GroupBox_aide_allemande1(control<ui::GroupBox>("GroupBox_aide_allemande1")),
      GroupBox_aide_allemande2(control<ui::GroupBox>("GroupBox_aide_allemande2")),
      EditResolAlpha(control<ui::Edit>("EditResolAlpha")),
      EditResolDelta(control<ui::Edit>("EditResolDelta")),
      ButtonEvaluer(control<ui::Button>("ButtonEvaluer")),
      ButtonUtiliser(control<ui::Button>("ButtonUtiliser")),
      ButtonActuel(control<ui::Button>("ButtonActuel")),
      LabelResolAlpha(control<ui::Label>("LabelResolAlpha")),
      LabelResolDelta(control<ui::Label>("LabelResolDelta")),
      LabelVitSid(control<ui::Label>("LabelVitSid")),
      LabelVitGuidage(control<ui::Label>("LabelVitGuidage")),
      Label2VitCorrAlpha(control<ui::Label>("Label2VitCorrAlpha")),
      Label2VitCorrDelta(control<ui::Label>("Label2VitCorrDelta")),
      LabelVitPointLentAlpha(control<ui::Label>("LabelVitPointLentAlpha")),
      LabelVitPointLentDelta(control<ui::Label>("LabelVitPointLentDelta")),
      LabelVitPointRapideAlpha(control<ui::Label>("LabelVitPointRapideAlpha")),
      LabelVitPointRapideDelta(control<ui::Label>("LabelVitPointRapideDelta")),
      ProgressBarProgrammer(control<ui::ProgressBar>("ProgressBarProgrammer")),
      ButtonOurvrir(control<ui::Button>("ButtonOurvrir")),
      ButtonVersion(control<ui::Button>("ButtonVersion")),
      ButtonProgrammer(control<ui::Button>("ButtonProgrammer")),
      RadioGroupAxe(control<ui::RadioGroup>("RadioGroupAxe")),
      ButtonCancel(control<ui::Button>("ButtonCancel")),
      CheckBoxProgAuto(control<ui::CheckBox>("CheckBoxProgAuto")),
      InfoProgramme(control<ui::Panel>("InfoProgramme")),
      AfficheNomFichier(control<ui::Panel>("AfficheNomFichier")),
      NbreEditLongDeg(nbre("NbreEditLongDeg")),
      NbreEditLongMin(nbre("NbreEditLongMin")),
      NbreEditLongSec(nbre("NbreEditLongSec")),
      NbreEditLongSec100(nbre("NbreEditLongSec100")),
      CheckBoxEast(control<ui::CheckBox>("CheckBoxEast")),
      NbreEditLatDeg(nbre("NbreEditLatDeg")),
      NbreEditLatMin(nbre("NbreEditLatMin")),
      NbreEditLatSec(nbre("NbreEditLatSec")),
      NbreEditLatSec100(nbre("NbreEditLatSec100")),
      CheckBoxSouth(control<ui::CheckBox>("CheckBoxSouth")),
      NbreEditAltitude(nbre("NbreEditAltitude")),
      ButtonApplyLatLong(control<ui::Button>("ButtonApplyLatLong")),
      CheckBoxActivateBacklash(control<ui::CheckBox>("CheckBoxActivateBacklash")),
      GroupBox_Parametres_Correction_Jeux(control<ui::GroupBox>("GroupBox_Parametres_Correction_Jeux")),
      NbreEditBacklash(nbre("NbreEditBacklash")),
      ComboBoxPauseBacklash(control<ui::ComboBox>("ComboBoxPauseBacklash")),
      RadioGroup_Mode_Correction_Delta(control<ui::RadioGroup>("RadioGroup_Mode_Correction_Delta")),
      CheckBoxActivateKing(control<ui::CheckBox>("CheckBoxActivateKing")),
      CheckBoxActivatePEC(control<ui::CheckBox>("CheckBoxActivatePEC")),
      CheckBoxPurgCOMM(control<ui::CheckBox>("CheckBoxPurgCOMM")),
      NumberEditWriteTimeOutms(nbre("NumberEditWriteTimeOutms")),
      NumberEditReadTimeoutMs(nbre("NumberEditReadTimeoutMs")),      OpenDialog1(toolkit, ui::FileDialogKind::Open),
      SaveDialog1(toolkit, ui::FileDialogKind::Save),
      OpenDialog2(toolkit, ui::FileDialogKind::Open),
      Timer1(toolkit) {
    // OpenDialog1 picks firmware HEX files read-only; SaveDialog1 and OpenDialog2 handle the
    // parameter INI files.
    OpenDialog1.set_title("Fichier Firmware");
    OpenDialog1.set_filter("HEX|*.HEX");
    OpenDialog1.set_default_extension("hex");
    OpenDialog1.set_read_only(true);
    SaveDialog1.set_title("Sauver les paramètres");
    SaveDialog1.set_filter("INI|*.INI");
    SaveDialog1.set_default_extension("ini");
    OpenDialog2.set_title("Charger les paramètres");
    OpenDialog2.set_filter("INI|*.INI");
    OpenDialog2.set_default_extension("ini");
    // The timer is built stopped; once enabled, each 50 ms tick runs the program_tick seam.
    Timer1.set_interval(50);
    Timer1.set_enabled(false);
    connect_events();
    // FormCreate sets `creating`, which stops the log box's handler from asking for confirmation.
    FormCreate(log_folder);
}

void TSetupTelescope::connect_events() {
    on_show = [this] { FormShow(); };
    // With no on_ok the dialog closes at once with Ok; an on_ok that returns false keeps it open.
    Button1.on_click = [this] {
        if (!on_ok || on_ok()) set_modal_result(ui::ModalResult::Ok);
    };
    CheckBoxAutoCOM.on_click = [this] { CheckBoxAutoCOMClick(); };
    CheckBoxLogFile.on_click = [this] { CheckBoxLogFileClick(); };
    CheckBoxActivatePEC.on_click = [this] { CheckBoxActivatePECMouseUp(); };
    CheckBoxActivateBacklash.on_click = [this] { CheckBoxActivateBacklashClick(); };
    RadioGroupTypeMonture.on_click = [this] { RadioGroupTypeMontureClick(); };
    RadioGroupAlgorithmePointage.on_click = [this] { RadioGroupAlgorithmePointageClick(); };
    RadioGroup_retournement.on_click = [this] { RadioGroup_retournementClick(); };
    RadioGroupEtatTelescope.on_click = [this] { RadioGroupEtatTelescopeClick(); };
    SpinEdit_Angle_horaire_critique_Est.on_change = [this] { Modification_angle_horaire_critique_Est(); };
    SpinEdit_Angle_horaire_critique_Ouest.on_change = [this] { Modification_angle_horaire_critique_Ouest(); };
    ButtonApplyLatLong.on_click = [this] { ButtonApplyLatLongClick(); };

    // Every controller button goes through run, so a seam left empty by set_controller_buttons
    // makes its click do nothing.
    Button_Lire.on_click = [this] { Button_LireClick(); };
    Button_Ecrire.on_click = [this] { run(buttons_.write_parameters); };
    Button_Sauver.on_click = [this] { run(buttons_.save_file); };
    Button_Charger.on_click = [this] { run(buttons_.load_file); };
    ButtonEvaluer.on_click = [this] { run(buttons_.evaluate); };
    ButtonUtiliser.on_click = [this] { run(buttons_.use_results); };
    ButtonActuel.on_click = [this] { run(buttons_.show_current); };
    ButtonOurvrir.on_click = [this] { run(buttons_.choose_firmware); };
    ButtonVersion.on_click = [this] { run(buttons_.read_version); };
    ButtonProgrammer.on_click = [this] { run(buttons_.program); };
    ButtonCancel.on_click = [this] { run(buttons_.cancel_program); };
    Timer1.on_timer = [this] { run(buttons_.program_tick); };
}

// Replaces all seams at once. The lambdas connected above read buttons_ at click time, so buttons
// set after construction still take effect.
void TSetupTelescope::set_controller_buttons(ControllerButtons buttons) { buttons_ = std::move(buttons); }

void TSetupTelescope::run(const std::function<void(TSetupTelescope&)>& handler) {
    // An empty std::function is skipped rather than called.
    if (handler) handler(*this);
}

void TSetupTelescope::FormCreate(const std::string& log_folder) {
    // While `creating` is set, checking the log box asks for no confirmation.
    creating = true;
    CheckBoxLogFile.set_hint("Il sera dans ce répertoire : " + log_folder);
}

// Every show opens on the parameters tab, whatever tab was left active.
void TSetupTelescope::FormShow() { PageControl1.set_active_index(TabSheetParametres.page_index()); }

void TSetupTelescope::CheckBoxAutoCOMClick() {
    // When Auto is checked the COM list is shown; otherwise the forced port field is shown
    // instead. Return_PortCOM reads whichever of the two is in use.
    ComboBoxNumCOM.set_visible(CheckBoxAutoCOM.checked());
    NbreEditPortSerieForced.edit().set_visible(!CheckBoxAutoCOM.checked());
}

void TSetupTelescope::CheckBoxLogFileClick() {
    // Unchecking the box, or any change while `creating` is set, needs no confirmation.
    if (!CheckBoxLogFile.checked() || creating) return;
    const ui::ModalResult answer = toolkit().message_box(
        "Attention, ceci va générer un fichier texte de debugging et peut ralentir le système ! Continuer ?",
        ui::MessageKind::Confirmation, ui::MessageButtons::OkCancel);
    // Any answer other than Ok unticks the box again.
    if (answer != ui::ModalResult::Ok) CheckBoxLogFile.set_checked(false);
}

std::vector<ui::Label*> TSetupTelescope::pec_labels() const {
    std::vector<ui::Label*> labels;
    // Labels Label62 to Label68, seven in all.
    for (int i = 62; i <= 68; ++i) labels.push_back(&control<ui::Label>("Label" + std::to_string(i)));
    return labels;
}

std::vector<NbreEdit*> TSetupTelescope::pec_edits() const {
    std::vector<NbreEdit*> edits;
    // Three rows of four: NbreEditAmplitude_PEC_0 to _3, then the period row and the phase row,
    // twelve edits in all.
    for (const char* row : {"NbreEditAmplitude_PEC_", "NbreEditPeriode_PEC_", "NbreEditPhase_PEC_"})
        for (int i = 0; i < 4; ++i) edits.push_back(&nbre(row + std::to_string(i)));
    return edits;
}

void TSetupTelescope::CheckBoxActivatePECMouseUp() {
    // The labels and edits follow the box and are enabled only while PEC is checked.
    const bool on = CheckBoxActivatePEC.checked();
    for (ui::Label* l : pec_labels()) l->set_enabled(on);
    for (NbreEdit* e : pec_edits()) e->edit().set_enabled(on);
}

void TSetupTelescope::CheckBoxActivateBacklashClick() {
    GroupBox_Parametres_Correction_Jeux.set_visible(CheckBoxActivateBacklash.checked());
}

void TSetupTelescope::RadioGroupTypeMontureClick() {
    // Item 1 shows the German mount's groups and help; every other index shows the fork mount's.
    const bool german = RadioGroupTypeMonture.item_index() == 1;
    GroupBoxMontureAllemande.set_visible(german);
    GroupBox_aide_allemande1.set_visible(german);
    GroupBox_aide_allemande2.set_visible(german);
    GroupBoxMontureFourche.set_visible(!german);
    GroupBox_aide_fourche.set_visible(!german);
}

void TSetupTelescope::RadioGroupAlgorithmePointageClick() {
    // Item 1 shows Image_meridien; any other index shows Image_antimeridien.
    const bool forbid = RadioGroupAlgorithmePointage.item_index() == 1;
    Image_meridien.set_visible(forbid);
    Image_antimeridien.set_visible(!forbid);
}

void TSetupTelescope::RadioGroup_retournementClick() {
    // The warning shows only for item 0.
    GroupBox_Avertissement.set_visible(RadioGroup_retournement.item_index() == 0);
}

void TSetupTelescope::RadioGroupEtatTelescopeClick() {
    // A latitude of exactly 0 counts as southern.
    Image_Pied.set_visible(Flatitude > 0);
    Image_Pied_HemisphereSud.set_visible(Flatitude <= 0);
    // Item 1 shows the west-side picture and label; any other index shows the east ones.
    const bool west = RadioGroupEtatTelescope.item_index() == 1;
    Image_Zenith_Ouest.set_visible(west);
    LabelTubeOuest.set_visible(west);
    Image_Zenith_Est.set_visible(!west);
    LabelTubeEst.set_visible(!west);
}

void TSetupTelescope::Modification_angle_horaire_critique_Est() {
    // Keeps the reversal angle at or above the eastern critical angle. With a reversal of 10 and a
    // new east value of 15, the reversal becomes 15 and 15 becomes its minimum.
    const int east = SpinEdit_Angle_horaire_critique_Est.value();
    if (SpinEdit_Angle_horaire_Retournement.value() < east) SpinEdit_Angle_horaire_Retournement.set_value(east);
    SpinEdit_Angle_horaire_Retournement.set_min(east);
}

void TSetupTelescope::Modification_angle_horaire_critique_Ouest() {
    // The mirror of the eastern rule: the reversal angle stays at or below the western critical
    // angle, so together the two rules keep it between east and west.
    const int west = SpinEdit_Angle_horaire_critique_Ouest.value();
    if (west < SpinEdit_Angle_horaire_Retournement.value()) SpinEdit_Angle_horaire_Retournement.set_value(west);
    SpinEdit_Angle_horaire_Retournement.set_max(west);
}

// Replays the dependency handlers so that groups, pictures and PEC controls match values set in
// code, where no click event fires. The COM and log boxes and the angle limits are not replayed.
void TSetupTelescope::ShowDependentControls() {
    CheckBoxActivateBacklashClick();
    RadioGroupTypeMontureClick();
    RadioGroupAlgorithmePointageClick();
    RadioGroupEtatTelescopeClick();
    RadioGroup_retournementClick();
    CheckBoxActivatePECMouseUp();
}

void TSetupTelescope::ButtonApplyLatLongClick() {
    // All four parts are parsed first, and the latitude changes only when every one reads as a
    // number.
    double part[4] = {};
    const NbreEdit* fields[4] = {&NbreEditLatDeg, &NbreEditLatMin, &NbreEditLatSec, &NbreEditLatSec100};
    for (int i = 0; i < 4; ++i) {
        const auto value = coordinate_part(*fields[i]);
        if (!value) {
            // The pictures stay as they are until the latitude reads as a number.
            toolkit().message_box(text::format("Latitude : '%s' n'est pas une valeur numérique correcte", fields[i]->Text()),
                                  ui::MessageKind::Error);
            // The first field that does not parse is named and focused; the fields after it are
            // not checked.
            focus(fields[i]->edit());
            return;
        }
        part[i] = *value;
    }
    // Converts degrees, minutes, seconds and hundredths to radians: 45, 30, 0, 0 give 45.5°, and
    // 45.5/180·π ≈ 0.7941.
    double latitude = (((part[3] / 100 + part[2]) / 60 + part[1]) / 60 + part[0]) / 180 * kPi;
    // Only the box sets the sign, so a south latitude is typed as a positive value.
    if (CheckBoxSouth.checked()) latitude = -latitude;
    Flatitude = latitude;
    // Refreshes the hemisphere pictures for the new latitude.
    RadioGroupEtatTelescopeClick();
}

int TSetupTelescope::Return_PortCOM() const {
    // The text in use follows the Auto box, by the same rule that decides which of the two
    // controls is visible.
    const std::string& typed = CheckBoxAutoCOM.checked() ? ComboBoxNumCOM.text() : NbreEditPortSerieForced.Text();
    const auto port = text::parse_int(typed);
    // Refuses anything that is not a whole number from 0 to 255, such as "256" or "-1", and puts
    // the typed text in the message.
    if (!port || *port < 0 || *port > 255)
        throw DriverError(text::format("Numéro de port COM incorrect : '%s' (0 à 255)", typed));
    return static_cast<int>(*port);
}

// Runs through the read_parameters seam, like the other controller buttons.
void TSetupTelescope::Button_LireClick() { run(buttons_.read_parameters); }

}  // namespace vexa::config
