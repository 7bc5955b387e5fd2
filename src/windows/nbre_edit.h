// The numeric edit: a single-line edit that can check what is typed into it. With TypeData 1 it
// accepts whole numbers, with TypeData 2 decimal numbers ("." as separator), within ValMin and
// ValMax; anything else is refused with an error box and the last accepted text comes back.
// TypeData 0 checks nothing (the bounds are then only informative).
#pragma once
#include <string>

#include "ui/form.h"

namespace vexa::config {

class NbreEdit {
public:
    static constexpr int kNoCheck = 0;
    static constexpr int kInteger = 1;
    static constexpr int kReal = 2;

    // Adds the edit to `owner` and connects its change notification to the checks.
    NbreEdit(ui::Form& owner, std::string name, ui::Rect bounds, ui::Control* parent);
    NbreEdit(const NbreEdit&) = delete;
    NbreEdit& operator=(const NbreEdit&) = delete;

    ui::Edit& edit() const { return edit_; }
    const std::string& name() const { return edit_.name(); }
    const std::string& Text() const { return edit_.text(); }
    // Shows a text and takes it as the last accepted one, without any check.
    void SetText(const std::string& text);

    double ValMax = 0;
    double ValMin = 0;
    int TypeData = kNoCheck;
    // Runs after the checks, on every change of the text.
    ui::Event OnChange;

private:
    void Change();
    // Refuses the current text: the error box, then the last accepted text again.
    void Refuse(const char* message);

    ui::Edit& edit_;
    std::string Texte;
    bool restoring_ = false;
};

}  // namespace vexa::config
