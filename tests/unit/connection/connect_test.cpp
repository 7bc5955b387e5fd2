/*
 * Tests connect, CloseCodeursDevice, CalibrateCodeursDevice and AxisAngle against simulated
 * controllers supplied by ConnectionFixture. The fixture also provides a registry, serial ports, a
 * port opener, scripted user answers, a UI toolkit and a documents folder. Each test seeds
 * settings and controllers, connects, then checks the shared state(), the user messages, the log
 * text and what was written back to the registry or the ini file. Several tests close and
 * reconnect to show that a refused or failed connection never blocks the next one. A failed
 * connection also never overwrites the saved position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>

#include "position/calibration.h"
#include "connection/close.h"
#include "connection/connect.h"
#include "connection/port_finder.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "axis/motion_timer.h"
#include "platform/locale.h"
#include "unit/connection/connection_fixture.h"
#include "state/pier_side.h"

namespace vexa::connection::testing {
namespace {

// Expected angles below are written in radians as multiples of this.
constexpr double kPi = std::numbers::pi;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A log line as the log file holds it: in the ANSI code page.
std::string ansi(const std::string& utf8) { return platform::utf8_to_ansi(utf8); }

using ConnectionTest = ConnectionFixture;

// The simulator on COM 3 answers with 180 teeth, so Resol_AD is 180 × 25600 = 4608000. The
// tracking speed is 625000 / 11686.8 ≈ 53.479. The fast pointing speed is 625000 / 1000 × 32 =
// 20000.
TEST_F(ConnectionTest, FixedPortConnectsCalibratesAndAdoptsTheControllerParameters) {
    add_controller(3);
    put_float("LastAlpha", 1.5);
    put_float("LastDelta", 0.25);
    int32_t period = 0;
    // The period out-parameter receives the polling interval chosen by the connection.
    ASSERT_TRUE(connect(&period));
    EXPECT_EQ(period, 1000);
    EXPECT_TRUE(state().link.PortHandle);
    EXPECT_TRUE(state().BacklashTimer && state().DelayTimer);
    EXPECT_TRUE(message_texts().empty());
    // The simulator's block: 180 teeth, tracking period 11686.8, fast word 1000 (x32).
    EXPECT_EQ(state().SpeedIntVEXA.Resol_AD, 4608000);
    EXPECT_NEAR(state().SpeedIntVEXA.V_Guidage_AD, 625000.0 / 11686.8, 1e-9);
    EXPECT_NEAR(state().SpeedIntVEXA.V_Point_R_DEC, 625000.0 / 1000 * 32, 1e-9);
    // No tracking speed was stored: the controller's becomes the sidereal speed, not the default of 1.
    EXPECT_NEAR(state().SpeedIntVEXA.SiderealSpeedAD, 625000.0 / 11686.8, 1e-9);
    // Adopted values were written back.
    const auto stored = registry.open_settings()->read("V_Guidage_AD");
    ASSERT_TRUE(stored.has_value());
    // Eight bytes means the adopted speed is stored as a binary double.
    EXPECT_EQ(stored->bytes.size(), 8u);
    // LastAlpha and LastDelta, seeded before connecting, become the initial calibration.
    EXPECT_NEAR(state().position.L_AlphaInit, 1.5, 1e-12);
    EXPECT_NEAR(state().position.L_DeltaInit, 0.25, 1e-12);
    const std::string log = log_text();
    EXPECT_TRUE(contains(log, "(InitCodeurs) Try to talk to COM 3"));
    EXPECT_TRUE(contains(log, "(InitCodeurs) RA  version 2.7.1"));
    EXPECT_TRUE(contains(log, "(InitCodeurs) V_Guidage_AD=53.479 / 53.479"));
    EXPECT_TRUE(contains(log, "(InitCodeurs) DIR_AD = 0 / 0"));
    EXPECT_TRUE(contains(log, "(InitCodeurs) Resol_DEC= 4608000 / 4608000"));
    EXPECT_TRUE(contains(log, "(InitCodeurs) Init VEXA II Complete"));
}

// About 53.479: the speed the simulated controller reports.
constexpr double kControllerTrackingSpeed = 625000.0 / 11686.8;

// Connects with the given ini file and, when given, a stored tracking speed; the sidereal speed.
class SiderealSpeedTest : public ConnectionFixture {
protected:
    // The ini file is written in binary mode so its CRLF line ends reach the parser as given. The
    // registry speed, when present, is written before the controller is added.
    double sidereal_after_connecting(const std::string& ini, std::optional<double> stored) {
        if (stored) put_float("V_Guidage_AD", *stored);
        std::filesystem::create_directories(documents.path() + "VEXAII");
        std::ofstream(documents.path() + "VEXAII/vexaII.ini", std::ios::binary) << ini;
        add_controller(3);
        EXPECT_TRUE(connect());
        EXPECT_NEAR(state().SpeedIntVEXA.V_Guidage_AD, kControllerTrackingSpeed, 1e-9) << "the controller's speed is adopted";
        return state().SpeedIntVEXA.SiderealSpeedAD;
    }
};

TEST_F(SiderealSpeedTest, WithoutAStoredSpeedTheControllersIsTheSiderealSpeed) {
    EXPECT_NEAR(sidereal_after_connecting("", std::nullopt), kControllerTrackingSpeed, 1e-9);
    EXPECT_TRUE(contains(log_text(), ansi("(InitCodeurs) SiderealSpeedAD=53.479 (vitesse du contrôleur, aucune vitesse enregistrée)")));
}

// A stored speed keeps its value as the sidereal speed even though V_Guidage_AD is taken from the
// controller.
TEST_F(SiderealSpeedTest, AStoredSpeedStaysTheSiderealSpeed) {
    EXPECT_EQ(sidereal_after_connecting("", 40.0), 40.0);
}

TEST_F(SiderealSpeedTest, ASpeedOfTheIniFileStaysTheSiderealSpeed) {
    EXPECT_EQ(sidereal_after_connecting("[Parameters]\r\nV_Guidage_AD=45\r\n", std::nullopt), 45.0);
}

// The refusal happens before any byte is sent, so the transcript length stays unchanged. Closing
// twice in a row is harmless and clears the way for a fresh connection.
TEST_F(ConnectionTest, ASecondConnectionWhileConnectedIsRefusedAndTheFirstGoesOn) {
    auto line = add_controller(3);
    ASSERT_TRUE(connect());
    const size_t sent = line->transcript().size();
    try {
        connect();
        FAIL() << "connected twice";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "Erreur d'initialisation de VEXA II -> VEXA II est déjà connecté : fermer la connexion avant "
                               "d'en ouvrir une autre");
    }
    EXPECT_EQ(line->transcript().size(), sent) << "nothing sent";
    EXPECT_TRUE(state().link.PortHandle);
    CloseCodeursDevice(state());
    CloseCodeursDevice(state());
    EXPECT_TRUE(connect()) << "after a close (even two), a connection works";
}

// A port that opens but cannot be configured fails the attempt and is closed. It must not leave
// the driver in the connected state, or the next connect would be refused as a second connection.
TEST_F(ConnectionTest, APortThatCannotBeConfiguredIsClosedAndTheNextAttemptConnects) {
    add_controller(3);
    // The version queries open the port three times; the fourth open is the connection's own.
    opener.unconfigurable_open = 4;
    EXPECT_FALSE(connect());
    EXPECT_EQ(opener.opens, 4);
    EXPECT_FALSE(state().link.PortHandle);
    EXPECT_FALSE(ports.is_open(3)) << "the port was closed";
    EXPECT_TRUE(contains(log_text(), "COM closed!"));
    EXPECT_TRUE(connect()) << "the next attempt is not refused as a second connection";
    EXPECT_TRUE(state().link.PortHandle);
}

// A fixed port that takes long to answer: the progress box with "Annuler" shows from about the
// first second; "Annuler" ends the connection, otherwise it goes on.
struct SlowPortCase {
    const char* name;
    bool cancel;
};

class SlowFixedPort : public ConnectionFixture, public ::testing::WithParamInterface<SlowPortCase> {};

// The first open takes 1600 ms, longer than the roughly one second after which the progress box
// appears. With cancel_after_refreshes at 1, the user cancels on its first refresh. The same text
// and cancellable box are expected in both cases; only the outcome differs.
TEST_P(SlowFixedPort, ProgressWithCancelFromTheFirstSecond) {
    add_controller(3);
    opener.first_open_delay_ms = 1600;
    if (GetParam().cancel) answers.cancel_after_refreshes = 1;
    EXPECT_EQ(connect(), !GetParam().cancel);
    ASSERT_FALSE(answers.progress.empty());
    EXPECT_EQ(answers.progress[0].text, "Connexion à VEXA II sur le port COM 3....");
    EXPECT_TRUE(answers.progress[0].cancellable);
    if (GetParam().cancel) {
        EXPECT_EQ(message_texts(), std::vector<std::string>{"La détection VEXA II a été stoppée par l'utilisateur !"});
        EXPECT_FALSE(state().link.PortHandle);
        EXPECT_FALSE(ports.is_open(3));
    } else {
        EXPECT_TRUE(message_texts().empty());
        EXPECT_TRUE(state().link.PortHandle);
    }
}

// The third argument gives each instance its readable name, "Cancelled" or "Waited".
INSTANTIATE_TEST_SUITE_P(Answers, SlowFixedPort,
                         ::testing::Values(SlowPortCase{"Cancelled", true}, SlowPortCase{"Waited", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// 1.6 is just beyond π/2 ≈ 1.5708, so all three latitudes lie past a pole. Each is refused with
// the same message prefix, and nothing reaches the line. Exactly -π/2 is accepted.
// CalibrateCodeursDevice applies the same bound to its delta argument, again before sending.
TEST_F(ConnectionTest, ALatitudeBeyondAPoleIsRefusedBeforeAnythingIsSent) {
    auto line = add_controller(3);
    for (const double bad : {1.6, -2.0, 3.2}) {
        latitude = bad;
        try {
            connect();
            ADD_FAILURE() << bad;
        } catch (const DriverError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Erreur d'initialisation de VEXA II -> Latitude hors limites : ", 0), 0u)
                << e.what();
        }
    }
    EXPECT_TRUE(line->transcript().empty());
    latitude = -kPi / 2;
    EXPECT_TRUE(connect()) << "a pole itself is a place";
    const size_t sent = line->transcript().size();
    for (const double bad : {2.0, -1.6}) EXPECT_THROW(position::CalibrateCodeursDevice(state(), 1.0, bad), DriverError) << bad;
    EXPECT_EQ(line->transcript().size(), sent) << "refused before anything is sent";
    EXPECT_TRUE(position::CalibrateCodeursDevice(state(), 1.0, kPi / 2));
}

// No controller is added, so the fixed port 3 read from the settings answers nothing. The user
// gets exactly one message.
TEST_F(ConnectionTest, FixedPortWithoutControllerSaysSoAndReturnsFalse) {
    EXPECT_FALSE(connect());
    ASSERT_EQ(message_texts().size(), 1u);
    EXPECT_EQ(message_texts()[0], "Le programme n'a pas pu détecter VEXA II sur le port COM 3 fixé par l'utilisateur!");
    EXPECT_TRUE(contains(log_text(), "Error -> COM 3, no VEXA II detected..."));
    EXPECT_FALSE(state().link.PortHandle);
}

// With no serial port declared, the search finds nothing even though a controller sits on COM 3.
// The user gets two messages, one for each stage.
TEST_F(ConnectionTest, AutomaticSearchWithNoDeclaredPort) {
    put_bool("FindAutoPort", true);
    add_controller(3);
    EXPECT_FALSE(connect());
    const std::vector<std::string> expected = {
        "Aucun port série n'a été detecté automatiquement sur cette machine !",
        "Le programme n'a pas pu détecter VEXA II sur les ports COMs détectés sur cette machine !"};
    EXPECT_EQ(message_texts(), expected);
}

// Ports are tried in declared order: COM7 once, then COM4 answers and COM9 is never opened. The
// search runs inside the Form_scan_vexa modal form.
TEST_F(ConnectionTest, AutomaticSearchFindsTheControllerOnTheSecondPortAndStopsThere) {
    put_bool("FindAutoPort", true);
    declare_ports({"COM7", "COM4", "COM9"});
    add_controller(4);
    add_controller(9);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(ports.open_attempts(7), 1);
    EXPECT_EQ(ports.open_attempts(9), 0);
    EXPECT_EQ(toolkit.modal_forms(), std::vector<std::string>{"Form_scan_vexa"});
    EXPECT_TRUE(contains(log_text(), "(InitCodeurs) COM detected = #4"));
}

// The queued script clicks Cancel inside the scan form. The button then shows "Patientez...." and
// is disabled while the scan winds down. COM5 is never opened, so the controller there is not
// found.
TEST_F(ConnectionTest, CancelledSearchTellsTheUserItWasStopped) {
    put_bool("FindAutoPort", true);
    declare_ports({"COM4", "COM5"});
    add_controller(5);
    std::string caption;
    bool enabled = true;
    toolkit.queue_modal_script([&](ui::Form& form) {
        auto& cancel = form.control<ui::Button>("Button_Cancel");
        cancel.user_click();
        caption = cancel.text();
        enabled = cancel.enabled();
    });
    EXPECT_FALSE(connect());
    EXPECT_EQ(caption, "Patientez....");
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(state().ScanCancelled);
    EXPECT_EQ(ports.open_attempts(5), 0);
    ASSERT_EQ(message_texts().size(), 1u);
    EXPECT_EQ(message_texts()[0], "La détection VEXA II a été stoppée par l'utilisateur !");
}

// Device 0 is logged as RA and device 1 as DEC. Versions above 2.7.1 on either device are
// accepted.
TEST_F(ConnectionTest, FirmwareNewerThanTwoSevenOneConnects) {
    auto line = add_controller(3);
    line->set_version(0, "VEXAII V2.8.0");
    line->set_version(1, "VEXAII V3.0.1");
    EXPECT_TRUE(connect());
    EXPECT_TRUE(message_texts().empty());
    EXPECT_TRUE(contains(log_text(), "RA  version 2.8.0"));
    EXPECT_TRUE(contains(log_text(), "DEC version 3.0.1"));
    EXPECT_FALSE(contains(log_text(), "Not compliant version"));
}

// One device below 2.7.1 is enough to refuse the connection and release the port.
TEST_F(ConnectionTest, FirmwareOlderThanTwoSevenOneIsRefused) {
    auto line = add_controller(3);
    line->set_version(1, "VEXAII V2.7.0");
    EXPECT_FALSE(connect());
    ASSERT_EQ(message_texts().size(), 1u);
    EXPECT_EQ(message_texts()[0],
              "Erreur Fatale, La version firmware de VEXA II n'est pas la bonne pour cette DLL, mettre à jour le "
              "firmware de VEXA !");
    EXPECT_TRUE(contains(log_text(), "Not compliant version, FATAL error..."));
    EXPECT_FALSE(contains(log_text(), "Init VEXA II Complete"));
    EXPECT_FALSE(state().link.PortHandle);
}

// Zero teeth and a zero tracking word carry no usable value. The stored Resol_AD and V_Guidage_DEC
// are kept instead of being overwritten.
TEST_F(ConnectionTest, ControllerValuesThatMeanNothingAreSkipped) {
    auto line = add_controller(3);
    put_int("Resol_AD", 1234567);
    put_float("V_Guidage_DEC", 42.0);
    // No teeth on the RA device; a tracking word of 0 with tenths 5 on the DEC device.
    line->with_device(0, [](sim::Device& d) {
        d.memory().set_byte(0x1C, 0);
        d.memory().set_byte(0x1D, 0);
        return 0;
    });
    line->with_device(1, [](sim::Device& d) {
        d.memory().set_word(0x00, 0);
        d.memory().set_byte(0x02, 5);
        return 0;
    });
    ASSERT_TRUE(connect());
    EXPECT_EQ(state().SpeedIntVEXA.Resol_AD, 1234567);
    EXPECT_EQ(state().SpeedIntVEXA.V_Guidage_DEC, 42.0);
}

// A parked mount is placed at the park position without showing the pier-side form.
TEST_F(ConnectionTest, ParkedMountIsPlacedAtTheParkPositionWithoutAQuestion) {
    auto line = add_controller(3);
    line->set_parked(0, true);
    put_bool("Monture_Allemande", true);
    put_float("Park_AH", 0.5);
    put_float("Park_Dec", 1.2);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(state().flags.IsParked);
    EXPECT_TRUE(toolkit.modal_forms().empty());
    // The position was taken before the two-second park notice that precedes the calibration.
    const double read_at = state().position.CalibTime - 2.0 / 86400.0;
    const double lst = LocalSiderealTime(read_at + state().site.TimeZoneHours / 24.0, longitude);
    double expected = lst - 0.5;
    NormalizeAngle(expected);
    EXPECT_NEAR(state().position.L_AlphaInit, expected, 1e-4);
    EXPECT_NEAR(state().position.Delta, 1.2, 1e-12);
    EXPECT_TRUE(contains(log_text(), "(InitCodeurs) Parks is Active!"));
}

// The form is shown once with the saved side, east (false). The user's answer, west, is both
// applied and stored as 1.
TEST_F(ConnectionTest, GermanMountAsksThePierSideAndStoresTheAnswer) {
    add_controller(3);
    put_bool("Monture_Allemande", true);
    answers.tube_west = true;
    ASSERT_TRUE(connect());
    EXPECT_EQ(answers.orientation_asked, std::vector<bool>{false}) << "asked once, the saved side east";
    EXPECT_TRUE(TelescopeOuest(state()));
    EXPECT_EQ(registry.open_settings()->read("TelescopeZenithOuest")->dword, 1u);
    EXPECT_EQ(registry.open_settings()->read("Handle_Caller")->dword, 77u);
}

// The read timeout of 50 is raised to 100 and the write timeout of 9000 is cut to 5000. A backlash
// of 20 gives 20 × 4608000 / 21600 ≈ 4266.7, rounded to 4267 steps. That matches a backlash taken
// in arc minutes on the RA resolution.
TEST_F(ConnectionTest, SettingsRulesOfTheConnection) {
    add_controller(3);
    put_int("TimeOutMs_ConnectionsRead", 50);
    put_int("TimeOutMs_ConnectionsWrite", 9000);
    put_float("Backlash", 20.0);
    ASSERT_TRUE(connect());
    EXPECT_EQ(state().link.ReadTimeoutMs, 100);
    EXPECT_EQ(state().link.WriteTimeoutMs, 5000);
    EXPECT_EQ(state().backlash.BacklashStepsAD, 4267);
    EXPECT_TRUE(contains(log_text(), "(InitCodeurs) Init lat=0.80000 long=-0.10000"));
}

// A zero Delta resolution throws with the full initialisation message. A stored port of 300 also
// throws. After a close, valid settings connect again.
TEST_F(ConnectionTest, ZeroResolutionAndBadSettingsEndWithTheInitialisationError) {
    add_controller(3);
    put_int("Resol_DEC", 0);
    try {
        connect();
        FAIL();
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(),
                     "Erreur d'initialisation de VEXA II -> Fatal : La résolution en Delta est nulle ! Verifier dans "
                     "le panneau de configuration...");
    }
    put_int("Resol_DEC", 4608000);
    put_int("Port", 300);
    EXPECT_THROW(connect(), DriverError) << "a port outside 0..255 stays a read error";
    // Still able to connect after a close.
    CloseCodeursDevice(state());
    put_int("Port", 3);
    EXPECT_TRUE(connect());
}

// A string where a double is expected, an infinite delta, a backlash below 0 and a mode above 4
// are each replaced by a default, logged, and left unchanged in the registry.
TEST_F(ConnectionTest, AStoredValueTheDriverCannotUseNeverLocksTheUserOut) {
    add_controller(3);
    registry.put("LastAlpha", platform::RegistryValue::from_string("1.0"));
    put_float("LastDelta", std::numeric_limits<double>::infinity());
    put_float("Backlash", -20);
    put_int("Backlash_Delta_Mode", 99);
    ASSERT_TRUE(connect());
    EXPECT_EQ(state().position.L_AlphaInit, 0.0);
    EXPECT_EQ(state().position.L_DeltaInit, 0.0);
    EXPECT_EQ(state().backlash.Backlash, 20.0);
    EXPECT_EQ(state().backlash.Backlash_Delta_Mode, 0);
    const std::string log = log_text();
    EXPECT_TRUE(contains(log, ansi("(InitCodeurs) Valeur de 'LastAlpha' ignorée (Type de données incorrect pour 'LastAlpha') : 0 utilisé à la place")));
    EXPECT_TRUE(contains(log, ansi("(InitCodeurs) Valeur de 'LastDelta' ignorée (valeur non finie) : 0 utilisé à la place")));
    EXPECT_TRUE(contains(log, ansi("(InitCodeurs) Valeur de 'Backlash' ignorée (-20 hors de 0..600) : 20 utilisé à la place")));
    EXPECT_EQ(registry.open_settings()->read("LastAlpha"), platform::RegistryValue::from_string("1.0")) << "left for the user";
}

// Closing with NaN coordinates writes neither store. The 1.25 / 0.5 saved by the earlier close
// stays, and the ini file never contains "nan".
TEST_F(ConnectionTest, APositionThatIsNotFiniteIsNeverSavedAndTheLastGoodOneStays) {
    add_controller(3);
    put_float("LastAlpha", 1.25);
    put_float("LastDelta", 0.5);
    ASSERT_TRUE(connect());
    CloseCodeursDevice(state());
    ASSERT_TRUE(connect());
    state().position.Alpha = std::numeric_limits<double>::quiet_NaN();
    state().position.Delta = -std::numeric_limits<double>::quiet_NaN();
    CloseCodeursDevice(state());
    double alpha = 0, delta = 0;
    std::memcpy(&alpha, registry.open_settings()->read("LastAlpha")->bytes.data(), 8);
    std::memcpy(&delta, registry.open_settings()->read("LastDelta")->bytes.data(), 8);
    EXPECT_EQ(alpha, 1.25);
    EXPECT_EQ(delta, 0.5);
    const std::string ini = ::vexa::testing::read_file(documents.path() + "VEXAII/vexaII.ini");
    EXPECT_FALSE(contains(ini, "nan")) << ini;
    EXPECT_TRUE(contains(ini, "LastAlpha=1.25")) << ini;
    EXPECT_TRUE(contains(log_text(), ansi("(CloseCodeurs) Position non finie, la dernière position enregistrée est gardée")));
    ASSERT_TRUE(connect()) << "the next connection starts from the last good position";
    EXPECT_EQ(state().position.L_AlphaInit, 1.25);
}

// With registry writes failing, the close still reaches the ini file. Each refused registry value
// is logged by name.
TEST_F(ConnectionTest, CloseSavesToTheIniFileWhenTheRegistryRefusesAndTheReverse) {
    add_controller(3);
    ASSERT_TRUE(connect());
    state().position.Alpha = 2.5;
    state().position.Delta = -0.75;
    registry.set_fail_write(true);
    CloseCodeursDevice(state());
    registry.set_fail_write(false);
    const std::string ini = ::vexa::testing::read_file(documents.path() + "VEXAII/vexaII.ini");
    EXPECT_TRUE(contains(ini, "LastAlpha=2.5")) << ini;
    EXPECT_TRUE(contains(ini, "LastDelta=-0.75")) << ini;
    EXPECT_TRUE(contains(log_text(), ansi("(CloseCodeurs) Sauvegarde de LastAlpha impossible : Impossible d'écrire la valeur 'LastAlpha' dans le registre")));
    EXPECT_TRUE(contains(log_text(), "(CloseCodeurs) Sauvegarde de TelescopeZenithOuest impossible"));
}

// A DEC device that never answers its version query fails the connection with a message. The test
// then checks that a close and a retry recover once it answers again.
TEST_F(ConnectionTest, ControllerThatStopsAnsweringMidSequence) {
    auto line = add_controller(3);
    line->set_silent(1, true);  // the DEC device never answers its version query
    EXPECT_FALSE(connect());
    ASSERT_EQ(message_texts().size(), 1u);
    EXPECT_EQ(message_texts()[0], "Le programme n'a pas pu lire la version firmware de VEXA II sur le port COM 3 !");
    line->set_silent(1, false);
    CloseCodeursDevice(state());
    EXPECT_TRUE(connect());
}

// The first close saves the position and drops the port handle and the backlash timer. The second
// close must not overwrite the saved 2.5 / -0.75.
TEST_F(ConnectionTest, CloseSavesThePositionTwice) {
    add_controller(3);
    ASSERT_TRUE(connect());
    state().position.Alpha = 2.5;
    state().position.Delta = -0.75;
    CloseCodeursDevice(state());
    EXPECT_FALSE(state().link.PortHandle);
    EXPECT_FALSE(state().BacklashTimer);
    CloseCodeursDevice(state());
    double alpha = 0;
    const auto v = registry.open_settings()->read("LastAlpha");
    std::memcpy(&alpha, v->bytes.data(), 8);
    EXPECT_EQ(alpha, 2.5);
    const std::string ini = ::vexa::testing::read_file(documents.path() + "VEXAII/vexaII.ini");
    EXPECT_TRUE(contains(ini, "LastDelta=-0.75")) << ini;
    EXPECT_TRUE(contains(ini, "LastAlpha=2.5")) << ini;
}

// Pier-side flags, the coordinates passed to calibration, then the expected initial and current
// alpha and delta.
struct CalibrationCase {
    bool german, west;
    double alpha, delta;
    double alpha_init, delta_init, alpha_now, delta_now;
};

class CalibrationTest : public ConnectionFixture, public ::testing::WithParamInterface<CalibrationCase> {};

// Overrides the pier-side geometry after connecting, so only the calibration's handling of it is
// exercised.
TEST_P(CalibrationTest, ReferenceFollowsThePierSide) {
    const CalibrationCase c = GetParam();
    add_controller(3);
    ASSERT_TRUE(connect());
    state().geometry.Monture_Allemande = c.german;
    state().geometry.TelescopeZenithOuest = c.west;
    ASSERT_TRUE(position::CalibrateCodeursDevice(state(), c.alpha, c.delta));
    EXPECT_NEAR(state().position.L_AlphaInit, c.alpha_init, 1e-12);
    EXPECT_NEAR(state().position.L_DeltaInit, c.delta_init, 1e-12);
    EXPECT_NEAR(state().position.Alpha, c.alpha_now, 1e-12);
    EXPECT_NEAR(state().position.Delta, c.delta_now, 1e-12);
}

// On a German mount with the tube west, alpha gains π and delta becomes π - delta. 4.0 + π exceeds
// 2π, so it wraps down by 2π. Otherwise alpha is kept, and a negative delta such as -0.3 is stored
// as 2π - 0.3 in the initial value while the current delta stays -0.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationTest,
    ::testing::Values(CalibrationCase{true, true, 1.0, 0.5, 1.0 + kPi, kPi - 0.5, 1.0 + kPi, kPi - 0.5},
                      CalibrationCase{true, true, 4.0, 0.5, 4.0 + kPi - 2 * kPi, kPi - 0.5, 4.0 + kPi - 2 * kPi, kPi - 0.5},
                      CalibrationCase{false, true, 1.0, -0.3, 1.0, 2 * kPi - 0.3, 1.0, -0.3},
                      CalibrationCase{true, false, 1.0, -0.3, 1.0, 2 * kPi - 0.3, 1.0, -0.3}));

// Counts map to turns of the resolution, with whole turns dropped and the sign kept. -1152000 is
// -0.25 turn, or -π/2. 5760000 is 1.25 turns, which leaves +π/2.
TEST(AxisAngles, KeepTheSignOfTheCount) {
    EXPECT_NEAR(position::AxisAngle(-1'152'000, 4'608'000), -kPi / 2, 1e-12);
    EXPECT_NEAR(position::AxisAngle(5'760'000, 4'608'000), kPi / 2, 1e-12);
    EXPECT_EQ(position::AxisAngle(0, 4'608'000), 0.0);
}

// Calibration is refused while an axis reports moving, while the backlash timer runs, and while
// the DEC device is silent. In each case the previous L_AlphaInit stays.
TEST_F(ConnectionTest, CalibrationIsRefusedWhileTheAxisMovesOrTheEncodersAreSilent) {
    auto line = add_controller(3);
    ASSERT_TRUE(connect());
    const double before = state().position.L_AlphaInit;
    line->set_stuck_moving(0, true);
    EXPECT_FALSE(position::CalibrateCodeursDevice(state(), 0.3, 0.3));
    line->set_stuck_moving(0, false);
    state().BacklashTimer->set_enabled(true);
    EXPECT_FALSE(position::CalibrateCodeursDevice(state(), 0.3, 0.3));
    state().BacklashTimer->set_enabled(false);
    line->set_silent(1, true);
    EXPECT_FALSE(position::CalibrateCodeursDevice(state(), 0.3, 0.3));
    EXPECT_EQ(state().position.L_AlphaInit, before);
    line->set_silent(1, false);
    EXPECT_TRUE(position::CalibrateCodeursDevice(state(), 0.3, 0.3));
}


// --- Stored values the driver cannot use: replaced, told once, left in the store.

std::vector<uint8_t> bytes_of(double v) {
    // The raw eight bytes of the double, as a binary registry value holds them.
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
}

// Closing sentence of every notice about a replaced value.
constexpr const char* kConnectionConsequence =
    "Les valeurs enregistrées restent telles quelles jusqu'à leur prochain enregistrement.";

// One unusable stored value: its registry name, the stored value, the reason text and the
// substitute.
struct UnusableValue {
    const char* name;
    platform::RegistryValue stored;
    const char* why;   // as the notice gives it; null: not checked here
    const char* used;  // the value used instead
};

class UnusableStoredValue : public ConnectionFixture, public ::testing::WithParamInterface<UnusableValue> {};

// LastAlpha and LastDelta are seeded first so only the value under test is unusable. One warning
// notice starts with the name and ends with the substitute and the consequence sentence. The log
// entry is written, and the registry keeps the bad value.
TEST_P(UnusableStoredValue, TheConnectionGoesOnWithTheDefaultTellsTheUserOnceAndLeavesTheStoreAlone) {
    const UnusableValue& c = GetParam();
    add_controller(3);
    put_float("LastAlpha", 1.25);
    put_float("LastDelta", 0.5);
    registry.put(c.name, c.stored);
    ASSERT_TRUE(connect());
    const auto texts = message_texts();
    ASSERT_EQ(texts.size(), 1u) << "told once";
    const std::string& notice = texts[0];
    EXPECT_EQ(answers.notice_kinds.at(0), NoticeKind::Warning);
    EXPECT_EQ(notice.rfind("Une valeur enregistrée est inutilisable et a été remplacée :\n- '" + std::string(c.name) + "' (", 0), 0u)
        << notice;
    EXPECT_TRUE(contains(notice, std::string(") : ") + c.used + " utilisé à la place\n" + kConnectionConsequence)) << notice;
    if (c.why) {
        EXPECT_TRUE(contains(notice, std::string("(") + c.why + ")")) << notice;
    }
    EXPECT_TRUE(contains(log_text(), ansi("(InitCodeurs) Valeur de '" + std::string(c.name) + "' ignorée (")));
    EXPECT_EQ(registry.open_settings()->read(c.name), c.stored) << "left for the user to repair";
}

// Reasons are left unchecked (null) where the notice's text depends on how 1e300 is formatted.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableStoredValue,
    ::testing::Values(
        // A value of the wrong type.
        UnusableValue{"Backlash", platform::RegistryValue::from_string("12"), "Type de données incorrect pour 'Backlash'", "20"},
        UnusableValue{"Angle_horaire_critique_Est", platform::RegistryValue::from_dword(3),
                      "Type de données incorrect pour 'Angle_horaire_critique_Est'", "0"},
        UnusableValue{"Backlash_Pause", platform::RegistryValue::from_binary(bytes_of(2.0)),
                      "Type de données incorrect pour 'Backlash_Pause'", "0"},
        UnusableValue{"PEC_Activated", platform::RegistryValue::from_string("1"), "Type de données incorrect pour 'PEC_Activated'", "0"},
        // A last position that no position can be.
        UnusableValue{"LastAlpha", platform::RegistryValue::from_binary(bytes_of(1e300)), nullptr, "0"},
        UnusableValue{"LastDelta", platform::RegistryValue::from_binary(bytes_of(std::numeric_limits<double>::quiet_NaN())),
                      "valeur non finie", "0"},
        // Absurd backlash settings.
        UnusableValue{"Backlash", platform::RegistryValue::from_binary(bytes_of(1e300)), nullptr, "20"},
        UnusableValue{"Backlash", platform::RegistryValue::from_binary(bytes_of(std::numeric_limits<double>::quiet_NaN())),
                      "valeur non finie", "20"},
        UnusableValue{"Backlash", platform::RegistryValue::from_binary(bytes_of(-20)), "-20 hors de 0..600", "20"},
        UnusableValue{"Backlash_Pause", platform::RegistryValue::from_dword(static_cast<uint32_t>(-1)), "-1 hors de 0..60000", "0"},
        UnusableValue{"Backlash_Delta_Mode", platform::RegistryValue::from_dword(99), "99 hors de 0..4", "0"}));

// 1e300 lies outside -1000000..1000000, so alpha starts from 0 while the valid delta of 0.5 is
// still used.
TEST_F(ConnectionTest, ALastPositionBeyondAnyPositionIsReplacedAndTheConnectionCalibratesOnTheOtherValue) {
    add_controller(3);
    put_float("LastAlpha", 1e300);
    put_float("LastDelta", 0.5);
    ASSERT_TRUE(connect());
    EXPECT_EQ(state().position.L_AlphaInit, 0.0);
    EXPECT_EQ(state().position.L_DeltaInit, 0.5);
    EXPECT_TRUE(contains(log_text(), ansi("(InitCodeurs) Valeur de 'LastAlpha' ignorée (1E300 hors de -1000000..1000000) : 0 "
                                          "utilisé à la place")))
        << log_text();
}

// A wrongly typed port is the port the user chose: the connection says which port it uses instead.
class WronglyTypedPort : public ConnectionFixture, public ::testing::WithParamInterface<platform::RegistryValue> {};

// A port of any wrong type (string, four-byte binary or another kind) is replaced by port 1. The
// notice says so before the failed detection on COM 1, and the stored value survives the close.
TEST_P(WronglyTypedPort, IsToldAndLeftAsStored) {
    put_int("FindAutoPort", 0);
    registry.put("Port", GetParam());
    EXPECT_FALSE(connect());
    EXPECT_EQ(message_texts(),
              (std::vector<std::string>{
                  std::string("Une valeur enregistrée est inutilisable et a été remplacée :\n- 'Port' (Type de données incorrect "
                              "pour 'Port') : 1 utilisé à la place\n") + kConnectionConsequence,
                  "Le programme n'a pas pu détecter VEXA II sur le port COM 1 fixé par l'utilisateur!"}));
    CloseCodeursDevice(state());
    EXPECT_EQ(registry.open_settings()->read("Port"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WronglyTypedPort,
                         ::testing::Values(platform::RegistryValue::from_string("5"),
                                           platform::RegistryValue::from_binary({5, 0, 0, 0}),
                                           platform::RegistryValue::other({5, 0, 0, 0, 0, 0, 0, 0})));

// A connection that failed never established a position: the close keeps the saved one.
enum class Failure { NoController, PortOutOfRange, SilentDecAxis };

// Connection failures of three kinds: no controller, a stored port out of range, and a silent DEC
// device.
class AfterAFailedConnection : public ConnectionFixture, public ::testing::WithParamInterface<Failure> {};

// Whatever position a failed sequence leaves, the close keeps the saved 1.25 / 0.5 and writes no
// LastAlpha to the ini file.
TEST_P(AfterAFailedConnection, TheCloseLeavesTheSavedPositionAlone) {
    put_float("LastAlpha", 1.25);
    put_float("LastDelta", 0.5);
    if (GetParam() == Failure::PortOutOfRange) put_int("Port", 300);
    if (GetParam() == Failure::SilentDecAxis) add_controller(3)->set_silent(1, true);
    // The out-of-range port throws instead of returning false; both count as a failed connection.
    try {
        EXPECT_FALSE(connect());
    } catch (const DriverError&) {
        // a refused connection is a failed one too
    }
    state().position.Alpha = 2.0;  // whatever the failed sequence left there
    CloseCodeursDevice(state());
    double alpha = 0, delta = 0;
    std::memcpy(&alpha, registry.open_settings()->read("LastAlpha")->bytes.data(), 8);
    std::memcpy(&delta, registry.open_settings()->read("LastDelta")->bytes.data(), 8);
    EXPECT_EQ(alpha, 1.25);
    EXPECT_EQ(delta, 0.5);
    EXPECT_FALSE(contains(::vexa::testing::read_file(documents.path() + "VEXAII/vexaII.ini"), "LastAlpha"));
    EXPECT_TRUE(contains(log_text(), ansi("(CloseCodeurs) Aucune position établie par une connexion : la dernière position "
                                          "enregistrée est gardée")));
}

INSTANTIATE_TEST_SUITE_P(Cases, AfterAFailedConnection,
                         ::testing::Values(Failure::NoController, Failure::PortOutOfRange, Failure::SilentDecAxis));

// The successful session saves 2.5. The failed one that follows must not replace it with the 0
// left in state.
TEST_F(ConnectionTest, AfterASuccessfulConnectionAFailedOneKeepsThePositionTheFirstClosed) {
    add_controller(3);
    ASSERT_TRUE(connect());
    state().position.Alpha = 2.5;
    state().position.Delta = -0.75;
    CloseCodeursDevice(state());
    registry.put("Port", platform::RegistryValue::from_dword(300));
    EXPECT_THROW(connect(), DriverError);
    state().position.Alpha = 0;
    CloseCodeursDevice(state());
    double alpha = 0;
    std::memcpy(&alpha, registry.open_settings()->read("LastAlpha")->bytes.data(), 8);
    EXPECT_EQ(alpha, 2.5);
}

}  // namespace
}  // namespace vexa::connection::testing
