/*
 * Builds the controller's frames and raw two-byte requests, sends each through FlushWriteRead on a
 * link and decodes the bytes that come back. Frames go through Exchange: BuildFrame, one
 * write-then-read of the status byte plus N data bytes into a zeroed buffer, then DecodeReply; the
 * typed readers fill their fields only from a complete reply. Raw requests return no value on
 * silence, and their callers differ in how often they retry and in whether silence raises. Version
 * checking parses the reply text and compares it as an ordered triple.
 */
#include "link/protocol.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/driver_error.h"
#include "base/text.h"
#include "link/own_link.h"
#include "link/transaction.h"

namespace vexa::link {

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr const char* kNoEncoderData = "Lecture codeurs, pas de données venant de VEXAII";

// One raw two-byte request; returns the byte read, if any.
std::optional<uint8_t> raw_request(Link& link, uint8_t axis, uint8_t code) {
    const std::array<uint8_t, 2> send = {link.address_of(axis), code};
    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    FlushWriteRead(link, send, 2, written, receive, 1, read);
    if (read == 0) return std::nullopt;
    return receive[0];
}

// What a version text must look like, and what came instead.
DriverError bad_version(const std::string& version_text) {
    return DriverError(text::format("Mauvaise version de VEXA II, est ce VEXA I [%s] ? Attendu : un texte finissant par "
                                    "V<majeur>.<mineur>.<numéro>, par exemple « VEXAII V2.7.1 » ; reçu %d octets.",
                                    text::escaped_bytes(version_text), static_cast<int>(version_text.size())));
}

// Accepts only a non-empty run of decimal digits up to 255: "7" gives 7, while "256", "" or "1\r"
// raise the error naming the whole text.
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
    // A parameter byte above 0x7F travels with bit 7 cleared and its weight added to the flags
    // byte: P1 0x85 goes out as 0x05 with flag 8.
    for (size_t i = 0; i < 4; ++i) {
        uint8_t b = command.p[i];
        if (b > 0x7F) {
            flags = static_cast<uint8_t>(flags + weights[i]);
            b &= 0x7F;
        }
        frame[2 + i] = b;
    }
    frame[6] = flags;
    // Example: address 0xE0, 'R', P 24, 106, 0, 1 and flags 0 sum to 437; 437 mod 256 is 181, and
    // AND 0x7F gives checksum 53.
    unsigned sum = 0;
    for (size_t i = 0; i < 7; ++i) sum += frame[i];
    frame[7] = static_cast<uint8_t>((sum % 256) & 0x7F);
    return frame;
}

std::array<uint8_t, 4> EncodeRate(double frequency) {
    const double x = kStepClockHz / frequency;
    // A non-finite period, as from a zero frequency, is sent as period zero with only its sign in
    // the direction byte; a NaN counts as not positive.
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
    // Example: 100 steps/s gives X = 6250 = 0x186A, sent as 24, 106, 0, 1; -100 steps/s sends the
    // same period with direction 0.
    return {static_cast<uint8_t>((whole >> 8) & 0xFF), static_cast<uint8_t>(whole & 0xFF),
            static_cast<uint8_t>(tenths & 0xFF), static_cast<uint8_t>(x > 0 ? 1 : 0)};
}

double DecodeRatePeriod(uint8_t high, uint8_t low, uint8_t tenths) {
    return high * 256.0 + low + tenths / 10.0;
}

std::array<uint8_t, 4> EncodeSteps(int32_t steps) {
    // Negating in unsigned arithmetic avoids signed overflow; bit 7 of the top byte carries the
    // sign. Example: -300 gives 0x80, 0, 1, 44, which BuildFrame sends as P1 0 with flag 8.
    const uint32_t magnitude = steps < 0 ? 0u - static_cast<uint32_t>(steps) : static_cast<uint32_t>(steps);
    uint8_t p1 = static_cast<uint8_t>((magnitude >> 24) & 0x7F);
    if (steps < 0) p1 |= 0x80;
    return {p1, static_cast<uint8_t>((magnitude >> 16) & 0xFF), static_cast<uint8_t>((magnitude >> 8) & 0xFF),
            static_cast<uint8_t>(magnitude & 0xFF)};
}

