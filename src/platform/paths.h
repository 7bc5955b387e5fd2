// Where the user's documents live.
#pragma once
#include <string>

namespace vexa::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The user's personal documents folder, with a trailing separator; empty when unknown.
// Win32: the shell's personal folder. Portable: $VEXA_DOCUMENTS, else $HOME/Documents.
std::string documents_folder();

// Creates the folder and any missing parents; true when it exists afterwards.
bool create_folders(const std::string& path);

// Appends text to a file (creating it), for the log; false on any failure.
bool append_to_file(const std::string& path, const std::string& bytes);

}  // namespace vexa::platform
