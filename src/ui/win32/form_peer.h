// The window of one form and its controls. Every control is a child of the form's window (a
// group box or page only frames the controls placed on it), stacked in the form's order with
// later controls above earlier ones, as the model stacks them. The controls of a page get their
// windows when the page is first shown, not with the form: creating windows is most of a form's
// show time. Each control has a peer of its kind (ui_control_peers.h); a change of the model
// reaches the peer of the control that changed (one without windows yet reads the model when it
// gets them), and a change of shown or enabled state only the windows of that control and those
// placed on it.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/win32/control_peers.h"
#include "ui/win32/win32.h"
#include "ui/form.h"

namespace vexa::ui::win32 {

class Win32Toolkit;

class FormPeerWin32 final : public FormPeer {
public:
    FormPeerWin32(Win32Toolkit& toolkit, Form& form);
    ~FormPeerWin32() override;
    FormPeerWin32(const FormPeerWin32&) = delete;
    FormPeerWin32& operator=(const FormPeerWin32&) = delete;

    void update_form(FormProperty what) override;
    void update_control(const Control& control, Property what) override;
    void run_modal() override;
    void repaint() override;
    Rect window_rect() const override;
    void move_window(Point top_left) override;
    void focus_control(const Control& control) override;

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // For the control peers.
    // A child window of the form, above the ones made before; its messages go to `peer`.
    HWND create_child(ControlPeer& peer, const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r, int item);
    void destroy_child(HWND hwnd);
    // > 0 while the model is pushed into the windows: their notifications are echoes.
    int& push_count() { return pushing_; }
    // The shared font of a control (its own height, or the form's).
    HFONT font_of(const Control& control) const;
    void set_tooltip(HWND hwnd, const std::string& hint);
    ControlPeer* peer_of(const Control& control) const;
    // Brings the shown and enabled states of a control and of those placed on it in step.
    void refresh_states(ControlPeer& peer);
    // Runs a user action of the model; a refused one (the control became unreachable) only
    // brings the windows back in step with the model, an error is shown to the user.
    void user_action(const std::function<void()>& action);

private:
    // What a command identifier stands for: a control's peer, and the item of a radio group.
    struct Target {
        ControlPeer* peer;
        int item;
    };

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void create_controls();
    // True while a page holding the control (at any depth) has never been shown.
    bool waits_for_page(const Control& control) const;
    // Gives windows to the controls of a page shown for the first time.
    void open_page(const Control& page);
    // Creates the windows of the peers that have none and wait for no page, in the form's order;
    // shows them too when `show`.
    void create_ready_peers(bool show);
    // The lowest window of the first control after peers_[index] that has windows, or null.
    HWND window_above(size_t index) const;
    void apply_all_states();
    void resync_all();
    void place_tree(ControlPeer& peer);
    const Target* target_of(HWND hwnd) const;
    Rect outer_rect(Point origin) const;
    DWORD style() const;
    DWORD ex_style() const;

    bool handle_dialog_key(const MSG& msg);
    std::vector<HWND> focus_order() const;
    void focus_first();

    Win32Toolkit& toolkit_;
    Form& form_;
    HWND hwnd_ = nullptr;  // the form's window, known from its first message on
    OwnedWindow window_;
    OwnedWindow tooltip_;
    std::vector<std::unique_ptr<ControlPeer>> peers_;
    std::unordered_map<const Control*, ControlPeer*> peer_of_;
    std::unordered_map<int, Target> targets_;
    int next_id_ = 100;
    int pushing_ = 0;
    // The pages shown at least once.
    std::unordered_set<const Control*> opened_pages_;
    // While a control gets its windows after later ones have theirs: the window they go below.
    HWND insert_below_ = nullptr;
};

}  // namespace vexa::ui::win32
