// The configuration dialog as a form: its pages and controls, the handlers that keep them
// consistent, and the numeric edit's checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "windows/setup_dialog.h"
#include "base/driver_error.h"
#include "platform/clock.h"
#include "ui/headless_toolkit.h"

namespace vexa::config {
namespace {

// Runs the dialog on a headless toolkit with a fake clock, so message boxes and modal loops are
// recorded instead of shown.
struct SetupDialogTest : ::testing::Test {
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit{clock};
    // The folder passed last shows up in the log box's hint.
    TSetupTelescope dialog{toolkit, 0.8, "/tmp/VEXAII/VEXAII_logs/"};

    // Texts of all message boxes shown so far, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : toolkit.message_boxes()) texts.push_back(m.request.text);
        return texts;
    }
};

TEST_F(SetupDialogTest, NinePagesInOrderOverTheButtonsAndThePortGroup) {
    std::vector<std::string> captions;
    // Page captions are read in tab order.
    for (const ui::TabSheet* page : dialog.PageControl1.pages()) captions.push_back(page->text());
    EXPECT_EQ(captions, (std::vector<std::string>{"Paramètres", "Pointage", "Aide", "Calcul", "Mise à jour",
                                                  "Coordonnées géographiques", "Jeux mécaniques", "King et PEC",
                                                  "Port COM (avancé)"}));
    EXPECT_EQ(dialog.Button1.text(), "&OK");
    EXPECT_EQ(dialog.Button2.text(), "&Annuler");
    EXPECT_EQ(dialog.control<ui::GroupBox>("GroupBoxPortSerie").text(), "Port de communication série RS232");
    EXPECT_EQ(dialog.CheckBoxAutoCOM.text(), "Rechercher port série automatiquement");
    EXPECT_TRUE(dialog.CheckBoxAutoCOM.checked());
    // The COM list takes one character, and the forced-port field, bounded 1..255, stays hidden
    // while automatic search is ticked.
    EXPECT_EQ(dialog.ComboBoxNumCOM.max_length(), 1);
    EXPECT_FALSE(dialog.NbreEditPortSerieForced.edit().visible());
    EXPECT_EQ(dialog.NbreEditPortSerieForced.ValMin, 1);
    EXPECT_EQ(dialog.NbreEditPortSerieForced.ValMax, 255);
    EXPECT_EQ(dialog.CheckBoxLogFile.text(), "Activer le fichier journal de débug (LOG)");
    EXPECT_EQ(dialog.CheckBoxLogFile.hint(), "Il sera dans ce répertoire : /tmp/VEXAII/VEXAII_logs/");
    // creating is still true after construction, which stops the log box from asking while the
    // form is being filled.
    EXPECT_TRUE(dialog.creating);
}

TEST_F(SetupDialogTest, ControlsCarryTheirCaptionsItemsHintsAndBounds) {
    struct Text {
        const char* control;
        const char* text;
    };
    const std::vector<Text> texts{
        {"Button_Lire", "&Lire"},         {"Button_Ecrire", "&Ecrire"},      {"Button_Sauver", "&Sauver"},
        {"Button_Charger", "&Charger"},   {"ButtonEvaluer", "&Evaluer"},     {"ButtonUtiliser", "&Utiliser"},
        {"ButtonActuel", "&Actuel"},      {"ButtonOurvrir", "&Selectionner Fichier"},
        {"ButtonVersion", "&Lire Version Actuelle"},                         {"ButtonProgrammer", "&Programmer"},
        {"ButtonCancel", "&Annuler"},     {"CheckBoxProgAuto", "Automatique"}, {"ButtonApplyLatLong", "Appliquer"},
        {"CheckBoxEast", "Est"},          {"CheckBoxSouth", "Sud"},          {"CheckBox_DIR_AD", "Inverse"},
        {"CheckBox_PEC", "Actif"},        {"EditResolAlpha", "360"},         {"EditResolDelta", "360"},
        {"CheckBoxActivateBacklash", "Activer la correction des jeux mécaniques"},
        {"CheckBoxActivateKing", "Activation de la poursuite de King"},     {"CheckBoxActivatePEC", "Activation du PEC"},
        {"GroupBoxMontureAllemande", "Monture « allemande » (consulter la fiche d'aide)"},
        {"GroupBox_aide_fourche", "Pas d'aide pour les montures à fourche..."},
        {"RadioGroupAlgorithmePointage", "Algorithme de pointage : "},
        {"RadioGroup_retournement", "Autoriser les retournements sur ordre ?"},
        {"CheckBoxPurgCOMM",
         "Activer la fonction PURGECOMM au lieu de FLUSHFILEBUFFERS dans les communiciations sur le port série."},
        {"NumberEditWriteTimeOutms", "500"},                                 {"NumberEditReadTimeoutMs", "2000"},
    };
    // Each listed control is looked up by name and compared by its text.
    for (const auto& t : texts) EXPECT_EQ(dialog.at(t.control).text(), t.text) << t.control;

    EXPECT_EQ(dialog.ComboBox_Accel_DEC.items(), (std::vector<std::string>{"douce", "modérée", "forte", "brusque"}));
    EXPECT_EQ(dialog.RadioGroupTypeMonture.items(), (std::vector<std::string>{"à fourche", "« Allemande »"}));
    EXPECT_EQ(dialog.RadioGroup_Raquette.items(), (std::vector<std::string>{"« Korvel »", "« Canadienne »"}));
    EXPECT_EQ(dialog.RadioGroupEtatTelescope.items(), (std::vector<std::string>{" Retourné", " Non retourné"}));
    EXPECT_EQ(dialog.ComboBoxPauseBacklash.items(), (std::vector<std::string>{"0s", "1s", "2s", "3s", "4s", "5s"}));
    EXPECT_EQ(dialog.RadioGroup_Mode_Correction_Delta.items().size(), 5u);
    EXPECT_EQ(dialog.RadioGroup_retournement.columns(), 2);
    EXPECT_EQ(dialog.RadioGroupAxe.item_index(), 0);
    EXPECT_TRUE(dialog.ProgressBarProgrammer.smooth());
    EXPECT_EQ(dialog.Timer1.interval_ms(), 50u);
    EXPECT_FALSE(dialog.Timer1.enabled());
    EXPECT_EQ(dialog.Edit_V_Point_R_DEC.hint(), "upas/sec");
    EXPECT_EQ(dialog.Edit_Resol_DEC.hint(), "upas/tour");
    EXPECT_EQ(dialog.SpinEdit_A_Rapide_DEC.hint(), "niveau de courant dans le moteur");
    EXPECT_EQ(dialog.SpinEdit_Declinaison_critique_Ouest.hint(), "Télescope à l'Ouest, contrepoids à l'Est");
    EXPECT_EQ(dialog.ButtonUtiliser.hint(), "Transférer les résultats dans la fenêtre des paramètres");
    EXPECT_EQ(dialog.OpenDialog1.request().title, "Fichier Firmware");
    EXPECT_EQ(dialog.OpenDialog1.request().default_extension, "hex");
    EXPECT_EQ(dialog.SaveDialog1.request().default_extension, "ini");

    struct Spin {
        const ui::SpinEdit& spin;
        int min, max, step;
    };
    // The flip angle starts with both bounds at 0, and the hour-angle test shows this does not
    // clamp until a rule sets real bounds.
    const std::vector<Spin> spins{
        {dialog.SpinEdit_A_Guidage_AD, 25, 100, 25},
        {dialog.SpinEdit_A_Lent_DEC, 25, 100, 25},
        {dialog.SpinEdit_Angle_horaire_Retournement, 0, 0, 15},
        {dialog.SpinEdit_Rayon_minimal, 0, 360, 10},
        {dialog.SpinEdit_Angle_horaire_critique_Est, -360, 0, 15},
        {dialog.SpinEdit_Angle_horaire_critique_Ouest, 0, 360, 15},
        {dialog.SpinEdit_Declinaison_critique_Est, -90, 90, 10},
        {dialog.SpinEdit_Declinaison_critique_Ouest, -90, 90, 10},
    };
    for (const auto& s : spins) {
        EXPECT_EQ(s.spin.min(), s.min) << s.spin.name();
        EXPECT_EQ(s.spin.max(), s.max) << s.spin.name();
        EXPECT_EQ(s.spin.increment(), s.step) << s.spin.name();
    }
    struct Bound {
        const NbreEdit& edit;
        double max;
    };
    // These edits have a maximum but the no-check type, so the bound is not enforced while typing.
    for (const Bound& b : {Bound{dialog.NbreEditLongSec100, 99}, Bound{dialog.NbreEditLatSec100, 99},
                           Bound{dialog.NbreEditAltitude, 10000}, Bound{dialog.NbreEditBacklash, 60},
                           Bound{dialog.NumberEditWriteTimeOutms, 3000}, Bound{dialog.NumberEditReadTimeoutMs, 5000}}) {
        EXPECT_EQ(b.edit.ValMax, b.max) << b.edit.name();
        EXPECT_EQ(b.edit.TypeData, NbreEdit::kNoCheck) << b.edit.name();
    }
    // Seven labels and twelve edits follow the PEC box.
    EXPECT_EQ(dialog.pec_labels().size(), 7u);
    EXPECT_EQ(dialog.pec_edits().size(), 12u);
}

TEST_F(SetupDialogTest, InitialVisibilityAndEnabledState) {
    // The initial state is a fork mount: the German mount groups and the side-of-pier pictures are
    // hidden.
    for (const char* hidden : {"GroupBoxMontureAllemande", "GroupBox_aide_allemande1", "GroupBox_aide_allemande2",
                               "Image_Zenith_Ouest", "Image_Zenith_Est", "Image_Pied_HemisphereSud", "LabelTubeOuest"})
        EXPECT_FALSE(dialog.at(hidden).visible()) << hidden;
    for (const char* shown : {"GroupBoxMontureFourche", "GroupBox_aide_fourche", "Image_Pied", "LabelTubeEst"})
        EXPECT_TRUE(dialog.at(shown).visible()) << shown;
    for (const char* disabled : {"ButtonUtiliser", "ButtonProgrammer", "ButtonCancel"})
        EXPECT_FALSE(dialog.at(disabled).enabled()) << disabled;
}

// Every control lies inside its parent: nothing is cut off by the group or page around it.
TEST_F(SetupDialogTest, EveryControlFitsInsideItsParentAndTheForm) {
    const ui::Size client = dialog.client_size();
    // Every control must lie inside the form's client area; a control whose parent is not a tab
    // sheet must also fit within the parent's width and height, in the parent's own coordinates.
    for (const auto& c : dialog.controls()) {
        const ui::Rect r = c->client_bounds();
        EXPECT_GE(r.left, 0) << c->name();
        EXPECT_GE(r.top, 0) << c->name();
        EXPECT_LE(r.right(), client.width) << c->name();
        EXPECT_LE(r.bottom(), client.height) << c->name();
        // Top-level controls have no parent to check against, and tab sheets are skipped.
        if (c->parent() == nullptr || c->kind() == ui::ControlKind::TabSheet) continue;
        const ui::Rect p = c->parent()->bounds();
        EXPECT_LE(c->bounds().right(), p.width) << c->name() << " in " << c->parent()->name();
        EXPECT_LE(c->bounds().bottom(), p.height) << c->name() << " in " << c->parent()->name();
    }
}

TEST_F(SetupDialogTest, ShowingTheFormOpensTheParametersPage) {
    // Another page is made active before showing.
    dialog.PageControl1.set_active_index(6);
    // The queued script closes the modal loop with Cancel, so show_modal returns.
    toolkit.queue_modal_script([](ui::Form& f) { f.close(ui::ModalResult::Cancel); });
    dialog.show_modal();
    // Showing reopens the parameters page although page 6 was active.
    EXPECT_EQ(dialog.PageControl1.active_page(), &dialog.TabSheetParametres);
}

TEST_F(SetupDialogTest, CheckBoxesAndRadioGroupsShowTheirGroups) {
    // Item 1 is the German mount: its group and both of its help groups appear, and the fork
    // groups disappear.
    dialog.RadioGroupTypeMonture.set_item_index(1);
    EXPECT_TRUE(dialog.GroupBoxMontureAllemande.visible());
    EXPECT_TRUE(dialog.GroupBox_aide_allemande1.visible());
    EXPECT_TRUE(dialog.GroupBox_aide_allemande2.visible());
    EXPECT_FALSE(dialog.GroupBoxMontureFourche.visible());
    EXPECT_FALSE(dialog.GroupBox_aide_fourche.visible());
    dialog.RadioGroupTypeMonture.set_item_index(0);
    EXPECT_FALSE(dialog.GroupBoxMontureAllemande.visible());
    EXPECT_TRUE(dialog.GroupBox_aide_fourche.visible());

    // Item 1 shows the meridian picture and item 0 the antimeridian one.
    dialog.RadioGroupAlgorithmePointage.set_item_index(1);
    EXPECT_TRUE(dialog.Image_meridien.visible());
    EXPECT_FALSE(dialog.Image_antimeridien.visible());
    dialog.RadioGroupAlgorithmePointage.set_item_index(0);
    EXPECT_FALSE(dialog.Image_meridien.visible());
    EXPECT_TRUE(dialog.Image_antimeridien.visible());

    // Item 0 shows the warning group and item 1 hides it.
    dialog.RadioGroup_retournement.set_item_index(0);
    EXPECT_TRUE(dialog.GroupBox_Avertissement.visible());
    dialog.RadioGroup_retournement.set_item_index(1);
    EXPECT_FALSE(dialog.GroupBox_Avertissement.visible());

    dialog.CheckBoxActivateBacklash.set_checked(false);
    EXPECT_FALSE(dialog.GroupBox_Parametres_Correction_Jeux.visible());
    dialog.CheckBoxActivateBacklash.set_checked(true);
    EXPECT_TRUE(dialog.GroupBox_Parametres_Correction_Jeux.visible());

    // Unticking automatic search swaps the COM list for the forced-port edit.
    dialog.CheckBoxAutoCOM.set_checked(false);
    EXPECT_FALSE(dialog.ComboBoxNumCOM.visible());
    EXPECT_TRUE(dialog.NbreEditPortSerieForced.edit().visible());

    // The PEC box enables or disables all seven labels and twelve edits together.
    for (bool on : {true, false}) {
        dialog.CheckBoxActivatePEC.set_checked(on);
        for (const ui::Label* l : dialog.pec_labels()) EXPECT_EQ(l->enabled(), on) << l->name();
        for (const NbreEdit* e : dialog.pec_edits()) EXPECT_EQ(e->edit().enabled(), on) << e->name();
    }
}

TEST_F(SetupDialogTest, SideOfThePierShowsItsPictureAndLabel) {
    // Item 1 shows the West zenith picture and label and hides the East ones; item 0 does the
    // reverse.
    dialog.RadioGroupEtatTelescope.set_item_index(1);
    EXPECT_TRUE(dialog.Image_Zenith_Ouest.visible());
    EXPECT_TRUE(dialog.LabelTubeOuest.visible());
    EXPECT_FALSE(dialog.Image_Zenith_Est.visible());
    EXPECT_FALSE(dialog.LabelTubeEst.visible());
    dialog.RadioGroupEtatTelescope.set_item_index(0);
    EXPECT_TRUE(dialog.Image_Zenith_Est.visible());
    EXPECT_TRUE(dialog.LabelTubeEst.visible());
    EXPECT_FALSE(dialog.Image_Zenith_Ouest.visible());
}

TEST_F(SetupDialogTest, HemispherePictureFollowsTheLatitudeWithTheEquatorSouth) {
    struct Case {
        double latitude;
        bool north;
    };
    // The north picture shows for a positive latitude, even as small as 1e-9, while 0 counts as
    // south.
    for (const Case c : {Case{0.8, true}, Case{0.0, false}, Case{-0.5, false}, Case{1e-9, true}}) {
        dialog.Flatitude = c.latitude;
        // The handler is called directly after setting Flatitude.
        dialog.RadioGroupEtatTelescopeClick();
        EXPECT_EQ(dialog.Image_Pied.visible(), c.north) << c.latitude;
        EXPECT_EQ(dialog.Image_Pied_HemisphereSud.visible(), !c.north) << c.latitude;
    }
}

TEST_F(SetupDialogTest, ApplyLatLongTakesTheTypedLatitudeWithoutStoringIt) {
    dialog.show();
    dialog.PageControl1.set_active_index(dialog.TabSheetCoordonnees.page_index());
    // 45° 30' 0.00" is entered with South ticked.
    dialog.NbreEditLatDeg.SetText("45");
    dialog.NbreEditLatMin.SetText("30");
    dialog.NbreEditLatSec.SetText("0");
    dialog.NbreEditLatSec100.SetText("0");
    dialog.CheckBoxSouth.set_checked(true);
    // The handler turns the fields into radians and negates them for South: 45.5° gives
    // -45.5·π/180, about -0.794.
    dialog.ButtonApplyLatLongClick();
    EXPECT_NEAR(dialog.Flatitude, -45.5 / 180 * 3.14159265358979323846, 1e-12);
    EXPECT_TRUE(dialog.Image_Pied_HemisphereSud.visible());
    dialog.CheckBoxSouth.set_checked(false);
    // user_click reaches the same handler as the direct call above.
    dialog.ButtonApplyLatLong.user_click();
    EXPECT_GT(dialog.Flatitude, 0);
    EXPECT_TRUE(dialog.Image_Pied.visible());
    EXPECT_TRUE(messages().empty());

    // An unreadable field: the user is told, the pictures stay.
    dialog.NbreEditLatMin.SetText("3O");
    dialog.CheckBoxSouth.set_checked(true);
    // "3O" ends in a letter; the handler shows one error naming the field, keeps Flatitude at its
    // earlier positive value and focuses the bad edit.
    dialog.ButtonApplyLatLongClick();
    EXPECT_GT(dialog.Flatitude, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Latitude : '3O' n'est pas une valeur numérique correcte"});
    EXPECT_EQ(dialog.focused(), &dialog.NbreEditLatMin.edit());
}

TEST_F(SetupDialogTest, HourAngleRulesKeepTheFlipAngleBetweenTheCriticalOnes) {
    // A German mount on the pointing page, with the form shown, before any rule has run.
    dialog.show();
    dialog.RadioGroupTypeMonture.set_item_index(1);
    dialog.PageControl1.set_active_index(dialog.TabSheetPointage.page_index());
    auto& east = dialog.SpinEdit_Angle_horaire_critique_Est;
    auto& west = dialog.SpinEdit_Angle_horaire_critique_Ouest;
    auto& flip = dialog.SpinEdit_Angle_horaire_Retournement;
    // Unbounded until a rule has run.
    flip.set_value(500);
    EXPECT_EQ(flip.value(), 500);
    flip.set_value(0);
    // Filled as the panel does: West, then East, then the flip angle.
    west.set_value(90);
    east.set_value(-60);
    // After West 90 and East -60, the flip angle is bounded to -60..90, and set_value clamps into
    // that range: 200 gives 90 and -100 gives -60.
    EXPECT_EQ(flip.min(), -60);
    EXPECT_EQ(flip.max(), 90);
    flip.set_value(200);
    EXPECT_EQ(flip.value(), 90);
    flip.set_value(-100);
    EXPECT_EQ(flip.value(), -60);
    flip.set_value(45);
    // Typing 30 in West lowers the flip maximum to 30 and pulls the flip value of 45 down to it.
    west.user_type("30");
    EXPECT_EQ(flip.value(), 30);
    EXPECT_EQ(flip.max(), 30);
    flip.set_value(-30);
    east.user_step(2);  // -60 -> -30: the flip angle is not below it
    EXPECT_EQ(flip.value(), -30);
    // Typing -15 in East raises the flip minimum to -15 and lifts the value of -30 along with it.
    east.user_type("-15");
    EXPECT_EQ(flip.value(), -15);
    EXPECT_EQ(flip.min(), -15);
}

TEST_F(SetupDialogTest, TickingTheLogBoxAsksUnlessTheFormIsBeingFilled) {
    dialog.show();
    dialog.CheckBoxLogFile.set_checked(true);  // filling: no question
    EXPECT_TRUE(toolkit.message_boxes().empty());
    dialog.CheckBoxLogFile.set_checked(false);
    // Only once creating is false does ticking ask a question.
    dialog.creating = false;

    // A Cancel answer undoes the tick; an Ok answer keeps it.
    toolkit.queue_message_answer(ui::ModalResult::Cancel);
    dialog.CheckBoxLogFile.user_click();
    EXPECT_FALSE(dialog.CheckBoxLogFile.checked());
    toolkit.queue_message_answer(ui::ModalResult::Ok);
    dialog.CheckBoxLogFile.user_click();
    EXPECT_TRUE(dialog.CheckBoxLogFile.checked());
    dialog.CheckBoxLogFile.user_click();  // unticking asks nothing
    EXPECT_FALSE(dialog.CheckBoxLogFile.checked());

    // Only the two ticks asked, each with an OkCancel confirmation.
    const auto boxes = toolkit.message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text,
              "Attention, ceci va générer un fichier texte de debugging et peut ralentir le système ! Continuer ?");
    EXPECT_EQ(boxes[0].request.buttons, ui::MessageButtons::OkCancel);
    EXPECT_EQ(boxes[0].request.kind, ui::MessageKind::Confirmation);
}

TEST_F(SetupDialogTest, PortOfTheButtonsComesFromTheListOrTheFixedField) {
    // With automatic search ticked, the port is the selected list item, here 7.
    dialog.ComboBoxNumCOM.set_items({"3", "7"});
    dialog.ComboBoxNumCOM.set_item_index(1);
    EXPECT_EQ(dialog.Return_PortCOM(), 7);
    // Unticked, the port comes from the forced field, which must hold an integer in 1..255: empty
    // text, a word, 256 and -1 all throw.
    dialog.CheckBoxAutoCOM.set_checked(false);
    dialog.NbreEditPortSerieForced.SetText("12");
    EXPECT_EQ(dialog.Return_PortCOM(), 12);
    for (const char* bad : {"", "x", "256", "-1"}) {
        dialog.NbreEditPortSerieForced.SetText(bad);
        EXPECT_THROW(dialog.Return_PortCOM(), DriverError) << bad;
    }
}

TEST_F(SetupDialogTest, ControllerButtonsReachTheirSeams) {
    std::vector<std::string> calls;
    TSetupTelescope::ControllerButtons seams;
    // Each seam records its name; the closures capture calls by reference, so the order of the
    // entries is the order of the calls.
    auto note = [&](const char* what) { return [&calls, what](TSetupTelescope&) { calls.push_back(what); }; };
    seams.read_parameters = note("lire");
    seams.write_parameters = note("ecrire");
    seams.save_file = note("sauver");
    seams.load_file = note("charger");
    seams.evaluate = note("evaluer");
    seams.show_current = note("actuel");
    seams.choose_firmware = note("fichier");
    seams.read_version = note("version");
    seams.program_tick = note("tick");
    dialog.set_controller_buttons(seams);
    dialog.Button_Lire.on_click();
    dialog.Button_Ecrire.on_click();
    dialog.Button_Sauver.on_click();
    dialog.Button_Charger.on_click();
    dialog.ButtonEvaluer.on_click();
    dialog.ButtonActuel.on_click();
    dialog.ButtonOurvrir.on_click();
    dialog.ButtonVersion.on_click();
    // The timer is enabled only around fire(), and the tick seam runs on that fire.
    dialog.Timer1.set_enabled(true);
    dialog.Timer1.fire();
    dialog.Timer1.set_enabled(false);
    dialog.ButtonProgrammer.on_click();  // no seam connected: nothing happens
    EXPECT_EQ(calls, (std::vector<std::string>{"lire", "ecrire", "sauver", "charger", "evaluer", "actuel", "fichier",
                                               "version", "tick"}));
}

// Holds one NbreEdit on a shown form; messages() also requires every box to be an error with a
// single OK button.
struct NbreEditTest : ::testing::Test {
    platform::FakeClock clock;
    ui::HeadlessToolkit toolkit{clock};
    ui::Form form{toolkit, "F", "F", {200, 100}};
    NbreEdit edit{form, "NbreEdit1", {0, 0, 80, 21}, nullptr};

