/*
 * Reads, writes and checks the parameter blocks of the two devices, 0 and 1, and reads a device's
 * version text, each over a link::OwnLink held only for the call. Writing encodes both devices'
 * values first, so an encoding error returns before the port is opened; it then needs both devices
 * ready, writes device 0 and then device 1 value by value, and reads both blocks back to compare.
 * Write failures come back as a French message that is empty on success.
 */
#include "config/eeprom_exchange.h"

#include <optional>

#include "base/driver_error.h"
#include "base/text.h"
#include "link/own_link.h"
#include "link/protocol.h"
#include "link/transaction.h"

namespace vexa::config {

namespace {

constexpr const char* kTag = "EEPROM";
// Reads of one block before it is given up: two in a row must agree.
constexpr int kBlockReadAttempts = 3;

// The dialog's requests on its short-lived link.
class OwnLink {
public:
    OwnLink(DriverState& state, uint8_t port) : state_(state), own_(state.link, port) {}

    bool opened() const { return own_.opened(); }
    bool usable() const { return own_.usable(); }
    link::Link& link() { return own_.link(); }
    void purge() { link::PurgePort(link()); }
    // Any DeviceReady answer other than 1 counts as not ready.
    bool ready(uint8_t device) { return link::DeviceReady(link(), device) == 1; }

    // Asks until the device reports ready, for at most kReadyWaitSeconds.
    bool wait_ready(uint8_t device) {
        platform::Clock& clock = *state_.platform.clock;
        // The deadline is taken once, so it bounds the whole wait rather than each ask; the log's
        // WaitStep runs between asks.
        const double deadline = clock.seconds() + kReadyWaitSeconds;
        while (!ready(device)) {
            if (clock.seconds() >= deadline) return false;
            state_.log.WaitStep(kTag);
        }
        return true;
    }

    // The block's reply carries no checksum, so one read cannot tell a garbled byte from a stored
    // one: a block counts as read only when two reads in a row give the same 48 bytes.
    std::optional<ParameterBlock> read_block(uint8_t device) {
        std::optional<ParameterBlock> previous;
        for (int attempt = 0; attempt < kBlockReadAttempts; ++attempt) {
            const std::optional<ParameterBlock> block = link::ReadParameterBlock(link(), device).block;
            if (!block) return std::nullopt;
            // previous starts empty, so the first read can never match; a failed read ends the
            // attempts at once instead of counting as a disagreement.
            if (previous == block) return block;
            previous = block;
            // Purging between reads drops stray reply bytes before the next request.
            purge();
        }
        return std::nullopt;
    }

