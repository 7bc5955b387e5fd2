#include "windows/firmware_page.h"

#include <memory>
#include <string>
#include <vector>

#include "config/firmware_upload.h"
#include "config/settings.h"
#include "config/settings_store.h"
#include "config/settings_table.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "platform/beep.h"

namespace vexa::config {

namespace {

// Bound of the pause after a successful upload: Timer1 (50 ms) normally ends it long before.
constexpr double kSettleLimitSeconds = 1.0;
constexpr uint32_t kSettleStepMs = 10;

// The upload as the page shows it: the progress bar, InfoProgramme, message boxes, the buttons
// off and "&Annuler" on while it runs, messages processed between exchanges so that a click on
// "&Annuler" is seen.
class PageSink final : public UploadSink {
public:
    PageSink(TSetupTelescope& d, platform::Clock& clock)
        : d_(d),
          clock_(clock),
          buttons_{&d.ButtonProgrammer, &d.ButtonOurvrir,  &d.ButtonVersion,  &d.Button1,       &d.Button2,
                   &d.Button_Lire,      &d.Button_Ecrire,  &d.Button_Sauver,  &d.Button_Charger} {}

    void set_progress(int percent) override { d_.ProgressBarProgrammer.set_position(percent); }
    void set_info(const std::string& text) override { d_.InfoProgramme.set_text(text); }
    void show_message(const std::string& text, const std::string& caption) override {
        d_.toolkit().message_box(text, ui::MessageKind::Information, ui::MessageButtons::Ok, caption);
    }
    void set_busy(bool busy) override {
        for (ui::Button* b : buttons_) b->set_enabled(!busy);
        d_.ButtonCancel.set_enabled(busy);
    }
    void process_messages() override { d_.toolkit().process_pending(); }
    void beep() override { platform::DefaultBeep(); }
    // Timer1 switches itself off after its interval; messages keep flowing meanwhile.
    void settle() override {
        d_.Timer1.set_enabled(true);
        const double deadline = clock_.seconds() + kSettleLimitSeconds;
        while (d_.Timer1.enabled() && clock_.seconds() < deadline) {
            clock_.sleep_ms(kSettleStepMs);
            d_.toolkit().process_pending();
        }
        d_.Timer1.set_enabled(false);
    }

private:
    TSetupTelescope& d_;
    platform::Clock& clock_;
    std::vector<ui::Button*> buttons_;
};

// The stored FirmwareFile, empty when absent or unreadable (the dialog then starts empty).
std::string stored_firmware_file(DriverState& state) {
    try {
        SettingsStore store(*state.platform.registry, IniFilePath(state));
        return load_string(store, setting("FirmwareFile"), Actor::Panel);
    } catch (const std::exception& e) {
        state.log.LogTagged("Programmer", std::string("FirmwareFile illisible : ") + e.what());
        return {};
    }
}

}  // namespace

void ButtonOurvrirClick(DriverState& state, TSetupTelescope& d) {
    // The first time, the dialog proposes the stored file; afterwards the one chosen last.
    if (d.OpenDialog1.file_name().empty()) d.OpenDialog1.set_file_name(stored_firmware_file(state));
    if (!d.OpenDialog1.execute()) return;
    d.AfficheNomFichier.set_text(d.OpenDialog1.file_name());
    d.ButtonProgrammer.set_enabled(true);
}

void ButtonProgrammerClick(DriverState& state, TSetupTelescope& d, std::atomic<bool>& cancel) {
    const std::string& path = d.OpenDialog1.file_name();
    if (path.empty()) return;
    int port = 0;
    try {
        port = d.Return_PortCOM();
    } catch (const DriverError& e) {
        d.toolkit().message_box(e.what(), ui::MessageKind::Error);
        return;
    }
    UploadOptions options;
    options.device = static_cast<uint8_t>(d.RadioGroupAxe.item_index() == 1 ? 1 : 0);
    options.automatic = d.CheckBoxProgAuto.checked();
    PageSink sink(d, *state.platform.clock);
    ProgramFirmware(state, static_cast<uint8_t>(port), path, options, cancel, sink);
}

void ConnectFirmwareButtons(DriverState& state, TSetupTelescope::ControllerButtons& buttons) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    buttons.choose_firmware = [&state](TSetupTelescope& d) { ButtonOurvrirClick(state, d); };
    buttons.program = [&state, cancel](TSetupTelescope& d) { ButtonProgrammerClick(state, d, *cancel); };
    buttons.cancel_program = [cancel](TSetupTelescope&) { *cancel = true; };
    buttons.program_tick = [](TSetupTelescope& d) { d.Timer1.set_enabled(false); };
}

}  // namespace vexa::config
