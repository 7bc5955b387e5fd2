// The firmware upload of the "Mise à jour" page, independent of any window: the file is read
// and checked whole first (a damaged file never reaches the port), then the device is switched
// into its loader (command 'M', or the user powers it up), the handshake is repeated until the
// loader's ready byte comes, the data records are sent one packet each, and the end instruction
// restarts the device. Every wait is bounded and the cancel flag is honoured between exchanges.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "config/intel_hex.h"
#include "state/driver_state.h"
#include "link/link.h"

namespace vexa::config {

// Texts the user reads during an upload.
namespace upload_text {
inline constexpr const char* kCaption = "Information";
inline constexpr const char* kPowerUp = "Mettez le module sous tension!";
inline constexpr const char* kHandshakeTimeout =
    "Timeout of communication, \r\nplease check port and ready of PIC for download !";
inline constexpr const char* kPacketTimeout = "Timeout of communication !";
inline constexpr const char* kTransferError = "Erreur de transfert !";
inline constexpr const char* kCancelled = "Programmation interrompue !";
inline constexpr const char* kInProgress = "Programmation en cours...";
inline constexpr const char* kDone = "Programmation réussie et terminée !";
}  // namespace upload_text

// What the upload shows and asks of the page. All calls come on the thread running the upload.
class UploadSink {
public:
    virtual ~UploadSink() = default;
    virtual void set_progress(int percent) = 0;            // 0..100
    virtual void set_info(const std::string& text) = 0;    // the InfoProgramme panel
    // A modal message box with an OK button only; returns when the user closed it.
    virtual void show_message(const std::string& text, const std::string& caption) = 0;
    // busy: every button of the dialog disabled but Annuler; idle: the reverse.
    virtual void set_busy(bool busy) = 0;
    // Lets the user interface handle what is pending (a click on Annuler sets the cancel flag).
    virtual void process_messages() = 0;
    virtual void beep() = 0;
    // The short pause after a successful upload (Timer1, about 50 ms), messages kept flowing.
    virtual void settle() = 0;
};

struct UploadOptions {
    uint8_t device = 0;      // 0 "Alpha", 1 "Delta"
    bool automatic = true;   // 'M' switches the device into its loader; otherwise the user powers it
    // Bound of the handshake: time enough to switch a module on in manual mode.
    uint32_t handshake_limit_ms = 30000;
    // Read time-out of one handshake attempt: short, so that a loader listening briefly after
    // power-up hears the handshake and a click on Annuler is seen at once.
    uint16_t handshake_attempt_ms = 200;
};

enum class UploadOutcome {
    Flashed,            // every record accepted and the end instruction answered
    FileRefused,        // the check refused the file: nothing sent, port never opened
    NoPort,             // the port could not be opened and configured
    HandshakeTimedOut,  // the loader never answered
    Cancelled,          // Annuler during the handshake or the transfer
    TransferFailed,     // a packet or the end instruction got no or a wrong reply
};

// Steps from the loader entry to the end instruction and the DTR line, on a link with an open
// port of its own.
UploadOutcome RunUpload(link::Link& link, const HexImage& image, const UploadOptions& options,
                        const std::atomic<bool>& cancel, UploadSink& sink);

// The whole upload: buttons off, cancel flag cleared, file read and checked, port opened,
// RunUpload, port closed, buttons on again, on every path.
UploadOutcome ProgramFirmware(DriverState& state, uint8_t port_number, const std::string& file_path,
                              const UploadOptions& options, std::atomic<bool>& cancel, UploadSink& sink);

}  // namespace vexa::config
