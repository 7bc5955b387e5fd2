// The configuration panel from opening to closing: the port search and version check, the
// loading of every setting into the dialog, the checked OK that saves everything or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windows/firmware_page.h"
#include "config/ini_file.h"
#include "windows/panel.h"
#include "config/settings_store.h"
#include "connection/close.h"
#include "connection/connect.h"
#include "connection/port_finder.h"
#include "state/helpers.h"
#include "line.h"
#include "platform/portable/memory_registry.h"
#include "sim_serial_port.h"
#include "support/test_platform.h"
#include "ui/headless_toolkit.h"
#include "ui/toolkit_message_pump.h"

namespace vexa::config {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Snapshot = std::map<std::string, platform::RegistryValue>;

// Fixture for the configuration panel: a fake platform supplies the clock, registry, message
// toolkit and documents folder, and simulated serial ports stand in for controllers. Each test
// builds its own DriverState over those ports, fills the store, runs the panel with a script for
// the dialog, then checks the message boxes, the forms shown, the registry, the ini file and the
// driver's memory.
class PanelTest : public ::testing::Test {
protected:
    // The registry starts with an empty list of serial ports, so by default no COM port is
    // detected. Tests that need detected ports set their own list. The state is built afterwards,
    // bound to the simulated port opener.
    PanelTest() {
        registry.set_serial_comm(std::vector<std::string>{});
        state = fake.make_state(&ports);
    }
    // Teardown closes the device on the state. This includes the connection opened by the test
    // that calls InitCodeursDevice, so no open port outlives the fixture.
    ~PanelTest() override { connection::CloseCodeursDevice(*state); }

    // Creates a simulated line on the shared fake clock and attaches it as COM`number`. The
    // fixture keeps a shared pointer in `lines` so the line lives as long as the test. The line is
    // returned so a test can set its version or make it silent.
    std::shared_ptr<sim::Line> add_controller(int number) {
        auto line = std::make_shared<sim::Line>(clock);
        ports.attach(number, line);
        lines.push_back(line);
        return line;
    }
    // Stores the value as a DWORD through a cast to uint32_t. A negative number keeps its bit
    // pattern, so -1 is stored as 0xFFFFFFFF.
    void put_int(const std::string& name, int32_t v) { registry.put(name, platform::RegistryValue::from_dword(static_cast<uint32_t>(v))); }
    // Floats go through encode_float and come back through decode_float with the setting's name.
    // get_float and get_int read with .value(), so they expect the setting to be present.
    void put_float(const std::string& name, double v) { registry.put(name, encode_float(v)); }
    double get_float(const std::string& name) const { return decode_float(name, registry.get(name).value()); }
    int32_t get_int(const std::string& name) const { return decode_integer(name, registry.get(name).value()); }
    // Builds a new IniFile over the path derived from the state on each call, so every read sees
    // what the panel last wrote.
    IniFile ini() const { return IniFile(IniFilePath(*state)); }
    // Copies every registry value under its name, so a test can compare the whole store before and
    // after a dialog.
    Snapshot snapshot() const {
        Snapshot s;
        for (const auto& n : registry.names()) s[n] = *registry.get(n);
        return s;
    }

    // Runs the panel; `user` acts on the dialog once it is shown (it must close it). Modal forms
    // shown before it (the search window) get `before` scripts; `wire` connects more buttons.
    void run_panel(std::function<void(TSetupTelescope&)> user, std::vector<ui::HeadlessToolkit::ModalScript> before = {},
                   const std::function<void(TSetupTelescope::ControllerButtons&)>& wire = {}) {
        // The `before` scripts are queued first, so the modal forms shown ahead of the setup
        // dialog (the port search window) consume them in order. The dialog's own script is queued
        // last.
        for (auto& b : before) toolkit.queue_modal_script(std::move(b));
        // The dynamic_cast on a reference throws if a form other than TSetupTelescope reaches this
        // script, which makes a test fail loudly when the order of forms differs from the one
        // expected.
        toolkit.queue_modal_script([user = std::move(user), this](ui::Form& f) {
            auto& d = dynamic_cast<TSetupTelescope&>(f);
            shown = true;
            user(d);
        });
        // The callback receives the dialog before it is shown and installs its controller buttons.
        // read_parameters only counts calls, which shows whether the panel read the controller's
        // parameters. `wire` may add or replace buttons before they are handed to the dialog.
        // `wire` is captured by reference, which is valid because the callback runs inside this
        // call.
        Init_telescope_Panel(*state, [this, &wire](TSetupTelescope& d) {
            TSetupTelescope::ControllerButtons buttons;
            buttons.read_parameters = [this](TSetupTelescope&) { ++parameter_reads; };
            if (wire) wire(buttons);
            d.set_controller_buttons(buttons);
        });
    }
    // OK is Button1 and Cancel is Button2 on the dialog.
    static void press_ok(TSetupTelescope& d) { d.Button1.user_click(); }
    static void press_cancel(TSetupTelescope& d) { d.Button2.user_click(); }

    // Returns the texts of every message box shown so far, in the order they appeared, including
    // those from earlier dialogs in the same test.
    std::vector<std::string> message_texts() const {
        std::vector<std::string> texts;
        for (const auto& m : toolkit.message_boxes()) texts.push_back(m.request.text);
        return texts;
    }
    std::string log_text() const { return ::vexa::testing::read_file(state->log.file_path()); }

