// What the driver's exports ask of the console window. The console implements it; the driver
// state holds it from connection to close.
#pragma once

namespace vexa {

class ConsoleWindow {
public:
    virtual ~ConsoleWindow() = default;
    // Shows the console (its first page) without waiting; the refresh runs while it is shown.
    virtual void ShowConsole() = 0;
    // Stops the once-a-second refresh; never fails.
    virtual void StopTimer() = 0;
    // Hides the window (its refresh stops with it).
    virtual void HideConsole() = 0;
    // True while one of its handlers waits for the controller (a table transfer, a DEC move) and
    // keeps the windows alive meanwhile: the window must outlive that handler.
    virtual bool Busy() const = 0;
    // Enables or disables the page "PEC Interne", the controller's own periodic-error functions,
    // which must not be used while the host drives the correction.
    virtual void SetInternalPecPageEnabled(bool enabled) = 0;
};

}  // namespace vexa
