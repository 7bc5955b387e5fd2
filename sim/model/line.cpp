/*
 * Carries the computer's bytes to the simulated devices and times their replies. receive_at stamps
 * each byte with the moment it is complete and, under the mutex, hands it to feed. feed first
 * applies scheduled power-ons and encoder jumps due by then, then sends the byte to a device in
 * its loader, to a boot handshake, or to the pending buffer that parse splits into raw requests
 * and frames. Replies pass through emit, which applies silence, drop and garble faults and queues
 * reply bytes behind any earlier reply through out_free_at_. Every request, reply, discard, fault
 * and signal goes through record.
 */
#include "line.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace vexa::sim {

namespace {

bool IsAddress(uint8_t b) { return b >= kAddressBase && b < kAddressBase + kDeviceCount; }

std::string RawNote(uint8_t code) {
    if (code == kRawStatus) return "status";
    if (code == kRawStopSlewing) return "stop slewing";
    if (code >= kRawEncoderByte0 && code <= kRawEncoderByte3) {
        return "encoder byte " + std::to_string(code - kRawEncoderByte0);
    }
    return "unknown request";
}

}  // namespace

Line::Line(const platform::Clock& clock, LineOptions options)
    : clock_(clock), options_(options), random_(options.seed) {}

double Line::now() const { return clock_.seconds(); }

double Line::byte_time() const { return options_.wire_timing ? kByteTime : 0.0; }

std::vector<TimedByte> Line::receive(std::span<const uint8_t> bytes) { return receive_at(bytes, now()); }

// Byte i is complete (i+1) byte times after start: at 19200 baud a byte takes about 0.52 ms, so
// the third ends about 1.56 ms in. A closed line takes nothing and answers nothing.
std::vector<TimedByte> Line::receive_at(std::span<const uint8_t> bytes, double start) {
    std::lock_guard lock(mutex_);
    std::vector<TimedByte> out;
    if (closed_) return out;
    const double bt = byte_time();
    for (size_t i = 0; i < bytes.size(); ++i) {
        feed(bytes[i], start + static_cast<double>(i + 1) * bt, out);
    }
    return out;
}

Device* Line::loader_device() {
    for (auto& d : devices_) {
        if (d.in_loader()) return &d;
    }
    return nullptr;
}

// Due events are applied first so the device state includes them at t. The gap is measured from
// the previous byte whatever it was; an active loader takes precedence over framing, and a stale
// gap drops its partial packet.
void Line::feed(uint8_t byte, double t, std::vector<TimedByte>& out) {
    apply_due_jumps(t);
    const bool stale = t - last_byte_time_ > options_.frame_gap_s;
    last_byte_time_ = t;
    if (Device* loader = loader_device()) {
        if (stale) loader->reset_loader_packet();
        feed_loader(*loader, byte, t, out);
        return;
    }
    if (take_boot_handshake(byte, t, out)) return;
    // The whole half-built request goes, not just its first byte; the new byte then starts afresh.
    if (stale && !pending_.empty()) discard(pending_.size(), t, "incomplete request timed out");
    pending_.push_back(byte);
    parse(t, out);
}

// Loops so several requests arriving together are all served, and returns as soon as the front
// request is incomplete, leaving it for later bytes. Each dispatch reads pending_ before the
// request is erased.
void Line::parse(double t, std::vector<TimedByte>& out) {
    while (!pending_.empty()) {
        if (!IsAddress(pending_[0])) {
            size_t n = 1;
            while (n < pending_.size() && !IsAddress(pending_[n])) ++n;
            discard(n, t, "no address");
            continue;
        }
        if (pending_.size() < 2) return;
        const uint8_t second = pending_[1];
        if (second >= kRawFirst) {
            dispatch_raw(t, out);
            pending_.erase(pending_.begin(), pending_.begin() + 2);
        } else if (second < 0x80) {
            if (pending_.size() < kFrameLength) return;
            dispatch_frame(t, out);
            pending_.erase(pending_.begin(), pending_.begin() + kFrameLength);
        } else {
            // Only the address byte goes; the next byte, possibly itself an address, is examined
            // afresh.
            discard(1, t, "address without a request");
        }
    }
}

// Checked before the byte joins the buffer, so a handshake never starts a frame; half-built
// requests are dropped because the loader now owns the line.
bool Line::take_boot_handshake(uint8_t byte, double t, std::vector<TimedByte>& out) {
    for (auto& d : devices_) {
        if (d.take_boot_handshake(byte, t)) {
            if (!pending_.empty()) discard(pending_.size(), t, "loader entered at power-up");
            record({t, TranscriptEntry::Kind::Request, d.index(), {byte}, "loader handshake at power-up"});
            emit(d.index(), {kLoaderReady}, t, out, "loader");
            return true;
        }
    }
    return false;
}