    // Every setting of the dialog's tables, none at its default.
    void fill_store() {
        // Port 3 with FindAutoPort 0 fixes the port to COM3, so tests that call add_controller(3)
        // have a controller on it and no search window appears.
        put_int("Port", 3);
        put_int("FindAutoPort", 0);
        put_int("TimeOutMs_ConnectionsWrite", 700);
        put_int("TimeOutMs_ConnectionsRead", 2500);
        put_int("PurgeCommMethod", 1);
        put_int("LogEnabled", 1);
        put_float("LastAlpha", 1.25);
        put_float("LastDelta", -0.5);
        registry.put("FirmwareFile", platform::RegistryValue::from_string("C:\\VEXA\\vexa 2.7.1.hex"));
        put_int("DIR_AD", 1);
        put_int("DIR_DEC", 0);
        put_int("PEC_AD", 1);
        put_int("Raq_Can", 1);
        put_int("Resol_AD", 9216000);
        put_int("Resol_DEC", 4608000);
        put_float("ReducAlpha", 360.5);
        put_float("ReducDelta", 180);
        // Speeds are paired with names by index, so V_Guidage_DEC gets 0 and V_Point_R_DEC gets
        // 25600.
        const double speeds[] = {106.959, 0, 133.698, 39.575, 85.57, 0.37, 2560, 1280.5, 51200, 25600};
        const char* names[] = {"V_Guidage_AD", "V_Guidage_DEC", "V_Corr_P_AD", "V_Corr_P_DEC", "V_Corr_M_AD",
                               "V_Corr_M_DEC", "V_Point_L_AD", "V_Point_L_DEC", "V_Point_R_AD", "V_Point_R_DEC"};
        for (int i = 0; i < 10; ++i) put_float(names[i], speeds[i]);
        // Currents pair with current_names the same way: A_Lent_DEC gets 25, which the step test
        // raises to 50.
        const int currents[] = {50, 75, 100, 25, 50, 75};
        const char* current_names[] = {"A_Guidage_AD", "A_Guidage_DEC", "A_Lent_AD", "A_Lent_DEC", "A_Rapide_AD", "A_Rapide_DEC"};
        for (int i = 0; i < 6; ++i) put_int(current_names[i], currents[i]);
        put_int("Accel_AD", 2);
        put_int("Accel_DEC", 3);
        put_int("Backlash_Activated", 1);
        put_float("Backlash", 12.5);
        put_int("Backlash_Delta_Mode", 3);
        // The pause is in milliseconds in the store; the dialog shows it as "2s".
        put_int("Backlash_Pause", 2000);
        put_int("Monture_Allemande", 1);
        put_int("Passage_Interdit", 1);
        put_float("Angle_horaire_critique_Est", -0.3);
        put_float("Angle_horaire_critique_Ouest", 0.4);
        put_float("Angle_horaire_Retournement", 0.1);
        put_float("Rayon_minimal", 0.2);
        put_float("Declinaison_Critique_Est", -0.25);
        put_float("Declinaison_Critique_Ouest", 0.5);
        put_int("Retournement_Autorise", 1);
        put_int("TelescopeZenithOuest", 1);
        // Four harmonics: amplitudes 1.5, 2.5, 3.5, 4.5; phases 0, 0.25, 0.5, 0.75; periods 480,
        // 240, 160, 120.
        for (int i = 0; i < 4; ++i) {
            put_float("Amplitude" + std::to_string(i), 1.5 + i);
            put_float("Phase" + std::to_string(i), 0.25 * i);
            put_float("Periode" + std::to_string(i), 480.0 / (i + 1));
        }
        put_int("PEC_Activated", 1);
        put_int("King_Activated", 1);
        // -0.1 radians is 5.7296 degrees. The panel shows it as East 5°43'46.48": 0.7296 × 60 =
        // 43.775 minutes, and 0.775 × 60 = 46.48 seconds. A latitude of 0.8 radians is 45.84
        // degrees, so the degrees field shows 45.
        put_float("Longitude", -0.1);
        put_float("Latitude", 0.8);
        put_float("Altitude", 512.5);
    }

