// The configuration dialog: nine pages of settings over the serial-port group and the OK and
// Cancel buttons, with the handlers that keep its controls consistent while the user edits.
// Loading and saving the settings are the panel's (config/panel.h); the buttons that talk to the
// controller (EEPROM, parameter files, calculator, firmware upload) reach it through the seams
// below.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows/nbre_edit.h"
#include "ui/file_dialog.h"
#include "ui/form.h"
#include "ui/timer.h"

namespace vexa::config {

// The form and its controls, laid out page by page. Kept apart from the handlers so that every
// control exists before the dialog's named references to them are taken.
class TSetupTelescopeLayout : public ui::Form {
public:
    explicit TSetupTelescopeLayout(ui::Toolkit& toolkit);

    // The numeric edit of that name; throws std::out_of_range when there is none.
    NbreEdit& nbre(const std::string& name) const;
    // The same, or null when there is none.
    NbreEdit* find_nbre(const std::string& name) const;
    const std::vector<std::unique_ptr<NbreEdit>>& nbre_edits() const { return nbre_edits_; }

protected:
    NbreEdit& add_nbre(std::string name, ui::Rect bounds, ui::Control* parent);

private:
    void build_port_area();
    void build_parameters_page(ui::Control& page);
    void build_axis_group(ui::Control& page, const std::string& axis, const std::string& caption, int top);
    void build_pointing_page(ui::Control& page);
    void build_german_group(ui::Control& page);
    void build_help_page(ui::Control& page);
    void build_calculator_page(ui::Control& page);
    void build_firmware_page(ui::Control& page);
    void build_site_page(ui::Control& page);
    void build_backlash_page(ui::Control& page);
    void build_king_pec_page(ui::Control& page);
    void build_advanced_port_page(ui::Control& page);
    ui::Label& label(const std::string& name, const std::string& text, ui::Rect bounds, ui::Control* parent);
    ui::Label& unnamed_label(const std::string& text, ui::Rect bounds, ui::Control* parent);

    std::vector<std::unique_ptr<NbreEdit>> nbre_edits_;
    int unnamed_ = 0;
};

class TSetupTelescope final : public TSetupTelescopeLayout {
public:
    // `latitude`: the site latitude (radians) that picks the hemisphere pictures; `log_folder`:
    // the folder the debug log goes to, shown in the hint of the log check box.
    TSetupTelescope(ui::Toolkit& toolkit, double latitude, const std::string& log_folder);

    // Event handlers.
    void FormCreate(const std::string& log_folder);
    void FormShow();
    void CheckBoxAutoCOMClick();
    void CheckBoxLogFileClick();
    void CheckBoxActivatePECMouseUp();
    void CheckBoxActivateBacklashClick();
    void RadioGroupTypeMontureClick();
    void RadioGroupAlgorithmePointageClick();
    void RadioGroup_retournementClick();
    void RadioGroupEtatTelescopeClick();
    void Modification_angle_horaire_critique_Est();
    void Modification_angle_horaire_critique_Ouest();
    // Shows and hides what depends on the check boxes and radio groups, as their handlers do.
    void ShowDependentControls();
    void ButtonApplyLatLongClick();

    // The port the controller buttons talk to: the list's text when the search is on, else the
    // fixed port's field. Throws DriverError when it is not a number in 0..255.
    int Return_PortCOM() const;

    // Reads both parameter blocks of the controller into the page "Paramètres" (also run by the
    // panel before the dialog shows); does nothing while no reader is connected.
    void Button_LireClick();

