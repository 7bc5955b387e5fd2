/*
 * Builds a diagnostic report of the controller's two devices, 0 and 1, from its idle byte, version
 * text, 'r' status, encoder count and parameter block, plus an optional PEC table. Every value
 * goes through Reader, which repeats a reading until two agree and otherwise throws a
 * DeviceProblem that stops that device's report. ReadReport catches that per device, keeps its
 * verdict and line, and merges verdicts with Worse. ReadSample reads only the rates and counts of
 * both axes. A settle, a pause and a purge, runs before each device and between repeated readings.
 */
#include "controller_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "agreed_read.h"
#include "base/driver_error.h"
#include "base/text.h"
#include "link/encoder_counts.h"
#include "link/protocol.h"
#include "link/transaction.h"

namespace vexa::diag {

namespace {

// Slot s is kept as a low byte at kPecTableAddress + 2s and a high byte just after it; slot 99
// uses 0x31 + 198 = 0xF7 and 0xF8, which still fit in a uint8_t.
constexpr uint8_t kPecTableAddress = 0x31;
// in_range requires pec_index below this, and close_statuses measures slot distance around a ring
// of this size.
constexpr int kPecSlots = 100;
// in_range accepts states 0 to 3, the same states PecStateName names.
constexpr int kPecStates = 4;
// The fastest step rate the controller can run: a period of one clock tick.
constexpr double kMaxRate = link::kStepClockHz;
// Pause before a new reading, so that the rest of a garbled or overlong reply has arrived and
// is purged instead of being read as the next reply.
constexpr uint32_t kSettleMs = 20;
// A version reply runs to a carriage return past the 13 bytes read.
constexpr uint32_t kVersionTailMs = 50;
// Two readings of a moving count may differ by the travel at the running rate and this margin.
constexpr double kCountMarginSteps = 2.0;
// Two status readings may differ by this much in the worm counter and by one worm slot.
constexpr int kPecCounterSlack = 64;

// Something could not be read: the device's report stops there.
struct DeviceProblem {
    // Stored in the device's report and merged into the overall verdict with Worse.
    Verdict verdict;
    std::string line;
};

// Turns every read into a repeated read through ReadAgreed, and turns failure into a thrown
// DeviceProblem instead of a returned value.
class Reader {
public:
    explicit Reader(link::Link& link) : link_(link) {}

    void settle() {
        link_.clock().sleep_ms(kSettleMs);
        link::PurgePort(link_);
    }

    template <typename T>
    T agreed(const std::function<Reading<T>()>& read, const std::function<bool(const T&, const T&)>& same,
             uint8_t axis, const std::string& what) {
        // The between hook is settle, so each repeated reading starts 20 ms later on a purged
        // line.
        const Agreed<T> a = ReadAgreed<T>(read, same, [this] { settle(); });
        if (a.kind == Agreed<T>::Kind::Value) return *a.value;
        // Three silent readings in a row become NoAnswer; running out of attempts without
        // agreement becomes Corrupted.
        if (a.kind == Agreed<T>::Kind::Silent)
            throw DeviceProblem{Verdict::NoAnswer, text::format("pas de réponse du device %d (%s).", axis, what)};
        throw DeviceProblem{Verdict::Corrupted,
                            text::format("réponses corrompues du device %d (%s) : deux lectures ne concordent pas.",
                                         axis, what)};
    }
    template <typename T>
    T agreed(const std::function<Reading<T>()>& read, uint8_t axis, const std::string& what) {
        return agreed<T>(read, [](const T& a, const T& b) { return a == b; }, axis, what);
    }

    // The status byte must agree exactly, and the axis counts as idle only when the byte is 1. A
    // missing byte counts as silent, and no value counts as garbled.
    bool idle(uint8_t axis) {
        const auto byte = agreed<uint8_t>(
            [&] {
                const auto b = link::ReadDeviceStatus(link_, axis);
                return b ? Reading<uint8_t>::of(*b) : Reading<uint8_t>::silent();
            },
            axis, "état");
        return byte == 1;
    }

    std::string version(uint8_t axis) {
        return agreed<std::string>(
            [&] {
                const link::VersionReply v = link::ReadVersion(link_, axis);
                // The rest of the text is dropped, so that it is not read as the next reply.
                link_.clock().sleep_ms(kVersionTailMs);
                link::PurgePort(link_);
                if (!v.reply.answered) return Reading<std::string>::silent();
                // Text that arrived but is empty or holds a byte outside 0x20 to 0x7E is garbled,
                // not silent.
                if (v.text.empty() || !printable(v.text)) return Reading<std::string>::garbled();
                return Reading<std::string>::of(v.text);
            },
            axis, "version");
    }