    ::vexa::testing::FakePlatform fake;
    // `fake` is declared first and members are initialized in declaration order, so these
    // references and `ports` bind to an already built platform.
    platform::FakeClock& clock = fake.clock;
    ::vexa::testing::TempFolder& documents = fake.documents;
    platform::MemoryRegistry& registry = fake.registry;
    ui::HeadlessToolkit& toolkit = fake.toolkit;
    // These simulated serial ports share the fake clock, so read timeouts advance that clock
    // instead of real time.
    sim::SimPortOpener ports{fake.clock};
    std::vector<std::shared_ptr<sim::Line>> lines;
    std::unique_ptr<DriverState> state;
    // Counts presses of the read_parameters controller button installed by run_panel.
    int parameter_reads = 0;
    // Set when the dialog's script starts, which proves the setup dialog was actually shown.
    bool shown = false;
};

// With no stored settings and no detected serial port, the panel asks whether to continue.
// Answering Yes opens the dialog on its defaults.
TEST_F(PanelTest, EmptyStoreWithoutSerialPortAsksAndOpensWithDefaultsOnYes) {
    // This answers the single Yes/No question about the undetected COM port.
    toolkit.queue_message_answer(ui::ModalResult::Yes);
    run_panel([](TSetupTelescope& d) {
        // The port combo shows 1 and stays enabled, because no search took place, while the
        // automatic search box is ticked.
        EXPECT_EQ(d.ComboBoxNumCOM.text(), "1");
        EXPECT_TRUE(d.ComboBoxNumCOM.enabled());
        EXPECT_TRUE(d.ComboBoxNumCOM.visible());
        EXPECT_TRUE(d.CheckBoxAutoCOM.checked());
        struct Shown {
            const ui::Control& control;
            const char* text;
        };
        // Values migrated from the ini file show its text, here its defaults.
        for (const Shown& s : {Shown{d.Edit_V_Guidage_AD, "1"}, Shown{d.Edit_V_Guidage_DEC, "1"},
                               Shown{d.Edit_V_Point_R_DEC, "1"}, Shown{d.Edit_Resol_AD, "4608000"},
                               Shown{d.EditResolAlpha, "360"}, Shown{d.ComboBox_Accel_AD, "douce"},
                               Shown{d.NbreEditBacklash.edit(), "20"}, Shown{d.ComboBoxPauseBacklash, "0s"},
                               Shown{d.NumberEditWriteTimeOutms.edit(), "500"}, Shown{d.NumberEditReadTimeoutMs.edit(), "3000"},
                               Shown{d.NbreEditLongDeg.edit(), "0"}, Shown{d.NbreEditAltitude.edit(), "0"},
                               Shown{d.NbreEditLatSec100.edit(), "0"},
                               Shown{d.nbre("NbreEditPhase_PEC_3").edit(), "0"}, Shown{d.AfficheNomFichier, ""}})
            EXPECT_EQ(s.control.text(), s.text) << s.control.name();
        EXPECT_EQ(d.SpinEdit_A_Rapide_DEC.value(), 25);
        EXPECT_EQ(d.SpinEdit_Angle_horaire_critique_Ouest.value(), 60);
        EXPECT_EQ(d.SpinEdit_Angle_horaire_Retournement.value(), 60);
        EXPECT_EQ(d.RadioGroupTypeMonture.item_index(), 0);
        EXPECT_EQ(d.RadioGroupEtatTelescope.item_index(), 0);
        EXPECT_FALSE(d.CheckBoxLogFile.checked());
        EXPECT_FALSE(d.CheckBoxActivateBacklash.checked());
        EXPECT_FALSE(d.GroupBox_Parametres_Correction_Jeux.visible());
        // The dialog's `creating` flag is cleared by the time the user can act on it.
        EXPECT_FALSE(d.creating);
        press_cancel(d);
    });
    EXPECT_TRUE(shown);
    ASSERT_EQ(message_texts(), std::vector<std::string>{"Aucun port COM n'a été détecté automatiquement sur ce PC, Voulez-vous "
                                                        "poursuivre quand même et le rentrer manuellement ?"});
    EXPECT_EQ(toolkit.message_boxes()[0].request.buttons, ui::MessageButtons::YesNo);
    // With no detected port there is nothing to search, so the search window is never shown.
    EXPECT_EQ(toolkit.modal_forms(), std::vector<std::string>{"SetupTelescope"});  // no search window
    EXPECT_EQ(parameter_reads, 0);
    // The site values are written when absent; nothing else than migrations reached the store.
    EXPECT_EQ(get_float("Longitude"), 0.0);
    // Only migrations and the absent site values were written, so the auto-search flag shown
    // ticked is still missing from the store.
    EXPECT_FALSE(registry.get("FindAutoPort").has_value());
}

// Answering No ends the panel before any form is shown.
TEST_F(PanelTest, NoSerialPortAnsweredNoClosesWithoutOpening) {
    toolkit.queue_message_answer(ui::ModalResult::No);
    // Called without a dialog callback because no dialog is expected to appear.
    Init_telescope_Panel(*state);
    EXPECT_TRUE(toolkit.modal_forms().empty());
    EXPECT_EQ(registry.names(), std::vector<std::string>{"Port"});  // the migration of the port only
}

// The stored port 5 is not where the controller sits. The search over COM3 and COM7 finds it on 7,
// which replaces 5.
TEST_F(PanelTest, ControllerFoundOnAnotherPortIsShownAndStored) {
    put_int("Port", 5);
    put_int("FindAutoPort", 1);
    registry.set_serial_comm(std::vector<std::string>{"COM3", "COM7"});
    add_controller(7);
    run_panel(
        [](TSetupTelescope& d) {
            // The combo shows the found port and is disabled while the automatic search is on. Its
            // items are the detected port numbers without the "COM" prefix.
            EXPECT_EQ(d.ComboBoxNumCOM.text(), "7");
            EXPECT_FALSE(d.ComboBoxNumCOM.enabled());
            EXPECT_EQ(d.ComboBoxNumCOM.items(), (std::vector<std::string>{"3", "7"}));
            press_ok(d);
        },
        {[](ui::Form&) {}});
    EXPECT_EQ(toolkit.modal_forms(), (std::vector<std::string>{"Form_scan_vexa", "SetupTelescope"}));
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(get_int("Port"), 7);
    // OK writes the port to the Configuration section of the ini file as well as to the registry.
    EXPECT_EQ(ini().read_integer("Configuration", "Port", 0), 7);
    EXPECT_EQ(get_int("FindAutoPort"), 1);
    // A port found by the search does not go through the read_parameters button.
    EXPECT_EQ(parameter_reads, 0);
}

// Cancelling the search asks whether to continue. Yes opens the dialog with the first detected
// port selected, since the stored 5 is not among the detected ones.
TEST_F(PanelTest, CancelledSearchAnsweredYesLeavesThePortToChoose) {
    put_int("Port", 5);
    put_int("FindAutoPort", 1);
    registry.set_serial_comm(std::vector<std::string>{"COM3", "COM4"});
    toolkit.queue_message_answer(ui::ModalResult::Yes);
    run_panel(
        [](TSetupTelescope& d) {
            EXPECT_TRUE(d.ComboBoxNumCOM.enabled());
            EXPECT_EQ(d.ComboBoxNumCOM.item_index(), 0);
            EXPECT_EQ(d.ComboBoxNumCOM.text(), "3");
            press_cancel(d);
        },
        {[](ui::Form& f) { dynamic_cast<connection::TForm_scan_vexa&>(f).Button_Cancel.user_click(); }});
    EXPECT_EQ(message_texts(), std::vector<std::string>{"L'utilisateur a abandonné la rechercher des ports COM sur COM 3, "
                                                        "COM 4 ! Voulez-vous poursuivre quand même ?"});
    EXPECT_EQ(parameter_reads, 0);
}

// A search that finds nothing asks once; No ends the panel after the search window, with no setup
// dialog.
TEST_F(PanelTest, SearchWithoutControllerAnsweredNoSavesNothing) {
    put_int("FindAutoPort", 1);
    registry.set_serial_comm(std::vector<std::string>{"COM3"});
    toolkit.queue_message_answer(ui::ModalResult::No);
    // The script is queued directly because Init_telescope_Panel is called without run_panel.
    toolkit.queue_modal_script([](ui::Form&) {});
    Init_telescope_Panel(*state);
    EXPECT_EQ(message_texts(),
              std::vector<std::string>{"Le programme n'a pas pu détecter VEXA sur COM 3 ! Voulez-vous poursuivre quand même ?"});
    EXPECT_EQ(toolkit.modal_forms(), std::vector<std::string>{"Form_scan_vexa"});
}

// A fixed port with no controller is reported once. The dialog still opens with the stored values
// and shows the forced-port edit instead of the combo.
TEST_F(PanelTest, FixedPortWithoutControllerTellsOnceAndOpensWithTheStoredValues) {
    fill_store();
    put_int("Port", 4);
    run_panel([](TSetupTelescope& d) {
        EXPECT_TRUE(d.NbreEditPortSerieForced.edit().visible());
        EXPECT_FALSE(d.ComboBoxNumCOM.visible());
        EXPECT_EQ(d.NbreEditPortSerieForced.Text(), "4");
        EXPECT_EQ(d.Edit_V_Corr_P_AD.text(), "133.698");
        press_cancel(d);
    });
    EXPECT_EQ(message_texts(), std::vector<std::string>{"Connexion à VEXA II impossible sur ce port COM 4 !"});
    EXPECT_EQ(parameter_reads, 0);
}

// With a controller on the fixed port, the parameters are read once through the button before the
// dialog appears, and no message is shown.
TEST_F(PanelTest, FixedPortWithControllerReadsTheParametersBeforeShowing) {
    fill_store();
    add_controller(3);
    run_panel([](TSetupTelescope& d) { press_cancel(d); });
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(parameter_reads, 1);
}

// A controller reporting an older firmware version is found, and the panel shows a warning rather
// than an error.
TEST_F(PanelTest, OldFirmwareFoundBySearchIsWarnedAbout) {
    put_int("FindAutoPort", 1);
    registry.set_serial_comm(std::vector<std::string>{"COM3"});
    add_controller(3)->set_version(1, "VEXAII V2.6.1");
    run_panel([](TSetupTelescope& d) { press_cancel(d); }, {[](ui::Form&) {}});
    EXPECT_EQ(message_texts(), std::vector<std::string>{
                                   "AVERTISSEMENT : La version firmware de VEXAII n'est pas la bonne pour ce plugin, mettre à "
                                   "jour le firmware de VEXAII sous peine d'obtenir un fonctionnement ératique !"});
    EXPECT_EQ(toolkit.message_boxes()[0].request.kind, ui::MessageKind::Warning);
}

// While the driver holds COM3 open, the panel cannot reach the controller on that port and says
// so. The driver's port stays open.
TEST_F(PanelTest, OpeningWhileConnectedOnTheSamePortCannotTalkToTheController) {
    fill_store();
    add_controller(3);
    // InitCodeursDevice shows a form that this script closes with Ok.
    toolkit.queue_modal_script([](ui::Form& f) { f.close(ui::ModalResult::Ok); });  // the side of the pier
    int32_t period = 0;
    ASSERT_TRUE(connection::InitCodeursDevice(*state, period, 1, 0.8, -0.1));
    // Messages from the connection step are counted here so that only the panel's own messages are
    // compared.
    const size_t before = toolkit.message_boxes().size();
    run_panel([](TSetupTelescope& d) { press_cancel(d); });
    const auto texts = message_texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before), texts.end()),
              std::vector<std::string>{"Connexion à VEXA II impossible sur ce port COM 3 !"});
    EXPECT_EQ(parameter_reads, 0);
    EXPECT_TRUE(ports.is_open(3));  // the connection's own port is untouched
}