Reply DecodeReply(const uint8_t* receive, uint32_t read, uint8_t reply_length) {
    Reply reply;
    // The status byte's decimal text is the default: a refused frame or a reply with N = 0 returns
    // it, such as "6".
    reply.text = std::to_string(receive[0]);
    reply.answered = read > 0;
    reply.acknowledged = read > 0 && receive[0] == kAcknowledge;
    reply.complete = reply.acknowledged && read >= static_cast<uint32_t>(reply_length) + 1;
    if (reply_length > 0 && receive[0] == kAcknowledge) {
        reply.text.clear();
        // N bytes are taken whatever count was read, so missing ones show as what the buffer holds
        // (zeros from Exchange); only the 80-byte version form stops early, at its carriage
        // return.
        for (unsigned i = 1; i <= reply_length; ++i) {
            if (reply_length == 80 && receive[i] == kCarriageReturn) break;
            reply.text.push_back(static_cast<char>(receive[i]));
        }
    }
    return reply;
}

Reply Exchange(Link& link, const Command& command, uint8_t reply_length,
               uint8_t axis) {
    const FrameBytes frame = BuildFrame(link.address_of(axis), command);
    // A fresh, zeroed buffer: a silent device never reads as an acknowledge or as stale data.
    std::array<uint8_t, 256> receive{};
    uint32_t written = 0, read = 0;
    FlushWriteRead(link, frame, 8, written, receive, static_cast<uint8_t>(reply_length + 1), read);
    return DecodeReply(receive.data(), read, reply_length);
}

std::string SendCommand(Link& link, const Command& command,
                        uint8_t reply_length, uint8_t axis) {
    return Exchange(link, command, reply_length, axis).text;
}

VersionReply ReadVersion(Link& link, uint8_t axis, uint8_t length) {
    VersionReply out;
    out.reply = Exchange(link, Command{cmd::Version, {}}, length, axis);
    if (out.reply.acknowledged) {
        const std::string& t = out.reply.text;
        // find gives npos when a character is absent, so the text is cut at the first CR or zero
        // byte, whichever comes first, or kept whole.
        out.text = t.substr(0, std::min(t.find('\r'), t.find('\0')));
    }
    return out;
}

std::optional<double> ControllerStatus::rate() const {
    // A zero period also keeps the division off zero. Example: 24, 106, 0 gives 625000 / 6250 =
    // 100 steps per second.
    if (rate_high == 0 && rate_low == 0 && rate_tenths == 0) return std::nullopt;
    return kStepClockHz / DecodeRatePeriod(rate_high, rate_low, rate_tenths);
}

StatusReply ReadStatus(Link& link, uint8_t axis) {
    StatusReply out;
    out.reply = Exchange(link, Command{cmd::ReadStatus, {}}, kStatusLength, axis);
    if (!out.reply.complete) return out;
    // b counts from 1 as the protocol numbers the bytes; a complete reply's text holds exactly ten
    // bytes, so b(1) to b(10) stay in range.
    auto b = [&](size_t i) { return static_cast<uint8_t>(out.reply.text[i - 1]); };
    ControllerStatus s;
    s.rate_high = b(1);
    s.rate_low = b(2);
    s.rate_tenths = b(3);
    s.pec_index = b(4);
    // High byte first: 0x12, 0x34 give 4660.
    s.pec_counter = static_cast<uint16_t>(b(5) * 256 + b(6));
    s.next_correction = static_cast<uint16_t>(b(7) * 256 + b(8));
    s.byte9 = b(9);
    s.park = b(10);
    out.status = s;
    return out;
}

ParameterBlockReply ReadParameterBlock(Link& link, uint8_t axis) {
    ParameterBlockReply out;
    out.reply = Exchange(link, Command{cmd::ReadParameters, {}}, kParameterBlockBytes, axis);
    if (!out.reply.complete || out.reply.text.size() < kParameterBlockBytes) return out;
    ParameterBytes block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(out.reply.text[i]);
    out.block = block;
    return out;
}

