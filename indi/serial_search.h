// INDI's serial connection plug-in, for its properties (the port, the baud rate, the port search
// and the system's ports), with the connection itself carried out by the driver on the mount
// service rather than on INDI's event loop: the driver asks it the ports to try, in order, and
// tells it the one the controller answered on.
#pragma once
#include <connectionplugins/connectionserial.h>

#include <string>
#include <vector>

namespace vexa::indi {

class SerialSearch final : public Connection::Serial {
public:
    explicit SerialSearch(INDI::DefaultDevice* device) : Connection::Serial(device) {}

    // The port chosen first; then, when the port search is on, the system's other serial ports.
    std::vector<std::string> Candidates() const;
    // Keeps `port` as the device port (saved with the next configuration save).
    void Found(const std::string& port);

    // The plug-in's own connection (which waits for the controller on the event loop) is not used.
    bool Connect() override { return false; }
};

}  // namespace vexa::indi
