#include "controller_report.h"

#include "frame/driver_error.h"
#include "frame/text.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "link/transaction.h"

namespace vexa::diag {

namespace {

constexpr uint8_t kVersionLength = 13;
constexpr uint8_t kStatusLength = 10;
constexpr uint8_t kPecTableAddress = 0x31;
constexpr int kPecSlots = 100;

link::Reply exchange(link::Link& link, uint8_t letter, std::array<uint8_t, 4> p, uint8_t length, uint8_t axis) {
    return link::Exchange(link, link.port(), link::Command{letter, p}, length, axis);
}

[[noreturn]] void no_answer(uint8_t axis, const std::string& what) {
    throw DiagFailure(kExitNoAnswer, text::format("vexa-diag : pas de réponse du device %d (%s).", axis, what));
}

link::Reply must_answer(link::Link& link, uint8_t letter, std::array<uint8_t, 4> p, uint8_t length, uint8_t axis,
                        const std::string& what) {
    link::Reply r = exchange(link, letter, p, length, axis);
    if (!r.complete) no_answer(axis, what);
    return r;
}

std::string version_of(link::Link& link, uint8_t axis) {
    const link::Reply r = exchange(link, link::cmd::Version, {}, kVersionLength, axis);
    if (!r.acknowledged || r.text.empty()) no_answer(axis, "version");
    // The text runs to a carriage return past the bytes read: let the rest arrive, then drop it,
    // so that it is not taken for the next reply's status byte.
    link.clock().sleep_ms(50);
    link::PurgePort(link, link.port());
    return r.text.substr(0, r.text.find('\r'));
}

int32_t encoder_of(link::Link& link, uint8_t axis) {
    try {
        return link::ReadCountWithoutTear(link, link.port(), axis);
    } catch (const DriverError&) {
        no_answer(axis, "codeur");
    }
}

DeviceStatus status_of(link::Link& link, uint8_t axis) {
    const link::Reply r = must_answer(link, link::cmd::ReadStatus, {}, kStatusLength, axis, "état 'r'");
    auto b = [&](size_t i) { return static_cast<uint8_t>(r.text[i - 1]); };
    DeviceStatus s;
    if (b(1) != 0 || b(2) != 0 || b(3) != 0) s.rate = link::kStepClockHz / link::DecodeRatePeriod(b(1), b(2), b(3));
    s.pec_index = b(4);
    s.pec_counter = b(5) * 256 + b(6);
    s.pec_state = b(9) & 0x0F;
    s.park = b(10);
    return s;
}

ParameterBlock block_of(link::Link& link, uint8_t axis) {
    const link::Reply r = must_answer(link, link::cmd::ReadParameters, {}, 48, axis, "bloc de paramètres");
    ParameterBlock block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(r.text[i]);
    return block;
}

uint8_t memory_byte(link::Link& link, uint8_t address) {
    const link::Reply r = must_answer(link, link::cmd::ReadParameterByte, {address, 0, 0, 0}, 1, 0, "table PEC");
    return static_cast<uint8_t>(r.text[0]);
}

}  // namespace

void CheckDevices(link::Link& link, const std::string& port_name) {
    for (uint8_t axis = 0; axis < 2; ++axis) {
        link::PurgePort(link, link.port());
        if (link::DeviceReady(link, link.port(), axis) < 0) {
            if (axis == 0)
                throw DiagFailure(kExitNoAnswer,
                                  text::format("vexa-diag : aucune réponse du contrôleur sur %s (câble, alimentation, "
                                               "bon port ?).",
                                               port_name));
            no_answer(axis, "état");
        }
        const std::string version = version_of(link, axis);
        bool compliant = false;
        try {
            const link::FirmwareVersion v = link::ParseVersionText(version);
            compliant = link::VersionCompliant(v.major, v.minor, v.third, v.major, v.minor, v.third);
        } catch (const DriverError&) {
            compliant = false;
        }
        if (!compliant)
            throw DiagFailure(kExitWrongFirmware,
                              text::format("vexa-diag : micrologiciel non pris en charge sur le device %d : « %s » "
                                           "(VEXA II 2.7.1 ou plus récent attendu).",
                                           axis, version));
    }
}

ControllerReport ReadReport(link::Link& link, bool with_pec_table) {
    ControllerReport report;
    for (uint8_t axis = 0; axis < 2; ++axis) {
        DeviceReport& d = report.devices[axis];
        d.version_text = version_of(link, axis);
        link::PurgePort(link, link.port());
        const int ready = link::DeviceReady(link, link.port(), axis);
        if (ready < 0) no_answer(axis, "état");
        d.idle = ready == 1;
        d.encoder = encoder_of(link, axis);
        d.block = block_of(link, axis);
        d.fields = DecodeFields(d.block, axis);
        d.status = status_of(link, axis);
    }
    if (with_pec_table) {
        for (int slot = 0; slot < kPecSlots; ++slot) {
            const auto address = static_cast<uint8_t>(kPecTableAddress + 2 * slot);
            const uint8_t low = memory_byte(link, address);
            const uint8_t high = memory_byte(link, static_cast<uint8_t>(address + 1));
            report.pec_table.push_back(static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low)));
        }
    }
    return report;
}

Sample ReadSample(link::Link& link) {
    Sample s;
    for (uint8_t axis = 0; axis < 2; ++axis) {
        s.encoder[axis] = encoder_of(link, axis);
        s.rate[axis] = status_of(link, axis).rate;
    }
    return s;
}

std::string PecStateName(int32_t state) {
    switch (state) {
        case 0: return "arrêtée";
        case 1: return "lecture";
        case 2: return "attente du zéro de la vis";
        case 3: return "enregistrement";
        default: return "inconnu (" + std::to_string(state) + ")";
    }
}

}  // namespace vexa::diag
