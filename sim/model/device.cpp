/*
 * Models one device of the simulated controller as an encoder position integrated over simulated
 * time, with slews, tracking rate, guiding corrections, PEC playback and recording, parking and a
 * boot loader. Each entry point given a time first calls advance(t), which brings encoder_ up to
 * t. While PEC matters, advance cuts the interval at each PEC slot boundary, because the speed
 * changes per slot. A running slew is held apart, as a profile with its start time and sign, and
 * is folded into encoder_ when it ends or is replaced. Device 0 differs from the others: it has a
 * halt flag, comes up tracking, and its "minus" correction only slows it.
 */
#include "device.h"

#include <algorithm>
#include <cmath>

namespace vexa::sim {

namespace {

namespace letter {
// Letters of the frames handled in handle_letter. The six motion letters X, G, D, W, F and Q are
// matched inline there.
constexpr uint8_t kVersion = 'V';
constexpr uint8_t kReadBlock = 'K';
constexpr uint8_t kWrite = 'L';
constexpr uint8_t kReadByte = 'J';
constexpr uint8_t kLoader = 'M';
constexpr uint8_t kStatus = 'r';
constexpr uint8_t kRate = 'R';
constexpr uint8_t kHalt = 'P';
constexpr uint8_t kRelative = 'p';
constexpr uint8_t kEndCorrection = 'S';
constexpr uint8_t kOwnRate = 'N';
constexpr uint8_t kErasePec = 'e';
constexpr uint8_t kRecordPec = 'E';
}  // namespace letter

// Longest integration step while the PEC slot matters and a slew runs, seconds.
constexpr double kPecSubStep = 0.05;

// Rounds toward negative infinity, where C++ division truncates. For FloorDiv(-1, 4), q starts at
// 0; the remainder is nonzero and the signs differ, so the result is -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The 1e-6 tolerance lets an accumulated 99.9999999 count as 100 rather than 99.
int64_t CountOf(long double position) {
    return static_cast<int64_t>(std::floor(position + 1e-6L));
}

}  // namespace

Device::Device(int index) : index_(index) { power_up(); }

// Resets only volatile state: parked_ and memory_ survive. Device 0 comes up halted if it was
// parked and with its tracking period; other devices come up with no rate.
void Device::power_up() {
    slew_.reset();
    correction_ = Correction::None;
    recording_ = Recording::Off;
    halted_ = index_ == 0 ? parked_ : false;
    rate_dir_ = 1;
    rate_period_ = index_ == 0 ? memory_.tracking_period(true) : 0.0;
}

void Device::restart(double t) {
    // Integrates to t and folds any slew, so the encoder keeps the distance already covered before
    // the state is reset.
    advance(t);
    fold_slew();
    in_loader_ = false;
    loader_ready_ = false;
    loader_packet_.clear();
    power_up();
}

void Device::power_off(double t) {
    advance(t);
    fold_slew();
    powered_ = false;
    in_loader_ = false;
    loader_ready_ = false;
    loader_packet_.clear();
    boot_window_end_ = -1.0;
    power_up();
    // Set after power_up, which would otherwise give device 0 its tracking period again. A window
    // end of -1 refuses any handshake until power_on.
    rate_period_ = 0.0;
}

void Device::power_on(double t, double loader_window_s) {
    advance(t);
    powered_ = true;
    power_up();
    // With power on at 10.0 and a 0.5 s window, a handshake at 10.4 is taken and one at 10.6 is
    // refused.
    boot_window_end_ = t + loader_window_s;
}

bool Device::take_boot_handshake(uint8_t byte, double t) {
    // Each device answers only its own byte, kLoaderHandshake plus its index. Unlike letter M,
    // this path enters the loader already ready for records.
    if (!powered_ || in_loader_ || t > boot_window_end_ || byte != kLoaderHandshake + index_) return false;
    advance(t);
    stop_slew_now();
    correction_ = Correction::None;
    halted_ = true;
    rate_period_ = 0.0;
    in_loader_ = true;
    loader_ready_ = true;
    loader_packet_.clear();
    loader_packets_ = 0;
    loader_records_ = 0;
    boot_window_end_ = -1.0;
    return true;
}

void Device::set_parked(bool parked, double t) {
    advance(t);
    parked_ = parked;
    // Only device 0's halt follows the parked flag.
    if (index_ == 0) halted_ = parked;
}

long double Device::position() const {
    long double p = encoder_;
    // The slew's displacement at time_ is signed by the encoder direction fixed when the slew
    // started.
    if (slew_) p += slew_sign_ * static_cast<long double>(slew_->displacement(time_ - slew_start_));
    return p;
}

int Device::worm_position() const {
    const int64_t count = CountOf(position());
    // FloorDiv keeps the result in [0, kWormSteps) for negative counts too: count -1 gives
    // kWormSteps - 1.
    return static_cast<int>(count - FloorDiv(count, kWormSteps) * kWormSteps);
}

double Device::nominal_rate() const {
    if (index_ == 0 && halted_) return 0.0;
    if (rate_period_ <= 0.0) return 0.0;
    return rate_dir_ * kStepClockHz / rate_period_;
}

double Device::base_velocity() const {
    // A correction replaces the tracking rate entirely. PEC playback only applies to device 0 with
    // PEC on, no recording and a nonzero rate. It scales the rate by 1 + word / kPecSlotSteps, so
    // a word of kPecSlotSteps / 100 tracks 1% faster in that slot.
    switch (correction_) {
        case Correction::Plus:
            return memory_.correction_plus_speed();
        case Correction::Minus:
            // On the RA axis guiding never reverses the motor: "minus" is a slower forward speed.
            return index_ == 0 ? memory_.correction_minus_speed() : -memory_.correction_minus_speed();
        case Correction::None:
            break;
    }
    double rate = nominal_rate();
    if (index_ == 0 && memory_.pec_enabled() && recording_ == Recording::Off && rate != 0.0) {
        rate *= 1.0 + memory_.pec_word(worm_position() / kPecSlotSteps) / static_cast<double>(kPecSlotSteps);
    }
    return rate;
}

bool Device::pec_sensitive() const {
    return index_ == 0 && (recording_ != Recording::Off || memory_.pec_enabled());
}

void Device::advance(double t) {
    // t at or before time_ does nothing. While PEC matters, each step ends just past the next slot
    // boundary in the direction of motion. A position already on a boundary measures a full slot,
    // and each step lasts at least 1e-6 s, so the loop always progresses. During a slew the
    // velocity changes, so steps are also capped at kPecSubStep.
    while (t > time_) {
        double t_next = t;
        if (pec_sensitive()) {
            const double v_enc = encoder_sign() * base_velocity() +
                                 (slew_ ? slew_sign_ * slew_->velocity(time_ - slew_start_) : 0.0);
            if (v_enc != 0.0) {
                const long double p = position();
                const long double slot = std::floor(p / kPecSlotSteps);
                const long double boundary = v_enc > 0 ? (slot + 1) * kPecSlotSteps : slot * kPecSlotSteps;
                long double distance = std::fabs(boundary - p);
                if (distance < 1e-6L) distance = kPecSlotSteps;
                const double dt = static_cast<double>(distance) / std::fabs(v_enc) + 1e-9;
                t_next = std::min(t, time_ + std::max(dt, 1e-6));
            }
            if (slew_) t_next = std::min(t_next, time_ + kPecSubStep);
        }
        step(t_next);
    }
    if (slew_ && slew_->finished(time_ - slew_start_)) fold_slew();
}

void Device::step(double t_next) {
    // Integrates base_velocity as constant over dt. Slew motion is not added here; position() adds
    // it. The slot and the turn are taken before the move. While recording with a correction, the
    // excess over the nominal rate accrues to the slot where the step began.
    const double dt = t_next - time_;
    const double v = base_velocity();
    const int64_t turn_before = FloorDiv(CountOf(position()), kWormSteps);
    const int slot = worm_position() / kPecSlotSteps;
    encoder_ += static_cast<long double>(encoder_sign()) * v * dt;
    if (recording_ == Recording::Recording && correction_ != Correction::None) {
        record_accum_[static_cast<size_t>(slot)] += (v - nominal_rate()) * dt;
    }
    time_ = t_next;
    if (recording_ != Recording::Off && FloorDiv(CountOf(position()), kWormSteps) != turn_before) {
        on_turn_crossed();
    }
}

// The first crossing after letter E starts recording with zeroed sums. The next crossing stores
// each sum, rounded and clamped, as a PEC word and stops recording. For example, 12.6 becomes 13
// and 40000 becomes 32767.
void Device::on_turn_crossed() {
    if (recording_ == Recording::WaitingForZero) {
        recording_ = Recording::Recording;
        record_accum_.fill(0.0);
        return;
    }
    for (int i = 0; i < kPecWords; ++i) {
        const double w = std::clamp(std::nearbyint(record_accum_[static_cast<size_t>(i)]), -32768.0, 32767.0);
        memory_.set_pec_word(i, static_cast<int16_t>(w));
    }
    recording_ = Recording::Off;
}

// Leaves position() unchanged: the slew's distance so far moves into encoder_.
void Device::fold_slew() {
    if (!slew_) return;
    const double tau = time_ - slew_start_;
    const double d = slew_->finished(tau) ? slew_->final_displacement() : slew_->displacement(tau);
    encoder_ += slew_sign_ * static_cast<long double>(d);
    slew_.reset();
}

void Device::start_slew(const SlewProfile& profile) {
    // Any earlier slew is folded first so its distance is kept. The new profile starts at time_,
    // so callers must advance to the order's time first.
    fold_slew();
    slew_ = profile;
    slew_start_ = time_;
    slew_sign_ = encoder_sign();
}

void Device::stop_slew_now() { fold_slew(); }

int32_t Device::encoder_count(double t) {
    advance(t);
    // Only the low 32 bits of the count are reported.
    return static_cast<int32_t>(static_cast<uint32_t>(CountOf(position())));
}

void Device::set_encoder_count(int32_t count, double t) {
    advance(t);
    // Folding ends any slew, so its displacement so far cannot offset the new count.
    fold_slew();
    encoder_ = count;
}

void Device::jump_encoder(int64_t steps, double t) {
    advance(t);
    // Unlike set_encoder_count, a running slew keeps going on top of the jump.
    encoder_ += steps;
}

bool Device::moving(double t) {
    advance(t);
    return slew_.has_value();
}

double Device::base_rate(double t) {
    advance(t);
    return base_velocity();
}

uint8_t Device::handle_raw(uint8_t code, double t) {
    advance(t);
    if (code == kRawStatus) return slew_ ? kStatusMoving : kStatusIdle;
    // Stopping ramps the current slew velocity down to zero at the configured acceleration. A slew
    // already at zero velocity finishes at once and is folded.
    if (code == kRawStopSlewing) {
        if (slew_) {
            const double v = slew_->velocity(time_ - slew_start_);
            start_slew(SlewProfile::Ramp(v, 0.0, memory_.acceleration()));
            if (slew_->finished(0.0)) fold_slew();
        }
        return kAck;
    }
    if (code >= kRawEncoderByte0 && code <= kRawEncoderByte3) {
        // Byte 0 is the least significant: for count 0x12345678, byte 2 gives 0x34.
        const auto count = static_cast<uint32_t>(encoder_count(t));
        return static_cast<uint8_t>(count >> (8 * (code - kRawEncoderByte0)));
    }
    return kNak;
}

std::vector<uint8_t> Device::handle_frame(const Frame& frame, double t) {
    advance(t);
    return handle_letter(frame, t);
}

// Reply layout: ack, then period of the current speed (0 when still), slot, worm position (high,
// low), next boundary halved (high, low), PEC state and parked flag.
std::vector<uint8_t> Device::status_reply() const {
    std::vector<uint8_t> out{kAck};
    const double v = base_velocity();
    const auto period = EncodePeriodForReply(v == 0.0 ? 0.0 : kStepClockHz / std::fabs(v));
    out.insert(out.end(), period.begin(), period.end());
    const int worm = worm_position();
    const int slot = worm / kPecSlotSteps;
    out.push_back(static_cast<uint8_t>(slot));
    out.push_back(static_cast<uint8_t>(worm >> 8));
    out.push_back(static_cast<uint8_t>(worm & 0xFF));
    // The next slot boundary in the direction the worm turns while tracking, halved.
    const bool counting_up = encoder_sign() * (v == 0.0 ? 1.0 : v) > 0;
    const int next = counting_up ? ((slot + 1) % kPecWords) * kPecSlotSteps : slot * kPecSlotSteps;
    out.push_back(static_cast<uint8_t>((next / 2) >> 8));
    out.push_back(static_cast<uint8_t>((next / 2) & 0xFF));
    uint8_t state = memory_.pec_enabled() ? 1 : 0;
    if (recording_ == Recording::WaitingForZero) state = 2;
    if (recording_ == Recording::Recording) state = 3;
    out.push_back(state);
    out.push_back(parked_ ? 1 : 0);
    return out;
}

void Device::continuous_move(int direction, int speed_code, double t) {
    (void)t;
    // Speed code 2 only sets a correction and leaves any slew running.
    if (speed_code == 2) {
        correction_ = direction > 0 ? Correction::Plus : Correction::Minus;
        return;
    }
    // Codes 0 and 1 ramp from the current slew velocity to the fast or centring speed. A
    // configured speed of zero or less ignores the order.
    const double speed = speed_code == 0 ? memory_.fast_speed() : memory_.centring_speed();
    if (speed <= 0.0) return;
    const double v0 = slew_ ? slew_->velocity(time_ - slew_start_) : 0.0;
    start_slew(SlewProfile::Ramp(v0, direction * speed, memory_.acceleration()));
}

std::vector<uint8_t> Device::handle_letter(const Frame& frame, double t) {
    const auto& p = frame.params;
    std::vector<uint8_t> ack{kAck};
    switch (frame.letter) {
        case letter::kVersion: {
            std::vector<uint8_t> out{kAck};
            out.insert(out.end(), version_.begin(), version_.end());
            out.push_back(kCarriageReturn);
            return out;
        }
        case letter::kReadBlock: {
            const auto block = memory_.block();
            ack.insert(ack.end(), block.begin(), block.end());
            return ack;
        }
        case letter::kWrite:
            memory_.write_value(p[0], p[1], p[2]);
            return ack;
        case letter::kReadByte:
            ack.push_back(memory_.byte(p[0]));
            return ack;
        // Records are refused until the handshake byte arrives through handle_loader_byte.
        case letter::kLoader:
            stop_slew_now();
            correction_ = Correction::None;
            halted_ = true;
            rate_period_ = 0.0;
            in_loader_ = true;
            loader_ready_ = false;
            loader_packet_.clear();
            loader_packets_ = 0;
            loader_records_ = 0;
            return ack;
        case letter::kStatus:
            return status_reply();
        case letter::kRate:
            // halted_ is untouched, so a halted device 0 keeps a zero rate until letter N.
            rate_period_ = DecodePeriod(p[0], p[1], p[2]);
            rate_dir_ = p[3] != 0 ? 1 : -1;
            return ack;
        case letter::kHalt:
            // Device 0 keeps its period but halts. The other devices lose their rate. Both become
            // parked.
            stop_slew_now();
            correction_ = Correction::None;
            if (index_ == 0) {
                halted_ = true;
            } else {
                rate_period_ = 0.0;
            }
            parked_ = true;
            return ack;
        case letter::kRelative: {
            const int64_t steps = DecodeStepCount(p);
            if (steps != 0 && memory_.fast_speed() > 0.0) {
                start_slew(SlewProfile::Relative(steps, memory_.fast_speed(), memory_.acceleration()));
            }
            return ack;
        }
        case 'X': continuous_move(1, 0, t); return ack;
        case 'G': continuous_move(1, 1, t); return ack;
        case 'D': continuous_move(1, 2, t); return ack;
        case 'W': continuous_move(-1, 0, t); return ack;
        case 'F': continuous_move(-1, 1, t); return ack;
        case 'Q': continuous_move(-1, 2, t); return ack;
        // Ending a correction also stops the rate on devices other than 0. Device 0 returns to its
        // tracking rate.
        case letter::kEndCorrection:
            correction_ = Correction::None;
            if (index_ != 0) rate_period_ = 0.0;
            return ack;
        case letter::kOwnRate:
            // Clears parked. Device 0 is released to track forward at its stored period; the other
            // devices stop.
            correction_ = Correction::None;
            parked_ = false;
            if (index_ == 0) {
                halted_ = false;
                rate_period_ = memory_.tracking_period(true);
                rate_dir_ = 1;
            } else {
                rate_period_ = 0.0;
            }
            return ack;
        case letter::kErasePec:
            memory_.erase_pec_table();
            return ack;
        case letter::kRecordPec:
            // Recording begins at the next worm-turn crossing, in on_turn_crossed.
            recording_ = Recording::WaitingForZero;
            return ack;
        default:
            return {kNak};
    }
}

// Assembles one packet byte by byte: record byte, address high, address low, data count, checksum,
// then the data. Between packets, only the handshake, the end byte or a record byte after the
// handshake counts; anything else is ignored. For count 4 at address 0x0010 with data 34 12 56 78,
// the checksum is 0x14. Word 0x0010 becomes 0x3412 and 0x0011 becomes 0x5678.
std::vector<uint8_t> Device::handle_loader_byte(uint8_t byte, bool refuse) {
    if (!in_loader_) return {};
    if (loader_packet_.empty()) {
        if (byte == kLoaderHandshake + index_) {
            loader_ready_ = true;
            return {kLoaderReady};
        }
        if (!loader_ready_) return {};
        if (byte == kLoaderEnd) {
            in_loader_ = false;
            loader_ready_ = false;
            power_up();
            return {kLoaderDone};
        }
        if (byte != kLoaderRecord) return {};
    }
    loader_packet_.push_back(byte);
    if (loader_packet_.size() < 5) return {};
    const size_t count = loader_packet_[3];
    if (loader_packet_.size() < 5 + count) return {};
    unsigned sum = 0;
    for (size_t i = 5; i < loader_packet_.size(); ++i) sum += loader_packet_[i];
    std::vector<uint8_t> reply{kLoaderRecordAccepted, kNak};
    // Refused and badly summed packets still count. The reply's second byte stays kNak unless the
    // record is stored.
    ++loader_packets_;
    if (!refuse && (sum & 0xFF) == loader_packet_[4]) {
        const uint32_t word_address = (uint32_t{loader_packet_[1]} << 8) | loader_packet_[2];
        // An odd count's last byte is skipped. A repeated address overwrites the earlier word.
        for (size_t k = 0; k + 1 < count; k += 2) {
            const auto value = static_cast<uint16_t>((loader_packet_[5 + k] << 8) | loader_packet_[6 + k]);
            loaded_words_[word_address + static_cast<uint32_t>(k / 2)] = value;
        }
        ++loader_records_;
        reply[1] = kLoaderDone;
    }
    loader_packet_.clear();
    return reply;
}

}  // namespace vexa::sim
