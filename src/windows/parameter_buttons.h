// The configuration dialog's buttons for the controller parameters: "&Lire" and "&Ecrire" (both
// devices' parameter blocks), "&Lire Version Actuelle", "&Sauver" and "&Charger" (parameter files),
// and the calculator's "&Evaluer", "&Utiliser" and "&Actuel". Every exchange with the controller
// disables the dialog's buttons until it ends.
#pragma once
#include "config/parameter_block.h"
#include "windows/setup_dialog.h"
#include "state/driver_state.h"

namespace vexa::config {

// Fills the dialog's seams for these buttons; the others are left as they are.
void ConnectParameterButtons(DriverState& state, TSetupTelescope::ControllerButtons& buttons);

// The controls of the "Paramètres" tab and the teeth counts of the "Calcul" tab.
ParameterFields ParameterFieldsOf(const TSetupTelescope& dialog);
void ShowParameterFields(TSetupTelescope& dialog, const ParameterFields& fields);

void Button_LireClick(DriverState& state, TSetupTelescope& dialog);
void Button_EcrireClick(DriverState& state, TSetupTelescope& dialog);
void ButtonVersionClick(DriverState& state, TSetupTelescope& dialog);
void Button_SauverClick(TSetupTelescope& dialog);
void Button_ChargerClick(TSetupTelescope& dialog);

}  // namespace vexa::config