    link::ControllerStatus status(uint8_t axis) {
        return agreed<link::ControllerStatus>(
            [&] {
                const link::StatusReply r = link::ReadStatus(link_, axis);
                if (!r.reply.answered) return Reading<link::ControllerStatus>::silent();
                // A status that decodes but has a field outside its possible range counts as
                // garbled, so it resets the pairing.
                if (!r.status || !in_range(*r.status)) return Reading<link::ControllerStatus>::garbled();
                return Reading<link::ControllerStatus>::of(*r.status);
            },
            close_statuses, axis, "état 'r'");
    }

    // The count, and when the axis runs, how fast it may move between two readings.
    int32_t encoder(uint8_t axis, std::optional<double> rate) {
        // Each count keeps the clock time at which it was read, so the allowed difference can grow
        // with the time between readings.
        struct Timed {
            int32_t count = 0;
            double at = 0;
        };
        // Without a rate the speed is 0, so two readings may differ by at most kCountMarginSteps.
        const double speed = rate ? std::fabs(*rate) : 0.0;
        const Timed t = agreed<Timed>(
            [&] {
                try {
                    const int32_t count = link::ReadCountWithoutTear(link_, axis);
                    return Reading<Timed>::of({count, link_.clock().seconds()});
                } catch (const DriverError&) {
                    return Reading<Timed>::silent();
                }
            },
            [speed](const Timed& a, const Timed& b) {
                // At a rate of 100 steps/s and readings 0.03 s apart, travel is 100 × 0.03 + 2 =
                // 5: counts 1000 and 1004 agree, while 1000 and 1006 do not. The second reading's
                // count is the one returned.
                const double travel = speed * std::fabs(b.at - a.at) + kCountMarginSteps;
                return std::fabs(static_cast<double>(b.count) - static_cast<double>(a.count)) <= travel;
            },
            axis, "codeur");
        return t.count;
    }

    ParameterBlock block(uint8_t axis) {
        return agreed<ParameterBlock>(
            [&] {
                const link::ParameterBlockReply r = link::ReadParameterBlock(link_, axis);
                if (!r.reply.answered) return Reading<ParameterBlock>::silent();
                if (!r.block) return Reading<ParameterBlock>::garbled();
                return Reading<ParameterBlock>::of(*r.block);
            },
            axis, "bloc de paramètres");
    }

    uint8_t memory_byte(uint8_t address) {
        return agreed<uint8_t>(
            [&] {
                const link::ParameterByteReply r = link::ReadParameterByte(link_, address, 0);
                if (!r.reply.answered) return Reading<uint8_t>::silent();
                if (!r.value) return Reading<uint8_t>::garbled();
                return Reading<uint8_t>::of(*r.value);
            },
            0, "table PEC");
    }

private:
    static bool printable(const std::string& s) {
        for (const char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7E) return false;
        }
        return true;
    }

    static bool in_range(const link::ControllerStatus& s) {
        const auto rate = s.rate();
        // A status without a rate passes. A rate that is present must be finite and no faster than
        // one step per clock tick.
        return s.pec_index < kPecSlots && s.pec_counter < link::kPecCounterModulus && s.pec_state() < kPecStates &&
               s.park <= 1 && (!rate || (std::isfinite(*rate) && std::fabs(*rate) <= kMaxRate));
    }

    // Two readings of a status agree when nothing differs but what tracking moves meanwhile:
    // the worm counter by a few steps and its slot by one.
    static bool close_statuses(const link::ControllerStatus& a, const link::ControllerStatus& b) {
        // Distance around a ring: with modulus 100, slots 99 and 0 give |99| % 100 = 99, then
        // min(99, 1) = 1, so they count as adjacent.
        auto cyclic = [](int d, int modulus) {
            d = std::abs(d) % modulus;
            return std::min(d, modulus - d);
        };
        // The fields that tracking moves are zeroed on copies, so operator== checks every other
        // field exactly.
        link::ControllerStatus a_fixed = a, b_fixed = b;
        a_fixed.pec_counter = b_fixed.pec_counter = 0;
        a_fixed.pec_index = b_fixed.pec_index = 0;
        a_fixed.next_correction = b_fixed.next_correction = 0;
        return a_fixed == b_fixed &&
               cyclic(a.pec_counter - b.pec_counter, link::kPecCounterModulus) <= kPecCounterSlack &&
               cyclic(a.pec_index - b.pec_index, kPecSlots) <= 1;
    }