std::optional<uint8_t> ReadDeviceStatus(Link& link, uint8_t axis) {
    return raw_request(link, axis, kStatusRequest);
}

ParameterByteReply ReadParameterByte(Link& link, uint8_t address, uint8_t axis) {
    ParameterByteReply out;
    out.reply = Exchange(link, Command{cmd::ReadParameterByte, {address, 0, 0, 0}}, 1, axis);
    if (out.reply.complete && !out.reply.text.empty()) out.value = static_cast<uint8_t>(out.reply.text[0]);
    return out;
}

int DeviceReady(Link& link, uint8_t axis) {
    // Retries only on silence: any answer ends the loop, 1 reading as idle and every other byte as
    // moving.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const auto b = raw_request(link, axis, kStatusRequest)) return *b == 1 ? 1 : 0;
    }
    return -1;
}

bool StopSlewing(Link& link, uint8_t axis) {
    link.log().TraceInnerBegin("StopSlewing");
    const bool answered = raw_request(link, axis, kStopRequest).has_value();
    link.log().TraceInnerEnd("StopSlewing");
    return answered;
}

uint8_t ReadEncoder(Link& link, uint8_t k, uint8_t axis) {
    Log& log = link.log();
    try {
        log.TraceInnerBegin("ReadEncoder");
        std::optional<uint8_t> byte;
        // Stops at the first byte that comes; a failure is logged, raised, logged again by the
        // catch below and rethrown, and TraceInnerEnd then does not run.
        for (int attempt = 0; attempt < 5 && !byte; ++attempt)
            byte = raw_request(link, axis, static_cast<uint8_t>(kEncoderRequest + k));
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
    // Pieces are taken right to left, each cut off rest: "VEXAII V2.7.1" gives third 1, then minor
    // 7, leaving "VEXAII V2".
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
    // A V or dot in the first position is refused, so a bare "V2.7.1" raises, and anything after
    // the third number, such as a carriage return, fails its digit check.
    const auto at = rest.rfind('V');
    if (at == std::string::npos || at == 0) throw bad_version(version_text);
    v.major = parse_piece(rest.substr(at + 1), version_text);
    return v;
}

bool GetVersionAxes(Link& connection, uint8_t port_number, uint8_t axis, uint8_t& major, uint8_t& minor,
                    uint8_t& third) {
    // probe's destructor closes the port on each return and when ParseVersionText raises; that
    // raise leaves this function instead of giving false.
    OwnLink probe(connection, port_number);
    Log& log = probe->log();
    if (!probe.usable()) {
        log.LogTagged("GetVersionAxes", text::format("Com %d cannot be opened !", port_number));
        return false;
    }
    PurgePort(probe.link());
    // A moving (0) or silent (-1) device is not asked for its version.
    if (DeviceReady(probe.link(), axis) != 1) {
        log.LogTagged("GetVersionAxes", "Device ready error !");
        return false;
    }
    // The whole reply text: a refused or silent request reads as the status byte's number, which
    // the parser refuses as a version.
    const std::string reply = ReadVersion(probe.link(), axis).reply.text;
    if (reply.empty()) {
        log.LogTagged("GetVersionAxes", "Empty string !");
        return false;
    }
    log.LogTagged("GetVersionAxes", text::escaped_bytes(reply));
    const FirmwareVersion v = ParseVersionText(reply);
    major = v.major;
    minor = v.minor;
    third = v.third;
    log.LogTagged("GetVersionAxes", text::format("Get axis version  Device=%d Mj=%d Mn=%d", axis, major, minor));
    return true;
}

// 2.7.0 is refused; 2.7.1, 2.8.0 and 2.10.0 pass.
bool VersionCompliant(const FirmwareVersion& v) { return v >= kMinimumFirmware; }

bool VersionCompliant(uint8_t major0, uint8_t minor0, uint8_t third0, uint8_t major1, uint8_t minor1,
                      uint8_t third1) {
    return VersionCompliant(FirmwareVersion{major0, minor0, third0}) &&
           VersionCompliant(FirmwareVersion{major1, minor1, third1});
}

}  // namespace vexa::link
