/*
 * Switches tracking off by pausing the King and PEC corrections, then sending each axis a zero
 * rate, and reads the controller's status to tell whether tracking stood off. What was paused
 * travels to RestoreCorrections in the caller's PausedCorrections.
 */
#include "service/tracking.h"

#include "axis/axis_wait.h"
#include "axis/moves.h"
#include "link/protocol.h"

namespace vexa::service {

namespace {

constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
constexpr const char* kTag = "StopTracking";

void stop_rate(DriverState& state, uint8_t axis) {
    motion::WaitAxisIdle(state, axis, kTag);
    // All four parameter bytes 0: the step period 0, no rate.
    motion::SendAcknowledged(state, link::Command{link::cmd::SetRate, {}}, axis);
}

}  // namespace

PausedCorrections StopTracking(DriverState& state) {
    motion::RequireConnection(state);
    PausedCorrections paused;
    // exchange clears and reads each flag in one atomic step.
    paused.king = state.flags.KingActive.exchange(false);
    paused.pec = state.flags.PecActive.exchange(false);
    motion::InterruptWaits(state);
    stop_rate(state, kAxisAD);
    stop_rate(state, kAxisDEC);
    return paused;
}

void RestoreCorrections(DriverState& state, PausedCorrections& paused) {
    // Only PEC is set back; King stays off here.
    if (paused.pec) state.flags.PecActive = true;
    paused = {};
}

bool TrackingStopped(DriverState& state) {
    motion::RequireConnection(state);
    const link::StatusReply read = link::ReadStatus(state.link, kAxisAD);
    return read.status && read.status->park != 1 && !read.status->rate();
}

}  // namespace vexa::service
