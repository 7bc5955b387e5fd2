// The driver's failure: an exception carrying a French message (UTF-8).
#pragma once
#include <stdexcept>
#include <string>

namespace vexa {

class DriverError : public std::runtime_error {
public:
    explicit DriverError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vexa
