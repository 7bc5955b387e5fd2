// Opens the front end's own serial line whatever port number the connection asks for: a front
// end without windows names the controller's device itself ("/dev/ttyUSB0", "COM3").
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace vexa::service {

class LineOpener final : public platform::SerialPortOpener {
public:
    // `path` tells the line at each open; `system` opens it.
    LineOpener(std::unique_ptr<platform::SerialPortOpener> system, std::function<std::string()> path)
        : system_(std::move(system)), path_(std::move(path)) {}
    platform::PortHandle open(const std::string&) override { return system_->open(path_()); }

private:
    std::unique_ptr<platform::SerialPortOpener> system_;
    std::function<std::string()> path_;
};

}  // namespace vexa::service
