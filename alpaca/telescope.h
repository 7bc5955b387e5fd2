// Telescope device 0: each member of the protocol's telescope interface (version 4) reached
// through the mount service. Reads come from the service's snapshot and never wait on the line;
// orders are queued on the core thread and their result awaited.
#pragma once
#include <array>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "alpaca/protocol.h"
#include "alpaca/server_settings.h"
#include "service/mount_service.h"
#include "service/tracking.h"

namespace vexa::alpaca {

// What a member gives back: a value, or nothing for a method.
using MemberResult = std::optional<nlohmann::json>;

class Telescope {
public:
    Telescope(service::MountService& service, ServerSettings& settings);

    // Whether `member` (lower case) exists for the verb; unknown members are the server's 400.
    static bool Knows(const std::string& member, bool put);
    // Carries out the member; raises AlpacaError for the protocol's errors, BadRequest for a
    // request it cannot read.
    MemberResult Get(const std::string& member, const Parameters& p);
    MemberResult Put(const std::string& member, const Parameters& p);

    // Holds the settings while a connection may read them (setup page).
    std::mutex& SettingsLock() { return settings_mutex_; }

private:
    struct AxisRate {
        double degrees_per_second;
        uint8_t speed_code;
    };
    using AxisRates = std::array<AxisRate, 3>;

    // Raise the protocol's errors for a member that needs the mount connected, unparked, with a
    // known side of the pier, and a line that answers.
    service::MountSnapshot RequireConnected() const;
    service::MountSnapshot RequireLine() const;
    service::MountSnapshot RequireMovable() const;

    // Runs `order` on the core thread and waits for it; the core's errors become the protocol's.
    template <class Result>
    Result Order(std::function<Result(DriverState&)> order) const;

    void SetConnected(bool connected);
    void StartConnect();
    void StartDisconnect();
    bool Connecting() const;
    void AfterConnect();

    void SlewTo(double ra_hours, double dec_degrees);
    void SyncTo(double ra_hours, double dec_degrees);
    void MoveAxis(int64_t axis, double rate);
    void PulseGuide(int64_t direction, int64_t duration_ms);
    void SetTracking(bool on);
    void SetTrackingRate(int64_t rate);
    void ApplyRate(DriverState& state, int rate) const;
    int DestinationSide(double ra_hours, double dec_degrees);
    nlohmann::json AxisRatesOf(int64_t axis) const;
    nlohmann::json DeviceState() const;
    int PierSide(const service::MountSnapshot& s) const;

    service::MountService& service_;
    ServerSettings& settings_;
    std::mutex settings_mutex_;

    mutable std::mutex mutex_;  // guards what follows
    std::shared_future<bool> connecting_;
    std::shared_future<void> disconnecting_;
    std::optional<double> target_ra_, target_dec_;  // hours, degrees
    bool tracking_ = true;
    int tracking_rate_ = 0;  // sidereal, lunar, solar, King
    service::PausedCorrections paused_;  // PEC switched off with tracking, back with it
    std::array<double, 2> axis_moving_{};  // rate of each axis's MoveAxis, degrees per second
    std::array<AxisRates, 2> axis_rates_{};
    std::array<double, 2> guide_rates_{};  // degrees per second
    double slew_settle_time_ = 0;
};

}  // namespace vexa::alpaca