// The request is already recorded; a powered-off device gets a fault entry and no reply, not even
// a NAK.
bool Line::powered_off(int dev, double t) {
    if (devices_[static_cast<size_t>(dev)].powered()) return false;
    record({t, TranscriptEntry::Kind::Fault, dev, {}, "device powered off"});
    return true;
}

void Line::dispatch_raw(double t, std::vector<TimedByte>& out) {
    const int dev = pending_[0] - kAddressBase;
    const uint8_t code = pending_[1];
    record({t, TranscriptEntry::Kind::Request, dev, {pending_[0], code}, RawNote(code)});
    if (powered_off(dev, t)) return;
    Device& device = devices_[static_cast<size_t>(dev)];
    uint8_t reply = device.handle_raw(code, t);
    if (code == kRawStatus && stuck_moving_[static_cast<size_t>(dev)]) reply = kStatusMoving;
    const int64_t glitch = encoder_glitch_[static_cast<size_t>(dev)];
    if (code >= kRawEncoderByte0 && code <= kRawEncoderByte3 && glitch != 0) {
        // The glitch is added to the true count, truncated to 32 bits, and the requested byte
        // taken low first: count 1000 with glitch -1500 reads as -500, 0xFFFFFE0C, so byte 0
        // answers 0x0C.
        const auto count = static_cast<uint32_t>(static_cast<int64_t>(device.encoder_count(t)) + glitch);
        reply = static_cast<uint8_t>(count >> (8 * (code - kRawEncoderByte0)));
    }
    emit(dev, {reply}, t, out);
}

void Line::dispatch_frame(double t, std::vector<TimedByte>& out) {
    const int dev = pending_[0] - kAddressBase;
    std::array<uint8_t, kFrameLength> bytes{};
    std::copy_n(pending_.begin(), kFrameLength, bytes.begin());
    const auto frame = DecodeFrame(bytes);
    std::string note = frame ? std::string("'") + static_cast<char>(bytes[1]) + "'" : "bad checksum or folding";
    record({t, TranscriptEntry::Kind::Request, dev, {bytes.begin(), bytes.end()}, note});
    if (powered_off(dev, t)) return;
    // A frame that fails to decode is NAKed by the line and never reaches the device.
    if (!frame) {
        emit(dev, {kNak}, t, out);
        return;
    }
    // A silent device neither uses up counted NAKs nor draws a random number, and a pending
    // counted NAK short-circuits chance, so no draw is spent on it.
    if (!silent_[static_cast<size_t>(dev)] && (nak_next_ > 0 || chance(nak_probability_))) {
        if (nak_next_ > 0) --nak_next_;
        emit(dev, {kNak}, t, out, "injected NAK");
        return;
    }
    emit(dev, devices_[static_cast<size_t>(dev)].handle_frame(*frame, t), t, out);
}

void Line::feed_loader(Device& device, uint8_t byte, double t, std::vector<TimedByte>& out) {
    record({t, TranscriptEntry::Kind::Request, device.index(), {byte}, "loader"});
    // Counts completed packets: with n set, bytes after the nth packet are recorded but get no
    // answer.
    if (silence_loader_after_ > 0 && device.loader_packets() >= silence_loader_after_) {
        record({t, TranscriptEntry::Kind::Fault, device.index(), {}, "loader stopped answering"});
        return;
    }
    // The number the packet in progress will have; the refusal flag matters to the device only
    // when this byte completes that packet.
    const int packet = device.loader_packets() + 1;
    const auto reply = device.handle_loader_byte(byte, packet == refuse_loader_packet_);
    if (reply.empty()) return;
    // A two-byte reply with a packet count that just reached this number means this byte completed
    // packet n: the device has flashed it and only the reply is withheld.
    if (reply.size() == 2 && packet == device.loader_packets() && packet == drop_loader_reply_) {
        record({t, TranscriptEntry::Kind::Fault, device.index(), reply, "loader reply lost"});
        return;
    }
    emit(device.index(), reply, t, out, "loader");
    // The end instruction has left the loader, so the sink gets the device's whole flashed memory,
    // which persists across restarts.
    if (byte == kLoaderEnd && !device.in_loader() && flash_sink_) flash_sink_(device.index(), device.loaded_words());
}

