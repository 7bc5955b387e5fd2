// One simulated controller device (one axis): its parameter memory, its motion integrated
// over time, its PEC table and recording, its park flag and its firmware loader.
//
// Motion is kept in "motor steps", positive in the direction of a positive 'p' count, of the
// group-A letters (X, G, D) and of RA tracking. The encoder counts motor steps with a sign set
// by the direction byte of the block: +1 when address 12 holds 1, otherwise -1. Every method
// takes the time of the event in seconds; the state is integrated analytically up to it, so
// the model is deterministic given the times it is fed.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parameter_memory.h"
#include "protocol.h"
#include "slew_profile.h"

namespace vexa::sim {

inline constexpr const char* kDefaultVersion = "VEXAII V2.7.1";

class Device {
public:
    enum class Correction { None, Plus, Minus };
    enum class Recording { Off, WaitingForZero, Recording };

    explicit Device(int index);

    int index() const { return index_; }
    ParameterMemory& memory() { return memory_; }
    const ParameterMemory& memory() const { return memory_; }
    const std::string& version() const { return version_; }
    void set_version(std::string text) { version_ = std::move(text); }

    // A checked frame addressed to this device: the whole reply (status byte, then data).
    std::vector<uint8_t> handle_frame(const Frame& frame, double t);
    // A raw request (second byte >= 0xF0): its one reply byte (NAK for an unknown code).
    uint8_t handle_raw(uint8_t code, double t);

    // Firmware loader: entered by 'M', or by its handshake byte within the boot window after
    // power-up; left by the end instruction.
    bool in_loader() const { return in_loader_; }
    // One byte for the loader. `refuse` makes a data packet completed by this byte refused as
    // if its checksum were wrong (a fault injected by the line).
    std::vector<uint8_t> handle_loader_byte(uint8_t byte, bool refuse = false);
    void reset_loader_packet() { loader_packet_.clear(); }
    // Data packets accepted, and data packets completed (accepted or refused), since the loader
    // was last entered.
    int loader_records() const { return loader_records_; }
    int loader_packets() const { return loader_packets_; }
    // The flashed program memory: word address -> word, kept across restarts.
    const std::map<uint32_t, uint16_t>& loaded_words() const { return loaded_words_; }

    // Power supply. A device off answers nothing. At power-on it restarts; its loader listens
    // for the handshake byte during `loader_window_s` before the firmware takes the line.
    bool powered() const { return powered_; }
    void power_off(double t);
    void power_on(double t, double loader_window_s);
    // True when `byte` at time t is this device's handshake within its boot window; the device
    // is then in its loader.
    bool take_boot_handshake(uint8_t byte, double t);

    // Observation and test controls.
    int32_t encoder_count(double t);
    void set_encoder_count(int32_t count, double t);
    void jump_encoder(int64_t steps, double t);
    bool moving(double t);
    bool parked() const { return parked_; }
    // Power-up state with the park flag given: a parked RA device does not track.
    void set_parked(bool parked, double t);
    // Restarts the device as at power-up (motion stopped, RA tracking from the block unless
    // parked), keeping its memory, park flag and encoder count.
    void restart(double t);
    Recording recording() const { return recording_; }
    Correction correction() const { return correction_; }
    // Base motor rate now (tracking, correction or 'R' rate), steps per second.
    double base_rate(double t);
    // Encoder sign of the motor's positive direction.
    int encoder_sign() const { return memory_.direction_reversed() ? 1 : -1; }

private:
    void advance(double t);
    void step(double t_next);
    long double position() const;
    double base_velocity() const;
    double nominal_rate() const;
    bool pec_sensitive() const;
    int worm_position() const;
    void fold_slew();
    void start_slew(const SlewProfile& profile);
    void stop_slew_now();
    void power_up();
    void on_turn_crossed();
    std::vector<uint8_t> status_reply() const;
    std::vector<uint8_t> handle_letter(const Frame& frame, double t);
    void continuous_move(int direction, int speed_code, double t);

    int index_;
    ParameterMemory memory_;
    std::string version_ = kDefaultVersion;

    double time_ = 0.0;
    long double encoder_ = 0.0L;  // position without the running slew, encoder units
    std::optional<SlewProfile> slew_;
    double slew_start_ = 0.0;
    int slew_sign_ = 1;

    bool parked_ = false;
    bool halted_ = false;  // RA tracking stopped by 'P' (or parked at power-up)
    double rate_period_ = 0.0;
    int rate_dir_ = 1;
    Correction correction_ = Correction::None;

    Recording recording_ = Recording::Off;
    std::array<double, kPecWords> record_accum_{};

    bool in_loader_ = false;
    bool loader_ready_ = false;
    std::vector<uint8_t> loader_packet_;
    int loader_records_ = 0;
    int loader_packets_ = 0;
    std::map<uint32_t, uint16_t> loaded_words_;
    bool powered_ = true;
    double boot_window_end_ = -1.0;
};

}  // namespace vexa::sim