// A silent controller only costs read timeouts, measured on the fake clock: ticks are divided by
// kFrequency to give seconds.
TEST_F(PanelTest, SilentControllerCostsOnlyTheReadTimeOuts) {
    fill_store();
    add_controller(3)->set_silent(0, true);
    const int64_t start = clock.counter();
    run_panel([](TSetupTelescope& d) { press_cancel(d); });
    const double seconds = static_cast<double>(clock.counter() - start) / platform::FakeClock::kFrequency;
    EXPECT_EQ(message_texts(), std::vector<std::string>{"Connexion à VEXA II impossible sur ce port COM 3 !"});
    EXPECT_LT(seconds, 30.0);
}

// The pause combo shows seconds and the ini file stores seconds, while the registry and memory
// keep milliseconds: 2000 ms becomes "2s" and "2".
TEST_F(PanelTest, BacklashPauseInSecondsOnTheFormMillisecondsInTheRegistry) {
    fill_store();
    put_int("Backlash_Pause", 2000);
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.ComboBoxPauseBacklash.text(), "2s");
        press_ok(d);
    });
    EXPECT_EQ(get_int("Backlash_Pause"), 2000);
    EXPECT_EQ(ini().read("Parameters", "Backlash_Pause"), "2");
    EXPECT_EQ(state->backlash.Backlash_Pause, 2000);
}