    void SetUp() override { form.show(); }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : toolkit.message_boxes()) {
            EXPECT_EQ(m.request.kind, ui::MessageKind::Error);
            EXPECT_EQ(m.request.buttons, ui::MessageButtons::Ok);
            texts.push_back(m.request.text);
        }
        return texts;
    }
};

TEST_F(NbreEditTest, RealNumbersAreTypedStepByStepAndRefusedOutsideTheBounds) {
    // A real edit bounded 0..60; partial texts such as "4." are kept as typed.
    edit.TypeData = NbreEdit::kReal;
    edit.ValMin = 0;
    edit.ValMax = 60;
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    for (const char* typed : {"4", "4.", "4.5"}) {
        edit.edit().user_type(typed);
        EXPECT_EQ(edit.Text(), typed);
    }
    EXPECT_TRUE(messages().empty());
    // A refused text restores the last accepted one and raises one error: 70 is too high and "4x"
    // is not a number.
    edit.edit().user_type("70");
    EXPECT_EQ(edit.Text(), "4.5");
    edit.edit().user_type("4x");
    EXPECT_EQ(edit.Text(), "4.5");
    // A lone minus is accepted as the start of a number, but -2 is below the minimum, so the minus
    // stays.
    edit.edit().user_type("-");
    EXPECT_EQ(edit.Text(), "-");
    edit.edit().user_type("-2");
    EXPECT_EQ(edit.Text(), "-");
    // The three messages come in the order of the refusals.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Nombre trop élevé !", "Entrée incorrecte !", "Nombre trop faible !"}));
    // Across the seven typed texts, OnChange must have fired at least seven times.
    EXPECT_GE(changes, 7);
}

