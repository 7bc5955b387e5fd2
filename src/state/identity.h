// The plug-in's identity: the texts the host reads to recognise the driver.
#pragma once
#include <string>

#include "state/driver_state.h"

namespace vexa {

inline constexpr unsigned char kPluginKind = 201;
inline constexpr const char* kUnknownVersion = "Version inconnue !";
inline constexpr const char* kLibraryFileName = "VexaII_Telescope.dll";

// One string of the library's own version resource, by index 1..8 (FileDescription ...
// ProductVersion); "Version inconnue !" when the resource or the string is missing.
std::string ReadVersionInfo(int index);

// Fills the five identity buffers (product, author, description, version, date).
void FillIdentity(DriverState& state);

// Fills the sixth buffer with "VEXAII DLL version " + the file version and returns it.
const char16_t* GetDLLVerText(DriverState& state);

enum IdentityBufferIndex { kProduct = 0, kAuthor, kDescription, kVersion, kDate, kDllVer };

}  // namespace vexa
