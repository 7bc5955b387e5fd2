/*
 * Builds a borderless, always-on-top box centred on the screen, with its message on a panel and a
 * status label below. The box can be widened and can gain a centred "Annuler" button; set_width
 * keeps that button centred when it exists.
 */
#include "windows/processing_box.h"

namespace vexa::connection {

TProcessingBox::TProcessingBox(ui::Toolkit& toolkit, const std::string& message)
    : ui::Form(toolkit, "ProcessingBox", "", {297, 65}),
      Panel1(add<ui::Panel>("Panel1", {0, 0, 297, 65})),
      LabelStatus(add<ui::Label>("LabelStatus", {10, 44, 277, 14}, &Panel1)) {
    set_border_style(ui::BorderStyle::None);
    set_stay_on_top(true);
    set_position(ui::FormPosition::ScreenCenter);
    Panel1.set_font({13, false});
    Panel1.set_text(message);
    LabelStatus.set_font({11, false});
    LabelStatus.set_text("");
}

void TProcessingBox::set_width(int width) {
    set_client_size({width, client_size().height});
    Panel1.set_bounds({0, 0, width, client_size().height});
    // Same placement as add_cancel_button: in a box grown to height 99 the button sits at y 67,
    // and at width 400 its x is 162.
    if (auto* cancel = find("Button_Annuler")) cancel->set_bounds({(width - 75) / 2, client_size().height - 32, 75, 25});
}

void TProcessingBox::add_cancel_button(std::function<void()> on_cancel) {
    const ui::Size size = client_size();
    constexpr int kRow = 34;
    // A 297×65 box becomes 297×99, and the button lands at x 111, y 67.
    set_client_size({size.width, size.height + kRow});
    Panel1.set_bounds({0, 0, size.width, size.height + kRow});
    auto& cancel = add<ui::Button>("Button_Annuler", {(size.width - 75) / 2, size.height + 2, 75, 25}, &Panel1);
    cancel.set_text("Annuler");
    cancel.on_click = std::move(on_cancel);
}

}  // namespace vexa::connection