void Line::emit(int dev, const std::vector<uint8_t>& reply, double t, std::vector<TimedByte>& out,
                const char* note) {
    // Silence is applied to the reply only, so the request still changes the device state.
    if (silent_[static_cast<size_t>(dev)]) {
        record({t, TranscriptEntry::Kind::Fault, dev, {}, "silent device"});
        return;
    }
    const double bt = byte_time();
    // The reply starts after the latency, but not before the previous reply has finished: at t =
    // 1.0 with 2 ms latency on a free line, the first byte ends at about 1.00252 s.
    double start = std::max(t + options_.latency_s, out_free_at_);
    TranscriptEntry entry{start, TranscriptEntry::Kind::Reply, dev, {}, note};
    for (uint8_t value : reply) {
        // Time advances before the drop check, so a dropped byte still occupies its slot and
        // shifts later bytes.
        start += bt;
        if (chance(drop_probability_)) {
            record({start, TranscriptEntry::Kind::Fault, dev, {value}, "dropped"});
            continue;
        }
        if (chance(garble_probability_)) {
            // Noise is 1 to 255, so a garbled byte always differs from the one sent.
            const auto noise = static_cast<uint8_t>(1 + random_() % 255);
            record({start, TranscriptEntry::Kind::Fault, dev, {value}, "garbled"});
            value = static_cast<uint8_t>(value ^ noise);
        }
        entry.bytes.push_back(value);
        out.push_back({bt > 0.0 ? start : t + options_.latency_s, value});
    }
    out_free_at_ = start;
    record(std::move(entry));
}

void Line::discard(size_t count, double t, const char* why) {
    // Clamped so an oversized count only empties the buffer; device -1 marks bytes with no owner.
    count = std::min(count, pending_.size());
    record({t, TranscriptEntry::Kind::Discarded, -1, {pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count)}, why});
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

void Line::record(TranscriptEntry entry) {
    // The sink sees the entry before it is moved into the in-memory transcript.
    if (sink_) sink_(entry);
    if (keep_transcript_) transcript_.push_back(std::move(entry));
}

