/*
 * Implements the controls' properties and the user's actions. Most setters return early when the
 * value is unchanged; otherwise they store it, report the property to the form through changed,
 * and some then raise their event. Each user_ function first passes require_user_access, which
 * checks the form, the control's visibility up its parent chain and its enabled state, and then
 * goes through the same setters as code does. A tab sheet attaches itself to its page control when
 * it is constructed, and the first page attached becomes active.
 */
#include "ui/controls.h"

#include <algorithm>
#include <charconv>

#include "ui/form.h"

namespace vexa::ui {

namespace {

// Cuts a UTF-8 text to at most `n` characters (0: no limit), never inside a character.
std::string cut_to_length(std::string text, int n) {
    // A limit of 0 or below returns the text unchanged.
    if (n <= 0) return text;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only bytes that start a character are counted, not continuation bytes, so the cut falls
        // before the start of character n + 1; for "aé" (bytes 61 C3 A9) and n = 1, byte 61 counts
        // 1, then C3 is met with count 1 == n, and the text becomes "a".
        if ((byte & 0xC0) != 0x80) {
            if (count == n) {
                text.resize(i);
                return text;
            }
            ++count;
        }
    }
    return text;
}

}  // namespace

Control::Control(ControlKind kind, Form& form, std::string name, Rect bounds, Control* parent)
    : kind_(kind), form_(form), name_(std::move(name)), parent_(parent), bounds_(bounds) {}

bool Control::is_container() const {
    switch (kind_) {
    case ControlKind::Panel:
    case ControlKind::GroupBox:
    case ControlKind::PageControl:
    case ControlKind::TabSheet:
        return true;
    default:
        return false;
    }
}

void Control::set_bounds(Rect r) {
    if (r == bounds_) return;
    bounds_ = r;
    changed(Property::Bounds);
}

Rect Control::client_bounds() const {
    Rect r = bounds_;
    // Bounds are relative to the parent, so the rectangle is moved by each ancestor's left and top
    // in turn, up to the control that has no parent.
    for (const Control* p = parent_; p != nullptr; p = p->parent_) {
        const Rect pb = p->bounds_;
        r = r.moved(pb.left, pb.top);
    }
    return r;
}

void Control::set_visible(bool on) {
    if (on == visible_) return;
    visible_ = on;
    changed(Property::Visible);
}

void Control::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    changed(Property::Enabled);
}

bool Control::showing() const {
    for (const Control* c = this; c != nullptr; c = c->parent_) {
        if (!c->visible_) return false;
        // A tab sheet shows only while it is its page control's active page, so an inactive page
        // hides every control inside it.
        if (c->kind_ == ControlKind::TabSheet) {
            const auto& sheet = static_cast<const TabSheet&>(*c);
            if (sheet.page_control().active_page() != &sheet) return false;
        }
    }
    return true;
}

bool Control::usable() const {
    for (const Control* c = this; c != nullptr; c = c->parent_) {
        if (!c->enabled_) return false;
    }
    return true;
}

void Control::set_hint(std::string text) {
    if (text == hint_) return;
    hint_ = std::move(text);
    changed(Property::Hint);
}

void Control::set_font(Font f) {
    if (f == font_) return;
    font_ = f;
    changed(Property::Font);
}

// Every property notification goes through the form, which tells the native peer.
void Control::changed(Property what) const { form_.control_changed(*this, what); }

// Edit::set_text uses the result to raise on_change only when the text really changed.
bool Control::store_text(std::string text) {
    if (text == text_) return false;
    text_ = std::move(text);
    changed(Property::Text);
    return true;
}

// The form is checked first, then visibility, then the enabled state; the message names the action
// and the control, as in "click on <name>: the control is disabled".
void Control::require_user_access(const char* action) const {
    if (!form_.visible()) throw UserActionError(std::string(action) + " on " + name_ + ": its form is not shown");
    if (!showing()) throw UserActionError(std::string(action) + " on " + name_ + ": the control is hidden");
    if (!usable()) throw UserActionError(std::string(action) + " on " + name_ + ": the control is disabled");
}

void Button::set_default(bool on) {
    if (on == default_) return;
    default_ = on;
    changed(Property::Style);
}

void Button::user_click() {
    require_user_access("click");
    // on_click runs first; the form is closed with the button's result only after the handler has
    // returned.
    if (on_click) on_click();
    if (modal_result_ != ModalResult::None) form().close(modal_result_);
}

