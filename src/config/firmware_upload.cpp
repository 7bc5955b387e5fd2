#include "config/firmware_upload.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "config/firmware_loader.h"
#include "base/text.h"
#include "link/own_link.h"
#include "link/protocol.h"
#include "link/transaction.h"

namespace vexa::config {

namespace {

constexpr const char* kTag = "Programmer";
// Pause after a handshake answer that is not the ready byte, so that a line full of noise is
// not flooded with handshake bytes.
constexpr uint32_t kWrongAnswerPauseMs = 20;

// The loader exchanges: written straight to the port, outside the framed protocol and its lock.
class LoaderLine {
public:
    LoaderLine(link::Link& link, const std::atomic<bool>& cancel, UploadSink& sink)
        : link_(link), port_(*link.port()), cancel_(cancel), sink_(sink) {}

    void purge() { link::PurgePort(link_); }

    // One handshake attempt: the byte, then one byte read within the port's read time-out.
    std::optional<uint8_t> handshake(uint8_t device) {
        purge();
        const uint8_t byte = loader::HandshakeByte(device);
        port_.write(&byte, 1);
        uint8_t answer = 0;
        const bool got = port_.read(&answer, 1) == 1;
        purge();
        if (!got) return std::nullopt;
        return answer;
    }

    // One loader exchange: for 0xE3 the packet of `record` (a record of the identification and
    // configuration words succeeds at once, unsent) and a two-byte reply, for any other
    // instruction the byte alone and a one-byte reply. No reply at all: the timeout box, false.
    // Otherwise the reply decides: 0xE7 0xE4 for a record, 0xE4 for the end, any byte else.
    // Nothing is sent once the user has cancelled.
    bool Communication(uint8_t instruction, const HexRecord* record = nullptr) {
        std::vector<uint8_t> packet{instruction};
        std::vector<uint8_t> expected;
        uint32_t reply_length = 1;
        if (instruction == loader::kRecord) {
            auto data = record ? loader::DataPacket(*record) : std::nullopt;
            if (!data) return true;
            packet = std::move(*data);
            expected = {loader::kRecordAccepted, loader::kDone};
            reply_length = 2;
        } else if (instruction == loader::kEnd) {
            expected = {loader::kDone};
        }
        sink_.process_messages();
        if (cancel_) return false;
        purge();
        port_.write(packet.data(), static_cast<uint32_t>(packet.size()));
        std::vector<uint8_t> reply(reply_length);
        const uint32_t read = port_.read(reply.data(), reply_length);
        purge();
        if (read == 0) {
            link_.log().LogTagged(kTag, text::format("no reply to instruction 0x%02X", instruction));
            sink_.show_message(upload_text::kPacketTimeout, upload_text::kCaption);
            return false;
        }
        reply.erase(reply.begin() + std::min(read, reply_length), reply.end());
        if (!expected.empty() && reply != expected) {
            link_.log().LogTagged(kTag, text::format("wrong reply to instruction 0x%02X", instruction));
            return false;
        }
        return true;
    }

private:
    link::Link& link_;
    platform::SerialPort& port_;
    const std::atomic<bool>& cancel_;
    UploadSink& sink_;
};

// Command 'M' when the device says it is ready; a silent device is not an error: the
// handshake is tried anyway.
void EnterLoaderByCommand(link::Link& link, uint8_t device) {
    link::PurgePort(link);
    if (link::DeviceReady(link, device) == 1) {
        link::SendCommand(link, link::Command{link::cmd::Loader, {}}, 0, device);
    } else {
        link.log().LogTagged(kTag, "device not ready, handshake tried anyway");
    }
}

enum class Handshake { Ready, Cancelled, TimedOut };

Handshake AwaitLoader(link::Link& link, LoaderLine& line, const UploadOptions& options,
                      const std::atomic<bool>& cancel, UploadSink& sink) {
    platform::Clock& clock = link.clock();
    const double deadline = clock.seconds() + options.handshake_limit_ms / 1000.0;
    link::SetPortTimeouts(*link.port(), options.handshake_attempt_ms, link.WriteTimeoutMs);
    Handshake result = Handshake::TimedOut;
    for (;;) {
        sink.process_messages();
        if (cancel) {
            result = Handshake::Cancelled;
            break;
        }
        if (clock.seconds() >= deadline) break;
        const auto answer = line.handshake(options.device);
        if (answer == loader::kReady) {
            result = Handshake::Ready;
            break;
        }
        if (answer) clock.sleep_ms(kWrongAnswerPauseMs);
    }
    link::SetPortTimeouts(*link.port(), link.ReadTimeoutMs, link.WriteTimeoutMs);
    return result;
}

// The records in file order until the end record; false when a packet failed or the user
// cancelled (no packet is sent after the click on Annuler was seen).
bool SendRecords(LoaderLine& line, const HexImage& image, const std::atomic<bool>& cancel, UploadSink& sink) {
    const int total = image.total_lines > 0 ? image.total_lines : 1;
    for (const HexRecord& record : image.records) {
        if (cancel) return false;
        sink.set_progress(record.line * 100 / total);
        if (record.type == HexRecordType::EndOfFile) return true;
        if (record.type == HexRecordType::Data && !line.Communication(loader::kRecord, &record)) return false;
    }
    return true;
}

// Switches the busy state on at once and off again on every path.
class BusyScope {
public:
    explicit BusyScope(UploadSink& sink) : sink_(sink) { sink_.set_busy(true); }
    ~BusyScope() { sink_.set_busy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    UploadSink& sink_;
};

}  // namespace

UploadOutcome RunUpload(link::Link& link, const HexImage& image, const UploadOptions& options,
                        const std::atomic<bool>& cancel, UploadSink& sink) {
    LoaderLine line(link, cancel, sink);
    line.purge();
    if (options.automatic) {
        EnterLoaderByCommand(link, options.device);
    } else {
        sink.show_message(upload_text::kPowerUp, upload_text::kCaption);
    }
    switch (AwaitLoader(link, line, options, cancel, sink)) {
        case Handshake::Ready: break;
        case Handshake::Cancelled:
            sink.set_info(upload_text::kCancelled);
            return UploadOutcome::Cancelled;
        case Handshake::TimedOut:
            link.log().LogTagged(kTag, "the loader did not answer the handshake");
            sink.show_message(upload_text::kHandshakeTimeout, upload_text::kCaption);
            return UploadOutcome::HandshakeTimedOut;
    }

    sink.set_info(upload_text::kInProgress);
    bool flashed = SendRecords(line, image, cancel, sink);
    if (flashed) {
        flashed = line.Communication(loader::kEnd);
        if (flashed) {
            sink.set_progress(100);
            sink.set_info(upload_text::kDone);
            sink.beep();
            sink.settle();
        }
    }
    UploadOutcome outcome = UploadOutcome::Flashed;
    if (cancel) {
        sink.set_info(upload_text::kCancelled);
        outcome = UploadOutcome::Cancelled;
    } else if (!flashed) {
        sink.show_message(upload_text::kTransferError, upload_text::kCaption);
        outcome = UploadOutcome::TransferFailed;
    }
    link.port()->clear_dtr();
    return outcome;
}

UploadOutcome ProgramFirmware(DriverState& state, uint8_t port_number, const std::string& file_path,
                              const UploadOptions& options, std::atomic<bool>& cancel, UploadSink& sink) {
    state.log.TraceBegin(kTag);
    sink.set_info("");
    UploadOutcome outcome = UploadOutcome::NoPort;
    {
        const BusyScope busy(sink);
        cancel = false;
        sink.set_progress(0);
        std::optional<HexImage> image;
        try {
            image = ReadIntelHexFile(file_path);
        } catch (const HexFileError& e) {
            state.log.LogTagged(kTag, std::string("file refused: ") + e.what());
            sink.show_message(e.what(), upload_text::kCaption);
            outcome = UploadOutcome::FileRefused;
        }
        if (image) {
            // The upload's own link: its port, a transaction lock of its own, the time-outs in force.
            link::OwnLink own(state.link, port_number);
            if (own.usable()) {
                try {
                    outcome = RunUpload(own.link(), *image, options, cancel, sink);
                } catch (const std::exception& e) {
                    state.log.LogTagged(kTag, std::string("Exception dans ButtonProgrammerClick : ") + e.what());
                    sink.show_message(e.what(), upload_text::kCaption);
                    outcome = UploadOutcome::TransferFailed;
                }
            } else {
                state.log.LogTagged(kTag, "port not opened");
            }
        }
    }
    state.log.TraceEnd(kTag);
    return outcome;
}

}  // namespace vexa::config
