// The native side of one control: each kind of control has its own peer, which creates the
// control's windows, pushes each property change of the model into them (one change, one
// update) and reads the user's actions back into the model. The form's peer owns the control
// peers, routes the form window's messages to them and keeps the windows' shown and enabled
// states in step with the model.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace vexa::ui::win32 {

class FormPeerWin32;

class ControlPeer {
public:
    ControlPeer(FormPeerWin32& form, Control& control) : form_(form), control_(control) {}
    ControlPeer(const ControlPeer&) = delete;
    ControlPeer& operator=(const ControlPeer&) = delete;
    virtual ~ControlPeer() = default;

    Control& control() const { return control_; }
    // The control's first window: the frame of a radio group, the edit of a spin edit.
    HWND main() const { return windows_.empty() ? nullptr : windows_.front(); }
    // The controls placed on this one, in the form's order.
    const std::vector<ControlPeer*>& children() const { return children_; }
    void add_child(ControlPeer& child) { children_.push_back(&child); }

    // Creates the windows hidden, enabled as the model says; `apply_state` shows them.
    void create();
    // False until `create` ran: the controls of a page not shown yet have no windows.
    bool created() const { return created_; }
    // Pushes one changed property of the model into the windows.
    virtual void update(Property what);
    // Shows or hides, enables or disables the windows when the model's answer has changed.
    void apply_state();
    // Moves the windows to the control's place.
    virtual void place();
    void apply_font();
    void apply_hint();

    // The window that takes the keyboard focus in the form's tab order; none for static kinds.
    virtual HWND focus_window() const { return nullptr; }
    // True when reaching the control with Tab selects its whole text.
    virtual bool selects_text_on_focus() const { return false; }

    // The user's actions, from the form window's messages about one of the control's windows
    // (`item`: the item of a radio group, -1 otherwise).
    virtual void on_command(WORD /*code*/, HWND /*from*/, int /*item*/) {}
    virtual LRESULT on_notify(const NMHDR& /*header*/) { return 0; }
    virtual void on_draw(const DRAWITEMSTRUCT& /*item*/) {}

protected:
    virtual void create_windows() = 0;
    // A child window of the form for this control, in the control's current state.
    HWND add_window(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r, int item = -1);
    // Destroys the windows after the first `keep` ones.
    void remove_windows_after(size_t keep);
    const std::vector<HWND>& windows() const { return windows_; }
    // Writes the model's text into a window unless it shows it already, without echo.
    void set_text_quietly(HWND hwnd, const std::string& text);
    FormPeerWin32& form() const { return form_; }

private:
    FormPeerWin32& form_;
    Control& control_;
    std::vector<HWND> windows_;
    std::vector<ControlPeer*> children_;
    bool shown_ = false;
    bool enabled_ = true;
    bool created_ = false;
};

// The peer of a control, by its kind.
std::unique_ptr<ControlPeer> make_control_peer(FormPeerWin32& form, Control& control);

}  // namespace vexa::ui::win32
