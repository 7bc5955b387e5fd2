// The controls of a form. Each control belongs to one form, has a unique name within it, a place
// relative to its parent (the form's client area when it has none) and the properties the
// driver's dialogs use. Setters tell the form's native peer; the user's actions (click, typing,
// selection) are simulated by the headless backend and raised by the Win32 backend through the
// same `user_...` functions, which refuse a control the user cannot reach.
//
// Events follow the habits of the classic form toolkits the dialogs were designed with:
// setting Edit text, SpinEdit value, CheckBox checked or RadioGroup index raises the change or
// click event when the value changes; setting a ComboBox index or a PageControl page does not,
// only the user's selection does.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/geometry.h"
#include "ui/toolkit.h"

namespace vexa::ui {

using Event = std::function<void()>;

enum class ControlKind {
    Label, Edit, CheckBox, RadioGroup, ComboBox, SpinEdit, Panel, Button, Picture,
    PageControl, TabSheet, ProgressBar, GroupBox,
};

class Form;
class TabSheet;

class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    ControlKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    Form& form() const { return form_; }
    Control* parent() const { return parent_; }
    // True for the kinds that hold other controls (panel, group box, page control, tab sheet).
    bool is_container() const;

    const Rect& bounds() const { return bounds_; }
    void set_bounds(Rect r);
    // Place in the form's client area.
    Rect client_bounds() const;

    bool visible() const { return visible_; }
    void set_visible(bool on);
    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    // Visible here, in every parent, and on the active page of its page control.
    bool showing() const;
    // Enabled here and in every parent.
    bool usable() const;

    const std::string& hint() const { return hint_; }
    void set_hint(std::string text);
    const Font& font() const { return font_; }
    void set_font(Font f);

    // The text of the control (caption of buttons, labels, check boxes, groups, panels, pages).
    const std::string& text() const { return text_; }

protected:
    Control(ControlKind kind, Form& form, std::string name, Rect bounds, Control* parent);
    void changed(Property what) const;
    // Stores the text and tells the peer; true when it differed.
    bool store_text(std::string text);
    // Throws UserActionError unless a user could act on the control now.
    void require_user_access(const char* action) const;

private:
    ControlKind kind_;
    Form& form_;
    std::string name_;
    Control* parent_;
    Rect bounds_;
    bool visible_ = true;
    bool enabled_ = true;
    std::string hint_;
    Font font_;
    std::string text_;
};

class Label final : public Control {
public:
    Label(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::Label, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
};

class Button final : public Control {
public:
    Button(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::Button, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
    // Enter clicks the default button, Escape the cancel button.
    bool is_default() const { return default_; }
    void set_default(bool on);
    bool is_cancel() const { return cancel_; }
    void set_cancel(bool on) { cancel_ = on; }
    // When not None, a click closes the form with this result after `on_click` has run.
    ModalResult modal_result() const { return modal_result_; }
    void set_modal_result(ModalResult r) { modal_result_ = r; }

    // The user clicks the button.
    void user_click();

    Event on_click;

private:
    bool default_ = false;
    bool cancel_ = false;
    ModalResult modal_result_ = ModalResult::None;
};

class CheckBox final : public Control {
public:
    CheckBox(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::CheckBox, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
    bool checked() const { return checked_; }
    // Raises `on_click` when the state changes.
    void set_checked(bool on);
    // The user clicks the box: the state toggles.
    void user_click();

    Event on_click;

private:
    bool checked_ = false;
};

class RadioGroup final : public Control {
public:
    RadioGroup(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::RadioGroup, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
    const std::vector<std::string>& items() const { return items_; }
    // Keeps the selection when it is still a valid index.
    void set_items(std::vector<std::string> items);
    // -1: nothing selected.
    int item_index() const { return index_; }
    // Raises `on_click` when the selection changes; an index out of range selects nothing.
    void set_item_index(int index);
    int columns() const { return columns_; }
    void set_columns(int n);
    // The user clicks item `index`.
    void user_select(int index);

    Event on_click;

private:
    std::vector<std::string> items_;
    int index_ = -1;
    int columns_ = 1;
};

class ComboBox final : public Control {
public:
    enum class Style { DropDown, DropDownList };  // editable, or choice from the list only

    ComboBox(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::ComboBox, form, std::move(name), bounds, parent) {}
    Style style() const { return style_; }
    void set_style(Style s);
    const std::vector<std::string>& items() const { return items_; }
    void set_items(std::vector<std::string> items);
    void add_item(std::string item);
    int item_index() const { return index_; }
    // Selects an item and shows its text, without raising `on_change`; out of range: no item, empty text.
    void set_item_index(int index);
    // The text of an editable box (the selected item's text otherwise); no `on_change`.
    void set_text(std::string text);
    // Longest text the user may type; 0: no limit.
    int max_length() const { return max_length_; }
    void set_max_length(int n) { max_length_ = n; }

