// The serial line shared by the two devices: it takes the computer's bytes as they arrive,
// frames them (raw requests, eight-byte frames, loader packets), hands them to the addressed
// device and schedules the reply bytes with the times at which the computer has them. Faults
// are injected here. The pty program and the in-process port both feed one Line.
//
// Framing: bytes are discarded until an address byte 0xE0 or 0xE1. The next byte decides:
// 0xF0 or above makes a two-byte raw request, below 0x80 (a command letter) an eight-byte
// frame; anything else drops the address byte and the search goes on from the next byte.
// A request left incomplete for longer than the frame gap (50 ms) is discarded. While a device
// is in its firmware loader, every byte goes to that loader.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include "device.h"
#include "transcript.h"

namespace vexa::platform {
class Clock;
}

namespace vexa::sim {

struct TimedByte {
    double time = 0.0;  // seconds: the moment the computer has received the whole byte
    uint8_t value = 0;
};

struct LineOptions {
    bool wire_timing = true;     // 10 bits per byte at 19200 baud
    double latency_s = 0.002;    // from the end of a request to the start of its reply
    double frame_gap_s = 0.050;  // an incomplete request older than this is discarded
    uint32_t seed = 1;           // random faults are drawn from this seed
};

class Line {
public:
    static constexpr double kByteTime = 10.0 / 19200.0;

    explicit Line(const platform::Clock& clock, LineOptions options = {});

    // Seconds on the line's clock.
    double now() const;

    // Bytes written by the computer, starting now (each one a byte time later with wire
    // timing); returns the reply bytes with their reception times, in order.
    std::vector<TimedByte> receive(std::span<const uint8_t> bytes);
    // The same, with an explicit start time.
    std::vector<TimedByte> receive_at(std::span<const uint8_t> bytes, double start);

    // Options, switchable at any time.
    void set_wire_timing(bool on);
    void set_latency(double seconds);
    double byte_time() const;

    // Faults.
    void set_silent(int device, bool silent);
    void set_stuck_moving(int device, bool stuck);
    void nak_next_frames(int count);
    void set_nak_probability(double p);
    void set_drop_probability(double p);
    void set_garble_probability(double p);
    void jump_encoder(int device, int64_t steps);
    // While set (0 clears it), the encoder bytes of the device read `steps` off its count; the
    // count itself is unchanged, so the readings come back when it is cleared.
    void set_encoder_glitch(int device, int64_t steps);
    void schedule_encoder_jump(int device, int64_t steps, double at);
    void close();
    bool closed() const;

    // Power supply of a device: off, it answers nothing; at power-on its loader listens for the
    // handshake byte during the boot window before the firmware takes the line.
    static constexpr double kBootWindowS = 1.0;
    void power_off(int device);
    void power_on(int device, double loader_window_s = kBootWindowS);
    void schedule_power_on(int device, double at, double loader_window_s = kBootWindowS);
    bool powered(int device);

    // Loader faults, counted in data packets since the loader was entered (1 = the first; 0
    // switches the fault off): the reply to packet n is lost (the packet is flashed); packet n
    // is refused (0xE7 0x15, nothing flashed); after n packets the loader answers nothing more.
    void drop_loader_reply(int packet);
    void refuse_loader_packet(int packet);
    void silence_loader_after(int packets);

    // The words a device's loader flashed (word address -> word), and a sink told of them each
    // time a loader finishes with its end instruction.
    std::map<uint32_t, uint16_t> flashed_words(int device);
    void set_flash_sink(std::function<void(int device, const std::map<uint32_t, uint16_t>& words)> sink);

    // Control line set by the computer's port: recorded in the transcript and counted.
    void note_dtr_cleared();
    int dtr_clears() const;

    // State of the devices, now.
    int32_t encoder_count(int device);
    void set_encoder_count(int device, int32_t count);
    bool moving(int device);
    bool parked(int device);
    void set_parked(int device, bool parked);
    double base_rate(int device);
    std::string version(int device);
    void set_version(int device, std::string text);
    // Runs f(device) under the line's lock, after the device was brought up to now.
    template <class F>
    auto with_device(int device, F&& f) {
        std::lock_guard lock(mutex_);
        apply_due_jumps(now());
        return f(devices_.at(static_cast<size_t>(device)));
    }

    // Transcript: kept in memory and passed to the sink as it grows.
    std::vector<TranscriptEntry> transcript() const;
    void clear_transcript();
    void set_transcript_sink(std::function<void(const TranscriptEntry&)> sink);
    // Whether entries are also kept in memory (on by default; a long-running program that
    // writes them to a file turns it off).
    void set_transcript_in_memory(bool keep);

private:
    struct PendingJump {
        int device;
        int64_t steps;
        double at;
    };
    struct PendingPowerOn {
        int device;
        double at;
        double window;
    };

    void feed(uint8_t byte, double t, std::vector<TimedByte>& out);
    void parse(double t, std::vector<TimedByte>& out);
    void dispatch_raw(double t, std::vector<TimedByte>& out);
    void dispatch_frame(double t, std::vector<TimedByte>& out);
    void feed_loader(Device& device, uint8_t byte, double t, std::vector<TimedByte>& out);
    void emit(int device, const std::vector<uint8_t>& reply, double t, std::vector<TimedByte>& out,
              const char* note = "");
    void discard(size_t count, double t, const char* why);
    void record(TranscriptEntry entry);
    void apply_due_jumps(double t);
    bool chance(double p);
    Device* loader_device();
    bool take_boot_handshake(uint8_t byte, double t, std::vector<TimedByte>& out);
    bool powered_off(int device, double t);

    const platform::Clock& clock_;
    LineOptions options_;
    mutable std::mutex mutex_;
    std::array<Device, kDeviceCount> devices_{Device(0), Device(1)};

    std::vector<uint8_t> pending_;
    double last_byte_time_ = 0.0;
    double out_free_at_ = 0.0;

    std::array<bool, kDeviceCount> silent_{};
    std::array<bool, kDeviceCount> stuck_moving_{};
    std::array<int64_t, kDeviceCount> encoder_glitch_{};
    int nak_next_ = 0;
    double nak_probability_ = 0.0;
    double drop_probability_ = 0.0;
    double garble_probability_ = 0.0;
    std::vector<PendingJump> jumps_;
    std::vector<PendingPowerOn> power_ons_;
    int drop_loader_reply_ = 0;
    int refuse_loader_packet_ = 0;
    int silence_loader_after_ = 0;
    int dtr_clears_ = 0;
    std::function<void(int, const std::map<uint32_t, uint16_t>&)> flash_sink_;
    bool closed_ = false;
    std::mt19937 random_;

    std::vector<TranscriptEntry> transcript_;
    std::function<void(const TranscriptEntry&)> sink_;
    bool keep_transcript_ = true;
};

}  // namespace vexa::sim
