#include "connection/port_finder.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "link/own_link.h"
#include "link/protocol.h"
#include "link/transaction.h"
#include "ui/toolkit.h"

namespace vexa::connection {

namespace {
constexpr uint16_t kProbeReadTimeoutMs = 3000;
constexpr uint32_t kPauseStepMs = 20;

// A pause of the search that ends early once the search is stopped.
void pause(platform::Clock& clock, uint32_t ms, const std::stop_token& stop) {
    for (uint32_t slept = 0; slept < ms && !stop.stop_requested(); slept += kPauseStepMs)
        clock.sleep_ms(std::min(kPauseStepMs, ms - slept));
}
}  // namespace

TFinderComThread::TFinderComThread(DriverState& state, std::vector<std::string> ports, TForm_scan_vexa& window)
    : state_(state), TmpPorts(std::move(ports)), window_(window) {}

void TFinderComThread::Start() {
    thread_ = std::jthread([this](std::stop_token stop) {
        try {
            Execute(stop);
        } catch (...) {
            // A failure ends the search with what was found so far.
        }
        try {
            state_.platform.toolkit->run_on_ui_thread([this] { window_.CloseForm(); });
        } catch (...) {
            // The user-interface thread is gone: nobody waits for the result any more.
        }
        ended_ = true;
    });
}

void TFinderComThread::WaitFor() {
    if (!thread_.joinable()) return;
    while (!ended_) {
        state_.platform.toolkit->process_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
}

void TFinderComThread::UpdateComSearched(std::stop_token stop) {
    const uint8_t port = FNumCOM;
    state_.platform.toolkit->run_on_ui_thread([this, port] { window_.ShowPort(port); }, stop);
}

void TFinderComThread::Probe(uint8_t n, bool watch_stop, std::stop_token stop) {
    bool usable = false;
    {
        // A link of its own on the probed port, with the short probe read time-out; closed on
        // every path before any pause.
        link::OwnLink probe(state_.link, n, kProbeReadTimeoutMs);
        usable = probe.usable();
        if (usable && !(watch_stop && stop.stop_requested()) && link::DeviceReady(probe.link(), 0) == 1) {
            Found_VEXA = true;
            ComFoundNum = n;
        }
    }
    if (!usable) pause(*state_.platform.clock, 1000, stop);
}

void TFinderComThread::Execute(std::stop_token stop) {
    const uint8_t start = FNumCOM;
    ComFoundNum = 0;
    UpdateComSearched({});
    // The starting port is probed whatever happens; a failure there ends the search.
    Probe(start, false, stop);
    if (Found_VEXA) return;
    for (const std::string& entry : TmpPorts) {
        if (stop.stop_requested()) break;
        const auto n = text::parse_int(entry);
        if (!n || *n < 0 || *n > 255) return;  // not a port number: the search ends
        if (*n == start) continue;
        FNumCOM = static_cast<uint8_t>(*n);
        UpdateComSearched(stop);
        try {
            Probe(FNumCOM, true, stop);
        } catch (...) {
            // A port that fails is skipped.
        }
        if (Found_VEXA) break;
        pause(*state_.platform.clock, 100, stop);
    }
}

TForm_scan_vexa::TForm_scan_vexa(DriverState& state, std::vector<std::string> ports)
    : ui::Form(*state.platform.toolkit, "Form_scan_vexa", "Recherche de VEXA", {277, 111}),
      Panel1(add<ui::Panel>("Panel1", {99, 68, 85, 32})),
      Panel_Info(add<ui::Panel>("Panel_Info", {16, 16, 257, 33})),
      Button_Cancel(add<ui::Button>("Button_Cancel", {104, 72, 75, 25})),
      state_(state),
      FinderComThread(state, std::move(ports), *this) {
    set_border_style(ui::BorderStyle::Dialog);
    set_stay_on_top(true);
    set_position(ui::FormPosition::ScreenCenter);
    Panel1.set_bevel(ui::Panel::Bevel::Lowered);
    Panel_Info.set_text("Recherche VEXA sur COM ");
    Button_Cancel.set_text("&Annuler");
    Button_Cancel.set_cancel(true);
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
    state_.ScanCancelled = false;
}

TForm_scan_vexa::~TForm_scan_vexa() {
    FinderComThread.Terminate();
    FinderComThread.WaitFor();
}

void TForm_scan_vexa::Show() {
    FinderComThread.Start();
    show_modal();
    // Closed from its title bar before the worker ended: that stops the search like the cancel
    // button, and the result is the worker's once it has finished its probe.
    if (modal_result() != ui::ModalResult::Ok) Button_CancelClick();
    FinderComThread.WaitFor();
}

void TForm_scan_vexa::CloseForm() {
    Found_VEXA = FinderComThread.Found_VEXA;
    NumCom = FinderComThread.ComFoundNum;
    set_modal_result(ui::ModalResult::Ok);
    close(ui::ModalResult::Ok);
}

void TForm_scan_vexa::Button_CancelClick() {
    try {
        FinderComThread.Terminate();
        Button_Cancel.set_text("Patientez....");
        Button_Cancel.set_enabled(false);
        state_.ScanCancelled = true;
    } catch (...) {
    }
}

void TForm_scan_vexa::ShowPort(uint8_t port) {
    Panel_Info.set_text("Recherche VEXA sur COM " + std::to_string(port));
    repaint();
}

}  // namespace vexa::connection