// The stored -0.1 radians opens as East 5°43'46.48" (the example traced in fill_store). Edits are
// joined back into radians on OK.
TEST_F(PanelTest, EasternLongitudeIsSplitIntoDegreesMinutesSecondsAndHundredths) {
    fill_store();
    run_panel([](TSetupTelescope& d) {
        EXPECT_TRUE(d.CheckBoxEast.checked());
        EXPECT_EQ(d.NbreEditLongDeg.Text(), "5");
        EXPECT_EQ(d.NbreEditLongMin.Text(), "43");
        EXPECT_EQ(d.NbreEditLongSec.Text(), "46");
        EXPECT_EQ(d.NbreEditLongSec100.Text(), "48");
        EXPECT_FALSE(d.CheckBoxSouth.checked());
        EXPECT_EQ(d.NbreEditLatDeg.Text(), "45");
        // A typed longitude is joined back: 5 degrees 30 minutes West.
        d.CheckBoxEast.set_checked(false);
        d.NbreEditLongMin.edit().set_text("30");
        d.NbreEditLongSec.edit().set_text("0");
        d.NbreEditLongSec100.edit().set_text("0");
        press_ok(d);
    });
    EXPECT_NEAR(get_float("Longitude"), 5.5 / 180 * kPi, 1e-15);
    // A field left untouched keeps its exact stored double; it is not rebuilt from the degrees,
    // minutes and seconds shown.
    EXPECT_EQ(get_float("Latitude"), 0.8);  // untouched: kept exactly
    EXPECT_FALSE(ini().read("Configuration", "Longitude").has_value());
}

// OK on an unchanged dialog rewrites every setting with the same value and adds no new names. The
// ini file and the driver's memory receive the same values.
TEST_F(PanelTest, OkWithoutTouchingAnythingSavesEverySettingUnchanged) {
    fill_store();
    add_controller(3);
    const Snapshot before = snapshot();
    run_panel([](TSetupTelescope& d) { press_ok(d); });
    EXPECT_TRUE(message_texts().empty());
    const Snapshot after = snapshot();
    // Each stored value must still exist and be equal. The size check below catches settings that
    // OK added.
    for (const auto& [name, value] : before) {
        const auto now = registry.get(name);
        ASSERT_TRUE(now.has_value()) << name;
        EXPECT_EQ(*now, value) << name;
    }
    EXPECT_EQ(after.size(), before.size());
    // The ini file mirrors the registry.
    const IniFile file = ini();
    EXPECT_EQ(file.read("Parameters", "V_Corr_P_AD"), "133.698");
    EXPECT_EQ(file.read("Parameters", "V_Guidage_AD"), "106.959");
    EXPECT_EQ(file.read("Parameters", "ReducAlpha"), "360.5");
    EXPECT_EQ(file.read("Parameters", "Accel_DEC"), "3");
    EXPECT_EQ(file.read("Pointage", "Monture_Allemande"), "1");
    EXPECT_EQ(file.read("Pointage", "Angle_Horaire_Critique_Est"), "-0.3");
    EXPECT_EQ(file.read("Pointage", "Retournement_autorise"), "1");
    EXPECT_EQ(file.read("PEC", "Activated"), "1");
    EXPECT_EQ(file.read("King", "Activated"), "1");
    EXPECT_EQ(file.read("Configuration", "FirmwareFile"), "C:\\VEXA\\vexa 2.7.1.hex");
    // And so does the driver's memory.
    EXPECT_EQ(state->SpeedIntVEXA.Resol_AD, 9216000);
    EXPECT_EQ(state->SpeedIntVEXA.V_Corr_P_AD, 133.698);
    EXPECT_EQ(state->SpeedIntVEXA.SiderealSpeedAD, 106.959);
    EXPECT_EQ(state->geometry.Angle_horaire_critique_Est, -0.3);
    EXPECT_TRUE(state->geometry.TelescopeZenithOuest);
    EXPECT_EQ(state->PecRecord.Periods[2], 240.0);
    EXPECT_EQ(state->link.ReadTimeoutMs, 2500);
    EXPECT_TRUE(state->flags.KingActive);
}

// Edits spread over several tab pages all reach the registry, the ini file and memory with one OK.
TEST_F(PanelTest, ChangesOnSeveralPagesReachRegistryIniAndMemory) {
    fill_store();
    run_panel([](TSetupTelescope& d) {
        d.RadioGroupTypeMonture.user_select(0);
        d.PageControl1.user_select(1);
        // Choosing algorithm 0 stores Passage_Interdit as 0.
        d.RadioGroupAlgorithmePointage.user_select(0);
        d.PageControl1.user_select(6);
        d.NbreEditBacklash.edit().user_type("7.25");
        // Pause item 4 is stored as 4000 ms, so the items step by one second from "0s".
        d.ComboBoxPauseBacklash.user_select(4);
        d.PageControl1.user_select(0);
        d.Edit_V_Point_R_AD.user_type("40000");
        // One step up takes A_Lent_DEC from the stored 25 to 50.
        d.SpinEdit_A_Lent_DEC.user_step(1);
        press_ok(d);
    });
    EXPECT_EQ(get_int("Monture_Allemande"), 0);
    EXPECT_EQ(get_int("Passage_Interdit"), 0);
    EXPECT_EQ(get_float("Backlash"), 7.25);
    EXPECT_EQ(ini().read("Parameters", "Backlash"), "7.25");
    EXPECT_EQ(get_int("Backlash_Pause"), 4000);
    EXPECT_EQ(get_float("V_Point_R_AD"), 40000);
    EXPECT_EQ(ini().read("Parameters", "V_Point_R_AD"), "40000");
    EXPECT_EQ(get_int("A_Lent_DEC"), 50);
    EXPECT_FALSE(state->geometry.Monture_Allemande);
    EXPECT_EQ(state->backlash.Backlash, 7.25);
}