TEST_F(NbreEditTest, IntegersRefuseFractionsAndTheConversionFailureValue) {
    edit.TypeData = NbreEdit::kInteger;
    edit.ValMin = -10;
    edit.ValMax = 1e9;
    struct Case {
        const char* typed;
        const char* kept;
        const char* message;
    };
    // Empty text is accepted, "4." is refused for an integer, 542180454 is refused as the
    // conversion failure value while 542180455 passes, and -11 and 1000000001 fail the bounds;
    // each refusal keeps the previous text.
    const std::vector<Case> cases{
        {"12", "12", nullptr},          {"", "", nullptr},
        {"3", "3", nullptr},            {"4.", "3", "Entrée incorrecte !"},
        {"542180454", "3", "Entrée incorrecte !"}, {"542180455", "542180455", nullptr},
        {"-11", "542180455", "Nombre trop faible !"}, {"1000000001", "542180455", "Nombre trop élevé !"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        edit.edit().user_type(c.typed);
        EXPECT_EQ(edit.Text(), c.kept) << c.typed;
        if (c.message) expected.push_back(c.message);
    }
    EXPECT_EQ(messages(), expected);
}

TEST_F(NbreEditTest, TypeZeroAcceptsAnyText) {
    // TypeData is left at type 0, which checks nothing, so words and values above ValMax are kept
    // with no message.
    edit.ValMax = 1;
    for (const char* typed : {"abc", "99", "4.", ""}) {
        edit.edit().user_type(typed);
        EXPECT_EQ(edit.Text(), typed);
    }
    EXPECT_TRUE(messages().empty());
}


// The table names each setting's control: every one is in the dialog, of the kind its form needs.
TEST_F(SetupDialogTest, EveryControlTheSettingsTableNamesIsInTheDialog) {
    using ui::ControlKind;
    // Gives the kind of the named control, or no value when the dialog has no such control, so a
    // missing control fails the comparison instead of being dereferenced.
    auto kind_of = [this](std::string_view name) {
        const ui::Control* c = dialog.find(name);
        return c == nullptr ? std::optional<ControlKind>() : std::optional<ControlKind>(c->kind());
    };
    std::vector<std::string> not_in_dialog;
    // Each setting's Control entry names its dialog control and how it is shown; settings shown
    // nowhere are collected and compared at the end.
    for (const Setting& s : all_settings()) {
        SCOPED_TRACE(std::string(s.name));
        const Control& k = s.control;
        if (k.shown == Shown::None) {
            not_in_dialog.emplace_back(s.name);
            continue;
        }
        switch (k.shown) {
            case Shown::Text: EXPECT_EQ(kind_of(k.name), ControlKind::Edit); break;
            case Shown::Check: EXPECT_EQ(kind_of(k.name), ControlKind::CheckBox); break;
            case Shown::Radio: EXPECT_EQ(kind_of(k.name), ControlKind::RadioGroup); break;
            case Shown::Choice:
                // A choice may be either a radio group or a combo box.
                EXPECT_TRUE(kind_of(k.name) == ControlKind::RadioGroup || kind_of(k.name) == ControlKind::ComboBox);
                break;
            case Shown::Spin: EXPECT_EQ(kind_of(k.name), ControlKind::SpinEdit); break;
            case Shown::Angle:
                // An angle is four numeric edits named with the suffixes Deg, Min, Sec and Sec100,
                // plus a check box for its sign; nbre throws when an edit is missing.
                for (const char* part : {"Deg", "Min", "Sec", "Sec100"})
                    EXPECT_NO_THROW(dialog.nbre(std::string(k.name) + part)) << part;
                EXPECT_EQ(kind_of(k.sign_box), ControlKind::CheckBox);
                break;
            // A file name is shown in a panel.
            case Shown::FileName: EXPECT_EQ(kind_of(k.name), ControlKind::Panel); break;
            case Shown::None: break;
        }
        if (k.shown == Shown::Text) {
            // A text setting needs a label and an accepted range whose minimum is below its
            // maximum.
            EXPECT_FALSE(k.label.empty());
            EXPECT_LT(k.accepted.min, k.accepted.max);
        }
    }
    // Exactly these five settings have no control in the dialog.
    EXPECT_EQ(not_in_dialog, (std::vector<std::string>{"LastAlpha", "LastDelta", "Park_AH", "Park_Dec", "Handle_Caller"}));
}

}  // namespace
}  // namespace vexa::config
