/*
 * Moves the controller's periodic-error table between the RA device and PEC files. Each transfer
 * starts from a TransferStart snapshot of the interrupt counter. connection_link checks that
 * snapshot and the port before each use of the link, so a close or stop during a transfer raises
 * DriverError at the next byte. Each byte or word first waits in wait_idle for the RA axis to
 * stop, then gets up to kAttempts exchanges.
 */
#include "windows/pec_table.h"

#include <utility>
#include <vector>

#include "config/ini_file.h"
#include "base/driver_error.h"
#include "base/text.h"
#include "link/protocol.h"
#include "axis/moves.h"

namespace vexa::windows {

namespace {

constexpr const char* kSection = "PEC";
// Number of exchanges per byte read or word written before the transfer fails.
constexpr int kAttempts = 3;
constexpr uint8_t kAxisAD = 0;
// A table transfer waits this long for a slew to end before it gives up.
constexpr double kIdleWaitSeconds = 120;
constexpr const char* kIdleWaitAdvice = " Recommencez une fois le télescope arrêté.";

// Keys are 1-based: word 1 is "BASE_1".
std::string key_of(int i) { return "BASE_" + std::to_string(i); }

// The connection's port now: a close during the transfer ends it here, before the port is used.
link::Link& connection_link(DriverState& state, const TransferStart& start, const std::string& failure) {
    // Any change of the counter since BeginTransfer ends the transfer, even when the close or stop
    // has already finished.
    if (state.WaitInterrupts.load() != start.interrupts)
        throw DriverError(failure + " : la connexion a été fermée ou un arrêt demandé pendant le transfert.");
    if (state.link.port() == nullptr)
        throw DriverError(failure + " : le port COM n'est pas ouvert (télescope non connecté).");
    return state.link;
}

// Checks the connection first, so every busy poll also notices a close or stop.
bool ra_busy(DriverState& state, const TransferStart& start, const std::string& failure) {
    connection_link(state, start, failure);
    return motion::IsAxisBusy(state, kAxisAD);
}

// Waits, windows kept alive, until the RA axis is idle; raises `failure` + the reason once the
// axis has been busy for kIdleWaitSeconds, or when a close or a stop began meanwhile.
void wait_idle(DriverState& state, const TransferStart& start, const char* tag, const std::string& failure) {
    const platform::Clock& clock = *state.platform.clock;
    const double begin = clock.seconds();
    while (ra_busy(state, start, failure)) {
        // The time counts from this call, not from the transfer's start, and is checked only while
        // the axis stays busy. A wait that ends in time never raises.
        if (clock.seconds() - begin > kIdleWaitSeconds)
            throw DriverError(text::format("%s : l'axe AD est toujours en mouvement après %d secondes.%s", failure,
                                           static_cast<int>(kIdleWaitSeconds), std::string(kIdleWaitAdvice)));
        state.log.WaitStep(tag);
    }
}

// One byte of the RA device's parameter memory, read when the axis is idle.
std::optional<uint8_t> read_byte(DriverState& state, const TransferStart& start, uint8_t address, const char* tag) {
    static const std::string kFailure = "Sauvegarde PEC impossible";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        wait_idle(state, start, tag, kFailure);
        const link::Reply reply =
            link::Exchange(connection_link(state, start, kFailure),
                           link::Command{link::cmd::ReadParameterByte, {address, 0, 0, 0}}, 1, kAxisAD);
        // One reply byte is expected. An incomplete or empty reply is logged and retried, after a
        // new wait for the axis to be idle.
        if (reply.complete && !reply.text.empty()) return static_cast<uint8_t>(reply.text[0]);
        state.log.LogTagged(tag, text::format("Lecture de l'adresse 0x%02X sans réponse (essai %d)", static_cast<int>(address), attempt + 1));
    }
    // After three attempts without an answer the result is empty. Exceptions from the wait or the
    // connection pass through instead.
    return std::nullopt;
}

}  // namespace

TransferStart BeginTransfer(const DriverState& state) { return TransferStart{state.WaitInterrupts.load()}; }

