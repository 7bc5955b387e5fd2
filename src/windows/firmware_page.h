// The "Mise à jour" page of the configuration dialog: "&Selectionner Fichier" picks the firmware
// file (starting from the stored FirmwareFile), "&Programmer" uploads it into the device chosen in
// "Axe", by command or at power-up as "Automatique" says, and "&Annuler" stops a running upload.
// The upload itself is config/firmware_upload.h; this file gives it the page as its sink.
#pragma once
#include <atomic>

#include "windows/setup_dialog.h"
#include "state/driver_state.h"

namespace vexa::config {

// Fills the dialog's seams for ButtonOurvrir, ButtonProgrammer, ButtonCancel and Timer1; the
// others are left as they are.
void ConnectFirmwareButtons(DriverState& state, TSetupTelescope::ControllerButtons& buttons);

void ButtonOurvrirClick(DriverState& state, TSetupTelescope& dialog);
// `cancel`: the flag ButtonCancel sets; cleared when the upload starts.
void ButtonProgrammerClick(DriverState& state, TSetupTelescope& dialog, std::atomic<bool>& cancel);

}  // namespace vexa::config
