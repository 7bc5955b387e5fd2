// The firmware scenario of the host stand-in: a person opens the configuration panel, goes to
// "Mise à jour", chooses a firmware file in the file dialog, presses "&Programmer", waits for the
// upload to end, reads the progress bar and the panel below it, and confirms the dialog.
#pragma once
#include <string>
#include <vector>

#include "driver_library.h"
#include "transcript.h"

namespace host {

// firmware --file WINDOWS-PATH [--device Alpha|Delta] [--expect flashed|refused]
//          [--message TEXT] [--pause-ms N]
// --message: a part of the text of the message box a refused file must give; --pause-ms: how
// long the person looks at the page while the upload runs and at each message box (for their
// pictures). Returns 0 when every check passed.
int firmware_upload(DriverLibrary& d, const std::vector<std::string>& args, Transcript& out);

}  // namespace host
