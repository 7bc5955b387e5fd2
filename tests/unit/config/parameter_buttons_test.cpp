/*
 * Drives the parameter dialog's controller buttons against a simulated serial line whose two
 * devices sit on COM3. The buttons read both parameter blocks, evaluate and use computed speeds,
 * and write with read-back verification. They also report a silent device or a refused value,
 * query a firmware version, and save or load a parameter file. The fixture connects the buttons,
 * forces port 3 and fills every field with encodable values. A transcript sink notes whether any
 * exchange button was enabled as each request went out, so the buttons must stay disabled during
 * an exchange and come back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/parameter_buttons.h"
#include "line.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"

namespace vexa::config {
namespace {

class ParameterButtons : public ::testing::Test {
protected:
    // The port opener and the line share the fake clock, and the line is attached as port 3 before
    // DriverState is built from the platform services.
    ParameterButtons() : ports(clock), line(std::make_shared<sim::Line>(clock)) {
        ports.attach(3, line);
        state = std::make_unique<DriverState>(fake.services(&ports));
        dialog = std::make_unique<TSetupTelescope>(toolkit, 0.8, documents.path());
        TSetupTelescope::ControllerButtons buttons;
        ConnectParameterButtons(*state, buttons);
        dialog->set_controller_buttons(std::move(buttons));
        // Unchecking auto-detection makes the dialog use the forced port number 3.
        dialog->CheckBoxAutoCOM.set_checked(false);
        dialog->NbreEditPortSerieForced.SetText("3");
        dialog->show();
        ParameterFields f;
        // Each value here encodes within 16 bits, so a write starts from a set the encoder
        // accepts.
        for (auto& a : f.axis) a = {"53.48", "80", "27", "1000", "20000", "4608000", "180", 1, false, 50, 75, 100};
        ShowParameterFields(*dialog, f);
        // Whether the dialog's buttons were enabled while each request crossed the line.
        line->set_transcript_sink([this](const sim::TranscriptEntry& e) {
            if (e.kind == sim::TranscriptEntry::Kind::Request)
                enabled_during.push_back(dialog->Button_Ecrire.enabled() || dialog->Button_Lire.enabled() ||
                                         dialog->Button1.enabled() || dialog->Button2.enabled());
        });
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : toolkit.message_boxes()) out.push_back(m.request.text);
        return out;
    }
    bool buttons_enabled() const {
        return dialog->Button_Lire.enabled() && dialog->Button_Ecrire.enabled() && dialog->Button_Sauver.enabled() &&
               dialog->Button_Charger.enabled() && dialog->Button1.enabled() && dialog->Button2.enabled();
    }
    // An empty record counts as failure, so an exchange that never happened cannot pass as one
    // done with the buttons disabled.
    bool never_enabled_during_exchange() const {
        for (bool e : enabled_during)
            if (e) return false;
        return !enabled_during.empty();
    }

    ::vexa::testing::FakePlatform fake;
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    ui::HeadlessToolkit& toolkit = fake.toolkit;
    sim::SimPortOpener ports;
    std::shared_ptr<sim::Line> line;
    std::unique_ptr<DriverState> state;
    std::unique_ptr<TSetupTelescope> dialog;
    std::vector<bool> enabled_during;
};

// The right-ascension field shows three decimals because device 0's tenths byte counts;
// declination shows two. The port is closed again once the read ends.
TEST_F(ParameterButtons, ReadShowsBothBlocksWithTheButtonsDisabledMeanwhile) {
    dialog->Button_Lire.user_click();
    EXPECT_EQ(dialog->Edit_V_Guidage_AD.text(), "53.479");
    EXPECT_EQ(dialog->Edit_V_Guidage_DEC.text(), "53.48");
    EXPECT_EQ(dialog->Edit_V_Point_R_DEC.text(), "20000.00");
    EXPECT_EQ(dialog->Edit_Resol_AD.text(), "4608000");
    EXPECT_EQ(dialog->SpinEdit_A_Lent_DEC.value(), 75);
    EXPECT_EQ(dialog->ComboBox_Accel_AD.item_index(), 1);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(never_enabled_during_exchange());
    EXPECT_TRUE(buttons_enabled());
    EXPECT_FALSE(ports.is_open(3));
}

// The evaluator turns 360 and 180 teeth into speeds, and Use copies them into the parameter page.
// Declination resolution becomes 180 x 25600 = 4608000.
TEST_F(ParameterButtons, EvaluateUseWriteThenReadBack) {
    dialog->EditResolAlpha.set_text("360");
    dialog->EditResolDelta.set_text("180");
    dialog->PageControl1.set_active_index(dialog->TabSheetCalcul.page_index());
    dialog->ButtonEvaluer.user_click();
    EXPECT_TRUE(dialog->ButtonUtiliser.enabled());
    EXPECT_EQ(dialog->Label2VitCorrDelta.text(), "Vit. Correction = 19.787 uPas/sec =>5.6 sec d'arc/sec");
    dialog->ButtonUtiliser.user_click();
    EXPECT_EQ(dialog->Edit_V_Guidage_AD.text(), "106.959");
    EXPECT_EQ(dialog->Edit_Resol_DEC.text(), "4608000");
    dialog->PageControl1.set_active_index(dialog->TabSheetParametres.page_index());
    dialog->Button_Ecrire.user_click();
    // Every value read back as written: the user is told so, as information.
    EXPECT_EQ(messages(), std::vector<std::string>{"Paramètres écrits et vérifiés"});
    EXPECT_EQ(toolkit.message_boxes().back().request.kind, ui::MessageKind::Information);
    EXPECT_TRUE(never_enabled_during_exchange());
    EXPECT_TRUE(buttons_enabled());
    // with_device reads the simulated memory directly, so this checks what reached device 0: 1 x
    // 256 + 104 = 360 teeth.
    const auto block = line->with_device(0, [](sim::Device& d) { return d.memory().block(); });
    EXPECT_EQ(block[28] * 256 + block[29], 360);
    // Overwriting the field first proves that the value shown after the read comes from the
    // device.
    dialog->Edit_V_Guidage_AD.set_text("1");
    dialog->Button_Lire.user_click();
    // 625000 / 106.959 = 5843.36 travels as 5843 and 4 tenths: the controller runs 106.958.
    EXPECT_EQ(dialog->Edit_V_Guidage_AD.text(), "106.958");
    dialog->PageControl1.set_active_index(dialog->TabSheetCalcul.page_index());
    // Actuel loads the current fields into the calculator; since nothing new was evaluated, Use
    // stays disabled.
    dialog->ButtonActuel.user_click();
    EXPECT_FALSE(dialog->ButtonUtiliser.enabled());
    EXPECT_EQ(dialog->LabelVitSid.text(), "Vit. Sidérale = 106.958000 uPas/sec =>15.0 sec d'arc/sec");
}

TEST_F(ParameterButtons, AFailedWriteSaysWhyAndGivesTheButtonsBack) {
    dialog->Edit_V_Point_L_AD.set_text("1000");
    dialog->Edit_V_Point_R_AD.set_text("20000");
    dialog->Edit_V_Point_L_DEC.set_text("1000");
    dialog->Edit_V_Point_R_DEC.set_text("20000");
    // Device 1 never answers, so the write cannot be confirmed.
    line->set_silent(1, true);
    dialog->Button_Ecrire.user_click();
    // Nothing confirmed: the one message says why.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Pas de réponse de VEXA provenant depuis le port COM3 !");
    EXPECT_TRUE(buttons_enabled());
    // 20000000 / 10 = 2000000 does not fit 16 bits, so the encoder refuses this second write and
    // its message names the field.
    dialog->Edit_V_Point_R_DEC.set_text("10");
    dialog->Button_Ecrire.user_click();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_NE(messages()[1].find("Vit. Pointe (Déclinaison)"), std::string::npos) << messages()[1];
}

TEST_F(ParameterButtons, VersionOfTheChosenAxis) {
    // The reply is cut at the carriage return; the text after it is not shown.
    line->set_version(1, "VEXAII V2.7.3\rsuite");
    dialog->PageControl1.set_active_index(dialog->TabSheetMiseAJour.page_index());
    dialog->RadioGroupAxe.set_item_index(1);
    dialog->ButtonVersion.user_click();
    EXPECT_EQ(dialog->AfficheNomFichier.text(), "VEXAII V2.7.3");
    // With device 0 silent, the message quotes the device and port, and the version button is
    // given back.
    line->set_silent(0, true);
    dialog->RadioGroupAxe.set_item_index(0);
    dialog->ButtonVersion.user_click();
    EXPECT_EQ(messages(), std::vector<std::string>{"Erreur deviceready du device 0 3!"});
    EXPECT_TRUE(dialog->ButtonVersion.enabled());
}

TEST_F(ParameterButtons, SaveThenLoadAParameterFile) {
    const std::string file = documents.path() + "monture.ini";
    dialog->Edit_V_Guidage_AD.set_text("53.480");
    dialog->CheckBox_DIR_DEC.set_checked(true);
    // Each queued answer is the next file chooser's choice. nullopt is a cancelled chooser, which
    // must leave every field as it was.
    toolkit.queue_file_answer(file);
    dialog->Button_Sauver.user_click();
    dialog->Edit_V_Guidage_AD.set_text("1");
    dialog->CheckBox_DIR_DEC.set_checked(false);
    toolkit.queue_file_answer(file);
    dialog->Button_Charger.user_click();
    EXPECT_EQ(dialog->Edit_V_Guidage_AD.text(), "53.480");
    EXPECT_TRUE(dialog->CheckBox_DIR_DEC.checked());
    EXPECT_TRUE(messages().empty());
    toolkit.queue_file_answer(std::nullopt);
    dialog->Button_Charger.user_click();
    EXPECT_EQ(dialog->Edit_V_Guidage_AD.text(), "53.480");
}

}  // namespace
}  // namespace vexa::config
