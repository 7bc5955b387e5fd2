// The German-mount orientation question: which side of the pier the tube is on now.
#pragma once
#include "ui/form.h"

namespace vexa::connection {

// "Monture « allemande »": item 0 " Retourné" (tube east), item 1 " Non retourné" (tube west),
// with pictures of the mount and of the pier for the site's hemisphere.
class TForm_Etat_Telescope final : public ui::Form {
public:
    TForm_Etat_Telescope(ui::Toolkit& toolkit, double latitude);

    // Shows the picture and label of the selected side and the pier of the hemisphere.
    void RadioGroupEtatTelescopeClick();

    double Flatitude;
    ui::RadioGroup& RadioGroupEtatTelescope;
    ui::Picture& Image_Zenith_Est;
    ui::Picture& Image_Zenith_Ouest;
    ui::Picture& Image_Pied;
    ui::Picture& Image_Pied_HemisphereSud;
    ui::Label& LabelTubeEst;
    ui::Label& LabelTubeOuest;
    ui::Button& validation;
};

}  // namespace vexa::connection
