// The controller parameters through the configuration panel, the way a user who changed the gears
// works: the "Calcul" page, the controller's memory and a parameter file.
#pragma once
#include <string>
#include <vector>

#include "driver_library.h"
#include "transcript.h"

namespace host {

// `config --parameters write --file PATH [--pause-ms MS]`: the panel opens (the blocks are read),
// the person computes the speeds of new wheels, uses them, changes a few other fields, writes both
// blocks, saves them to PATH and presses OK.
// `config --parameters check --file PATH`: after the controller was restarted, the panel shows
// what was written; the person spoils a few fields, loads PATH and finds the saved fields again.
// Returns the exit code (0 when every check passed).
int parameters_scenario(DriverLibrary& driver, const std::vector<std::string>& args, Transcript& out);

}  // namespace host
