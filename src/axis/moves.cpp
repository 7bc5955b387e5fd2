/*
 * Carries out the axis commands of the driver. Each command sends one frame through
 * SendAcknowledged, which turns a refusal or a missing answer into a logged DriverError, after
 * waiting for the axis to be idle where the command needs that. Idle means the device reports
 * ready and, for IsAxisBusy, also that no backlash compensation is armed. Continuous moves record
 * their speed code in AxisMoveSpeed under MoveLock, and the stops read it back to choose how to
 * stop each axis. StopPending and InterruptWaits tie the stops to the moves: a running stop wakes
 * the waits under way and can make a new continuous move give up.
 */
#include "axis/moves.h"

#include <cmath>
#include <numbers>

#include "base/driver_error.h"
#include "state/helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "axis/axis_wait.h"
#include "base/checked_round.h"
#include "base/scoped_count.h"
#include "axis/motion_timer.h"
#include "state/pier_side.h"

namespace vexa::motion {

namespace {

// Axis indexes as the link and AxisMoveSpeed use them: 0 is right ascension, 1 declination.
constexpr uint8_t kAxisAD = 0;
constexpr uint8_t kAxisDEC = 1;
// Raised by IsVEXASlewing when the status request gets no answer.
constexpr const char* kNoStatus = "Erreur lecture état mouvement VEXA II, pas de réponse !";

void send_plain(DriverState& state, uint8_t letter, uint8_t axis) {
    SendAcknowledged(state, link::Command{letter, {}}, axis);
}

void send_steps(DriverState& state, int32_t n, uint8_t axis) {
    // The move is noted before the frame goes out, so it stays noted even when the controller then
    // refuses it and SendAcknowledged raises.
    NoteMoveSent(state, axis, n);
    SendAcknowledged(state, link::Command{link::cmd::MoveSteps, link::EncodeSteps(n)}, axis);
}

// Copies the pair of speed codes under MoveLock, so a stop and a move never see a pair that is
// half written.
std::array<uint8_t, 2> read_move_speeds(DriverState& state) {
    const Guard guard(state.MoveLock);
    return state.AxisMoveSpeed;
}

void write_move_speeds(DriverState& state, const std::array<uint8_t, 2>& speeds) {
    const Guard guard(state.MoveLock);
    state.AxisMoveSpeed = speeds;
}

// Accepts an empty pointer, since either timer may not exist.
void disable(const std::shared_ptr<MotionTimer>& timer) {
    if (timer) timer->set_enabled(false);
}

// speed is the code of the axis's last continuous move, as read from AxisMoveSpeed.
void stop_axis(DriverState& state, uint8_t axis, uint8_t speed) {
    switch (speed) {
        case 0:
        case 1:
            // IsAxisBusy also counts an enabled backlash timer. StopTelescope disables the timer
            // before calling here and EndPulseMoves does not, so at the end of a pulse an armed
            // compensation still leads to the stop-slewing request and the wait.
            if (IsAxisBusy(state, axis)) {
                link::StopSlewing(state.link, axis);
                try {
                    // What a stop can need: the deceleration, not the rest of the move.
                    WaitWhileWithin(state, "STOPTelescope", axis, StopLimitSeconds(state, axis),
                                    [&] { return IsAxisBusy(state, axis); });
                } catch (const WaitInterrupted&) {
                    // A later stop or a close carries on from here.
                }
            }
            break;
        // Code 2 ends the move with the end-move command and does not wait for the axis; any other
        // code sends nothing.
        case 2:
            send_plain(state, link::cmd::EndMove, axis);
            break;
        default:
            break;
    }
}

void offset_axis(DriverState& state, int32_t n, uint8_t axis, std::string_view tag) {
    // A zero step count returns at once, without waiting for the axis.
    if (n == 0) return;
    WaitAxisIdle(state, axis, tag);
    send_steps(state, n, axis);
}

}  // namespace

void RequireConnection(const DriverState& state) {
    if (!state.link.PortHandle) throw DriverError("VEXA II n'est pas connecté : connecter le télescope d'abord");
}

void SendAcknowledged(DriverState& state, const link::Command& command, uint8_t axis) {
    const link::Reply reply = link::Exchange(state.link, command, 0, axis);
    // Every failure path below logs its message under SendCommand and raises it as a DriverError.
    if (reply.acknowledged) return;
    const char* axis_name = axis == 0 ? "AD" : "DEC";
    // A relative move reads its status byte twice when the first is not an acknowledge, so the
    // status shown is the one received, even when the second read found nothing.
    const bool answered = reply.answered || reply.text != "0";
    const std::string message =
        answered ? text::format("VEXA II a refusé la commande '%s' sur l'axe %s (réponse %s au lieu de 6)",
                                      std::string(1, static_cast<char>(command.letter)), axis_name, reply.text)
                       : text::format("VEXA II n'a pas répondu à la commande '%s' sur l'axe %s",
                                      std::string(1, static_cast<char>(command.letter)), axis_name);
    state.log.LogTagged("SendCommand", message);
    throw DriverError(message);
}

// Directions 0 and 1 drive DEC, 2 and 3 drive RA. Directions 0 and 3 take group A and 1 and 2 take
// group B, indexed by speed. Example: direction 3 with speed 1 gives axis 0 with GroupA1;
// direction 4 or speed 3 gives nothing.
std::optional<AxisCommand> ContinuousMoveCommand(uint8_t direction, uint8_t speed) {
    using namespace link::cmd;
    constexpr uint8_t group_a[3] = {GroupA0, GroupA1, GroupA2};
    constexpr uint8_t group_b[3] = {GroupB0, GroupB1, GroupB2};
    if (direction > 3 || speed > 2) return std::nullopt;
    const uint8_t axis = direction <= 1 ? kAxisDEC : kAxisAD;
    const bool a = direction == 0 || direction == 3;
    return AxisCommand{axis, a ? group_a[speed] : group_b[speed]};
}

bool IsVEXASlewing(DriverState& state, uint8_t axis) {
    state.log.TraceInnerBegin("IsVEXASlewing");
    // An answer of 1 means ready. Any other non-negative answer counts as slewing, and a negative
    // one means no answer and raises before TraceInnerEnd.
    const int ready = link::DeviceReady(state.link, axis);
    if (ready < 0) throw DriverError(kNoStatus);
    state.log.TraceInnerEnd("IsVEXASlewing");
    return ready != 1;
}

bool IsAxisBusy(DriverState& state, uint8_t axis) {
    // The device is queried first even when the timer alone would decide, so a silent controller
    // raises here as well. The backlash timer counts for both axes.
    const bool slewing = IsVEXASlewing(state, axis);
    return slewing || (state.BacklashTimer && state.BacklashTimer->enabled());
}

void WaitAxisIdle(DriverState& state, uint8_t axis, std::string_view tag) {
    WaitWhile(state, tag, axis, [&] { return IsAxisBusy(state, axis); });
}

void TelescopeMoveAxe(DriverState& state, int32_t n, uint8_t axis) {
    state.log.LogTagged("TelescopeMoveAxe", text::format("TelescopeMoveAxe %d %d", axis, n));
    // WaitAxisIdle would keep waiting for as long as the backlash timer is enabled, since
    // IsAxisBusy counts it.
    if (n != 0) {
        // The device status alone: the backlash compensation moves while its own timer runs.
        WaitWhile(state, "TelescopeMoveAxe", axis, [&] { return IsVEXASlewing(state, axis); });
        send_steps(state, n, axis);
    }
    state.log.LogTagged("TelescopeMoveAxe", "End TelescopeMoveAxe");
}

int TelescopeMove(DriverState& state, int32_t a, int32_t d) {
    state.log.LogTagged("TelescopeMove", text::format("TelescopeMove %d %d", a, d));
    // DEC moves first; an error on it raises before RA is sent. Every path that does not raise
    // returns 1.
    TelescopeMoveAxe(state, d, kAxisDEC);
    TelescopeMoveAxe(state, a, kAxisAD);
    state.log.LogTagged("TelescopeMove", "End TelescopeMove");
    return 1;
}

MoveOutcome StartContinuousMove(DriverState& state, uint8_t direction, uint8_t speed, bool flip_allowed) {
    Log& log = state.log;
    log.TraceBegin("MoveTelescope");
    // Only a single running stop makes a move give up.
    int32_t expected = 1;
    // The exchange writes back the same 1, so it only tests the count: StopPending at 0, or at 2
    // or more, lets the move go on.
    if (state.StopPending.compare_exchange_strong(expected, 1)) {
        log.LogTagged("MoveTelescope", "Exits because a stopping is still pending");
        log.TraceEnd("MoveTelescope");
        return MoveOutcome::GaveUpStopPending;
    }
    // The speeds are read here and written back at the end with only the started axis changed. A
    // move that raises while sending leaves them as they were.
    std::array<uint8_t, 2> speeds = read_move_speeds(state);
    log.LogTagged("MoveTelescope", "Move_Telescope start");
    // Only the DEC directions 0 and 1 are swapped; the RA directions 2 and 3 keep their sense.
    if (flip_allowed && direction <= 1 && state.geometry.Monture_Allemande && TelescopeOuest(state))
        direction = direction == 0 ? 1 : 0;
    MoveOutcome outcome = MoveOutcome::NoSuchMove;
    if (const auto command = ContinuousMoveCommand(direction, speed)) {
        try {
            // WaitInterrupted means a stop or a close called InterruptWaits during this wait.
            WaitAxisIdle(state, command->axis, "MoveTelescope");
        } catch (const WaitInterrupted&) {
            log.LogTagged("MoveTelescope", "Exits because a stop or a close began while waiting");
            log.TraceEnd("MoveTelescope");
            return MoveOutcome::GaveUpInterrupted;
        }
        send_plain(state, command->letter, command->axis);
        // Recorded only after the controller acknowledged, so a later stop picks its method by
        // this code.
        speeds[command->axis] = speed;
        outcome = MoveOutcome::Started;
    }
    log.LogTagged("MoveTelescope", "Move_Telescope end");
    write_move_speeds(state, speeds);
    log.TraceEnd("MoveTelescope");
    return outcome;
}

int MoveTelescope(DriverState& state, uint8_t direction, uint8_t speed, bool flip_allowed) {
    // A code outside the table would otherwise be answered as done with nothing sent.
    if (!ContinuousMoveCommand(direction, speed))
        throw DriverError(text::format("Mouvement refusé : direction %d ou vitesse %d hors de la table "
                                       "(directions 0 à 3, vitesses 0 à 2)",
                                       direction, speed));
    // The outcome is dropped: a move that gave up and a move that started both answer 1.
    StartContinuousMove(state, direction, speed, flip_allowed);
    return 1;
}

bool StopTelescope(DriverState& state, bool stop_ra, bool stop_dec) {
    const ScopedCount pending(state.StopPending);  // released on every path out of the stop
    // Waits under way, such as a move waiting for its axis, are woken first, so they give up
    // instead of sending after this stop.
    InterruptWaits(state);
    Log& log = state.log;
    log.TraceBegin("STOPTelescope");
    // The speed codes are not reset, so a repeated stop uses the same method again.
    const std::array<uint8_t, 2> speeds = read_move_speeds(state);
    // The timers go off before the axes are stopped, so IsAxisBusy no longer counts a pending
    // compensation and the stop of an idle axis sends nothing.
    disable(state.BacklashTimer);
    disable(state.DelayTimer);
    log.LogTagged("STOPTelescope", "Stop_Telescope start");
    if (stop_ra) stop_axis(state, kAxisAD, speeds[kAxisAD]);
    if (stop_dec) stop_axis(state, kAxisDEC, speeds[kAxisDEC]);
    log.LogTagged("STOPTelescope", "Stop_Telescope end");
    log.TraceEnd("STOPTelescope");
    return true;
}

bool EndPulseMoves(DriverState& state, bool stop_ra, bool stop_dec) {
    // Unlike StopTelescope, it neither interrupts waits nor disables the timers. StopPending is
    // still held while it runs, so a continuous move starting meanwhile may give up.
    const ScopedCount pending(state.StopPending);  // released on every path out of the stop
    const std::array<uint8_t, 2> speeds = read_move_speeds(state);
    if (stop_ra) stop_axis(state, kAxisAD, speeds[kAxisAD]);
    if (stop_dec) stop_axis(state, kAxisDEC, speeds[kAxisDEC]);
    return true;
}

bool StopAll(DriverState& state) {
    InterruptWaits(state);
    // Each axis is waited for before its own command, RA first. A refused command raises and
    // leaves the later commands unsent.
    WaitAxisIdle(state, kAxisAD, "STOP_ALL_Telescope");
    send_plain(state, link::cmd::HaltAlpha, kAxisAD);
    WaitAxisIdle(state, kAxisDEC, "STOP_ALL_Telescope");
    // SetRate goes out with no parameter bytes.
    send_plain(state, link::cmd::SetRate, kAxisDEC);
    return true;
}

bool MoveOffsetDirectAD(DriverState& state, double d_alpha, double d_delta) {
    // The inputs are checked before the connection, so a bad angle is reported even while
    // disconnected.
    RequireFiniteInput("d_alpha", d_alpha);
    RequireFiniteInput("d_delta", d_delta);
    constexpr double two_pi = 2.0 * std::numbers::pi;
    // An offset is a correction: more than a turn of the axis is a wrong unit, not a wish.
    for (const double d : {d_alpha, d_delta})
        if (!(std::fabs(d) <= two_pi))
            throw DriverError("Décalage refusé : " + text::general(d) + " rad, au plus un tour (2π) par axe");
    RequireConnection(state);
    // Example: with Resol_AD at 1,000,000 steps per turn and d_alpha at 0.001 rad, 1,000,000 ×
    // 0.001 / 6.2832 = 159.15, rounded to 159 steps.
    const int32_t n = RoundToInt32(state.SpeedIntVEXA.Resol_AD * d_alpha / two_pi);
    // RA is sent before DEC is even computed, so a failure on RA leaves DEC unmoved.
    offset_axis(state, n, kAxisAD, "MoveOffsetDirectAD");
    const int32_t m = RoundToInt32(state.SpeedIntVEXA.Resol_DEC * d_delta / two_pi);
    offset_axis(state, m, kAxisDEC, "MoveOffsetDirectAD");
    return true;
}

int MoveOffsetDirectStep(DriverState& state, int32_t n, int32_t m) {
    // There is no range check and no connection check here: the counts go straight to the axes.
    offset_axis(state, n, kAxisAD, "MoveOffsetDirectStep");
    offset_axis(state, m, kAxisDEC, "MoveOffsetDirectStep");
    return 1;
}

}  // namespace vexa::motion