    // Seams for the buttons that talk to the controller or to files; each is wired to its button.
    struct ControllerButtons {
        std::function<void(TSetupTelescope&)> read_parameters;   // Button_Lire
        std::function<void(TSetupTelescope&)> write_parameters;  // Button_Ecrire
        std::function<void(TSetupTelescope&)> save_file;         // Button_Sauver
        std::function<void(TSetupTelescope&)> load_file;         // Button_Charger
        std::function<void(TSetupTelescope&)> evaluate;          // ButtonEvaluer
        std::function<void(TSetupTelescope&)> use_results;       // ButtonUtiliser
        std::function<void(TSetupTelescope&)> show_current;      // ButtonActuel
        std::function<void(TSetupTelescope&)> choose_firmware;   // ButtonOurvrir
        std::function<void(TSetupTelescope&)> read_version;      // ButtonVersion
        std::function<void(TSetupTelescope&)> program;           // ButtonProgrammer
        std::function<void(TSetupTelescope&)> cancel_program;    // ButtonCancel
        std::function<void(TSetupTelescope&)> program_tick;      // Timer1
    };
    void set_controller_buttons(ControllerButtons buttons);

    // OK: runs the check given by the panel; the dialog closes with OK only when it passes.
    std::function<bool()> on_ok;

    double Flatitude;
    bool creating = true;

    ui::PageControl& PageControl1;
    ui::TabSheet& TabSheetParametres;
    ui::TabSheet& TabSheetPointage;
    ui::TabSheet& TabSheetAide;
    ui::TabSheet& TabSheetCalcul;
    ui::TabSheet& TabSheetMiseAJour;
    ui::TabSheet& TabSheetCoordonnees;
    ui::TabSheet& TabSheetJeux;
    ui::TabSheet& TabSheetKingPec;
    ui::TabSheet& TabSheetPortCom;

    ui::Button& Button1;
    ui::Button& Button2;
    ui::ComboBox& ComboBoxNumCOM;
    ui::CheckBox& CheckBoxAutoCOM;
    NbreEdit& NbreEditPortSerieForced;
    ui::CheckBox& CheckBoxLogFile;

    // "Paramètres".
    ui::Edit& Edit_V_Guidage_AD;
    ui::Edit& Edit_V_Corr_P_AD;
    ui::Edit& Edit_V_Corr_M_AD;
    ui::Edit& Edit_V_Point_L_AD;
    ui::Edit& Edit_V_Point_R_AD;
    ui::Edit& Edit_V_Guidage_DEC;
    ui::Edit& Edit_V_Corr_P_DEC;
    ui::Edit& Edit_V_Corr_M_DEC;
    ui::Edit& Edit_V_Point_L_DEC;
    ui::Edit& Edit_V_Point_R_DEC;
    ui::Edit& Edit_Resol_AD;
    ui::Edit& Edit_Resol_DEC;
    ui::ComboBox& ComboBox_Accel_AD;
    ui::ComboBox& ComboBox_Accel_DEC;
    ui::CheckBox& CheckBox_DIR_AD;
    ui::CheckBox& CheckBox_DIR_DEC;
    ui::CheckBox& CheckBox_PEC;
    ui::SpinEdit& SpinEdit_A_Guidage_AD;
    ui::SpinEdit& SpinEdit_A_Lent_AD;
    ui::SpinEdit& SpinEdit_A_Rapide_AD;
    ui::SpinEdit& SpinEdit_A_Guidage_DEC;
    ui::SpinEdit& SpinEdit_A_Lent_DEC;
    ui::SpinEdit& SpinEdit_A_Rapide_DEC;
    ui::Button& Button_Lire;
    ui::Button& Button_Ecrire;
    ui::Button& Button_Sauver;
    ui::Button& Button_Charger;
    ui::RadioGroup& RadioGroupTypeMonture;
    ui::RadioGroup& RadioGroup_Raquette;

