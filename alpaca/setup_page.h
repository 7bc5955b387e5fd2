// The setup page: a small form for the settings a program without windows must be told (the
// serial line, the side of the pier at connection, flips allowed), read and written as text.
#pragma once
#include <optional>
#include <string>

#include "alpaca/protocol.h"

namespace vexa::alpaca {

struct SetupForm {
    std::string serial_path;
    bool german = false;  // Monture_Allemande
    std::optional<bool> tube_west;
    bool flips_allowed = false;
};

// The page with the form filled in, and `message` above it when not empty.
std::string SetupPageHtml(const SetupForm& form, const std::string& message);
// The form posted; empty, with `problem` set (French), when a field is missing or not one of its values.
std::optional<SetupForm> ReadSetupForm(const Parameters& posted, std::string& problem);

}  // namespace vexa::alpaca