    // The user picks item `index` from the list.
    void user_select(int index);
    // The user types `text` into an editable box (cut to the maximum length).
    void user_type(std::string text);

    Event on_change;

private:
    Style style_ = Style::DropDown;
    std::vector<std::string> items_;
    int index_ = -1;
    int max_length_ = 0;
};

class Edit final : public Control {
public:
    Edit(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::Edit, form, std::move(name), bounds, parent) {}
    // Raises `on_change` when the text changes.
    void set_text(std::string text);
    bool read_only() const { return read_only_; }
    void set_read_only(bool on);
    int max_length() const { return max_length_; }
    void set_max_length(int n);
    // The user replaces the text (cut to the maximum length).
    void user_type(std::string text);

    Event on_change;

private:
    bool read_only_ = false;
    int max_length_ = 0;
};

class SpinEdit final : public Control {
public:
    SpinEdit(Form& form, std::string name, Rect bounds, Control* parent);
    int value() const { return value_; }
    // Kept within minimum and maximum when the two differ; raises `on_change` when it changes.
    void set_value(int v);
    int min() const { return min_; }
    int max() const { return max_; }
    // The bounds do not move the current value; the next setting of the value respects them.
    void set_min(int v);
    void set_max(int v);
    int increment() const { return increment_; }
    void set_increment(int v) { increment_ = v; }

    // The user presses the arrows `steps` times (negative: down).
    void user_step(int steps);
    // The user types a text; a text that is not a whole number leaves the value unchanged.
    void user_type(const std::string& text);

    Event on_change;

private:
    int clamp(int v) const;
    int value_ = 0;
    int min_ = 0;
    int max_ = 0;
    int increment_ = 1;
};

class Panel final : public Control {
public:
    enum class Bevel { None, Raised, Lowered };

    Panel(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::Panel, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
    Bevel bevel() const { return bevel_; }
    void set_bevel(Bevel b);

private:
    Bevel bevel_ = Bevel::Raised;
};

class GroupBox final : public Control {
public:
    GroupBox(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::GroupBox, form, std::move(name), bounds, parent) {}
    void set_text(std::string text) { store_text(std::move(text)); }
};

// A picture drawn by code: the painter runs each time the backend needs the picture.
class Picture final : public Control {
public:
    using Painter = std::function<void(Canvas&)>;

    Picture(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::Picture, form, std::move(name), bounds, parent) {}
    void set_painter(Painter painter);
    bool has_painter() const { return static_cast<bool>(painter_); }
    // Draws the picture on a canvas of its size (backends call this).
    void paint(Canvas& canvas) const;

private:
    Painter painter_;
};

class PageControl final : public Control {
public:
    enum class Style { Tabs, Buttons };

    PageControl(Form& form, std::string name, Rect bounds, Control* parent) : Control(ControlKind::PageControl, form, std::move(name), bounds, parent) {}
    Style style() const { return style_; }
    void set_style(Style s);
    const std::vector<TabSheet*>& pages() const { return pages_; }
    int active_index() const { return active_; }
    TabSheet* active_page() const;
    // Shows a page without raising `on_change`.
    void set_active_index(int index);
    // Area of the pages, relative to the page control.
    Rect page_area() const;

    // The user picks a page tab; a disabled page cannot be picked.
    void user_select(int index);

    Event on_change;

private:
    friend class TabSheet;
    void attach(TabSheet& page);
    Style style_ = Style::Tabs;
    std::vector<TabSheet*> pages_;
    int active_ = -1;
};

// One page of a page control; added to a form with the page control as parent.
class TabSheet final : public Control {
public:
    TabSheet(Form& form, std::string name, Rect bounds, Control* parent);
    void set_text(std::string text) { store_text(std::move(text)); }
    PageControl& page_control() const;
    int page_index() const;
};

class ProgressBar final : public Control {
public:
    ProgressBar(Form& form, std::string name, Rect bounds, Control* parent);
    int min() const { return min_; }
    int max() const { return max_; }
    void set_range(int min, int max);
    int position() const { return position_; }
    // Kept within the range.
    void set_position(int p);
    bool smooth() const { return smooth_; }
    void set_smooth(bool on);

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool smooth_ = false;
};

}  // namespace vexa::ui
