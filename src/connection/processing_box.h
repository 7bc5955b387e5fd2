// The borderless progress box shown during long steps of the connection and the panel.
#pragma once
#include <string>

#include "ui/form.h"

namespace vexa::connection {

class TProcessingBox final : public ui::Form {
public:
    TProcessingBox(ui::Toolkit& toolkit, const std::string& message);
    // Widens the box (and its panel) to the given client width.
    void set_width(int width);

    ui::Panel& Panel1;
    ui::Label& LabelStatus;
};

}  // namespace vexa::connection