    void write(uint8_t device, const ParameterWrite& w) {
        link::SendCommand(link(), link::Command{link::cmd::WriteParameter, {w.address, w.low, w.high, 0}},
                          0, device);
    }

private:
    DriverState& state_;
    link::OwnLink own_;
};

std::string stopped_message(uint8_t device, uint8_t port, std::optional<uint8_t> last_written) {
    const std::string where = last_written ? text::format("après l'écriture de l'adresse %d", *last_written)
                                           : std::string("avant toute écriture");
    return text::format("Le device %d de VEXA ne répond plus sur le port COM%d (%s) ! ", device, port, where) +
           "L'écriture des paramètres est incomplète : écrivez-les à nouveau.";
}

// Writes one device in order, waiting for it to be ready after each value. Empty on success,
// else the message naming the device and the address reached.
std::string write_device(OwnLink& own, uint8_t device, uint8_t port, const std::vector<ParameterWrite>& writes) {
    own.purge();
    // Waiting before the first write keeps a busy device from receiving it; a timeout after a
    // write names that write's address, telling how far the device got.
    if (!own.wait_ready(device)) return stopped_message(device, port, std::nullopt);
    for (const ParameterWrite& w : writes) {
        own.write(device, w);
        if (!own.wait_ready(device)) return stopped_message(device, port, w.address);
    }
    return {};
}

// Reads both blocks back and lists every written address whose byte differs.
std::string verify(OwnLink& own, uint8_t port, const std::array<std::vector<ParameterWrite>, 2>& writes) {
    std::string differences;
    for (uint8_t device = 0; device < 2; ++device) {
        own.purge();
        std::optional<ParameterBlock> block;
        if (own.wait_ready(device)) block = own.read_block(device);
        // A failed read-back of either device returns its own message at once, ahead of any
        // differences already found.
        if (!block)
            return text::format("Relecture impossible du device %d sur le port COM%d : l'écriture n'a pas pu être "
                                "vérifiée !",
                                device, port);
        // Starting from the read block and overlaying the written bytes makes expected differ from
        // the read-back only where a written byte did not stick.
        ParameterBlock expected = *block;
        for (const ParameterWrite& w : writes[device]) {
            expected[w.address] = w.low;
            // These five addresses hold two-byte values, low byte at the address and high byte at
            // the next: low 34 and high 12 written at address a give expected[a] = 34 and
            // expected[a + 1] = 12.
            if (w.address == block_address::TrackingWord || w.address == block_address::CorrectionPlus ||
                w.address == block_address::CorrectionMinus || w.address == block_address::Centring ||
                w.address == block_address::FastSlewing)
                expected[w.address + 1u] = w.high;
        }
        // Only the addresses WrittenAddresses lists for the device are compared, so other bytes of
        // the block are never reported.
        for (uint8_t a : WrittenAddresses(device)) {
            if (expected[a] == (*block)[a]) continue;
            differences += text::format("\ndevice %d, adresse %d : écrit %d, relu %d", device, a, expected[a], (*block)[a]);
        }
    }
    if (differences.empty()) return {};
    return "La relecture de VEXA ne correspond pas à ce qui a été écrit :" + differences;
}

}  // namespace

std::string DeviceReadyError(uint8_t device, uint8_t port) {
    return "Erreur deviceready du device " + std::to_string(device) + " " + std::to_string(port) + "!";
}

ReadOutcome ReadParameterBlocks(DriverState& state, uint8_t port) {
    state.log.TraceBegin("LireEEPROM");
    ReadOutcome out;
    {
        OwnLink own(state, port);
        out.opened = own.usable();
        if (out.opened) {
            for (uint8_t device = 0; device < 2; ++device) {
                own.purge();
                // A device that is not ready is skipped and keeps the status ReadOutcome starts
                // with.
                if (!own.ready(device)) continue;
                const auto block = own.read_block(device);
                out.devices[device].status = block ? BlockRead::Read : BlockRead::Failed;
                if (block) out.devices[device].block = *block;
            }
            own.purge();
        }
    }
    state.log.TraceEnd("LireEEPROM");
    return out;
}

WriteOutcome WriteParameterBlocks(DriverState& state, uint8_t port, const ParameterFields& fields) {
    WriteOutcome out;
    std::array<std::vector<ParameterWrite>, 2> writes;
    try {
        writes = {EncodeParameterWrites(fields, 0), EncodeParameterWrites(fields, 1)};
    } catch (const DriverError& e) {
        out.message = e.what();
        return out;
    }
    state.log.TraceBegin("EcrireEEPROM");
    {
        OwnLink own(state, port);
        if (!own.opened()) {
            out.message = text::format("Ne peut ouvrir le port COM%d !", port);
        } else if (!own.usable() || !own.ready(0) || !own.ready(1)) {
            out.message = text::format("Pas de réponse de VEXA provenant depuis le port COM%d !", port);
        } else {
            out.message = write_device(own, 0, port, writes[0]);
            if (out.message.empty()) out.message = write_device(own, 1, port, writes[1]);
            if (out.message.empty()) out.message = verify(own, port, writes);
            // written is true only when both devices took every value and the read-back matched.
            out.written = out.message.empty();
        }
    }
    state.log.LogTagged(kTag, out.written ? "Parameters written and verified" : out.message);
    state.log.TraceEnd("EcrireEEPROM");
    return out;
}

VersionOutcome ReadVersionText(DriverState& state, uint8_t port, uint8_t axis) {
    VersionOutcome out;
    OwnLink own(state, port);
    if (!own.usable()) return out;
    own.purge();
    if (!own.ready(axis)) {
        out.kind = VersionOutcome::Kind::NotReady;
        return out;
    }
    // The text ends at its carriage return, or where the reply ended.
    link::VersionReply version = link::ReadVersion(own.link(), axis, link::kVersionLongLength);
    if (!version.text.empty()) {
        out.kind = VersionOutcome::Kind::Text;
        out.text = std::move(version.text);
    } else {
        // An empty reply text counts as no version found.
        out.kind = VersionOutcome::Kind::NotFound;
    }
    return out;
}

}  // namespace vexa::config
