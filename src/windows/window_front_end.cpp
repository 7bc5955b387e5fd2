/*
 * Answers the core's front-end questions with toolkit windows: each small class serves one
 * interface by showing a dialog, a message box or a progress box. UseWindowFrontEnd installs one
 * instance of each, plus a console factory, into state.front_end. The adapters keep references to
 * the toolkit or the state, so those must outlive the installed front end.
 */
#include "windows/window_front_end.h"

#include "windows/orientation_dialog.h"
#include "connection/port_finder.h"
#include "windows/processing_box.h"
#include "ui/toolkit.h"
#include "windows/confirm_dialogs.h"
#include "windows/console.h"

namespace vexa::windows {

namespace {

class OrientationDialog final : public OrientationQuestion {
public:
    explicit OrientationDialog(ui::Toolkit& toolkit) : toolkit_(toolkit) {}
    std::optional<bool> AskTubeWest(double latitude, bool west_now) override {
        connection::TForm_Etat_Telescope dialog(toolkit_, latitude);
        // Index 1 stands for tube west. Calling the click handler directly runs the same reaction
        // a user's click would, before the dialog is shown.
        dialog.RadioGroupEtatTelescope.set_item_index(west_now ? 1 : 0);
        dialog.RadioGroupEtatTelescopeClick();
        // Shown one window height above the centre, in front.
        dialog.realize();
        const ui::Rect at = dialog.window_rect();
        dialog.move_window({at.left, at.top - at.height});
        dialog.show_modal();
        // The answer is read after the modal loop ends, so it is the item selected when the dialog
        // closes. This adapter never returns an empty optional.
        return dialog.RadioGroupEtatTelescope.item_index() == 1;
    }

private:
    ui::Toolkit& toolkit_;
};

class FlipDialogs final : public FlipConfirmation {
public:
    explicit FlipDialogs(DriverState& state) : state_(state) {}
    bool ConfirmFlip(bool risky) override { return AskFlipConfirmation(state_, risky); }

private:
    DriverState& state_;
};

ui::MessageKind message_kind(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Information: return ui::MessageKind::Information;
        case NoticeKind::Warning: return ui::MessageKind::Warning;
        case NoticeKind::Error: break;
    }
    // Error and any value the switch does not list both end here as an error box.
    return ui::MessageKind::Error;
}

class MessageBoxes final : public Notices {
public:
    explicit MessageBoxes(ui::Toolkit& toolkit) : toolkit_(toolkit) {}
    void Notify(const std::string& text, NoticeKind kind) override { toolkit_.message_box(text, message_kind(kind)); }

private:
    ui::Toolkit& toolkit_;
};

// The borderless progress box; with a cancel button below its text when asked for.
class ProcessingBoxProgress final : public Progress {
public:
    ProcessingBoxProgress(ui::Toolkit& toolkit, const ProgressRequest& request) : box_(toolkit, request.text) {
        if (request.width > 0) box_.set_width(request.width);
        // The callback only sets a flag. The caller sees it through Cancelled after Refresh has
        // processed the pending click.
        if (request.cancellable) box_.add_cancel_button([this] { cancelled_ = true; });
        box_.show();
        // Repainting at once draws the text before the caller starts its blocking work.
        box_.repaint();
    }
    void Refresh() override { box_.toolkit().process_pending(); }
    bool Cancelled() const override { return cancelled_; }

private:
    connection::TProcessingBox box_;
    bool cancelled_ = false;
};

class ProcessingBoxes final : public ProgressReports {
public:
    explicit ProcessingBoxes(ui::Toolkit& toolkit) : toolkit_(toolkit) {}
    std::unique_ptr<Progress> Begin(const ProgressRequest& request) override {
        return std::make_unique<ProcessingBoxProgress>(toolkit_, request);
    }

private:
    ui::Toolkit& toolkit_;
};

class SearchWindow final : public PortSearch {
public:
    Result Search(DriverState& state, const std::vector<std::string>& ports) override {
        connection::TForm_scan_vexa window(state, ports);
        window.Show();
        return {window.Found_VEXA, window.NumCom};
    }
};

}  // namespace

void UseWindowFrontEnd(DriverState& state) {
    ui::Toolkit& toolkit = *state.platform.toolkit;
    FrontEnd& f = state.front_end;
    f.orientation = std::make_unique<OrientationDialog>(toolkit);
    f.flip = std::make_unique<FlipDialogs>(state);
    f.notices = std::make_unique<MessageBoxes>(toolkit);
    f.progress = std::make_unique<ProcessingBoxes>(toolkit);
    f.port_search = std::make_unique<SearchWindow>();
    // A factory rather than a console: each call builds a new console window for the state it is
    // given.
    f.make_console = [](DriverState& s) -> std::unique_ptr<ConsoleWindow> { return std::make_unique<TFormConsole>(s); };
}

}  // namespace vexa::windows
