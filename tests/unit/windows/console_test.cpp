/*
 * Tests the console window through a fixture that supplies a headless toolkit, a simulated clock,
 * a simulated controller, the driver state and a record of the frames sent. Most tests fill a
 * status record with refresh_with and check the texts that one refresh writes into the controls.
 * The PEC tests click buttons and check the frames that reach the controller, the INI files
 * written or read, and the message boxes shown. A click only queues work: a later poll sends it,
 * and HandleMessageUpdate shows its effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/ini_file.h"
#include "connection/close.h"
#include "link/protocol.h"
#include "support/test_platform.h"
#include "ui/timer.h"
#include "unit/windows/console_fixture.h"
#include "windows/console_texts.h"
#include "windows/pec_table.h"

namespace vexa::windows::testing {
namespace {

// An empty part always counts as found, because std::string::find of an empty string returns 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_text(const std::string& path, const std::string& content) {
    // Binary mode writes the "\r\n" line ends exactly as given, so the saved text can be compared
    // byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A PEC file of the given body lines under [PEC].
std::string pec_file(const std::string& body) { return "[PEC]\r\n" + body; }

using ConsoleTest = ConsoleFixture;

// Checks the state right after construction: the window is hidden, its 1000 ms timer is stopped,
// and creation has written its log line.
TEST_F(ConsoleTest, IsAnAlwaysOnTopToolWindowWithItsTwoPages) {
    EXPECT_EQ(console().caption(), "Console VEXA");
    EXPECT_EQ(console().name(), "FormConsole");
    EXPECT_EQ(console().border_style(), ui::BorderStyle::ToolWindow);
    EXPECT_TRUE(console().stay_on_top());
    EXPECT_EQ(console().client_size().width, 386);
    EXPECT_EQ(console().client_size().height, 355);
    EXPECT_FALSE(console().visible());
    EXPECT_FALSE(console().Timer.enabled());
    EXPECT_EQ(console().Timer.interval_ms(), 1000u);
    EXPECT_EQ(console().PageConsole.style(), ui::PageControl::Style::Buttons);
    EXPECT_EQ(console().TabSheetInfo.text(), "Infos");
    EXPECT_EQ(console().TabSheetPEC.text(), "PEC Interne");
    EXPECT_EQ(console().LabelKing.text(), "????");
    EXPECT_EQ(console().LabelPEC.text(), "????");
    EXPECT_EQ(console().EditSendDA.text(), "0");
    EXPECT_EQ(console().EditGuideStr.hint(), "Base mesure encodeurs");
    EXPECT_EQ(console().EditVitesseStr.hint(), "Dans Mémoire VEXA");
    EXPECT_EQ(console().ButtonSauverPEC.text(), "Sauver Pec ");
    EXPECT_EQ(console().ButtonEffacerMem.hint(), "Il est conseillé d'effacer la mémoire avant de lancer l'enregistrement!");
    EXPECT_EQ(console().GroupBoxVitesses.text(), "Vitesses différentielles");
    EXPECT_EQ(console().EditPec_posi.parent(), &console().GroupBoxVitesses);
    EXPECT_TRUE(contains(log_text(), "(InitCodeurs) Console created..."));
}

TEST_F(ConsoleTest, ShownByTheExportAtTheTopRightOfTheScreenAndRefreshedOnlyWhileVisible) {
    // Page 1 is selected first, so the test can show that ShowConsole always brings back page 0.
    console().PageConsole.set_active_index(1);
    console().ShowConsole();
    EXPECT_TRUE(console().visible());
    EXPECT_EQ(console().PageConsole.active_index(), 0);
    EXPECT_TRUE(console().Timer.enabled());
    const ui::Rect area = toolkit.work_area();
    const ui::Rect at = console().window_rect();
    // The right edge sits 8 pixels inside the work area. For example, with left 0 and width 1920
    // the window ends at x 1912.
    EXPECT_EQ(at.left + at.width, area.left + area.width - 8);
    EXPECT_EQ(at.top, area.top + 8);

    poll();
    // Advancing the clock by exactly one interval must fire the timer once. The refresh it runs
    // fills the King label and the RA encoder count from the polled state.
    clock.advance_ms(1000);
    EXPECT_EQ(toolkit.pump_timers(), 1u);
    EXPECT_EQ(console().LabelKing.text(), "Inactif");
    EXPECT_EQ(console().EditEncRA.text(), std::to_string(state().position.RawCountAD));

    // The user closes the window: hidden, no refresh any more.
    console().user_close();
    EXPECT_FALSE(console().visible());
    EXPECT_FALSE(console().Timer.enabled());
    // A marker text that only a refresh would overwrite. Three intervals later it must still be
    // there, which proves the timer stays stopped after the user closes the window.
    console().LabelKing.set_text("x");
    clock.advance_ms(3000);
    toolkit.pump_timers();
    EXPECT_EQ(console().LabelKing.text(), "x");
}

TEST_F(ConsoleTest, RefreshMessageRunsOneRefresh) {
    // Delivering this message returns true and runs one refresh at once, without any timer being
    // pumped. With default flags, the texts show the inactive and not-available values.
    EXPECT_TRUE(console().deliver_message(0x0464));
    EXPECT_EQ(console().LabelKing.text(), "Inactif");
    EXPECT_EQ(console().EditPec_posi.text(), "Non disponible");
}

TEST_F(ConsoleTest, CloseStopsTheRefreshAndFreesTheConsole) {
    console().ShowConsole();
    // Closing the device after the console was shown must clear ConsoleForm and leave no timer
    // alive, including the console's own timer.
    connection::CloseCodeursDevice(state());
    EXPECT_EQ(state().ConsoleForm, nullptr);
    EXPECT_EQ(toolkit.live_timers(), 0u);
}

TEST_F(ConsoleTest, HourAngleTexts) {
    struct Case {
        double hours, minutes, seconds;
        const char* text;
    };
    // The text is a sign, two-digit hours and minutes, then seconds with two decimals whose whole
    // part is not padded, as in "5.50". For example, 59.996 s rounds to 60.00, which carries into
    // 08 minutes.
    const Case cases[] = {
        {-3, 7, 5.5, "- 03:07:5.50"},
        {12, 0, 0, "+ 12:00:0.00"},
        {5, 4, 3.25, "+ 05:04:3.25"},
        {-11, 59, 30, "- 11:59:30.00"},
        // Rounded to the hundredth before showing: the carry goes into minutes and hours.
        {3, 7, 59.996, "+ 03:08:0.00"},
        {-2, 59, 59.999, "- 03:00:0.00"},
        {3, 7, 59.994, "+ 03:07:59.99"},
        // Between -1 h and 0 the hours are a negative zero: the sign stays.
        {-0.0, 30, 15, "- 00:30:15.00"},
        {0, 0, 0, "+ 00:00:0.00"},
    };
    for (const Case& c : cases) {
        // Each case sets only the three hour-angle fields. The stream after the check prints the
        // inputs when a case fails.
        refresh_with([&](ConsoleStatusRecord& s) {
            s.HourAngleHours = c.hours;
            s.HourAngleMinutes = c.minutes;
            s.HourAngleSeconds = c.seconds;
        });
        EXPECT_EQ(console().EditAngleHor.text(), c.text) << c.hours << " " << c.minutes << " " << c.seconds;
    }
}

TEST_F(ConsoleTest, SpeedsFactorsAndTheirFailures) {
    // The guiding speed comes from the driver state, not from the status record. EditFactVitesse
    // is then expected as 1.25000, which equals 50 over the magnitude of -40.
    state().SpeedIntVEXA.V_Guidage_AD = 50;
    refresh_with([](ConsoleStatusRecord& s) {
        s.MeasuredSpeeds[ConsoleStatusRecord::kRaSpeed] = -40;
        s.MeasuredSpeeds[ConsoleStatusRecord::kDecSpeed] = 1.5;
        s.ControllerRate = 50;
        s.TrackingRate = 55;
        s.RawCountAD = -1152000;
        s.RawCountDEC = 42;
    });
    EXPECT_EQ(console().EditGuideStr.text(), "-40.00000");
    EXPECT_EQ(console().EditSpeedDECuSteps.text(), "1.50000");
    EXPECT_EQ(console().EditVitesseStr.text(), "50.00000");
    EXPECT_EQ(console().Panel_vitesse.text(), "50.00000");
    EXPECT_EQ(console().EditFactVitesse.text(), "1.25000");
    // The expected 1.1000000 has seven decimals, while the other speed texts have five. It equals
    // 55 / 50.
    EXPECT_EQ(console().EditFactVitesseCalc.text(), "1.1000000");
    EXPECT_EQ(console().EditEncRA.text(), "-1152000");
    EXPECT_EQ(console().EditEncDEC.text(), "42");

    // A measured speed of 0 and a tracking rate of 0: the factors cannot be computed.
    state().SpeedIntVEXA.V_Guidage_AD = 0;
    refresh_with([](ConsoleStatusRecord& s) { s.MeasuredSpeeds[ConsoleStatusRecord::kRaSpeed] = 0; });
    // A failed factor is shown as a marker text rather than stopping the refresh. Panel_vitesse,
    // written later in the same refresh, is still checked.
    EXPECT_EQ(console().EditFactVitesse.text(), "!!!!");
    EXPECT_EQ(console().EditFactVitesseCalc.text(), "???");
    // The rest of the refresh still ran.
    EXPECT_EQ(console().Panel_vitesse.text(), "50.00000");
}

TEST_F(ConsoleTest, KingPecAndPecPosition) {
    state().flags.KingActive = true;
    state().flags.PecActive = true;
    // Both flags on give "Actif" for both labels. The PEC position is then the phase rounded to a
    // whole number.
    refresh_with([](ConsoleStatusRecord& s) { s.PecPhase = 12.5; });
    EXPECT_EQ(console().LabelKing.text(), "Actif");
    EXPECT_EQ(console().LabelPEC.text(), "Actif");
    // 12.5 gives 12, not 13, so exact halves round to the even neighbour. -7.6 simply gives -8.
    EXPECT_EQ(console().EditPec_posi.text(), "12");  // halves to even
    refresh_with([](ConsoleStatusRecord& s) { s.PecPhase = -7.6; });
    EXPECT_EQ(console().EditPec_posi.text(), "-8");
    state().flags.PecActive = false;
    refresh_with([](ConsoleStatusRecord&) {});
    // With PecActive off, the position shows a fixed text whatever the phase is.
    EXPECT_EQ(console().EditPec_posi.text(), "Non disponible");
    EXPECT_EQ(console().LabelPEC.text(), "Inactif");
}

TEST_F(ConsoleTest, PecStateTextsAndButtonsForEachStateByte) {
    struct Case {
        int32_t byte9;
        const char* text;
        const char* activate;
        bool activate_enabled, others_enabled;
    };
    // The state is the low nibble of the status byte. Only state 0 leaves the four other PEC
    // buttons enabled. In states 2 and 3 even the activate button is off, although its text says
    // Désactiver.
    const Case cases[] = {
        {0, "Correction VEXA des erreurs périodiques inactive", "Activer", true, true},
        {1, "Correction VEXA des erreurs périodiques active", "Désactiver", true, false},
        {2, "En attente du passage à zéro pour synchronisation!", "Désactiver", false, false},
        {3, "Enregistrement des corrections en cours !", "Désactiver", false, false},
    };
    for (const Case& c : cases) {
        refresh_with([&](ConsoleStatusRecord& s) {
            // PecState is derived here the same way the test builds it, so both fields stay
            // consistent for every case.
            s.PecState = c.byte9 & 0x0F;
            s.StatusByte9 = c.byte9;
            s.PecIndex = 7;
            s.PecCounter = 1234;
            s.NextCorrection = 2048;
        });
        SCOPED_TRACE(c.byte9);
        EXPECT_EQ(console().Panel_info_pec.text(), c.text);
        EXPECT_EQ(console().ButtonActiverPEC.text(), c.activate);
        EXPECT_EQ(console().ButtonActiverPEC.enabled(), c.activate_enabled);
        for (ui::Button* b : {&console().ButtonEnregistrerPEC, &console().ButtonEffacerMem, &console().ButtonSauverPEC,
                              &console().ButtonCHargerPEC})
            EXPECT_EQ(b->enabled(), c.others_enabled) << b->name();
        // The index, counter and next-correction panels show their raw numbers in every state.
        EXPECT_EQ(console().Panel_Index_Pec.text(), "7");
        EXPECT_EQ(console().Panel_compteur_Pec.text(), "1234");
        EXPECT_EQ(console().Panel_prochaine_correction.text(), "2048");
    }
    // Another state leaves the text as it was.
    refresh_with([](ConsoleStatusRecord& s) { s.PecState = 9; });
    EXPECT_EQ(console().Panel_info_pec.text(), "Enregistrement des corrections en cours !");
}

TEST_F(ConsoleTest, ParkedControllerShowsParkInsteadOfItsSpeed) {
    refresh_with([](ConsoleStatusRecord& s) {
        // A parked controller replaces only the EditVitesseStr text with "PARK!". Panel_vitesse
        // still shows the rate with five decimals: 53.479 becomes "53.47900".
        s.ControllerRate = 53.479;
        s.ParkFlag = 1;
    });
    EXPECT_EQ(console().EditVitesseStr.text(), "PARK!");
    EXPECT_EQ(console().Panel_vitesse.text(), "53.47900");
    refresh_with([](ConsoleStatusRecord& s) { s.ParkFlag = 0; });
    EXPECT_EQ(console().EditVitesseStr.text(), "53.47900");
}

TEST_F(ConsoleTest, PecButtonsDriveTheControllerThroughThePoll) {
    console().ShowConsole();
    console().PageConsole.user_select(1);
    // Selecting the PEC page shrinks the client height from 355 to 213. Going back to page 0
    // restores 355.
    EXPECT_EQ(console().client_size().height, 213);
    poll();
    console().HandleMessageUpdate();
    ASSERT_EQ(console().Panel_info_pec.text(), "Correction VEXA des erreurs périodiques inactive");

    // The poll reads the status before it sends the requests: the next poll shows their effect.
    console().ButtonActiverPEC.user_click();
    poll();
    // The simulated RA device, number 0, already has PEC enabled after one poll. Its panel text
    // only changes after a second poll and a refresh.
    EXPECT_TRUE(controller().with_device(0, [](sim::Device& d) { return d.memory().pec_enabled(); }));
    poll();
    console().HandleMessageUpdate();
    EXPECT_EQ(console().Panel_info_pec.text(), "Correction VEXA des erreurs périodiques active");
    EXPECT_EQ(console().ButtonActiverPEC.text(), "Désactiver");
    EXPECT_FALSE(console().ButtonEffacerMem.enabled());

    console().ButtonActiverPEC.user_click();
    poll();
    EXPECT_FALSE(controller().with_device(0, [](sim::Device& d) { return d.memory().pec_enabled(); }));
    poll();
    console().HandleMessageUpdate();
    EXPECT_EQ(console().Panel_info_pec.text(), "Correction VEXA des erreurs périodiques inactive");

    set_sim_pec_word(5, 77);
    // Word 5 was set to 77 so that the erase click shows up as that word returning to 0.
    console().ButtonEffacerMem.user_click();
    poll();
    EXPECT_EQ(sim_pec_word(5), 0);
    console().ButtonEnregistrerPEC.user_click();
    poll();
    EXPECT_NE(controller().with_device(0, [](sim::Device& d) { return d.recording(); }), sim::Device::Recording::Off);
    poll();
    console().HandleMessageUpdate();
    EXPECT_EQ(console().Panel_info_pec.text(), "En attente du passage à zéro pour synchronisation!");
    EXPECT_FALSE(console().ButtonSauverPEC.enabled());
    EXPECT_FALSE(console().ButtonActiverPEC.enabled());

    // What went out, in order, all to the RA device.
    const auto sent = frames_since_mark();
    // Only PEC frames are kept, in the order they were sent. Each one must go to device 0.
    std::vector<std::array<uint8_t, 5>> pec;
    for (const ReceivedFrame& f : sent) {
        if (f.letter == 'L' || f.letter == 'e' || f.letter == 'E') {
            EXPECT_EQ(f.device, 0);
            pec.push_back({f.letter, f.p[0], f.p[1], f.p[2], f.p[3]});
        }
    }
    // The clicks were activate, deactivate, erase and record. They give two 'L' frames with the
    // same first parameter and values 1 then 0, then 'e', then 'E'.
    const std::vector<std::array<uint8_t, 5>> expected = {
        {'L', 0x2F, 1, 0, 0}, {'L', 0x2F, 0, 0, 0}, {'e', 0, 0, 0, 0}, {'E', 0, 0, 0, 0}};
    EXPECT_EQ(pec, expected);

    console().PageConsole.user_select(0);
    EXPECT_EQ(console().client_size().height, 355);
}

TEST_F(ConsoleTest, PecPageIsOffWhileTheHostDrivesTheCorrection) {
    console().ShowConsole();
    console().PageConsole.user_select(1);
    console().SetInternalPecPageEnabled(false);
    EXPECT_FALSE(console().TabSheetPEC.enabled());
    EXPECT_EQ(console().PageConsole.active_index(), 0);
    EXPECT_THROW(console().PageConsole.user_select(1), ui::UserActionError);
    console().SetInternalPecPageEnabled(true);
    console().PageConsole.user_select(1);
    EXPECT_EQ(console().PageConsole.active_index(), 1);
}

TEST_F(ConsoleTest, SaveAndLoadRoundTripAHundredWordsThroughTheController) {
    show_page(1);
    set_sim_pec_word(0, 0x1234);
    set_sim_pec_word(1, -500);
    set_sim_pec_word(99, 0x7FFF);
    // i * 37 - 1500 stays between -1426 and 2126 for i from 2 to 98, so every word fits in
    // int16_t.
    for (int i = 2; i < 99; ++i) set_sim_pec_word(i, static_cast<int16_t>(i * 37 - 1500));
    const std::string path = file_in_documents("table.ini");
    // Another section of an existing file is kept.
    write_text(path, "[Notes]\r\nmonture=EQ6\r\n");
    // The queued answer stands in for the user's choice in the save dialog.
    toolkit.queue_file_answer(path);
    console().ButtonSauverPEC.user_click();
    ASSERT_TRUE(toolkit.message_boxes().empty()) << toolkit.message_boxes().front().request.text;
    const std::string saved = ::vexa::testing::read_file(path);
    // Words are saved unsigned under BASE_1 to BASE_100. For example, 0x1234 becomes 4660 and -500
    // becomes 65036, that is 65536 - 500.
    EXPECT_TRUE(contains(saved, "[PEC]\r\nBASE_1=4660\r\nBASE_2=65036\r\n"));
    EXPECT_TRUE(contains(saved, "BASE_100=32767\r\n"));
    // The [Notes] section written before the save must survive it.
    EXPECT_TRUE(contains(saved, "[Notes]\r\nmonture=EQ6\r\n"));
    const auto dialogs = toolkit.file_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].request.kind, ui::FileDialogKind::Save);
    EXPECT_EQ(dialogs[0].request.default_extension, "ini");
    ASSERT_EQ(dialogs[0].request.filters.size(), 1u);
    EXPECT_EQ(dialogs[0].request.filters[0].pattern, "*.INI");
    // Every byte was asked for, once, at its address.
    const auto reads = frames_since_mark('J');
    // There are 200 reads because each of the 100 words is read as two bytes. The addresses rise
    // by one from 0x31.
    ASSERT_EQ(reads.size(), 200u);
    for (size_t k = 0; k < reads.size(); ++k) EXPECT_EQ(reads[k].p[0], 0x31 + k);

    // The table is erased before loading, so the words checked afterwards can only have come from
    // the file.
    controller().with_device(0, [](sim::Device& d) { d.memory().erase_pec_table(); });
    // The mark restarts the frame record, so only the load's writes are counted below.
    mark();
    toolkit.queue_file_answer(path);
    console().ButtonCHargerPEC.user_click();
    ASSERT_TRUE(toolkit.message_boxes().empty()) << toolkit.message_boxes().front().request.text;
    EXPECT_EQ(sim_pec_word(0), 0x1234);
    EXPECT_EQ(sim_pec_word(1), -500);
    EXPECT_EQ(sim_pec_word(99), 0x7FFF);
    for (int i = 2; i < 99; ++i) EXPECT_EQ(sim_pec_word(i), i * 37 - 1500);
    const auto writes = frames_since_mark('L');
    ASSERT_EQ(writes.size(), 100u);
    // One 'L' frame writes a whole word. Its first frame carries 0x31 and then the bytes of
    // 0x1234, 0x34 first and 0x12 second.
    const std::array<uint8_t, 4> first = {0x31, 0x34, 0x12, 0};
    EXPECT_EQ(writes[0].p, first);
    // The save button is enabled again once the load has ended.
    EXPECT_TRUE(console().ButtonSauverPEC.enabled());
}

TEST_F(ConsoleTest, LoadRefusesABadFileBeforeSendingAnything) {
    show_page(1);
    struct Case {
        const char* content;
        const char* message_part;
    };
    // The cases are a missing [PEC] section, text that is not a number, values above 65535 or
    // below -32768, and a fraction. Each message must name both the value and the key.
    const Case cases[] = {
        {"[Autre]\r\nBASE_1=5\r\n", "n'a pas de section [PEC]"},
        {"[PEC]\r\nBASE_1=5\r\nBASE_7=abc\r\n", "'abc' de la clé BASE_7"},
        {"[PEC]\r\nBASE_3=70000\r\n", "'70000' de la clé BASE_3"},
        {"[PEC]\r\nBASE_100=-32769\r\n", "'-32769' de la clé BASE_100"},
        {"[PEC]\r\nBASE_2=1.5\r\n", "'1.5' de la clé BASE_2"},
    };
    set_sim_pec_word(0, 99);
    const std::string path = file_in_documents("bad.ini");
    size_t boxes = 0;
    for (const Case& c : cases) {
        write_text(path, c.content);
        toolkit.queue_file_answer(path);
        console().ButtonCHargerPEC.user_click();
        const auto shown = toolkit.message_boxes();
        // message_boxes returns every box shown so far, so the expected count grows by one per
        // case.
        ASSERT_EQ(shown.size(), ++boxes) << c.content;
        EXPECT_TRUE(contains(shown.back().request.text, c.message_part)) << shown.back().request.text;
        EXPECT_TRUE(contains(shown.back().request.text, "Rien n'a été envoyé à VEXA II"));
        EXPECT_EQ(shown.back().request.kind, ui::MessageKind::Error);
    }
    // After all five refusals no 'L' frame was sent and word 0 still holds 99.
    EXPECT_TRUE(frames_since_mark('L').empty());
    EXPECT_EQ(sim_pec_word(0), 99);
}

TEST_F(ConsoleTest, LoadTakesSignedWordsAndMissingKeysAsZero) {
    show_page(1);
    set_sim_pec_word(2, 55);
    const std::string path = file_in_documents("partial.ini");
    // BASE_3 is absent, so word 2 must change from 55 to 0.
    write_text(path, pec_file("BASE_1=-500\r\nBASE_2=65535\r\n"));
    toolkit.queue_file_answer(path);
    console().ButtonCHargerPEC.user_click();
    EXPECT_TRUE(toolkit.message_boxes().empty());
    EXPECT_EQ(sim_pec_word(0), -500);
    // 65535 and -1 are both accepted and stored as the same 16-bit word.
    EXPECT_EQ(sim_pec_word(1), -1);
    EXPECT_EQ(sim_pec_word(2), 0);
    // Missing keys are written as well, so a load always sends 100 frames.
    EXPECT_EQ(frames_since_mark('L').size(), 100u);
}

TEST_F(ConsoleTest, SaveWaitsForABusyAxisAndStillWritesEveryWord) {
    show_page(1);
    for (int i = 0; i < 100; ++i) set_sim_pec_word(i, static_cast<int16_t>(1000 + i));
    // A relative move of the RA axis that lasts a few seconds.
    link::SendCommand(state().link, link::Command{link::cmd::MoveSteps, link::EncodeSteps(60000)}, 0, 0);
    // A 60000-step relative move keeps the RA axis busy while the save starts.
    ASSERT_TRUE(controller().moving(0));
    const std::string path = file_in_documents("busy.ini");
    toolkit.queue_file_answer(path);
    console().ButtonSauverPEC.user_click();
    ASSERT_TRUE(toolkit.message_boxes().empty()) << toolkit.message_boxes().front().request.text;
    const config::IniFile saved(path);
    // The default of -1 shows up as a failure if a key is missing. BASE_i holds the word at index
    // i - 1, that is 1000 + i - 1.
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(saved.read_integer("PEC", "BASE_" + std::to_string(i), -1), 999 + i) << i;
    // The wait is reported in the log, while the save still completes.
    EXPECT_TRUE(contains(log_text(), "Waiting >>> [TFormConsole.ButtonSauverPEC]"));
}

TEST_F(ConsoleTest, SaveFailsClearlyAndKeepsTheOldFileWhenTheAxisNeverStops) {
    show_page(1);
    const std::string path = file_in_documents("kept.ini");
    write_text(path, pec_file("BASE_1=11\r\n"));
    state().log.set_enabled(false);  // two minutes of waiting lines
    // The axis never stops, so the save has to give up after waiting.
    controller().set_stuck_moving(0, true);
    toolkit.queue_file_answer(path);
    console().ButtonSauverPEC.user_click();
    const auto shown = toolkit.message_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0].request.text, "toujours en mouvement")) << shown[0].request.text;
    // The old file is left byte for byte, and no read frame was sent.
    EXPECT_EQ(::vexa::testing::read_file(path), pec_file("BASE_1=11\r\n"));
    EXPECT_TRUE(frames_since_mark('J').empty());
    // The buttons come back once the transfer has ended.
    console().HandleMessageUpdate();
    // The save button stays disabled until the next refresh after the failed transfer.
    EXPECT_TRUE(console().ButtonSauverPEC.enabled());
}

TEST_F(ConsoleTest, CloseDuringASaveEndsItWithoutTouchingTheFreedConsole) {
    show_page(1);
    const std::string path = file_in_documents("closed.ini");
    write_text(path, pec_file("BASE_1=11\r\n"));
    state().log.set_enabled(false);
    controller().set_stuck_moving(0, true);
    // The host closes the connection from its own timer while the save waits for the axis.
    ui::Timer host_timer(toolkit);
    // After 500 ms this timer closes the connection. It can only fire while the save waits for the
    // axis, because that wait runs inside the click.
    host_timer.set_interval(500);
    host_timer.on_timer = [&] {
        // The timer disables itself first, so the close runs only once.
        host_timer.set_enabled(false);
        connection::CloseCodeursDevice(state());
    };
    host_timer.set_enabled(true);
    toolkit.queue_file_answer(path);
    // The reference is taken before the click, because console() can no longer give the form once
    // the close has cleared ConsoleForm.
    TFormConsole& form = console();
    form.ButtonSauverPEC.user_click();
    // The console went with the close, but lives on, hidden, until its handler has ended.
    EXPECT_EQ(state().ConsoleForm, nullptr);
    // The form is moved to RetiredConsole, so it outlives ConsoleForm until its click handler
    // returns.
    EXPECT_EQ(state().RetiredConsole.get(), static_cast<ConsoleWindow*>(&form));
    EXPECT_FALSE(form.visible());
    EXPECT_FALSE(form.Timer.enabled());
    const auto shown = toolkit.message_boxes();
    ASSERT_EQ(shown.size(), 1u);
    // The save ends with a message about the closed connection and leaves the file unchanged.
    EXPECT_TRUE(contains(shown[0].request.text, "la connexion a été fermée")) << shown[0].request.text;
    EXPECT_EQ(::vexa::testing::read_file(path), pec_file("BASE_1=11\r\n"));
}

TEST_F(ConsoleTest, SaveRetriesARefusedReadAndFailsWhenAByteNeverComes) {
    show_page(1);
    set_sim_pec_word(0, 0x1234);
    const std::string path = file_in_documents("retry.ini");
    // With two refused frames the save still succeeds, so a refused read is sent again.
    controller().nak_next_frames(2);
    toolkit.queue_file_answer(path);
    console().ButtonSauverPEC.user_click();
    ASSERT_TRUE(toolkit.message_boxes().empty());
    EXPECT_EQ(config::IniFile(path).read_integer("PEC", "BASE_1", -1), 4660);

    write_text(path, pec_file("BASE_1=11\r\n"));
    // Three refusals make the save fail. The message names the key and address of the first word,
    // and the file keeps its old content.
    controller().nak_next_frames(3);
    toolkit.queue_file_answer(path);
    console().ButtonSauverPEC.user_click();
    const auto shown = toolkit.message_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.text,
              "Sauvegarde PEC impossible : VEXA II n'a pas répondu à la lecture du mot BASE_1 (adresse 0x31). Le "
              "fichier n'a pas été écrit.");
    EXPECT_EQ(::vexa::testing::read_file(path), pec_file("BASE_1=11\r\n"));
}

TEST_F(ConsoleTest, SaveAndLoadNeedTheConnectionsPort) {
    show_page(1);
    // Without an open port, both buttons stop before any file dialog opens and each shows its own
    // message.
    state().link.PortHandle.reset();
    console().ButtonSauverPEC.user_click();
    console().ButtonCHargerPEC.user_click();
    const auto shown = toolkit.message_boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(contains(shown[0].request.text, "Sauvegarde PEC impossible : le port COM n'est pas ouvert"));
    EXPECT_TRUE(contains(shown[1].request.text, "Chargement PEC impossible : le port COM n'est pas ouvert"));
    EXPECT_TRUE(toolkit.file_dialogs().empty());
}

TEST_F(ConsoleTest, CancelledFileDialogsDoNothing) {
    show_page(1);
    // A nullopt answer is a cancelled dialog. Neither button then shows a box or sends any frame.
    toolkit.queue_file_answer(std::nullopt);
    console().ButtonSauverPEC.user_click();
    toolkit.queue_file_answer(std::nullopt);
    console().ButtonCHargerPEC.user_click();
    EXPECT_TRUE(toolkit.message_boxes().empty());
    EXPECT_TRUE(frames_since_mark('J').empty());
    EXPECT_TRUE(frames_since_mark('L').empty());
}

TEST_F(ConsoleTest, DecSendMovesTheDecAxisByTheStepsTyped) {
    show_page(0);
    // Text that is not a number sends nothing. "-500" sends one 'p' frame to the DEC device,
    // number 1, with the encoded steps.
    console().EditSendDA.user_type("abc");
    console().ButtonDECsend.user_click();
    EXPECT_TRUE(frames_since_mark('p').empty());

    console().EditSendDA.user_type("-500");
    console().ButtonDECsend.user_click();
    const auto moves = frames_since_mark('p');
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].device, 1);
    EXPECT_EQ(moves[0].p, link::EncodeSteps(-500));
}

TEST(ConsoleTexts, SignedHoursAndTwoDigits) {
    // The sign is followed by a space, and the magnitude is padded to two digits.
    EXPECT_EQ(FormatSignedHours(5), "+ 05");
    EXPECT_EQ(FormatSignedHours(-3), "- 03");
    EXPECT_EQ(FormatSignedHours(12), "+ 12");
    EXPECT_EQ(FormatSignedHours(-11), "- 11");
    EXPECT_EQ(FormatTwoDigits(7), "07");
    EXPECT_EQ(FormatTwoDigits(42), "42");
}

}  // namespace
}  // namespace vexa::windows::testing
