// The window of one form and its controls. Every control is a child of the form's window (a
// group box or page only frames the controls placed on it), created in the form's order with
// later controls above earlier ones, as the model stacks them.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win32/ui_win32.h"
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

private:
    // The native windows of one control: `main` (the frame of a radio group, the edit of a spin
    // edit), `extra` (the arrows of a spin edit), `items` (the buttons of a radio group).
    struct Native {
        Control* control = nullptr;
        HWND main = nullptr;
        HWND extra = nullptr;
        std::vector<HWND> items;
    };
    // What a command identifier stands for: a control, and the item of a radio group.
    struct Target {
        size_t native;
        int item;
    };

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void create_controls();
    void create_control(size_t index);
    HWND child(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex_style, Rect r, size_t index, int item);
    void layout_radio_items(Native& n);
    void build_radio_items(size_t index);
    void fill_combo(const Native& n);
    void fill_tabs(const Native& n);
    void apply_states();
    void resync_all();
    void place(Native& n);
    void apply_fonts(const Native& n);
    void add_tooltip(const Native& n);
    void set_text_quietly(HWND hwnd, const std::string& text);
    void place_all();
    Rect outer_rect(Point origin) const;
    DWORD style() const;
    DWORD ex_style() const;

    void on_command(WORD id, WORD code, HWND from);
    LRESULT on_notify(const NMHDR& hdr);
    void on_draw_item(const DRAWITEMSTRUCT& dis);
    void draw_panel(const Panel& panel, const DRAWITEMSTRUCT& dis);
    void draw_picture(const Picture& picture, const DRAWITEMSTRUCT& dis);
    // Runs a user action of the model; a refused one (the control became unreachable) only
    // brings the window back in step with the model, an error is shown to the user.
    template <class F>
    void user_action(F&& action);

    bool handle_dialog_key(const MSG& msg);
    std::vector<HWND> focus_order() const;
    void focus_first();

    Win32Toolkit& toolkit_;
    Form& form_;
    HWND hwnd_ = nullptr;  // the form's window, known from its first message on
    OwnedWindow window_;
    OwnedWindow tooltip_;
    std::vector<Native> natives_;
    std::map<const Control*, size_t> index_of_;
    std::map<int, Target> targets_;
    int next_id_ = 100;
    int pushing_ = 0;  // > 0 while the model is pushed into the windows: their notifications are echoes
};

}  // namespace vexa::ui::win32
