// Parameter files: the controller parameters shown on the "Paramètres" tab, saved to and loaded
// from an ini file with the section and key names of the settings ini file, so that either can be
// loaded. Every field is checked before anything is written or changed: a bad field stops the
// save or the load with a message naming it, and leaves the file or the controls untouched.
#pragma once
#include <cstdint>
#include <string>

#include "config/parameter_block.h"

namespace vexa::config {

// The port number a port control holds: an integer 0..255, else DriverError naming the text.
uint8_t ParsePortNumber(const std::string& text);

// Writes, in this order: [Configuration] Port; [Parameters] DIR_AD, DIR_DEC, PEC_AD, Raq_Can,
// Resol_AD, Resol_DEC, ReducAlpha, ReducDelta, the ten speeds, Accel_AD, Accel_DEC and the six
// currents. Other lines of an existing file are kept. Raises DriverError, writing nothing, when
// the port or a resolution is not an integer.
void SaveParameterFile(const std::string& path, const std::string& port_text, const ParameterFields& fields);

// The fields a file holds, defaults for missing keys (unticked boxes, paddle item 0, resolutions
// 4608000, teeth "360", speeds "1", acceleration 0, currents 25). Texts are taken as found.
// Raises DriverError naming the key when Port is above 255 or an acceleration is not an item index.
ParameterFields LoadParameterFile(const std::string& path);

}  // namespace vexa::config