// OK with bad values shows one error for the first bad field it finds, switches to that field's
// page, focuses it and keeps the dialog open. Nothing is saved until every field passes.
TEST_F(PanelTest, ABadValueKeepsTheDialogOpenOnItsPageAndSavesNothing) {
    fill_store();
    add_controller(3);
    const Snapshot before = snapshot();
    run_panel([](TSetupTelescope& d) {
        d.PageControl1.user_select(5);
        d.NbreEditLongMin.edit().user_type("75");
        d.PageControl1.user_select(7);
        d.nbre("NbreEditPeriode_PEC_1").edit().user_type("4x");
        d.PageControl1.user_select(0);
        press_ok(d);
        // A modal result still at None means the dialog did not close.
        EXPECT_EQ(d.modal_result(), ui::ModalResult::None);
        // The page is switched to the bad field's page, even though page 0 was active when OK was
        // pressed.
        EXPECT_EQ(d.PageControl1.active_page(), &d.TabSheetCoordonnees);
        EXPECT_EQ(d.focused(), &d.NbreEditLongMin.edit());
        // Once the minutes are fixed, the next OK stops at the PEC period on its own page.
        d.NbreEditLongMin.edit().user_type("43");
        press_ok(d);
        EXPECT_EQ(d.modal_result(), ui::ModalResult::None);
        EXPECT_EQ(d.PageControl1.active_page(), &d.TabSheetKingPec);
        EXPECT_EQ(d.focused(), &d.nbre("NbreEditPeriode_PEC_1").edit());
        press_cancel(d);
    });
    EXPECT_EQ(message_texts(),
              (std::vector<std::string>{"« Longitude : minutes » : la valeur '75' n'est pas acceptée.\nValeur attendue : un "
                                        "nombre de 0 à 59.",
                                        "« PEC : Période Harmonique 1 » : la valeur '4x' n'est pas acceptée.\nValeur attendue : "
                                        "un nombre de -1000000 à 1000000."}));
    for (const auto& m : toolkit.message_boxes()) EXPECT_EQ(m.request.kind, ui::MessageKind::Error);
    // The store is unchanged and the ini file was not written, so a failed OK writes nothing at
    // all.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(ini().read("Parameters", "Resol_AD").has_value());
}

// Each case opens a new dialog on the same fixture, types one bad value, presses OK and checks the
// focus. The last message box must name the field and its accepted range.
TEST_F(PanelTest, EveryCheckedFieldNamesItselfAndItsRange) {
    struct Case {
        const char* field;
        const char* typed;
        const char* message;
    };
    const std::vector<Case> cases{
        {"Edit_Resol_AD", "0", "« Résolution (Ascension Droite) » : la valeur '0' n'est pas acceptée.\nValeur attendue : un "
                               "nombre entier de 1 à 2147483647."},
        {"Edit_V_Guidage_DEC", "-1", "« Vit. guide (Déclinaison) » : la valeur '-1' n'est pas acceptée.\nValeur attendue : "
                                     "un nombre de 0 à 1000000."},
        {"EditResolDelta", "", "« Roue dentée (Nbre de Dents) Delta » : la valeur '' n'est pas acceptée.\nValeur attendue : "
                               "un nombre de 1 à 65535."},
        {"NbreEditBacklash", "61", "« Valeur du jeu (minutes d'arc) » : la valeur '61' n'est pas acceptée.\nValeur attendue : "
                                   "un nombre de 0 à 60."},
        {"NbreEditLatDeg", "91", "« Latitude : degrés » : la valeur '91' n'est pas acceptée.\nValeur attendue : un nombre de 0 "
                                 "à 90."},
        {"NbreEditAltitude", "1,5", "« Altitude (mètres) » : la valeur '1,5' n'est pas acceptée.\nValeur attendue : un nombre "
                                    "de -1000 à 10000."},
        {"NumberEditReadTimeoutMs", "70000", "« Temps maximal de lecture (ms) » : la valeur '70000' n'est pas "
                                             "acceptée.\nValeur attendue : un nombre entier de 0 à 65535."},
        {"NbreEditPortSerieForced", "0", "« Numéro du port Série RS232 » : la valeur '0' n'est pas acceptée.\nValeur attendue : "
                                         "un nombre entier de 1 à 255."},
    };
    fill_store();
    add_controller(3);
    for (const auto& c : cases) {
        run_panel([&c](TSetupTelescope& d) {
            // set_text bypasses the typing simulation; validation still runs on OK.
            d.control<ui::Edit>(c.field).set_text(c.typed);
            press_ok(d);
            EXPECT_EQ(d.focused(), &d.at(c.field)) << c.field;
            press_cancel(d);
        });
        // Messages accumulate across runs, so only the newest one belongs to this case.
        ASSERT_FALSE(toolkit.message_boxes().empty());
        EXPECT_EQ(toolkit.message_boxes().back().request.text, c.message);
    }
    // Latitude over 90 degrees in total.
    run_panel([](TSetupTelescope& d) {
        d.NbreEditLatDeg.edit().set_text("90");
        d.NbreEditLatMin.edit().set_text("1");
        press_ok(d);
        press_cancel(d);
    });
    EXPECT_EQ(toolkit.message_boxes().back().request.text, "« Latitude » : l'angle dépasse 90°.");
}

