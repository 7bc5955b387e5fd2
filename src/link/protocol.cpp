#include "link/protocol.h"

#include <cmath>
#include <optional>

#include "frame/driver_error.h"
#include "frame/text.h"
#include "link/transaction.h"

namespace vexa::link {

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr const char* kNoEncoderData = "Lecture codeurs, pas de données venant de VEXAII";

// One raw two-byte request; returns the byte read, if any.
std::optional<uint8_t> raw_request(Link& link, platform::SerialPort* port, uint8_t axis, uint8_t code) {
    const std::array<uint8_t, 2> send = {link.address_of(axis), code};
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    FlushWriteRead(link, port, send, 2, written, receive, 1, read);
    if (read == 0) return std::nullopt;
    return receive[0];
}

// What a version text must look like, and what came instead.
DriverError bad_version(const std::string& version_text) {
    return DriverError(text::format("Mauvaise version de VEXA II, est ce VEXA I [%s] ? Attendu : un texte finissant par "
                                    "V<majeur>.<mineur>.<numéro>, par exemple « VEXAII V2.7.1 » ; reçu %d octets.",
                                    text::escaped_bytes(version_text), static_cast<int>(version_text.size())));
}

uint8_t parse_piece(const std::string& piece, const std::string& version_text) {
    const auto value = text::parse_int(piece);
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos || !value || *value > 255)
        throw bad_version(version_text);
    return static_cast<uint8_t>(*value);
}

}  // namespace

FrameBytes BuildFrame(uint8_t address, const Command& command) {
    FrameBytes frame{};
    frame[0] = address;
    frame[1] = command.letter;
    uint8_t flags = 0;
    constexpr std::array<uint8_t, 4> weights = {8, 4, 2, 1};
    for (size_t i = 0; i < 4; ++i) {
        uint8_t b = command.p[i];
        if (b > 0x7F) {
            flags = static_cast<uint8_t>(flags + weights[i]);
            b &= 0x7F;
        }
        frame[2 + i] = b;
    }
    frame[6] = flags;
    unsigned sum = 0;
    for (size_t i = 0; i < 7; ++i) sum += frame[i];
    frame[7] = static_cast<uint8_t>((sum % 256) & 0x7F);
    return frame;
}

std::array<uint8_t, 4> EncodeRate(double frequency) {
    const double x = kStepClockHz / frequency;
    if (!std::isfinite(x)) return {0, 0, 0, static_cast<uint8_t>(x > 0 ? 1 : 0)};
    // The controller runs the period whole + tenths / 10, so the whole part is truncated; tenths
    // that round up to ten carry into it (6249.99 travels as 6250 and 0 tenths).
    const double magnitude = std::fabs(x);
    auto whole = static_cast<uint64_t>(std::trunc(magnitude));
    auto tenths = static_cast<uint64_t>(std::nearbyint((magnitude - std::trunc(magnitude)) * 10.0));
    if (tenths >= 10) {
        ++whole;
        tenths = 0;
    }
    return {static_cast<uint8_t>((whole >> 8) & 0xFF), static_cast<uint8_t>(whole & 0xFF),
            static_cast<uint8_t>(tenths & 0xFF), static_cast<uint8_t>(x > 0 ? 1 : 0)};
}

double DecodeRatePeriod(uint8_t high, uint8_t low, uint8_t tenths) {
    return high * 256.0 + low + tenths / 10.0;
}

std::array<uint8_t, 4> EncodeSteps(int32_t steps) {
    const uint32_t magnitude = steps < 0 ? 0u - static_cast<uint32_t>(steps) : static_cast<uint32_t>(steps);
    uint8_t p1 = static_cast<uint8_t>((magnitude >> 24) & 0x7F);
    if (steps < 0) p1 |= 0x80;
    return {p1, static_cast<uint8_t>((magnitude >> 16) & 0xFF), static_cast<uint8_t>((magnitude >> 8) & 0xFF),
            static_cast<uint8_t>(magnitude & 0xFF)};
}

Reply DecodeReply(const uint8_t* receive, uint32_t read, uint8_t reply_length) {
    Reply reply;
    reply.text = std::to_string(receive[0]);
    reply.answered = read > 0;
    reply.acknowledged = read > 0 && receive[0] == kAcknowledge;
    reply.complete = reply.acknowledged && read >= static_cast<uint32_t>(reply_length) + 1;
    if (reply_length > 0 && receive[0] == kAcknowledge) {
        reply.text.clear();
        for (unsigned i = 1; i <= reply_length; ++i) {
            if (reply_length == 80 && receive[i] == kCarriageReturn) break;
            reply.text.push_back(static_cast<char>(receive[i]));
        }
    }
    return reply;
}