PecTable ReadControllerPecTable(DriverState& state, const TransferStart& start, const char* tag) {
    connection_link(state, start, "Sauvegarde PEC impossible");
    PecTable table{};
    for (int i = 1; i <= kPecWords; ++i) {
        const uint8_t address = PecWordAddress(i);
        const auto low = read_byte(state, start, address, tag);
        // The high byte is not requested when the low byte failed.
        const auto high = low ? read_byte(state, start, static_cast<uint8_t>(address + 1), tag) : std::nullopt;
        // The message names the byte that failed: for word 3 (address 0x35), a failed low byte
        // names 0x35 and a failed high byte names 0x36. No table is returned, so no file can be
        // written from a partial read.
        if (!low || !high)
            throw DriverError(text::format(
                "Sauvegarde PEC impossible : VEXA II n'a pas répondu à la lecture du mot %s (adresse 0x%02X). "
                "Le fichier n'a pas été écrit.",
                key_of(i), low ? address + 1 : address));
        // Low byte first: 0x34 then 0x12 give 0x1234.
        table[static_cast<size_t>(i - 1)] = static_cast<uint16_t>(*low | (*high << 8));
    }
    return table;
}

void WriteControllerPecTable(DriverState& state, const TransferStart& start, const PecTable& table, const char* tag) {
    static const std::string kFailure = "Chargement PEC interrompu";
    connection_link(state, start, kFailure);
    // Words are sent one by one with no rollback, so an error leaves the earlier words written on
    // the controller.
    for (int i = 1; i <= kPecWords; ++i) {
        const uint16_t v = table[static_cast<size_t>(i - 1)];
        // Splits the word low byte first: 0x1234 sends 0x34 then 0x12 at PecWordAddress(i).
        const link::Command command{link::cmd::WriteParameter,
                                    {PecWordAddress(i), static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), 0}};
        bool written = false;
        for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
            wait_idle(state, start, tag, kFailure);
            // No reply bytes are expected; only the acknowledgement counts.
            written = link::Exchange(connection_link(state, start, kFailure), command, 0, kAxisAD).acknowledged;
        }
        if (!written)
            throw DriverError(text::format(
                "Chargement PEC interrompu : VEXA II n'a pas accepté le mot %s. Les mots suivants n'ont pas été "
                "envoyés ; la table PEC de VEXA II est incomplète.",
                key_of(i)));
    }
}

void SavePecFile(const std::string& path, const PecTable& table) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(kPecWords);
    for (int i = 1; i <= kPecWords; ++i) entries.emplace_back(key_of(i), std::to_string(table[static_cast<size_t>(i - 1)]));
    try {
        // Any std::exception from the ini file becomes a DriverError carrying the PEC message.
        config::IniFile(path).write_strings(kSection, entries);
    } catch (const std::exception& e) {
        throw DriverError(std::string("Sauvegarde PEC impossible : ") + e.what());
    }
}

PecTable LoadPecFile(const std::string& path) {
    const config::IniFile file(path);
    // A file without the section is refused before any word is read, so nothing reaches the
    // controller.
    if (!file.has_section(kSection))
        throw DriverError(text::format(
            "Chargement PEC refusé : le fichier '%s' n'a pas de section [PEC]. Rien n'a été envoyé à VEXA II.", path));
    PecTable table{};
    for (int i = 1; i <= kPecWords; ++i) {
        const auto value = file.read(kSection, key_of(i));
        // A missing key keeps the 0 of the zeroed table.
        if (!value) continue;
        const auto number = text::parse_int(*value);
        if (!number || *number < -32768 || *number > 65535)
            throw DriverError(text::format(
                "Chargement PEC refusé : la valeur '%s' de la clé %s n'est pas un entier de 16 bits (de -32768 à "
                "65535). Rien n'a été envoyé à VEXA II.",
                *value, key_of(i)));
        // Negative values keep their 16-bit pattern: -1 becomes 65535 and -32768 becomes 32768.
        table[static_cast<size_t>(i - 1)] = static_cast<uint16_t>(*number & 0xFFFF);
    }
    return table;
}

}  // namespace vexa::windows
