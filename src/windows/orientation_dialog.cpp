/*
 * Builds the German-mount orientation dialog, whose radio group asks which side of the pier the
 * tube is on, and keeps the mount and pier pictures in step with that answer. The constructor lays
 * out the controls, connects the radio group's click to RadioGroupEtatTelescopeClick and selects
 * item 0. The handler then uses Flatitude and the selected item to choose which of the overlapping
 * pictures and labels are visible.
 */
#include "windows/orientation_dialog.h"

#include "ui/drawings.h"

namespace vexa::connection {

// Both zenith pictures share one rectangle, as do both pier pictures and both tube labels, so only
// one of each pair may be visible at a time.
TForm_Etat_Telescope::TForm_Etat_Telescope(ui::Toolkit& toolkit, double latitude)
    : ui::Form(toolkit, "Form_Etat_Telescope", "Monture « allemande »", {314, 178}),
      Flatitude(latitude),
      RadioGroupEtatTelescope(add<ui::RadioGroup>("RadioGroupEtatTelescope", {8, 8, 162, 64})),
      Image_Zenith_Est(add<ui::Picture>("Image_Zenith_Est", {176, 8, 130, 96})),
      Image_Zenith_Ouest(add<ui::Picture>("Image_Zenith_Ouest", {176, 8, 130, 96})),
      Image_Pied(add<ui::Picture>("Image_Pied", {176, 104, 130, 66})),
      Image_Pied_HemisphereSud(add<ui::Picture>("Image_Pied_HemisphereSud", {176, 104, 130, 66})),
      LabelTubeEst(add<ui::Label>("LabelTubeEst", {8, 80, 162, 16})),
      LabelTubeOuest(add<ui::Label>("LabelTubeOuest", {8, 80, 162, 16})),
      validation(add<ui::Button>("validation", {50, 140, 75, 25})) {
    set_border_style(ui::BorderStyle::Dialog);
    set_position(ui::FormPosition::ScreenCenter);
    RadioGroupEtatTelescope.set_text("État actuel du télescope ");
    RadioGroupEtatTelescope.set_items({" Retourné", " Non retourné"});
    Image_Zenith_Est.set_painter([](ui::Canvas& c) { ui::draw_mount(c, ui::TubeSide::East); });
    Image_Zenith_Ouest.set_painter([](ui::Canvas& c) { ui::draw_mount(c, ui::TubeSide::West); });
    Image_Pied.set_painter([](ui::Canvas& c) { ui::draw_pier(c, ui::Hemisphere::North); });
    Image_Pied_HemisphereSud.set_painter([](ui::Canvas& c) { ui::draw_pier(c, ui::Hemisphere::South); });
    // The initial visibility matches item 0 in the northern hemisphere: tube east, northern pier.
    Image_Zenith_Est.set_visible(false);
    Image_Zenith_Ouest.set_visible(false);
    Image_Pied_HemisphereSud.set_visible(false);
    LabelTubeEst.set_text("(Tube à l'Est)");
    LabelTubeOuest.set_text("(Tube à l'Ouest)");
    LabelTubeOuest.set_visible(false);
    validation.set_text("OK");
    validation.set_default(true);
    validation.set_modal_result(ui::ModalResult::Ok);
    RadioGroupEtatTelescope.on_click = [this] { RadioGroupEtatTelescopeClick(); };
    RadioGroupEtatTelescope.set_item_index(0);
}

void TForm_Etat_Telescope::RadioGroupEtatTelescopeClick() {
    // A latitude of exactly 0 counts as southern, so the southern pier is shown.
    const bool north = Flatitude > 0;
    Image_Pied.set_visible(north);
    Image_Pied_HemisphereSud.set_visible(!north);
    // Only item 1 shows the west side; item 0, or -1 when nothing is selected, shows the east
    // side.
    const bool west = RadioGroupEtatTelescope.item_index() == 1;
    Image_Zenith_Ouest.set_visible(west);
    LabelTubeOuest.set_visible(west);
    Image_Zenith_Est.set_visible(!west);
    LabelTubeEst.set_visible(!west);
}

}  // namespace vexa::connection
