/*
 * Portable helpers for the per-user documents folder, folder creation and appending bytes to a
 * file, built on environment variables, std::filesystem and std::ofstream.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace vexa::platform {

// Takes VEXA_DOCUMENTS when it is set and non-empty, else HOME plus "/Documents". It returns empty
// when neither variable is usable. Example: with only HOME="/h" set, it returns "/h/Documents/".
std::string documents_folder() {
    std::string folder;
    if (const char* env = std::getenv("VEXA_DOCUMENTS"); env && *env) {
        folder = env;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::string(home) + "/Documents";
    } else {
        return {};
    }
    // A trailing slash is always added, so callers can append a file name directly.
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

// Success is judged by the folder existing afterwards, so a folder that was already there also
// returns true.
bool create_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool append_to_file(const std::string& path, const std::string& bytes) {
    // Append mode creates the file when it is missing, and never truncates what is already there.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace vexa::platform
