// The configuration dialog's exchanges with the controller's parameter memory: read both blocks,
// write both blocks and check them by reading them back, and read one device's version text.
// Each opens the port on a short-lived link of its own and closes it on every path. Every wait
// for a device to report ready has a deadline, so a device that stops answering ends the exchange
// with a message instead of freezing the dialog.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/parameter_block.h"
#include "state/driver_state.h"

namespace vexa::config {

// Longest wait for a device to report ready between two writes, seconds.
inline constexpr double kReadyWaitSeconds = 3.0;

enum class BlockRead {
    NotReady,  // the device did not report ready: skipped without a message
    Failed,    // no acknowledged reply with the 48 bytes
    Read,
};

struct DeviceBlock {
    BlockRead status = BlockRead::NotReady;
    ParameterBlock block{};
};

struct ReadOutcome {
    bool opened = false;  // false: the port could not be opened and configured (silent)
    std::array<DeviceBlock, 2> devices{};
};

ReadOutcome ReadParameterBlocks(DriverState& state, uint8_t port);

// "Erreur deviceready du device 0 3!"
std::string DeviceReadyError(uint8_t device, uint8_t port);

struct WriteOutcome {
    bool written = false;  // every value written and read back unchanged
    std::string message;   // empty on success
};

// Encodes both devices first (a bad field writes nothing), writes device 0 then device 1, then
// reads both blocks back and compares every written address.
WriteOutcome WriteParameterBlocks(DriverState& state, uint8_t port, const ParameterFields& fields);

struct VersionOutcome {
    enum class Kind {
        NotOpened,  // silent: the text shown before the query stays
        NotReady,   // message: DeviceReadyError(axis, port)
        NotFound,   // "Version introuvable"
        Text,
    };
    Kind kind = Kind::NotOpened;
    std::string text;  // the version text, up to its first carriage return
};

VersionOutcome ReadVersionText(DriverState& state, uint8_t port, uint8_t axis);

}  // namespace vexa::config