void CheckBox::set_checked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    changed(Property::Checked);
    if (on_click) on_click();
}

void CheckBox::user_click() {
    require_user_access("click");
    set_checked(!checked_);
}

void RadioGroup::set_items(std::vector<std::string> items) {
    items_ = std::move(items);
    // A selection beyond the new list is dropped to -1, without raising on_click; e.g. index 3
    // with a new list of two items.
    if (index_ >= static_cast<int>(items_.size())) index_ = -1;
    changed(Property::Items);
}

void RadioGroup::set_item_index(int index) {
    // Any out-of-range index becomes -1, so asking for -5 while nothing is selected changes
    // nothing and raises no event.
    if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
    if (index == index_) return;
    index_ = index;
    changed(Property::ItemIndex);
    if (on_click) on_click();
}

void RadioGroup::set_columns(int n) {
    // At least one column.
    n = std::max(1, n);
    if (n == columns_) return;
    columns_ = n;
    changed(Property::Style);
}

void RadioGroup::user_select(int index) {
    require_user_access("select");
    // Unlike set_item_index, which quietly selects nothing, the user's selection refuses an index
    // out of range.
    if (index < 0 || index >= static_cast<int>(items_.size())) throw UserActionError("select on " + name() + ": no such item");
    set_item_index(index);
}

void ComboBox::set_style(Style s) {
    if (s == style_) return;
    style_ = s;
    changed(Property::Style);
}

void ComboBox::set_items(std::vector<std::string> items) {
    items_ = std::move(items);
    // New items always clear the selection; only a DropDownList also clears its text, since there
    // the text must be an item, while an editable box keeps what was typed.
    index_ = -1;
    changed(Property::Items);
    if (style_ == Style::DropDownList) store_text({});
}

void ComboBox::add_item(std::string item) {
    items_.push_back(std::move(item));
    changed(Property::Items);
}

void ComboBox::set_item_index(int index) {
    // There is no early return: ItemIndex is reported even when the index stays the same, and the
    // text follows the item, or becomes empty when no item is selected.
    if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
    index_ = index;
    changed(Property::ItemIndex);
    store_text(index < 0 ? std::string() : items_[static_cast<size_t>(index)]);
}

void ComboBox::set_text(std::string text) {
    // In DropDownList style a text that is not an item is ignored; otherwise the index follows the
    // first equal item, or -1 when none is equal.
    const auto it = std::find(items_.begin(), items_.end(), text);
    if (style_ == Style::DropDownList && it == items_.end()) return;
    const int found = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    if (found != index_) {
        index_ = found;
        changed(Property::ItemIndex);
    }
    store_text(std::move(text));
}

void ComboBox::user_select(int index) {
    require_user_access("select");
    if (index < 0 || index >= static_cast<int>(items_.size())) throw UserActionError("select on " + name() + ": no such item");
    set_item_index(index);
    // Raised here because set_item_index raises nothing.
    if (on_change) on_change();
}

void ComboBox::user_type(std::string text) {
    require_user_access("type");
    if (style_ != Style::DropDown) throw UserActionError("type on " + name() + ": the list is not editable");
    set_text(cut_to_length(std::move(text), max_length_));
    if (on_change) on_change();
}

void Edit::set_text(std::string text) {
    if (store_text(std::move(text)) && on_change) on_change();
}

void Edit::set_read_only(bool on) {
    if (on == read_only_) return;
    read_only_ = on;
    changed(Property::Style);
}

void Edit::set_max_length(int n) {
    if (n == max_length_) return;
    // A negative length is stored as 0, meaning no limit.
    max_length_ = std::max(0, n);
    changed(Property::Style);
}

void Edit::user_type(std::string text) {
    require_user_access("type");
    if (read_only_) throw UserActionError("type on " + name() + ": read-only");
    set_text(cut_to_length(std::move(text), max_length_));
}

SpinEdit::SpinEdit(Form& form, std::string name, Rect bounds, Control* parent)
    : Control(ControlKind::SpinEdit, form, std::move(name), bounds, parent) {
    // The text starts as "0" to match value_ before any set_value.
    store_text("0");
}

int SpinEdit::clamp(int v) const {
    // Equal bounds (both 0 by default) mean no range; the bounds may come in either order, so with
    // min 10 and max 1, a value of 15 becomes 10.
    if (min_ == max_) return v;
    return std::clamp(v, std::min(min_, max_), std::max(min_, max_));
}