Reply Exchange(Link& link, platform::SerialPort* port, const Command& command, uint8_t reply_length,
               uint8_t axis) {
    const FrameBytes frame = BuildFrame(link.address_of(axis), command);
    // A fresh, zeroed buffer: a silent device never reads as an acknowledge or as stale data.
    std::array<uint8_t, 256> receive{};
    uint32_t written = 0, read = 0;
    FlushWriteRead(link, port, frame, 8, written, receive, static_cast<uint8_t>(reply_length + 1), read);
    return DecodeReply(receive.data(), read, reply_length);
}

std::string SendCommand(Link& link, platform::SerialPort* port, const Command& command,
                        uint8_t reply_length, uint8_t axis) {
    return Exchange(link, port, command, reply_length, axis).text;
}

int DeviceReady(Link& link, platform::SerialPort* port, uint8_t axis) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const auto b = raw_request(link, port, axis, kStatusRequest)) return *b == 1 ? 1 : 0;
    }
    return -1;
}

bool StopSlewing(Link& link, platform::SerialPort* port, uint8_t axis) {
    link.log().TraceInnerBegin("StopSlewing");
    const bool answered = raw_request(link, port, axis, kStopRequest).has_value();
    link.log().TraceInnerEnd("StopSlewing");
    return answered;
}

uint8_t ReadEncoder(Link& link, platform::SerialPort* port, uint8_t k, uint8_t axis) {
    Log& log = link.log();
    try {
        log.TraceInnerBegin("ReadEncoder");
        std::optional<uint8_t> byte;
        for (int attempt = 0; attempt < 5 && !byte; ++attempt)
            byte = raw_request(link, port, axis, static_cast<uint8_t>(kEncoderRequest + k));
        if (!byte) {
            log.LogTagged("ReadEncoder", kNoEncoderData);
            throw DriverError(kNoEncoderData);
        }
        log.LogTagged("ReadEncoder", text::format("Abyte %d", *byte));
        log.TraceInnerEnd("ReadEncoder");
        return *byte;
    } catch (const std::exception& e) {
        log.LogTagged("ReadEncoder", std::string("Exception dans ReadEncoder : ") + e.what());
        throw;
    }
}

FirmwareVersion ParseVersionText(const std::string& version_text) {
    // A text shorter than the reply arrives padded with zero bytes.
    std::string rest = version_text.substr(0, version_text.find_last_not_of('\0') + 1);
    if (version_text.find_last_not_of('\0') == std::string::npos) rest.clear();
    auto take_after_last_dot = [&]() {
        const auto dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0) throw bad_version(version_text);
        const uint8_t value = parse_piece(rest.substr(dot + 1), version_text);
        rest.erase(dot);
        return value;
    };
    FirmwareVersion v;
    v.third = take_after_last_dot();
    v.minor = take_after_last_dot();
    const auto at = rest.rfind('V');
    if (at == std::string::npos || at == 0) throw bad_version(version_text);
    v.major = parse_piece(rest.substr(at + 1), version_text);
    return v;
}

bool GetVersionAxes(DriverState& state, uint8_t port_number, uint8_t axis, uint8_t& major, uint8_t& minor,
                    uint8_t& third) {
    Log& log = state.log;
    platform::PortHandle opened;
    bool configured = false;
    Open_Cod_Eng(state, port_number, configured, opened);
    if (!configured) {
        log.LogTagged("GetVersionAxes", text::format("Com %d cannot be opened !", port_number));
        CloseCom(state, opened);
        return false;
    }
    // A link of its own on the probed port, with the connection's settings.
    Link probe(std::move(opened), log, *state.platform.clock, state.link.settings());
    platform::PortHandle& port = probe.PortHandle;
    try {
        bool result = false;
        if (PurgePort(probe, port.get()); DeviceReady(probe, port.get(), axis) != 1) {
            log.LogTagged("GetVersionAxes", "Device ready error !");
        } else {
            const std::string reply = SendCommand(probe, port.get(), Command{cmd::Version, {}}, 13, axis);
            if (reply.empty()) {
                log.LogTagged("GetVersionAxes", "Empty string !");
            } else {
                log.LogTagged("GetVersionAxes", text::escaped_bytes(reply));
                const FirmwareVersion v = ParseVersionText(reply);
                major = v.major;
                minor = v.minor;
                third = v.third;
                log.LogTagged("GetVersionAxes",
                              text::format("Get axis version  Device=%d Mj=%d Mn=%d", axis, major, minor));
                result = true;
            }
        }
        CloseCom(state, port);
        return result;
    } catch (...) {
        CloseCom(state, port);
        throw;
    }
}

bool VersionCompliant(uint8_t major0, uint8_t minor0, uint8_t third0, uint8_t major1, uint8_t minor1,
                      uint8_t third1) {
    auto ok = [](uint8_t major, uint8_t minor, uint8_t third) { return major >= 2 && minor >= 7 && third >= 1; };
    return ok(major0, minor0, third0) && ok(major1, minor1, third1);
}

}  // namespace vexa::link