    // "Pointage".
    ui::GroupBox& GroupBoxMontureFourche;
    ui::Picture& Image_meridien;
    ui::Picture& Image_antimeridien;
    ui::RadioGroup& RadioGroupAlgorithmePointage;
    ui::GroupBox& GroupBoxMontureAllemande;
    ui::Picture& Image_Zenith_Ouest;
    ui::Picture& Image_Zenith_Est;
    ui::Picture& Image_Pied_HemisphereSud;
    ui::Picture& Image_Pied;
    ui::Label& LabelTubeEst;
    ui::Label& LabelTubeOuest;
    ui::RadioGroup& RadioGroupEtatTelescope;
    ui::SpinEdit& SpinEdit_Angle_horaire_Retournement;
    ui::SpinEdit& SpinEdit_Rayon_minimal;
    ui::SpinEdit& SpinEdit_Angle_horaire_critique_Est;
    ui::SpinEdit& SpinEdit_Angle_horaire_critique_Ouest;
    ui::SpinEdit& SpinEdit_Declinaison_critique_Est;
    ui::SpinEdit& SpinEdit_Declinaison_critique_Ouest;
    ui::RadioGroup& RadioGroup_retournement;
    ui::GroupBox& GroupBox_Avertissement;

    // "Aide".
    ui::GroupBox& GroupBox_aide_fourche;
    ui::GroupBox& GroupBox_aide_allemande1;
    ui::GroupBox& GroupBox_aide_allemande2;

    // "Calcul".
    ui::Edit& EditResolAlpha;
    ui::Edit& EditResolDelta;
    ui::Button& ButtonEvaluer;
    ui::Button& ButtonUtiliser;
    ui::Button& ButtonActuel;
    ui::Label& LabelResolAlpha;
    ui::Label& LabelResolDelta;
    ui::Label& LabelVitSid;
    ui::Label& LabelVitGuidage;
    ui::Label& Label2VitCorrAlpha;
    ui::Label& Label2VitCorrDelta;
    ui::Label& LabelVitPointLentAlpha;
    ui::Label& LabelVitPointLentDelta;
    ui::Label& LabelVitPointRapideAlpha;
    ui::Label& LabelVitPointRapideDelta;

    // "Mise à jour".
    ui::ProgressBar& ProgressBarProgrammer;
    ui::Button& ButtonOurvrir;
    ui::Button& ButtonVersion;
    ui::Button& ButtonProgrammer;
    ui::RadioGroup& RadioGroupAxe;
    ui::Button& ButtonCancel;
    ui::CheckBox& CheckBoxProgAuto;
    ui::Panel& InfoProgramme;
    ui::Panel& AfficheNomFichier;

    // "Coordonnées géographiques".
    NbreEdit& NbreEditLongDeg;
    NbreEdit& NbreEditLongMin;
    NbreEdit& NbreEditLongSec;
    NbreEdit& NbreEditLongSec100;
    ui::CheckBox& CheckBoxEast;
    NbreEdit& NbreEditLatDeg;
    NbreEdit& NbreEditLatMin;
    NbreEdit& NbreEditLatSec;
    NbreEdit& NbreEditLatSec100;
    ui::CheckBox& CheckBoxSouth;
    NbreEdit& NbreEditAltitude;
    ui::Button& ButtonApplyLatLong;

    // "Jeux mécaniques".
    ui::CheckBox& CheckBoxActivateBacklash;
    ui::GroupBox& GroupBox_Parametres_Correction_Jeux;
    NbreEdit& NbreEditBacklash;
    ui::ComboBox& ComboBoxPauseBacklash;
    ui::RadioGroup& RadioGroup_Mode_Correction_Delta;

    // "King et PEC".
    ui::CheckBox& CheckBoxActivateKing;
    ui::CheckBox& CheckBoxActivatePEC;

    // "Port COM (avancé)".
    ui::CheckBox& CheckBoxPurgCOMM;
    NbreEdit& NumberEditWriteTimeOutms;
    NbreEdit& NumberEditReadTimeoutMs;

    ui::FileDialog OpenDialog1;
    ui::FileDialog SaveDialog1;
    ui::FileDialog OpenDialog2;
    ui::Timer Timer1;

    // The seven labels and twelve edits of the PEC group, enabled with CheckBoxActivatePEC.
    std::vector<ui::Label*> pec_labels() const;
    std::vector<NbreEdit*> pec_edits() const;

private:
    void run(const std::function<void(TSetupTelescope&)>& handler);
    void connect_events();

    ControllerButtons buttons_;
};

}  // namespace vexa::config
