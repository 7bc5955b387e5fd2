/*
 * Keeps a form's properties and named controls in memory and passes each change to the native peer
 * only once realize has created one, so everything can be set before a window exists. Show, hide,
 * close and show_modal share visible_, modal_ and modal_result_: a modal run marks the form modal,
 * shows it, lets the peer loop until a result other than None is set, then hides it and reports
 * the result to on_close. Controls can only be added, and the border style only changed, while no
 * peer exists.
 */
#include "ui/form.h"

#include <algorithm>

namespace vexa::ui {

Form::Form(Toolkit& toolkit, std::string name, std::string caption, Size client)
    : toolkit_(toolkit), name_(std::move(name)), caption_(std::move(caption)), client_(client) {}

// The peer is released in the body, before any member's destructor runs, so it ends while the
// controls and maps are still whole.
Form::~Form() { peer_.reset(); }

void Form::set_caption(std::string caption) {
    // Unchanged values return early and cause no peer update.
    if (caption == caption_) return;
    caption_ = std::move(caption);
    form_changed(FormProperty::Caption);
}

void Form::set_client_size(Size s) {
    if (s == client_) return;
    client_ = s;
    form_changed(FormProperty::Bounds);
}

void Form::set_border_style(BorderStyle b) {
    // Before realize the border is only stored; the peer reads it when it is created.
    if (realized()) throw std::logic_error("border style of " + name_ + " set after its window exists");
    border_ = b;
}

void Form::set_stay_on_top(bool on) {
    if (on == on_top_) return;
    on_top_ = on;
    form_changed(FormProperty::Style);
}

void Form::check_new(const std::string& name, const Control* parent) const {
    // The realized check comes first, so even a valid new control is refused once the window
    // exists. A null parent makes a top-level control.
    if (realized()) throw std::logic_error("control " + name + " added to " + name_ + " after its window exists");
    if (name.empty()) throw std::invalid_argument("a control needs a name");
    if (by_name_.contains(name)) throw std::invalid_argument("control " + name + " exists already in " + name_);
    if (parent != nullptr) {
        if (&parent->form() != this) throw std::invalid_argument("parent of " + name + " belongs to another form");
        if (!parent->is_container()) throw std::invalid_argument("parent of " + name + " cannot hold controls");
    }
}

void Form::insert(std::unique_ptr<Control> c) {
    // by_name_ points into controls owned by controls_; no method of Form removes a control, so
    // these pointers stay valid for the form's life.
    by_name_.emplace(c->name(), c.get());
    controls_.push_back(std::move(c));
}

Control* Form::find(std::string_view name) const {
    // The std::less<> comparator lets a string_view be looked up without building a std::string.
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

Control& Form::at(std::string_view name) const {
    Control* c = find(name);
    if (c == nullptr) throw std::out_of_range("no control " + std::string(name) + " in " + name_);
    return *c;
}

std::vector<Control*> Form::children_of(const Control* parent) const {
    std::vector<Control*> out;
    for (const auto& c : controls_) {
        // A linear scan in creation order; a null parent returns the top-level controls.
        if (c->parent() == parent) out.push_back(c.get());
    }
    return out;
}

void Form::realize() {
    // Only the first call creates a peer; later calls do nothing.
    if (!peer_) peer_ = toolkit_.create_form_peer(*this);
}

Rect Form::window_rect() const {
    if (peer_) return peer_->window_rect();
    // Without a peer this is the designed origin and client size, even when the position is
    // ScreenCenter.
    return {origin_.x, origin_.y, client_.width, client_.height};
}

void Form::move_window(Point top_left) {
    realize();
    peer_->move_window(top_left);
}

void Form::repaint() {
    if (peer_) peer_->repaint();
}

void Form::become_visible() {
    // The peer must exist before visible_ is reported, so it is notified of the change and on_show
    // runs with a window in place.
    realize();
    visible_ = true;
    form_changed(FormProperty::Visible);
    if (on_show) on_show();
}

void Form::become_hidden() {
    visible_ = false;
    form_changed(FormProperty::Visible);
    if (on_hide) on_hide();
}

void Form::show() {
    if (visible_) return;
    become_visible();
}

void Form::hide() {
    if (!visible_) return;
    if (modal_) {
        // Hiding a modal form ends its loop, as closing it does.
        set_modal_result(ModalResult::Cancel);
        return;
    }
    become_hidden();
}

ModalResult Form::show_modal() {
    if (modal_) throw std::logic_error("form " + name_ + " is already modal");
    if (visible_) throw std::logic_error("form " + name_ + " is shown already and cannot become modal");
    modal_result_ = ModalResult::None;
    modal_ = true;
    struct ModalEnd {
        Form& f;
        // Only does work on an early exit (a throwing loop or handler); on the normal path modal_
        // and visible_ are already cleared below.
        ~ModalEnd() {
            f.modal_ = false;
            if (f.visible_) f.become_hidden();
        }
    } end{*this};
    become_visible();
    // If on_show already set a result, the loop is skipped. peer_ is set here because
    // become_visible realized it.
    if (modal_result_ == ModalResult::None) peer_->run_modal();
    const ModalResult result = modal_result_;
    modal_ = false;
    if (visible_) become_hidden();
    if (on_close) on_close(result);
    return result;
}

void Form::set_modal_result(ModalResult r) { modal_result_ = r; }

void Form::close(ModalResult result) {
    if (modal_) {
        // None would not end the loop, so it becomes Cancel.
        set_modal_result(result == ModalResult::None ? ModalResult::Cancel : result);
        return;
    }
    // A hidden non-modal form is left alone and on_close is not called.
    if (!visible_) return;
    become_hidden();
    if (on_close) on_close(result);
}

void Form::user_close() { close(ModalResult::Cancel); }

void Form::focus(Control& c) {
    if (&c.form() != this) throw std::logic_error("control " + c.name() + " belongs to another form");
    // Kept even without a peer, so a focus given before showing is still recorded.
    focused_ = &c;
    if (peer_) peer_->focus_control(c);
}

Button* Form::default_button() const {
    for (const auto& c : controls_) {
        // The first marked button in creation order wins when several are marked.
        if (auto* b = dynamic_cast<Button*>(c.get()); b != nullptr && b->is_default()) return b;
    }
    return nullptr;
}

Button* Form::cancel_button() const {
    for (const auto& c : controls_) {
        if (auto* b = dynamic_cast<Button*>(c.get()); b != nullptr && b->is_cancel()) return b;
    }
    return nullptr;
}

void Form::on_window_message(uint32_t message, Event handler) {
    if (message < 0x0400) throw std::invalid_argument("window message " + std::to_string(message) + " is the system's");
    message_handlers_[message] = std::move(handler);
}

bool Form::deliver_message(uint32_t message) const {
    const auto it = message_handlers_.find(message);
    if (it == message_handlers_.end() || !it->second) return false;
    // A copy runs, so a handler that replaces its own entry does not destroy the function while it
    // is running.
    const Event handler = it->second;
    handler();
    return true;
}

void Form::control_changed(const Control& c, Property what) const {
    if (peer_) peer_->update_control(c, what);
}

void Form::form_changed(FormProperty what) const {
    if (peer_) peer_->update_form(what);
}

}  // namespace vexa::ui
