// A form: a top-level window owning named controls, shown modally or not through its toolkit.
// Form logic is written against this model once; the toolkit's backend gives it a native peer
// when it is first shown (or `realize`d) and keeps the peer in step with every property change.
// A form and its controls are used on the user-interface thread only.
#pragma once
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls.h"
#include "ui/toolkit.h"

namespace vexa::ui {

enum class BorderStyle { Dialog, Single, Sizeable, ToolWindow, None };
enum class FormPosition { Designed, ScreenCenter };

class Form {
public:
    // `client` is the size of the client area, in pixels.
    Form(Toolkit& toolkit, std::string name, std::string caption, Size client);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    Toolkit& toolkit() const { return toolkit_; }
    const std::string& name() const { return name_; }

    const std::string& caption() const { return caption_; }
    void set_caption(std::string caption);
    Size client_size() const { return client_; }
    void set_client_size(Size s);
    BorderStyle border_style() const { return border_; }
    void set_border_style(BorderStyle b);
    FormPosition position() const { return position_; }
    void set_position(FormPosition p) { position_ = p; }
    // Designed place of the window's top-left corner, used with FormPosition::Designed.
    Point designed_origin() const { return origin_; }
    void set_designed_origin(Point p) { origin_ = p; }
    bool stay_on_top() const { return on_top_; }
    void set_stay_on_top(bool on);
    // Height in pixels of the form's text font, used by controls whose font height is 0.
    int font_height() const { return font_height_; }
    void set_font_height(int px) { font_height_ = px; }
    bool show_hints() const { return show_hints_; }
    void set_show_hints(bool on) { show_hints_ = on; }
    // Native window of the host that owns the form's window (0: the active window, if any).
    uintptr_t owner_handle() const { return owner_; }
    void set_owner_handle(uintptr_t h) { owner_ = h; }

    // Adds a control; names are unique in a form, the parent is a container of this form.
    template <std::derived_from<Control> T>
    T& add(std::string name, Rect bounds, Control* parent = nullptr) {
        check_new(name, parent);
        auto owned = std::make_unique<T>(*this, name, bounds, parent);
        T& ref = *owned;
        insert(std::move(owned));
        return ref;
    }

    // The control of that name and kind; throws std::out_of_range or std::logic_error otherwise.
    template <std::derived_from<Control> T>
    T& control(std::string_view name) const {
        Control& c = at(name);
        if (auto* typed = dynamic_cast<T*>(&c)) return *typed;
        throw std::logic_error("control " + std::string(name) + " is of another kind");
    }
    Control* find(std::string_view name) const;
    Control& at(std::string_view name) const;
    // Every control in the order of creation (parents before children; later ones on top).
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    std::vector<Control*> children_of(const Control* parent) const;

    bool visible() const { return visible_; }
    bool is_modal() const { return modal_; }
    // Shows the form without waiting.
    void show();
    void hide();
    // Shows the form and waits until it closes; returns its modal result.
    ModalResult show_modal();
    ModalResult modal_result() const { return modal_result_; }
    // Setting a result other than None ends the modal loop.
    void set_modal_result(ModalResult r);
    // Closes the form: a modal form ends with `result` (Cancel when None), another one hides.
    void close(ModalResult result = ModalResult::Cancel);
    // The user closes the window from its title bar (or Alt+F4): like `close()`, ends with Cancel.
    void user_close();

    // Creates the native window now (shown forms get it anyway), e.g. to move it before showing.
    void realize();
    bool realized() const { return peer_ != nullptr; }
    // Outer frame of the window on screen (after `realize`).
    Rect window_rect() const;
    void move_window(Point top_left);
    void repaint();

    // Gives the keyboard focus to a control (a field the user must correct, say).
    void focus(Control& c);
    // The control last given the focus by `focus`; null when none.
    Control* focused() const { return focused_; }

    // The control of that kind marked default or cancel, if any.
    Button* default_button() const;
    Button* cancel_button() const;

    // The form's own window messages (numbers from WM_USER, 0x0400, on), which another part of
    // the program or another program posts to the form's window, each with its handler.
    void on_window_message(uint32_t message, Event handler);
    // Runs the handler of a message; false when the form has none (backends call this).
    bool deliver_message(uint32_t message) const;

    Event on_show;
    Event on_hide;
    std::function<void(ModalResult)> on_close;

    // Backends: the native peer and the notification from a control.
    FormPeer* peer() const { return peer_.get(); }
    void control_changed(const Control& c, Property what) const;

private:
    void check_new(const std::string& name, const Control* parent) const;
    void insert(std::unique_ptr<Control> c);
    void form_changed(FormProperty what) const;
    void become_visible();
    void become_hidden();

    Toolkit& toolkit_;
    std::string name_;
    std::string caption_;
    Size client_;
    BorderStyle border_ = BorderStyle::Dialog;
    FormPosition position_ = FormPosition::ScreenCenter;
    Point origin_;
    bool on_top_ = false;
    int font_height_ = 11;
    bool show_hints_ = true;
    uintptr_t owner_ = 0;
    Control* focused_ = nullptr;
    bool visible_ = false;
    bool modal_ = false;
    ModalResult modal_result_ = ModalResult::None;
    std::vector<std::unique_ptr<Control>> controls_;
    std::map<std::string, Control*, std::less<>> by_name_;
    std::map<uint32_t, Event> message_handlers_;
    // Declared last: destroyed first, while the controls it refers to still exist.
    std::unique_ptr<FormPeer> peer_;
};

}  // namespace vexa::ui