    link::Link& link_;
};

DeviceStatus status_fields(const link::ControllerStatus& s) {
    DeviceStatus d;
    d.rate = s.rate();
    d.pec_index = s.pec_index;
    d.pec_counter = s.pec_counter;
    d.pec_state = s.pec_state();
    d.park = s.park;
    return d;
}

// Reads in order: idle, version, firmware check, status, encoder, block. A throw leaves the later
// fields at their defaults, and the status rate sets the encoder's tolerance.
void read_device(Reader& reader, DeviceReport& d, uint8_t axis) {
    d.idle = reader.idle(axis);
    d.version_text = reader.version(axis);
    bool compliant = false;
    try {
        // A version text that fails to parse counts as unsupported firmware, not as a read error.
        compliant = link::VersionCompliant(link::ParseVersionText(d.version_text));
    } catch (const DriverError&) {
        compliant = false;
    }
    if (!compliant)
        throw DeviceProblem{Verdict::OldFirmware,
                            text::format("micrologiciel non pris en charge sur le device %d : « %s » (%s attendu).",
                                         axis, d.version_text, link::kFirmwareRule)};
    d.status = status_fields(reader.status(axis));
    d.encoder = reader.encoder(axis, d.status.rate);
    d.block = reader.block(axis);
    d.fields = DecodeFields(d.block, axis);
}

}  // namespace

// One line for each device not read whole, then the PEC table line if there is one.
std::vector<std::string> ControllerReport::problems() const {
    std::vector<std::string> lines;
    for (const DeviceReport& d : devices)
        if (!d.read_whole()) lines.push_back(d.problem);
    if (!pec_table_problem.empty()) lines.push_back(pec_table_problem);
    return lines;
}

ControllerReport ReadReport(link::Link& link, const std::string& port_name, bool with_pec_table) {
    Reader reader(link);
    ControllerReport report;
    for (uint8_t axis = 0; axis < 2; ++axis) {
        DeviceReport& d = report.devices[axis];
        // Purges the leftovers of device 0's last exchange so that they are not read as device 1's
        // replies.
        reader.settle();
        try {
            read_device(reader, d, axis);
        } catch (const DeviceProblem& p) {
            d.verdict = p.verdict;
            d.problem = p.line;
        }
        report.verdict = Worse(report.verdict, d.verdict);
    }
    // When neither device answers, one message about the port replaces the two per-device lines.
    if (report.devices[0].verdict == Verdict::NoAnswer && report.devices[1].verdict == Verdict::NoAnswer) {
        report.devices[0].problem = text::format(
            "aucune réponse du contrôleur sur %s (câble, alimentation, bon port ?).", port_name);
        report.devices[1].problem = "pas de réponse du device 1 non plus.";
    }
    // The table is read only after device 0 was read whole. memory_byte reads through device 0.
    if (with_pec_table && report.devices[0].read_whole()) {
        try {
            for (int slot = 0; slot < kPecSlots; ++slot) {
                const auto address = static_cast<uint8_t>(kPecTableAddress + 2 * slot);
                const uint8_t low = reader.memory_byte(address);
                const uint8_t high = reader.memory_byte(static_cast<uint8_t>(address + 1));
                // The bytes are joined as a signed 16-bit value: high 0xFF and low 0xFE give
                // 0xFFFE, which is −2.
                report.pec_table.push_back(static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low)));
            }
        } catch (const DeviceProblem& p) {
            // A partly read table is dropped, so either the table is complete or only the problem
            // line remains.
            report.pec_table.clear();
            report.pec_table_problem = p.line;
            report.verdict = Worse(report.verdict, p.verdict);
        }
    }
    return report;
}

// Reads the rate of each axis and then its count, with that rate setting how far two count
// readings may differ. The first problem ends the sample for both axes.
Sample ReadSample(link::Link& link) {
    Reader reader(link);
    Sample s;
    try {
        for (uint8_t axis = 0; axis < 2; ++axis) {
            reader.settle();
            s.rate[axis] = reader.status(axis).rate();
            s.encoder[axis] = reader.encoder(axis, s.rate[axis]);
        }
    } catch (const DeviceProblem& p) {
        s.verdict = p.verdict;
        s.problem = p.line;
    }
    return s;
}

// States 0 to 3 have names; any other value is shown as unknown with its number.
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
