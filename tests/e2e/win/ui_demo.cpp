// Shows a form of the Win32 toolkit backend with most control kinds and the driver's pictures,
// modally, while a window timer ticks and a worker thread updates a panel through calls onto
// the user-interface thread; then a question box, an open dialog and a small search window.
// Prints where its controls are on screen (so that a test can click them), then what the user
// did; last, a progress box stays up for a few seconds while no message is processed.
// Exit code 0: every step ended as the test drives it; 2: otherwise; 1: error.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/win32/wide_text.h"
#include "ui/drawings.h"
#include "ui/file_dialog.h"
#include "ui/form.h"
#include "ui/system_toolkit.h"
#include "ui/timer.h"

namespace {

using namespace vexa::ui;

// Used as the form's title and by screen_centre, which finds the window by this exact text.
constexpr const char* kCaption = "Démo VEXA II — boîte à outils";

// Each line is flushed at once, so the test can read control positions while the modal form is
// still running.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Where the centre of a control lies on the screen.
std::string screen_centre(const Form& form, const Rect& r) {
    // The window handle is found by the caption, which the form must already be showing.
    const std::wstring caption = vexa::platform::win32::widen(form.caption());
    HWND hwnd = FindWindowW(nullptr, caption.c_str());
    // Centre in client coordinates, which ClientToScreen then maps to the screen. For example, the
    // OK button at {332, 342, 80, 27} gives (372, 355) before mapping.
    POINT p{r.left + r.width / 2, r.top + r.height / 2};
    ClientToScreen(hwnd, &p);
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Owns the demo form and records, in clicked, the name of the last button whose on_click ran.
struct DemoForm {
    explicit DemoForm(Toolkit& tk) : form(tk, "Form_Demo", kCaption, {520, 380}) {
        auto& title = form.add<Label>("LabelTitre", {12, 10, 300, 20});
        title.set_text("Orientation du télescope");
        title.set_font({16, true, Color{0, 110, 0}});

        auto& radio = form.add<RadioGroup>("RadioGroupEtatTelescope", {12, 36, 160, 70});
        radio.set_text("État actuel du télescope ");
        radio.set_items({" Retourné", " Non retourné"});

        auto& est = form.add<Picture>("Image_Zenith_Est", {184, 36, 110, 110});
        est.set_painter([](Canvas& c) { draw_mount(c, TubeSide::East); });
        // Both zenith pictures share one place; the radio handler shows exactly one of them.
        auto& ouest = form.add<Picture>("Image_Zenith_Ouest", {184, 36, 110, 110});
        ouest.set_painter([](Canvas& c) { draw_mount(c, TubeSide::West); });
        ouest.set_visible(false);
        auto& pied = form.add<Picture>("Image_Pied", {304, 36, 90, 110});
        pied.set_painter([](Canvas& c) { draw_pier(c, Hemisphere::North); });
        auto& sud = form.add<Picture>("Image_Pied_HemisphereSud", {404, 36, 90, 110});
        sud.set_painter([](Canvas& c) { draw_pier(c, Hemisphere::South); });
        auto& feu = form.add<Picture>("Image_Feu", {12, 112, 40, 69});
        feu.set_painter([](Canvas& c) { draw_signal(c, SignalLamp::Green); });
        auto& danger = form.add<Picture>("Image_Avertissement", {60, 120, 48, 48});
        danger.set_painter([](Canvas& c) { draw_warning(c); });
        auto& tube = form.add<Label>("LabelTubeEst", {184, 150, 110, 16});
        tube.set_text("(Tube à l'Est)");
        // Item 1 shows the west picture and the west caption, and any other index shows the east
        // ones. Controls are looked up by name on each click.
        radio.on_click = [this] {
            const bool west = form.control<RadioGroup>("RadioGroupEtatTelescope").item_index() == 1;
            form.control<Picture>("Image_Zenith_Ouest").set_visible(west);
            form.control<Picture>("Image_Zenith_Est").set_visible(!west);
            form.control<Label>("LabelTubeEst").set_text(west ? "(Tube à l'Ouest)" : "(Tube à l'Est)");
        };
        // Index 0 starts in agreement with the initial pictures: east shown, west hidden.
        radio.set_item_index(0);

        auto& pages = form.add<PageControl>("PageControlDemo", {12, 188, 300, 140});
        // Tab sheets get empty bounds and hang under pages; the controls added with &p1 or &p2 are
        // placed relative to their sheet.
        auto& p1 = form.add<TabSheet>("TabSheetParametres", {}, &pages);
        p1.set_text("Paramètres");
        auto& p2 = form.add<TabSheet>("TabSheetAide", {}, &pages);
        p2.set_text("Aide");
        auto& lr = form.add<Label>("LabelResol", {8, 10, 80, 16}, &p1);
        lr.set_text("Résolution");
        auto& resol = form.add<Edit>("Edit_Resol_AD", {92, 6, 90, 21}, &p1);
        resol.set_text("4608000");
        resol.set_hint("upas/tour");
        auto& dir = form.add<CheckBox>("CheckBox_DIR_AD", {192, 8, 90, 18}, &p1);
        dir.set_text("Inverse");
        dir.set_checked(true);
        auto& accel = form.add<ComboBox>("ComboBox_Accel_AD", {92, 36, 110, 21}, &p1);
        accel.set_style(ComboBox::Style::DropDownList);
        accel.set_items({"douce", "modérée", "forte", "brusque"});
        accel.set_item_index(1);
        auto& la = form.add<Label>("LabelAccel", {8, 40, 80, 16}, &p1);
        la.set_text("Accel");
        // Range 25 to 100 in steps of 25, starting at 50; one click on the up arrow gives 75,
        // which is printed as spin= after the form closes.
        auto& courant = form.add<SpinEdit>("SpinEdit_A_Lent_AD", {92, 66, 70, 21}, &p1);
        courant.set_min(25);
        courant.set_max(100);
        courant.set_increment(25);
        courant.set_value(50);
        auto& lc = form.add<Label>("LabelCourant", {8, 70, 80, 16}, &p1);
        lc.set_text("Courant (%)");
        auto& aide = form.add<Label>("LabelAide", {8, 10, 270, 40}, &p2);
        aide.set_text("Pas d'aide pour les montures à fourche...");

        auto& group = form.add<GroupBox>("GroupBoxEtat", {324, 188, 184, 140});
        group.set_text("Recherche");
        auto& frame = form.add<Panel>("Panel1", {8, 18, 168, 33}, &group);
        frame.set_bevel(Panel::Bevel::Lowered);
        // Sits 4 px inside Panel1 on each side: 8+4=12, 18+4=22, 168-8=160, 33-8=25, so the
        // lowered bevel frames the text.
        auto& info = form.add<Panel>("Panel_Info", {12, 22, 160, 25}, &group);
        info.set_bevel(Panel::Bevel::None);
        info.set_text("Recherche VEXA sur COM 0");
        auto& progress = form.add<ProgressBar>("ProgressBarProgrammer", {8, 60, 168, 16}, &group);
        progress.set_smooth(true);
        auto& ticks = form.add<Label>("LabelTics", {8, 86, 168, 16}, &group);
        ticks.set_text("Tics : 0");

        // Enter presses OK and Escape presses cancel; each gives its modal result and records its
        // own name in clicked.
        auto& ok = form.add<Button>("validation", {332, 342, 80, 27});
        ok.set_text("&OK");
        ok.set_default(true);
        ok.set_modal_result(ModalResult::Ok);
        ok.on_click = [this] { clicked = "validation"; };
        auto& cancel = form.add<Button>("Button_Cancel", {424, 342, 80, 27});
        cancel.set_text("&Annuler");
        cancel.set_cancel(true);
        cancel.set_modal_result(ModalResult::Cancel);
        cancel.on_click = [this] { clicked = "Button_Cancel"; };
    }

    Form form;
    std::string clicked = "none";
};

int run() {
    vexa::platform::FakeClock unused_clock;  // Windows times its own timers
    const auto toolkit = make_system_toolkit(unused_clock);
    DemoForm demo(*toolkit);
    Form& form = demo.form;

    Timer timer(*toolkit);
    timer.set_interval(200);
    int ticks = 0;
    // Runs on the UI thread every 200 ms; each tick adds 10 to the progress bar, capped at 100
    // after 10 ticks, about 2 s.
    timer.on_timer = [&] {
        ++ticks;
        form.control<Label>("LabelTics").set_text("Tics : " + std::to_string(ticks));
        form.control<ProgressBar>("ProgressBarProgrammer").set_position(std::min(100, ticks * 10));
    };

    std::atomic<int> updates{0};
    std::jthread worker;
    // Runs once the form is on screen, so the printed coordinates are real and the timer and
    // worker start only with the modal loop.
    form.on_show = [&] {
        timer.set_enabled(true);
        say("window=" + form.caption());
        // A rectangle meant for the second radio item: left 12+8=20, top 36+16+27=79, 140 by 20,
        // so the centre is (90, 89) in client coordinates.
        say("radio_west_at=" + screen_centre(form, {12 + 8, 36 + 16 + 27, 140, 20}));
        say("ok_at=" + screen_centre(form, form.control<Button>("validation").client_bounds()));
        say("cancel_at=" + screen_centre(form, form.control<Button>("Button_Cancel").client_bounds()));
        const Rect spin = form.control<SpinEdit>("SpinEdit_A_Lent_AD").client_bounds();
        // An 8 by 4 area 12 px left of the spin's right edge and 2 px below its top, with its
        // centre at (right-8, top+4), on the up arrow.
        say("spin_up_at=" + screen_centre(form, {spin.right() - 12, spin.top + 2, 8, 4}));
        // The worker captures run's locals by reference, so it is joined below before they go.
        // Each of its five steps waits 100 ms and then hands the panel update to the UI thread,
        // passing the stop token so the wait can end on stop.
        worker = std::jthread([&](std::stop_token stop) {
            for (int port = 1; port <= 5 && !stop.stop_requested(); ++port) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const bool ran = toolkit->run_on_ui_thread(
                    [&, port] {
                        form.control<Panel>("Panel_Info").set_text("Recherche VEXA sur COM " + std::to_string(port));
                        form.repaint();
                        ++updates;
                    },
                    stop);
                // A false result ends the loop, so no later port is shown.
                if (!ran) break;
            }
        });
    };

    // Blocks until OK, Cancel or a close; timer ticks and the worker's UI calls are processed
    // inside this modal loop.
    const ModalResult result = form.show_modal();
    // The timer stops first, then the worker is asked to stop and joined. updates and ticks are
    // read only after this, and no callback can touch the form later.
    timer.set_enabled(false);
    worker.request_stop();
    if (worker.joinable()) worker.join();

    say(std::string("result=") + (result == ModalResult::Ok ? "Ok" : result == ModalResult::Cancel ? "Cancel" : "other"));
    say("clicked=" + demo.clicked);
    say("radio=" + std::to_string(form.control<RadioGroup>("RadioGroupEtatTelescope").item_index()));
    say("west_picture_shown=" + std::string(form.control<Picture>("Image_Zenith_Ouest").visible() ? "1" : "0"));
    say("timer_ticks_positive=" + std::string(ticks > 0 ? "1" : "0"));
    say("worker_updates=" + std::to_string(updates.load()));
    say("panel=" + form.control<Panel>("Panel_Info").text());
    say("spin=" + std::to_string(form.control<SpinEdit>("SpinEdit_A_Lent_AD").value()));

    const ModalResult answer = toolkit->message_box("Démo terminée. Enregistrer le résultat ?", MessageKind::Confirmation, MessageButtons::YesNo);
    say(std::string("message=") + (answer == ModalResult::Yes ? "Yes" : answer == ModalResult::No ? "No" : "other"));

    // Writes demo.ini in the current directory so that the open dialog has a file to choose.
    std::ofstream("demo.ini") << "[PEC]\nBASE_1=4660\n";
    FileDialog open(*toolkit, FileDialogKind::Open);
    open.set_title("Charger les paramètres");
    open.set_filter("INI|*.INI");
    open.set_default_extension("ini");
    const bool chosen = open.execute();
    const std::string file = open.file_name();
    // Accepted only when the chosen path ends in "demo.ini", 8 characters; the size test keeps
    // substr within the string.
    const bool file_ok = chosen && file.size() >= 8 && file.substr(file.size() - 8) == "demo.ini";
    say("file_chosen=" + std::string(file_ok ? "demo.ini" : "none"));

    // A search window: the Escape key presses its cancel button, which closes it.
    Form search(*toolkit, "Form_scan_vexa", "Recherche de VEXA", {277, 111});
    search.set_stay_on_top(true);
    auto& info = search.add<Panel>("Panel_Info", {16, 16, 257, 33});
    info.set_text("Recherche VEXA sur COM 1");
    auto& frame = search.add<Panel>("Panel1", {99, 68, 85, 32});
    frame.set_bevel(Panel::Bevel::Lowered);
    auto& stop = search.add<Button>("Button_Cancel", {104, 72, 75, 25});
    stop.set_text("&Annuler");
    stop.set_cancel(true);
    // The handler changes the text and disables the button before closing, so the text printed
    // after show_modal shows that it ran.
    stop.on_click = [&] {
        stop.set_text("Patientez....");
        stop.set_enabled(false);
        search.close(ModalResult::Cancel);
    };
    const ModalResult searched = search.show_modal();
    say(std::string("search=") + (searched == ModalResult::Cancel ? "Cancel" : "other") + " " + stop.text());

    // A progress box shown without a message loop behind it: it must be painted at once.
    {
        // The box lives only in this block and is destroyed after the sleep.
        Form box(*toolkit, "ProcessingBox", "Traitement VEXA II", {297, 65});
        box.set_border_style(BorderStyle::None);
        box.set_stay_on_top(true);
        auto& message = box.add<Panel>("Panel1", {0, 0, 297, 65});
        message.set_text("Lecture version firmware....");
        message.set_font({13, false, colors::black});
        auto& status = box.add<Label>("LabelStatus", {10, 44, 200, 14}, &message);
        status.set_font({11, false, colors::black});
        // show is not modal; repaint paints the box now, since the Sleep below processes no
        // message that would paint it.
        box.show();
        box.repaint();
        say("processing_shown=1");
        Sleep(4000);  // a long step that processes no messages
    }

    // Exit 0 needs every driven step: OK pressed, at least one tick, exactly five worker updates,
    // Yes, demo.ini chosen and the search cancelled.
    const bool all = result == ModalResult::Ok && ticks > 0 && updates == 5 && answer == ModalResult::Yes && file_ok &&
                     searched == ModalResult::Cancel;
    return all ? 0 : 2;
}

}  // namespace

// Any std::exception from the demo is printed as an error= line and gives exit code 1.
int wmain() {
    try {
        return run();
    } catch (const std::exception& e) {
        say(std::string("error=") + e.what());
        return 1;
    }
}