// Cancel saves none of the dialog's fields, but memory is refreshed from the store. Resol_DEC set
// to 1 beforehand shows the overwrite.
TEST_F(PanelTest, CancelSavesNothingButRefreshesTheFlagsInMemory) {
    // Values present only in the ini file are migrated into the registry when the panel opens, and
    // shown in the dialog.
    ini().write_string("Parameters", "V_Guidage_AD", "53.480");
    ini().write_string("Pointage", "Monture_Allemande", "1");
    put_int("FindAutoPort", 0);
    put_int("Port", 9);
    put_int("Resol_DEC", 2304000);
    put_int("Retournement_Autorise", 1);
    state->SpeedIntVEXA.Resol_DEC = 1;
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.Edit_V_Guidage_AD.text(), "53.480");
        // This typed value is dropped by Cancel, so the store keeps 2304000.
        d.Edit_Resol_DEC.set_text("999");
        press_cancel(d);
    });
    // Migrations copied the ini values into the registry; nothing else was saved.
    EXPECT_EQ(get_float("V_Guidage_AD"), 53.48);
    EXPECT_EQ(get_int("Monture_Allemande"), 1);
    EXPECT_EQ(get_int("Resol_DEC"), 2304000);
    EXPECT_FALSE(registry.get("TelescopeZenithOuest").has_value());
    EXPECT_FALSE(registry.get("TimeOutMs_ConnectionsRead").has_value());
    EXPECT_FALSE(ini().read("Parameters", "Resol_DEC").has_value());
    // The flags and resolutions in memory hold the stored values.
    EXPECT_TRUE(state->geometry.Monture_Allemande);
    EXPECT_TRUE(state->geometry.Retournement_Autorise);
    EXPECT_EQ(state->SpeedIntVEXA.Resol_DEC, 2304000);
    EXPECT_EQ(state->SpeedIntVEXA.V_Guidage_AD, 0.0);  // speeds are not refreshed
}

// OK keeps the stored firmware path unless OpenDialog1 holds a new file name. A new name goes to
// both the registry and the ini file.
TEST_F(PanelTest, FirmwareFileKeepsTheStoredNameUnlessANewOneWasChosen) {
    fill_store();
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.AfficheNomFichier.text(), "C:\\VEXA\\vexa 2.7.1.hex");
        press_ok(d);
    });
    EXPECT_EQ(registry.get("FirmwareFile")->text, "C:\\VEXA\\vexa 2.7.1.hex");
    run_panel([](TSetupTelescope& d) {
        d.OpenDialog1.set_file_name("D:\\nouveau.hex");
        press_ok(d);
    });
    EXPECT_EQ(registry.get("FirmwareFile")->text, "D:\\nouveau.hex");
    EXPECT_EQ(ini().read("Configuration", "FirmwareFile"), "D:\\nouveau.hex");
}

// With LogEnabled at 1, the log box opens ticked, no message mentions debugging, and the state's
// log is enabled.
TEST_F(PanelTest, LogEnabledOpensTickedWithoutTheQuestion) {
    fill_store();
    run_panel([](TSetupTelescope& d) {
        EXPECT_TRUE(d.CheckBoxLogFile.checked());
        press_cancel(d);
    });
    for (const auto& text : message_texts()) EXPECT_EQ(text.find("debugging"), std::string::npos);
    EXPECT_TRUE(state->log.enabled());
}

TEST_F(PanelTest, CaptionCarriesTheLibraryVersion) {
    fill_store();
    std::string caption;
    run_panel([&caption](TSetupTelescope& d) {
        caption = d.caption();
        press_cancel(d);
    });
    // rfind at position 0 tests that the caption starts with the prefix; the next check requires a
    // version after it.
    EXPECT_EQ(caption.rfind("VEXAII configuration, version : ", 0), 0u) << caption;
    EXPECT_GT(caption.size(), std::string("VEXAII configuration, version : ").size());
}

// Values that are out of range or of the wrong type are replaced by sane values in the dialog, and
// each replacement writes a log line naming its setting. OK then stores the replacements.
TEST_F(PanelTest, AbsurdStoredValuesOpenTheDialogWithSaneValuesAndLogLines) {
    fill_store();
    // Port 300 is above the forced-port range of 1 to 255, so the dialog shows 1.
    put_int("Port", 300);
    put_float("V_Corr_P_AD", -5);
    put_int("Resol_AD", 0);
    put_float("Angle_horaire_critique_Ouest", 10);
    // A string where a float is expected, like the binary read timeout and the DWORD backlash
    // below, counts as unusable.
    registry.put("Latitude", platform::RegistryValue::from_string("45N"));
    put_int("Accel_AD", 9);
    put_int("Backlash_Pause", 99000);
    registry.put("TimeOutMs_ConnectionsRead", platform::RegistryValue::from_binary({1, 2}));
    registry.put("Backlash", platform::RegistryValue::from_dword(3));
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.NbreEditPortSerieForced.Text(), "1");
        // Values outside the sane range of the setting give way to its default.
        EXPECT_EQ(d.Edit_V_Corr_P_AD.text(), "1.00");
        EXPECT_EQ(d.Edit_Resol_AD.text(), "4608000");
        EXPECT_EQ(d.SpinEdit_Angle_horaire_critique_Ouest.value(), 360);
        EXPECT_EQ(d.NbreEditLatDeg.Text(), "0");
        EXPECT_EQ(d.Flatitude, 0.78539816339744828);
        EXPECT_EQ(d.ComboBox_Accel_AD.item_index(), 0);
        EXPECT_EQ(d.ComboBoxPauseBacklash.text(), "0s");
        EXPECT_EQ(d.NumberEditReadTimeoutMs.Text(), "3000");
        EXPECT_EQ(d.NbreEditBacklash.Text(), "20");
        press_ok(d);
    });
    EXPECT_TRUE(shown);
    const std::string log = log_text();
    // The log must mention each setting that was replaced.
    for (const char* setting : {"Port", "V_Corr_P_AD", "Resol_AD", "Angle_horaire_critique_Ouest", "Latitude", "Accel_AD",
                                "Backlash_Pause", "TimeOutMs_ConnectionsRead", "Backlash"})
        EXPECT_NE(log.find(setting), std::string::npos) << setting;
    // OK stores the sane values shown.
    EXPECT_EQ(get_int("Port"), 1);
    EXPECT_EQ(get_int("Resol_AD"), 4608000);
    EXPECT_EQ(get_float("Backlash"), 20);
}