bool Line::chance(double p) {
    // A zero probability draws nothing, leaving the random sequence untouched; p of 1 or more
    // always fires since the draw stays below 1.
    if (p <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
}

void Line::apply_due_jumps(double t) {
    // Runs with the lock held. Each event is applied at its own scheduled time, not t, so the
    // device integrates up to when it happened; power-ons come before jumps, each in scheduling
    // order.
    auto due_on = [t](const PendingPowerOn& p) { return p.at <= t; };
    for (const auto& p : power_ons_) {
        if (due_on(p)) {
            devices_[static_cast<size_t>(p.device)].power_on(p.at, p.window);
            record({p.at, TranscriptEntry::Kind::Signal, p.device, {}, "power on"});
        }
    }
    std::erase_if(power_ons_, due_on);
    auto due = [t](const PendingJump& j) { return j.at <= t; };
    for (const auto& j : jumps_) {
        if (due(j)) {
            devices_[static_cast<size_t>(j.device)].jump_encoder(j.steps, j.at);
            record({j.at, TranscriptEntry::Kind::Fault, j.device, {}, "encoder jump " + std::to_string(j.steps)});
        }
    }
    std::erase_if(jumps_, due);
}

void Line::set_wire_timing(bool on) {
    std::lock_guard lock(mutex_);
    options_.wire_timing = on;
}

void Line::set_latency(double seconds) {
    std::lock_guard lock(mutex_);
    options_.latency_s = std::max(0.0, seconds);
}

void Line::set_silent(int device, bool silent) {
    std::lock_guard lock(mutex_);
    // at throws std::out_of_range for a device index outside the line.
    silent_.at(static_cast<size_t>(device)) = silent;
}

void Line::set_stuck_moving(int device, bool stuck) {
    std::lock_guard lock(mutex_);
    stuck_moving_.at(static_cast<size_t>(device)) = stuck;
}

void Line::nak_next_frames(int count) {
    std::lock_guard lock(mutex_);
    nak_next_ = std::max(0, count);
}

void Line::set_nak_probability(double p) {
    std::lock_guard lock(mutex_);
    nak_probability_ = p;
}

void Line::set_drop_probability(double p) {
    std::lock_guard lock(mutex_);
    drop_probability_ = p;
}

void Line::set_garble_probability(double p) {
    std::lock_guard lock(mutex_);
    garble_probability_ = p;
}

void Line::jump_encoder(int device, int64_t steps) {
    std::lock_guard lock(mutex_);
    const double t = now();
    devices_.at(static_cast<size_t>(device)).jump_encoder(steps, t);
    record({t, TranscriptEntry::Kind::Fault, device, {}, "encoder jump " + std::to_string(steps)});
}

void Line::set_encoder_glitch(int device, int64_t steps) {
    std::lock_guard lock(mutex_);
    encoder_glitch_.at(static_cast<size_t>(device)) = steps;
    // Only a nonzero glitch is recorded; clearing it leaves no entry.
    if (steps != 0) record({now(), TranscriptEntry::Kind::Fault, device, {}, "encoder glitch " + std::to_string(steps)});
}

void Line::schedule_encoder_jump(int device, int64_t steps, double at) {
    std::lock_guard lock(mutex_);
    (void)devices_.at(static_cast<size_t>(device));
    jumps_.push_back({device, steps, at});
}

void Line::close() {
    std::lock_guard lock(mutex_);
    // Recorded once; receive_at ignores bytes from then on.
    if (!closed_) record({now(), TranscriptEntry::Kind::Fault, -1, {}, "line closed"});
    closed_ = true;
}

bool Line::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int32_t Line::encoder_count(int device) {
    return with_device(device, [this](Device& d) { return d.encoder_count(now()); });
}

void Line::set_encoder_count(int device, int32_t count) {
    with_device(device, [this, count](Device& d) { d.set_encoder_count(count, now()); });
}

bool Line::moving(int device) {
    return with_device(device, [this](Device& d) { return d.moving(now()); });
}

bool Line::parked(int device) {
    return with_device(device, [](Device& d) { return d.parked(); });
}

void Line::set_parked(int device, bool parked) {
    with_device(device, [this, parked](Device& d) { d.set_parked(parked, now()); });
}

double Line::base_rate(int device) {
    return with_device(device, [this](Device& d) { return d.base_rate(now()); });
}

std::string Line::version(int device) {
    return with_device(device, [](Device& d) { return d.version(); });
}

void Line::set_version(int device, std::string text) {
    with_device(device, [&text](Device& d) { d.set_version(std::move(text)); });
}

std::vector<TranscriptEntry> Line::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

void Line::clear_transcript() {
    std::lock_guard lock(mutex_);
    transcript_.clear();
}

void Line::set_transcript_sink(std::function<void(const TranscriptEntry&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace vexa::sim

namespace vexa::sim {

void Line::set_transcript_in_memory(bool keep) {
    std::lock_guard lock(mutex_);
    keep_transcript_ = keep;
}

}  // namespace vexa::sim

namespace vexa::sim {

void Line::power_off(int device) {
    std::lock_guard lock(mutex_);
    const double t = now();
    apply_due_jumps(t);
    // Due power-ons were just applied; later scheduled ones for this device are cancelled so they
    // cannot undo the power-off.
    std::erase_if(power_ons_, [device](const PendingPowerOn& p) { return p.device == device; });
    devices_.at(static_cast<size_t>(device)).power_off(t);
    record({t, TranscriptEntry::Kind::Signal, device, {}, "power off"});
}

void Line::power_on(int device, double loader_window_s) {
    std::lock_guard lock(mutex_);
    const double t = now();
    apply_due_jumps(t);
    devices_.at(static_cast<size_t>(device)).power_on(t, loader_window_s);
    record({t, TranscriptEntry::Kind::Signal, device, {}, "power on"});
}

void Line::schedule_power_on(int device, double at, double loader_window_s) {
    std::lock_guard lock(mutex_);
    (void)devices_.at(static_cast<size_t>(device));
    power_ons_.push_back({device, at, loader_window_s});
}

bool Line::powered(int device) {
    return with_device(device, [](Device& d) { return d.powered(); });
}

void Line::drop_loader_reply(int packet) {
    std::lock_guard lock(mutex_);
    drop_loader_reply_ = std::max(0, packet);
}

void Line::refuse_loader_packet(int packet) {
    std::lock_guard lock(mutex_);
    refuse_loader_packet_ = std::max(0, packet);
}

void Line::silence_loader_after(int packets) {
    std::lock_guard lock(mutex_);
    silence_loader_after_ = std::max(0, packets);
}

std::map<uint32_t, uint16_t> Line::flashed_words(int device) {
    return with_device(device, [](Device& d) { return d.loaded_words(); });
}

void Line::set_flash_sink(std::function<void(int device, const std::map<uint32_t, uint16_t>& words)> sink) {
    std::lock_guard lock(mutex_);
    flash_sink_ = std::move(sink);
}

void Line::note_dtr_cleared() {
    std::lock_guard lock(mutex_);
    ++dtr_clears_;
    record({now(), TranscriptEntry::Kind::Signal, -1, {}, "DTR cleared"});
}

int Line::dtr_clears() const {
    std::lock_guard lock(mutex_);
    return dtr_clears_;
}

}  // namespace vexa::sim
