// What the driver's core asks of the user and tells the user, and the front end answers: the
// side of the pier at connection, the flip confirmation, notices, progress during long waits,
// the port search and the console. The DLL answers with its windows; a front end without
// windows answers from its own settings; tests answer in code. The driver state holds them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/console_seam.h"

namespace vexa {

struct DriverState;

// A German mount at connection: which side of the pier the tube is on now.
class OrientationQuestion {
public:
    virtual ~OrientationQuestion() = default;
    // `west_now` is the side last saved (the suggested answer). True: tube west; false: tube
    // east; empty when no answer could be had (the saved side then stays in force).
    virtual std::optional<bool> AskTubeWest(double latitude, bool west_now) = 0;
};

// A flip on order of a German mount: asked before the GoTo moves.
class FlipConfirmation {
public:
    virtual ~FlipConfirmation() = default;
    // `risky`: the flipped position lies inside the critical zones. True when the user goes on
    // with the flip; false when the user declines or does not answer in time.
    virtual bool ConfirmFlip(bool risky) = 0;
};

enum class NoticeKind { Information, Warning, Error };

// A message to the user; returns once it has been seen (a message box) or recorded.
class Notices {
public:
    virtual ~Notices() = default;
    virtual void Notify(const std::string& text, NoticeKind kind) = 0;
};

// A progress report shown while it lives.
class Progress {
public:
    virtual ~Progress() = default;
    // Keeps the report alive on screen (user-interface thread).
    virtual void Refresh() = 0;
    // True once the user asked to stop (only for a report opened with a cancel button).
    virtual bool Cancelled() const = 0;
};

struct ProgressRequest {
    std::string text;
    int width = 0;             // client width in pixels; 0: the report's own
    bool cancellable = false;  // with a button "Annuler"
};

class ProgressReports {
public:
    virtual ~ProgressReports() = default;
    virtual std::unique_ptr<Progress> Begin(const ProgressRequest& request) = 0;
};

// The automatic search for the controller over the declared serial ports.
class PortSearch {
public:
    virtual ~PortSearch() = default;
    struct Result {
        bool found = false;
        uint8_t port = 0;
    };
    // Probes the ports (the search ends early when the user stops it: state.ScanCancelled).
    virtual Result Search(DriverState& state, const std::vector<std::string>& ports) = 0;
};

// The front end's answers, held by the driver state. An absent member: the question is not
// asked (orientation and flip: the saved side stays, the flip is declined), the notice or
// progress is only logged, the search finds nothing, no console is made.
struct FrontEnd {
    std::unique_ptr<OrientationQuestion> orientation;
    std::unique_ptr<FlipConfirmation> flip;
    std::unique_ptr<Notices> notices;
    std::unique_ptr<ProgressReports> progress;
    std::unique_ptr<PortSearch> port_search;
    // Makes the console window at connection.
    std::function<std::unique_ptr<ConsoleWindow>(DriverState&)> make_console;
};

}  // namespace vexa