void SpinEdit::set_value(int v) {
    v = clamp(v);
    if (v == value_) return;
    value_ = v;
    changed(Property::Value);
    // The text follows the value in decimal; on_change runs after both are updated.
    store_text(std::to_string(v));
    if (on_change) on_change();
}

void SpinEdit::set_min(int v) {
    if (v == min_) return;
    min_ = v;
    changed(Property::Range);
}

void SpinEdit::set_max(int v) {
    if (v == max_) return;
    max_ = v;
    changed(Property::Range);
}

void SpinEdit::user_step(int steps) {
    require_user_access("step");
    // With value 5, increment 2 and steps -3 the new value is -1, then clamped.
    set_value(value_ + steps * increment_);
}

void SpinEdit::user_type(const std::string& text) {
    require_user_access("type");
    int v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // The whole text must parse as an int: "12" gives 12, while "12a", " 12", "+12", "" or a
    // number beyond int's range leave the value unchanged without an error.
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return;
    set_value(v);
}

void Panel::set_bevel(Bevel b) {
    if (b == bevel_) return;
    bevel_ = b;
    changed(Property::Style);
}

void Picture::set_painter(Painter painter) {
    painter_ = std::move(painter);
    changed(Property::Picture);
}

void Picture::paint(Canvas& canvas) const {
    // Without a painter nothing is drawn.
    if (painter_) painter_(canvas);
}

void PageControl::set_style(Style s) {
    if (s == style_) return;
    style_ = s;
    changed(Property::Style);
}

TabSheet* PageControl::active_page() const {
    if (active_ < 0 || active_ >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(active_)];
}

void PageControl::set_active_index(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) index = -1;
    if (index == active_) return;
    active_ = index;
    changed(Property::ActivePage);
}

Rect PageControl::page_area() const {
    // Fixed layout: a 24-pixel header, 4-pixel margins left, right and below; a 200 x 150 page
    // control gives {4, 24, 192, 122}, and sizes never go below 0.
    constexpr int header = 24;
    constexpr int margin = 4;
    const Rect b = bounds();
    return {margin, header, std::max(0, b.width - 2 * margin), std::max(0, b.height - header - margin)};
}

void PageControl::user_select(int index) {
    require_user_access("select");
    if (index < 0 || index >= static_cast<int>(pages_.size())) throw UserActionError("select on " + name() + ": no such page");
    if (!pages_[static_cast<size_t>(index)]->enabled()) throw UserActionError("select on " + name() + ": the page is disabled");
    // Picking the active page again raises no on_change.
    if (index == active_) return;
    set_active_index(index);
    if (on_change) on_change();
}

void PageControl::attach(TabSheet& page) {
    pages_.push_back(&page);
    // active_ is set directly, so the first page becomes active with only an Items notification.
    if (active_ < 0) active_ = 0;
    changed(Property::Items);
}

TabSheet::TabSheet(Form& form, std::string name, Rect bounds, Control* parent)
    : Control(ControlKind::TabSheet, form, std::move(name), bounds, parent) {
    // A tab sheet's parent must be a page control; the given bounds are replaced by the page area
    // before the sheet is attached.
    auto* pc = dynamic_cast<PageControl*>(parent);
    if (pc == nullptr) throw std::logic_error("page " + this->name() + " needs a page control as parent");
    set_bounds(pc->page_area());
    pc->attach(*this);
}

// The static_cast holds because the constructor refused any other parent.
PageControl& TabSheet::page_control() const { return static_cast<PageControl&>(*parent()); }

int TabSheet::page_index() const {
    const auto& pages = page_control().pages();
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

ProgressBar::ProgressBar(Form& form, std::string name, Rect bounds, Control* parent)
    : Control(ControlKind::ProgressBar, form, std::move(name), bounds, parent) {}

void ProgressBar::set_range(int lo, int hi) {
    // The bounds may come in either order; the current position is then clamped again, so range
    // 50..100 with position 0 moves it to 50.
    if (hi < lo) std::swap(lo, hi);
    min_ = lo;
    max_ = hi;
    changed(Property::Range);
    set_position(position_);
}

void ProgressBar::set_position(int p) {
    p = std::clamp(p, min_, max_);
    if (p == position_) return;
    position_ = p;
    changed(Property::Value);
}

void ProgressBar::set_smooth(bool on) {
    if (on == smooth_) return;
    smooth_ = on;
    changed(Property::Style);
}

}  // namespace vexa::ui
