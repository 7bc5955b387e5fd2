// What the driver's exports ask of the console window. The console implements it; the driver
// state holds it from connection to close.
#pragma once

namespace vexa {

class ConsoleWindow {
public:
    virtual ~ConsoleWindow() = default;
    // Enables or disables the page "PEC Interne", the controller's own periodic-error functions,
    // which must not be used while the host drives the correction.
    virtual void SetInternalPecPageEnabled(bool enabled) = 0;
};

}  // namespace vexa
