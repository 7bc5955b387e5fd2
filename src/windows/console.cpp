/*
 * Builds the console's two pages in code and keeps them current: each Timer tick (once a second,
 * only while the window is shown) and each kConsoleRefreshMessage copies state_.ConsoleStatus
 * under SpeedLock and rewrites every text from that copy. PEC buttons either raise a flag in
 * state_.PecRequests under PecRecordLock, or run a table save or load through run_transfer. busy_
 * counts the handlers that wait on the controller and feeds Busy(), while transfer_running_ keeps
 * the table buttons off during a transfer. The window's height follows the active page.
 */
#include "windows/console.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

#include "base/driver_error.h"
#include "base/text.h"
#include "axis/moves.h"
#include "windows/console_texts.h"
#include "windows/pec_table.h"

namespace vexa::windows {

namespace {

// Client size of the Infos page. With kInfosHeight at 375 the frame adds 20 pixels, so the PEC
// page (kPecHeight 233) gets a client height of 213.
constexpr int kClientWidth = 386;
constexpr int kClientHeight = 355;
// What the frame of the tool window adds to the client height.
constexpr int kFrameHeight = TFormConsole::kInfosHeight - kClientHeight;
// Gap between the window and the edges of the screen's work area.
constexpr int kScreenMargin = 8;

// Shared hint of the three edits filled from the encoder measurements and their ratio.
constexpr const char* kSpeedHint = "Base mesure encodeurs";

// Positions in state_.PecRequests. set_request marks one of them with at(), which throws
// std::out_of_range for an index past the end of the array.
enum PecRequest : size_t { kPecOn = 0, kPecOff = 1, kPecErase = 2, kPecRecord = 3 };

// File dialog request shared by load and save: only *.INI files are listed, with "ini" as the
// default extension.
ui::FileRequest pec_file_request(ui::FileDialogKind kind) {
    ui::FileRequest r;
    r.kind = kind;
    r.filters = {{"INI", "*.INI"}};
    r.default_extension = "ini";
    return r;
}

// Marks a handler that waits for the controller, on every path.
class Waiting {
public:
    // One construction is paired with one destruction, so busy_ drops back and the flag clears
    // even when the handler leaves by an exception. busy_ is a count, so overlapping handlers keep
    // Busy() true until the last one ends.
    Waiting(int& busy, bool& flag) : busy_(busy), flag_(flag) {
        ++busy_;
        flag_ = true;
    }
    ~Waiting() {
        --busy_;
        flag_ = false;
    }
    // Copying would cause a second decrement for the same increment.
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    int& busy_;
    bool& flag_;
};

}  // namespace

// Members are initialised in their declaration order in the header, which puts every page and
// group box before the controls that field and value_panel place on them. state_ comes last, so no
// helper called in this list may use it.
TFormConsole::TFormConsole(DriverState& state)
    : ui::Form(*state.platform.toolkit, "FormConsole", kConsoleCaption, {kClientWidth, kClientHeight}),
      PageConsole(add<ui::PageControl>("PageConsole", {0, 0, kClientWidth, kClientHeight})),
      TabSheetInfo(add<ui::TabSheet>("TabSheetInfo", {}, &PageConsole)),
      TabSheetPEC(add<ui::TabSheet>("TabSheetPEC", {}, &PageConsole)),
      EditGuideStr(field("EditGuideStr", "Vitesse Alpha (µstep/sec)", 6, &TabSheetInfo)),
      EditSpeedDECuSteps(field("EditSpeedDECuSteps", "Vitesse Delta (µstep/sec)", 30, &TabSheetInfo)),
      EditEncRA(field("EditEncRA", "Encodeurs RA", 54, &TabSheetInfo)),
      EditEncDEC(field("EditEncDEC", "Encodeurs DEC", 78, &TabSheetInfo)),
      EditFactVitesse(field("EditFactVitesse", "Facteur de vitesse", 102, &TabSheetInfo)),
      EditVitesseStr(field("EditVitesseStr", "Vitesse VEXA (µstep/sec)", 126, &TabSheetInfo)),
      EditAngleHor(field("EditAngleHor", "Angle Horaire", 150, &TabSheetInfo)),
      GroupBoxVitesses(add<ui::GroupBox>("GroupBoxVitesses", {6, 176, 366, 110}, &TabSheetInfo)),
      LabelKing(add<ui::Label>("LabelKing", {112, 20, 64, 16}, &GroupBoxVitesses)),
      LabelPEC(add<ui::Label>("LabelPEC", {290, 20, 64, 16}, &GroupBoxVitesses)),
      EditFactVitesseCalc(field("EditFactVitesseCalc", "Vitesse relative :", 44, &GroupBoxVitesses, 188)),
      EditPec_posi(field("EditPec_posi", "PEC TARVO position (sec d'arc)", 78, &GroupBoxVitesses, 188)),
      EditSendDA(add<ui::Edit>("EditSendDA", {174, 296, 106, 21}, &TabSheetInfo)),
      ButtonDECsend(add<ui::Button>("ButtonDECsend", {288, 295, 84, 23}, &TabSheetInfo)),
      // Left column: the speed needs the wider panel; right column: the longer captions.
      Panel_vitesse(value_panel("Panel_vitesse", "Vitesse Actuelle", 8, 8, 96, 80)),
      Panel_Index_Pec(value_panel("Panel_Index_Pec", "Index Pec", 192, 8, 122, 56)),
      Panel_compteur_Pec(value_panel("Panel_compteur_Pec", "Compteur Pec", 8, 36, 96, 80)),
      Panel_prochaine_correction(value_panel("Panel_prochaine_correction", "Prochaine Correction", 192, 36, 122, 56)),
      ButtonActiverPEC(add<ui::Button>("ButtonActiverPEC", {8, 68, 104, 25}, &TabSheetPEC)),
      ButtonCHargerPEC(add<ui::Button>("ButtonCHargerPEC", {8, 98, 104, 25}, &TabSheetPEC)),
      ButtonSauverPEC(add<ui::Button>("ButtonSauverPEC", {118, 98, 104, 25}, &TabSheetPEC)),
      ButtonEffacerMem(add<ui::Button>("ButtonEffacerMem", {118, 68, 104, 25}, &TabSheetPEC)),
      ButtonEnregistrerPEC(add<ui::Button>("ButtonEnregistrerPEC", {228, 68, 144, 25}, &TabSheetPEC)),
      GroupBoxInfoPec(add<ui::GroupBox>("GroupBoxInfoPec", {6, 130, 366, 50}, &TabSheetPEC)),
      Panel_info_pec(add<ui::Panel>("Panel_info_pec", {8, 18, 350, 24}, &GroupBoxInfoPec)),
      Timer(*state.platform.toolkit),
      state_(state) {
    // The tool-window frame is the one kFrameHeight was measured for. The Designed position lets
    // place_on_screen's origin stand.
    set_border_style(ui::BorderStyle::ToolWindow);
    set_stay_on_top(true);
    set_position(ui::FormPosition::Designed);
    PageConsole.set_style(ui::PageControl::Style::Buttons);
    TabSheetInfo.set_text("Infos");
    TabSheetPEC.set_text("PEC Interne");
    build_infos_page();
    build_pec_page();
    PageConsole.set_active_index(0);
    PageConsole.on_change = [this] { PageConsoleChange(); };

    // 1000 ms gives the once-a-second refresh. The timer stays off until FormShow enables it.
    Timer.set_interval(1000);
    Timer.on_timer = [this] { HandleMessageUpdate(); };
    on_show = [this] { FormShow(); };
    on_hide = [this] { FormHide(); };
    // A posted refresh request runs the same update at once, without waiting for the next tick.
    on_window_message(kConsoleRefreshMessage, [this] { HandleMessageUpdate(); });
    // The host may already drive the correction from the saved settings.
    SetInternalPecPageEnabled(!state_.flags.PecActive);
}

// StopTimer swallows any error, so destruction never throws from here.
TFormConsole::~TFormConsole() { StopTimer(); }

// The label sits 3 pixels lower than the edit so the texts line up. The edit spans from label end
// plus 6 to parent width minus 6. For example, in GroupBoxVitesses (width 366) with label_width
// 188, the edit goes from 202 to 360 and is 158 wide. Edits are read-only displays.
ui::Edit& TFormConsole::field(const char* name, const char* caption, int top, ui::Control* parent, int label_width) {
    // Edits end 6 pixels inside the right edge of their page or group box.
    const int left = 8 + label_width + 6;
    const int right = parent->bounds().width - 6;
    add<ui::Label>(std::string("Label_") + name, {8, top + 3, label_width, 16}, parent).set_text(caption);
    ui::Edit& edit = add<ui::Edit>(name, {left, top, right - left, 21}, parent);
    edit.set_read_only(true);
    return edit;
}

// The panel starts 2 pixels after its label. For example, Panel_Index_Pec has its label at 192
// (width 122) and its panel at 316 (width 56), ending at 372.
ui::Panel& TFormConsole::value_panel(const char* name, const char* caption, int left, int top, int label_width,
                                     int panel_width) {
    add<ui::Label>(std::string("Label_") + name, {left, top + 3, label_width, 16}, &TabSheetPEC).set_text(caption);
    ui::Panel& panel = add<ui::Panel>(name, {left + label_width + 2, top, panel_width, 22}, &TabSheetPEC);
    panel.set_bevel(ui::Panel::Bevel::Lowered);
    return panel;
}

void TFormConsole::build_infos_page() {
    for (ui::Edit* e : {&EditGuideStr, &EditFactVitesse, &EditSpeedDECuSteps}) e->set_hint(kSpeedHint);
    EditVitesseStr.set_hint("Dans Mémoire VEXA");
    GroupBoxVitesses.set_text("Vitesses différentielles");
    add<ui::Label>("Label_King", {8, 20, 102, 16}, &GroupBoxVitesses).set_text("Vitesse de King :");
    add<ui::Label>("Label_PEC", {186, 20, 102, 16}, &GroupBoxVitesses).set_text("Vitesse de PEC :");
    add<ui::Label>("Label_calcul", {8, 60, 188, 16}, &GroupBoxVitesses).set_text("(calcul)");
    // The caption of the relative speed takes two lines: the edit stands between them.
    const ui::Rect calc = EditFactVitesseCalc.bounds();
    EditFactVitesseCalc.set_bounds({calc.left, 50, calc.width, calc.height});
    // Placeholders until the first refresh writes "Actif" or "Inactif".
    LabelKing.set_text("????");
    LabelPEC.set_text("????");
    add<ui::Label>("Label_SendDA", {8, 299, 164, 16}, &TabSheetInfo).set_text("Déplacement DEC (µstep)");
    // ButtonDECsendClick parses this text, so it starts as a valid number.
    EditSendDA.set_text("0");
    EditSendDA.set_hint("Nombre de pas dont déplacer l'axe DEC");
    ButtonDECsend.set_text("Envoyer");
    ButtonDECsend.on_click = [this] { ButtonDECsendClick(); };
}

void TFormConsole::build_pec_page() {
    ButtonActiverPEC.set_text("Activer");
    ButtonCHargerPEC.set_text("Charger Pec");
    ButtonCHargerPEC.set_hint("Prendre les données d'un fichier et les mettre dans le PEC interne");
    ButtonSauverPEC.set_text("Sauver Pec ");
    ButtonSauverPEC.set_hint("Prendre les données du PEC interne et les mettre dans un fichier");
    ButtonEffacerMem.set_text("Effacer PEC");
    ButtonEffacerMem.set_hint("Il est conseillé d'effacer la mémoire avant de lancer l'enregistrement!");
    ButtonEnregistrerPEC.set_text("Enregistrer Corrections");
    GroupBoxInfoPec.set_text("Info PEC");
    Panel_info_pec.set_bevel(ui::Panel::Bevel::None);
    ButtonActiverPEC.on_click = [this] { ButtonActiverPECClick(); };
    ButtonCHargerPEC.on_click = [this] { ButtonCHargerPECClick(); };
    ButtonSauverPEC.on_click = [this] { ButtonSauverPECClick(); };
    ButtonEffacerMem.on_click = [this] { ButtonEffacerMemClick(); };
    ButtonEnregistrerPEC.on_click = [this] { ButtonEnregistrerPECClick(); };
}

// Resizing for the Infos page comes before placement, so place_on_screen measures the frame the
// window will show with.
void TFormConsole::ShowConsole() {
    PageConsole.set_active_index(0);
    PageConsoleChange();
    place_on_screen();
    show();
}

// The first time, the console goes to the top right corner of the work area: in sight, and away
// from the middle of the screen where the host shows its own views.
void TFormConsole::place_on_screen() {
    // Only the first call places the window. Later shows keep wherever it was left.
    if (placed_) return;
    // The native window must exist for window_rect to return real frame sizes.
    realize();
    const ui::Rect area = toolkit().work_area();
    const ui::Rect frame = window_rect();
    // For example, a work area at 0 of width 1920 and a frame 392 wide give 1920 − 392 − 8 = 1520.
    // The max keeps the left edge inside the area when the frame is wider than the area.
    const int left = std::max(area.left, area.left + area.width - frame.width - kScreenMargin);
    const int top = area.top + kScreenMargin;
    // The origin is recorded as the designed one and the realised window is moved there too.
    set_designed_origin({left, top});
    move_window({left, top});
    placed_ = true;
}

void TFormConsole::StartTimer() { Timer.set_enabled(true); }

// Called from FormHide and the destructor. Any error from the timer is dropped, so both always
// complete.
void TFormConsole::StopTimer() {
    try {
        Timer.set_enabled(false);
    } catch (...) {
    }
}

// Each show starts on the Infos page and resumes the refresh.
void TFormConsole::FormShow() {
    PageConsole.set_active_index(0);
    StartTimer();
}

void TFormConsole::FormHide() { StopTimer(); }

// Index 1 is the PEC page. It gives a client height of 233 − 20 = 213; the Infos page gives 375 −
// 20 = 355. The pages are then fitted to the page area of the resized control.
void TFormConsole::PageConsoleChange() {
    const int height = PageConsole.active_index() == 1 ? kPecHeight : kInfosHeight;
    const int client_height = height - kFrameHeight;
    set_client_size({kClientWidth, client_height});
    PageConsole.set_bounds({0, 0, kClientWidth, client_height});
    for (ui::TabSheet* page : PageConsole.pages()) page->set_bounds(PageConsole.page_area());
}

void TFormConsole::SetInternalPecPageEnabled(bool enabled) {
    // When the PEC page is shown as it gets disabled, the window goes back to Infos and resizes
    // first, so it never stays on a page whose controls are off.
    if (!enabled && PageConsole.active_index() == TabSheetPEC.page_index()) {
        PageConsole.set_active_index(0);
        PageConsoleChange();
    }
    TabSheetPEC.set_enabled(enabled);
}

void TFormConsole::HandleMessageUpdate() {
    ConsoleStatusRecord c;
    {
        // The lock is held only for the copy, so the poll is never held up while texts and
        // controls are written.
        const Guard guard(state_.SpeedLock);
        c = state_.ConsoleStatus;
    }
    // Any std::exception raised while writing the texts is logged and the refresh ends there,
    // leaving later controls with their previous texts.
    try {
        const double measured_ra = c.MeasuredSpeeds[ConsoleStatusRecord::kRaSpeed];
        EditGuideStr.set_text(text::fixed(measured_ra, 5));
        EditVitesseStr.set_text(text::fixed(c.ControllerRate, 5));
        EditEncRA.set_text(std::to_string(c.RawCountAD));
        EditFactVitesse.set_text(SpeedFactorText(c.ControllerRate, measured_ra));
        EditSpeedDECuSteps.set_text(text::fixed(c.MeasuredSpeeds[ConsoleStatusRecord::kDecSpeed], 5));
        EditEncDEC.set_text(std::to_string(c.RawCountDEC));
        EditAngleHor.set_text(HourAngleText(c.HourAngleHours, c.HourAngleMinutes, c.HourAngleSeconds));
        EditPec_posi.set_text(PecPositionText(c.PecPhase, state_.flags.PecActive));
        LabelKing.set_text(state_.flags.KingActive ? "Actif" : "Inactif");
        LabelPEC.set_text(state_.flags.PecActive ? "Actif" : "Inactif");
        EditFactVitesseCalc.set_text(RelativeRateText(c.TrackingRate, state_.SpeedIntVEXA.V_Guidage_AD));
        Panel_Index_Pec.set_text(std::to_string(c.PecIndex));
        Panel_compteur_Pec.set_text(std::to_string(c.PecCounter));
        Panel_prochaine_correction.set_text(std::to_string(c.NextCorrection));
        // Copied before the PARK! override just below, so the panel keeps the number while the
        // edit shows "PARK!".
        Panel_vitesse.set_text(EditVitesseStr.text());
        // An unknown PEC state leaves the previous info text in place.
        if (const auto pec_text = PecStateText(c.PecState)) Panel_info_pec.set_text(*pec_text);
        if (c.ParkFlag == 1) EditVitesseStr.set_text("PARK!");
        set_pec_buttons(c.StatusByte9);
    } catch (const std::exception& e) {
        state_.log.LogTagged("TFormConsole.HandleMessageUpdate",
                             std::string("Exception dans HandleMessageUpdate : ") + e.what());
    }
}

void TFormConsole::set_pec_buttons(int32_t byte9) {
    // Remembered so run_transfer can reapply the button states without a new status. 0 gives
    // "Activer", enabled, with the table buttons on. 1 gives "Désactiver", enabled, with the table
    // buttons off. 2 gives "Désactiver", disabled.
    last_byte9_ = byte9;
    ButtonActiverPEC.set_text(byte9 == 0 ? "Activer" : "Désactiver");
    ButtonActiverPEC.set_enabled(byte9 < 2);
    // While a table transfer runs, its buttons stay off whatever the controller says.
    const bool table_buttons = byte9 == 0 && !transfer_running_;
    for (ui::Button* b : {&ButtonEnregistrerPEC, &ButtonEffacerMem, &ButtonSauverPEC, &ButtonCHargerPEC})
        b->set_enabled(table_buttons);
}

void TFormConsole::set_request(size_t index) {
    const Guard guard(state_.PecRecordLock);
    state_.PecRequests.at(index) = true;
}

void TFormConsole::ButtonActiverPECClick() {
    const Guard guard(state_.PecRecordLock);
    // The info panel shows kPecActiveText only for PEC state 1. That text requests off, and any
    // other shown text requests on.
    set_request(Panel_info_pec.text() == kPecActiveText ? kPecOff : kPecOn);
}

void TFormConsole::ButtonEffacerMemClick() { set_request(kPecErase); }

void TFormConsole::ButtonEnregistrerPECClick() { set_request(kPecRecord); }

void TFormConsole::run_transfer(const char* tag, const Transfer& transfer) {
    // A second click during a transfer is ignored.
    if (transfer_running_) return;
    {
        // The inner scope ends Waiting before the final set_pec_buttons, so the buttons come back
        // only once transfer_running_ is false. The call just below turns them off at once.
        const Waiting waiting(busy_, transfer_running_);
        set_pec_buttons(last_byte9_);
        try {
            // BeginTransfer runs inside the try, so its failure also reaches the log and the
            // message box.
            transfer(state_, toolkit(), BeginTransfer(state_));
        } catch (const std::exception& e) {
            state_.log.LogTagged(tag, e.what());
            toolkit().message_box(e.what(), ui::MessageKind::Error);
        }
    }
    set_pec_buttons(last_byte9_);
}

void TFormConsole::ButtonCHargerPECClick() {
    static constexpr const char* kTag = "TFormConsole.ButtonCHargerPEC";
    run_transfer(kTag, [](DriverState& state, ui::Toolkit& screen, const TransferStart& start) {
        // The port is checked before any file is chosen, so no file is picked for a transfer that
        // cannot start.
        if (!state.link.port())
            throw DriverError("Chargement PEC impossible : le port COM n'est pas ouvert (télescope non connecté).");
        const auto path = screen.file_dialog(pec_file_request(ui::FileDialogKind::Open));
        // A cancelled file dialog ends the transfer with no message.
        if (!path) return;
        // Every value is checked before the first word goes out.
        const PecTable table = LoadPecFile(*path);
        state.log.LogTagged(kTag, "Chargement de la table PEC depuis " + *path);
        WriteControllerPecTable(state, start, table, kTag);
        state.log.LogTagged(kTag, "Table PEC chargée");
    });
}

void TFormConsole::ButtonSauverPECClick() {
    static constexpr const char* kTag = "TFormConsole.ButtonSauverPEC";
    run_transfer(kTag, [](DriverState& state, ui::Toolkit& screen, const TransferStart& start) {
        if (!state.link.port())
            throw DriverError("Sauvegarde PEC impossible : le port COM n'est pas ouvert (télescope non connecté).");
        const auto path = screen.file_dialog(pec_file_request(ui::FileDialogKind::Save));
        // A cancelled dialog leaves the controller and any file untouched.
        if (!path) return;
        state.log.LogTagged(kTag, "Sauvegarde de la table PEC dans " + *path);
        // The whole table is read before the file is touched: a failed read leaves it as it was.
        const PecTable table = ReadControllerPecTable(state, start, kTag);
        SavePecFile(*path, table);
        state.log.LogTagged(kTag, "Table PEC sauvée");
    });
}

void TFormConsole::ButtonDECsendClick() {
    const auto steps = text::parse_int(EditSendDA.text());
    // Text that is not a number, or that lies outside int32 (for example "3000000000"), sends
    // nothing and shows no message.
    if (!steps || *steps < INT32_MIN || *steps > INT32_MAX) return;
    // Only busy_ matters here. The flag is local because Waiting needs one.
    bool moving = false;
    const Waiting waiting(busy_, moving);
    try {
        // A failed move is only logged; the user sees no message box.
        motion::MoveOffsetDirectStep(state_, 0, static_cast<int32_t>(*steps));
    } catch (const std::exception& e) {
        state_.log.LogTagged("TFormConsole.ButtonDECsend", std::string("Exception dans ButtonDECsendClick : ") + e.what());
    }
}

}  // namespace vexa::windows
