// The borderless progress box shown during long steps of the connection and the panel.
#pragma once
#include <functional>
#include <string>

#include "ui/form.h"

namespace vexa::connection {

class TProcessingBox final : public ui::Form {
public:
    TProcessingBox(ui::Toolkit& toolkit, const std::string& message);
    // Widens the box (and its panel) to the given client width.
    void set_width(int width);
    // Adds "Annuler" below the text, the box growing to hold it; `on_cancel` runs at its click.
    void add_cancel_button(std::function<void()> on_cancel);

    ui::Panel& Panel1;
    ui::Label& LabelStatus;
};

}  // namespace vexa::connection