// "Mise à jour": the file chosen in one dialog, confirmed with OK, is what the next dialog proposes.
TEST_F(PanelTest, ChosenFirmwareFileIsStoredOnOkAndProposedNextTime) {
    put_int("Port", 3);
    put_int("FindAutoPort", 0);
    registry.put("FirmwareFile", platform::RegistryValue::from_string("C:\\VEXA\\ancien.hex"));
    add_controller(3);
    // Queues the file dialog's answer (nullopt means the user cancelled it), opens the update
    // page, clicks the open button, then presses OK or Cancel. ConnectFirmwareButtons wires the
    // firmware buttons that run_panel leaves out.
    const auto panel = [&](std::optional<std::string> answer, bool ok) {
        toolkit.queue_file_answer(std::move(answer));
        run_panel(
            [ok](TSetupTelescope& d) {
                d.PageControl1.set_active_index(d.TabSheetMiseAJour.page_index());
                d.ButtonOurvrir.user_click();
                (ok ? d.Button1 : d.Button2).user_click();
            },
            {}, [this](TSetupTelescope::ControllerButtons& buttons) { ConnectFirmwareButtons(*state, buttons); });
    };
    // The first run chooses a new file and confirms it with OK.
    panel("D:\\firmware\\vexa 2.8.hex", true);
    // The second run cancels both the file dialog and the panel, so only its proposal of the file
    // is checked.
    panel(std::nullopt, false);
    const auto dialogs = toolkit.file_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].request.initial_file, "C:\\VEXA\\ancien.hex");
    EXPECT_EQ(dialogs[0].request.title, "Fichier Firmware");
    // The second dialog proposes the file confirmed by the first run, not the original path.
    EXPECT_EQ(dialogs[1].request.initial_file, "D:\\firmware\\vexa 2.8.hex");
    EXPECT_EQ(registry.get("FirmwareFile")->text, "D:\\firmware\\vexa 2.8.hex");
    EXPECT_EQ(ini().read("Configuration", "FirmwareFile"), "D:\\firmware\\vexa 2.8.hex");
}


// A stored value of the wrong type: the dialog shows the default, the user is told once, and OK
// (the user's confirmation) repairs the store; Cancel leaves it as it was.
constexpr const char* kPanelConsequence =
    "Le panneau affiche les valeurs utilisées : OK les enregistre, Annuler laisse les valeurs enregistrées telles quelles.";

// A string where a float is stored, and an 8-byte binary value where a flag is stored, are shown
// as their defaults. Both are listed in one warning, followed by the consequence sentence, and OK
// writes the defaults back with their proper types.
TEST_F(PanelTest, ValuesOfTheWrongTypeAreShownAsTheirDefaultsToldOnceAndRepairedByOk) {
    fill_store();
    add_controller(3);
    registry.put("V_Guidage_AD", platform::RegistryValue::from_string("53.479"));
    registry.put("PEC_Activated", platform::RegistryValue::from_binary({1, 0, 0, 0, 0, 0, 0, 0}));
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.Edit_V_Guidage_AD.text(), "1.000");
        EXPECT_FALSE(d.CheckBoxActivatePEC.checked());
        press_ok(d);
    });
    EXPECT_EQ(message_texts(),
              std::vector<std::string>{std::string("Des valeurs enregistrées sont inutilisables et ont été remplacées :\n"
                                                   "- 'V_Guidage_AD' (Type de données incorrect pour 'V_Guidage_AD') : 1 "
                                                   "utilisé à la place\n"
                                                   "- 'PEC_Activated' (Type de données incorrect pour 'PEC_Activated') : 0 "
                                                   "utilisé à la place\n") +
                                       kPanelConsequence});
    EXPECT_EQ(toolkit.message_boxes()[0].request.kind, ui::MessageKind::Warning);
    EXPECT_EQ(get_float("V_Guidage_AD"), 1.0);
    EXPECT_EQ(get_int("PEC_Activated"), 0);
}

// Reruns the port test once for each non-DWORD kind of stored value.
class PanelWithWronglyTypedPort : public PanelTest, public ::testing::WithParamInterface<platform::RegistryValue> {};

// A wrongly typed port shows 1 and is reported once. Cancel leaves the stored value as it was, and
// a second dialog confirmed with OK writes port 1.
TEST_P(PanelWithWronglyTypedPort, ShowsPortOneSaysSoAndWritesItOnlyOnOk) {
    put_int("FindAutoPort", 0);
    registry.put("Port", GetParam());
    // The controller sits on COM1, the port the dialog falls back to.
    add_controller(1);
    run_panel([](TSetupTelescope& d) {
        EXPECT_EQ(d.NbreEditPortSerieForced.Text(), "1");
        press_cancel(d);
    });
    EXPECT_EQ(message_texts(),
              std::vector<std::string>{std::string("Une valeur enregistrée est inutilisable et a été remplacée :\n"
                                                   "- 'Port' (Type de données incorrect pour 'Port') : 1 utilisé à la place\n") +
                                       kPanelConsequence});
    EXPECT_EQ(registry.get("Port"), GetParam()) << "Cancel leaves the stored value";
    run_panel([](TSetupTelescope& d) { press_ok(d); });
    EXPECT_EQ(get_int("Port"), 1) << "OK confirms the port shown";
}

// The kinds are a string, a 4-byte binary value and a value of another type, so a DWORD-sized
// payload alone is not enough.
INSTANTIATE_TEST_SUITE_P(Kinds, PanelWithWronglyTypedPort,
                         ::testing::Values(platform::RegistryValue::from_string("5"),
                                           platform::RegistryValue::from_binary({5, 0, 0, 0}),
                                           platform::RegistryValue::other({5, 0, 0, 0, 0, 0, 0, 0})));

}  // namespace
}  // namespace vexa::config
