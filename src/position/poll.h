// The periodic encoder poll: encoder counts to right ascension and declination, jump rejection,
// pier side, the controller's status and the corrected tracking rate, published for the position
// exports, the GoTo and the console.
#pragma once
#include <string>

#include "state/driver_state.h"
#include "position/sky_position.h"

namespace vexa::position {

// What one poll did.
enum class PollOutcome {
    Accepted,      // the reading was taken and published
    JumpRejected,  // the reading jumped too far and was ignored (tolerated six times in a row)
    JumpLimit,     // the seventh jump in a row: the driver's timers were disabled
    LinkFailure,   // the encoders could not be read: the driver's timers were disabled
    Failed,        // any other error (computation, status request)
};
struct PollResult {
    PollOutcome outcome = PollOutcome::Accepted;
    std::string error;  // French, for the failures
    bool ok() const { return outcome == PollOutcome::Accepted || outcome == PollOutcome::JumpRejected; }
};

// One poll, one at a time (PollLock); never raises. A failure is logged
// "Erreur fatale, exception globale : ..." and returned.
PollResult PollEncoders(DriverState& state);

// One poll for the export. True after an accepted reading or a tolerated rejection; raises
// DriverError "Erreur VEXAII, lecture périodique des codeurs -> ..." on failure.
bool RetrieveDataAlphaDelta_Internal(DriverState& state);

}  // namespace vexa::position
