// The console: a small always-on-top tool window that shows, once a second, what the position
// poll last measured and read from the controller, and drives the controller's own periodic-error
// correction (on and off, erase, record, table save and load). Created at connection, hidden and
// freed at close, shown when the host asks. Every handler runs on the user-interface thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "state/driver_state.h"
#include "ui/form.h"
#include "ui/timer.h"
#include "windows/pec_table.h"

namespace vexa::windows {

// The refresh request another window may post to the console (WM_USER + 100).
inline constexpr uint32_t kConsoleRefreshMessage = 0x0400 + 100;
inline constexpr const char* kConsoleCaption = "Console VEXA";

class TFormConsole final : public ui::Form, public ConsoleWindow {
public:
    explicit TFormConsole(DriverState& state);
    ~TFormConsole() override;

    // ConsoleWindow
    void ShowConsole() override;
    void StopTimer() override;
    void HideConsole() override { hide(); }
    bool Busy() const override { return busy_ > 0; }
    void SetInternalPecPageEnabled(bool enabled) override;

    void StartTimer();
    // One refresh from ConsoleStatus; never raises.
    void HandleMessageUpdate();

    void FormShow();
    void FormHide();
    void PageConsoleChange();
    void ButtonActiverPECClick();
    void ButtonEffacerMemClick();
    void ButtonEnregistrerPECClick();
    void ButtonCHargerPECClick();
    void ButtonSauverPECClick();
    void ButtonDECsendClick();

    // True while a table save or load runs (its buttons stay disabled).
    bool pec_transfer_running() const { return transfer_running_; }

    // Outer heights of the window for the two pages, in pixels.
    static constexpr int kInfosHeight = 375;
    static constexpr int kPecHeight = 233;

    ui::PageControl& PageConsole;
    ui::TabSheet& TabSheetInfo;
    ui::TabSheet& TabSheetPEC;
    ui::Edit& EditGuideStr;
    ui::Edit& EditSpeedDECuSteps;
    ui::Edit& EditEncRA;
    ui::Edit& EditEncDEC;
    ui::Edit& EditFactVitesse;
    ui::Edit& EditVitesseStr;
    ui::Edit& EditAngleHor;
    ui::GroupBox& GroupBoxVitesses;
    ui::Label& LabelKing;
    ui::Label& LabelPEC;
    ui::Edit& EditFactVitesseCalc;
    ui::Edit& EditPec_posi;
    ui::Edit& EditSendDA;
    ui::Button& ButtonDECsend;
    ui::Panel& Panel_vitesse;
    ui::Panel& Panel_Index_Pec;
    ui::Panel& Panel_compteur_Pec;
    ui::Panel& Panel_prochaine_correction;
    ui::Button& ButtonActiverPEC;
    ui::Button& ButtonCHargerPEC;
    ui::Button& ButtonSauverPEC;
    ui::Button& ButtonEffacerMem;
    ui::Button& ButtonEnregistrerPEC;
    ui::GroupBox& GroupBoxInfoPec;
    ui::Panel& Panel_info_pec;
    ui::Timer Timer;

private:
    void build_infos_page();
    void build_pec_page();
    ui::Edit& field(const char* name, const char* caption, int top, ui::Control* parent, int label_width = 168);
    ui::Panel& value_panel(const char* name, const char* caption, int left, int top, int label_width, int panel_width);
    void set_pec_buttons(int32_t byte9);
    void set_request(size_t index);
    void place_on_screen();
    // A table save or load: it runs with its buttons disabled, its error goes to a message box.
    using Transfer = std::function<void(DriverState&, ui::Toolkit&, const TransferStart&)>;
    void run_transfer(const char* tag, const Transfer& transfer);

    DriverState& state_;
    bool placed_ = false;
    bool transfer_running_ = false;
    int busy_ = 0;  // handlers waiting for the controller
    int32_t last_byte9_ = 0;
};

}  // namespace vexa::windows
