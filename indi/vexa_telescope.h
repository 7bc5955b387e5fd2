// The INDI driver of the VEXA II mount: INDI's telescope and guider interfaces on the mount
// service. Every property handler queues an order on the service's core thread and returns; a
// short timer on INDI's event loop follows the orders and the service's snapshot and completes
// the properties, so no handler ever waits on the serial line.
#pragma once
#include <inditelescope.h>
#include <indiguiderinterface.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <future>

#include "pending_orders.h"
#include "serial_search.h"
#include "settings_properties.h"
#include "platform/portable/memory_registry.h"
#include "service/mount_service.h"
#include "service/tracking.h"

namespace vexa::indi {

class VexaTelescope final : public INDI::Telescope, public INDI::GuiderInterface {
public:
    VexaTelescope();
    ~VexaTelescope() override;
    VexaTelescope(const VexaTelescope&) = delete;
    VexaTelescope& operator=(const VexaTelescope&) = delete;

    const char* getDefaultName() override;
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;

protected:
    bool Handshake() override;
    bool Connect() override;
    bool Disconnect() override;
    bool ReadScopeStatus() override;
    bool Goto(double ra, double dec) override;
    bool Sync(double ra, double dec) override;
    bool Abort() override;
    bool MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) override;
    bool MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) override;
    bool Park() override;
    bool UnPark() override;
    bool SetCurrentPark() override;
    bool SetDefaultPark() override;
    bool SetParkPosition(double axis1, double axis2) override;
    bool SetTrackMode(uint8_t mode) override;
    bool SetTrackRate(double ra_rate, double de_rate) override;
    bool SetTrackEnabled(bool enabled) override;
    bool SetSlewRate(int index) override;
    bool updateLocation(double latitude, double longitude, double elevation) override;
    bool updateTime(ln_date* utc, double utc_offset) override;
    bool saveConfigItems(FILE* fp) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

private:
    using CoreOrder = std::function<bool(DriverState&)>;
    // Queues `order` (false or an exception: refused, with `what` naming it in the message) and
    // runs `done` on the event loop when it has ended.
    void Queue(std::string what, CoreOrder order, OrderDone done);
    // The short timer: orders ended, slews and parks and pulses seen over in the snapshot.
    static void FollowTick(void* self);
    void Follow();
    void FollowLine(const service::MountSnapshot& s);
    void FollowSlew(const service::MountSnapshot& s);
    void EndSlew(const service::MountSnapshot& s);
    void FollowPark(const service::MountSnapshot& s);
    void FollowGuides(const service::MountSnapshot& s);
    void PublishPierSide(const service::MountSnapshot& s);
    // Refuses (false, with the reason logged) a move while the mount is not connected, its
    // line is silent, or a German mount's side of the pier was not known at connection.
    bool MayMove(const char* what);
    IPState Guide(bool dec_axis, bool positive, uint32_t ms);
    bool NorthIsPositive() const;
    bool StartGoto(double ra_hours, double dec_degrees, bool sync);
    // Tracking off by a zero rate (service/tracking.h), and on again in the chosen mode.
    void EndTracking(const char* why);
    void ResumeTracking();
    void PublishTrackState(bool on);
    // Finds tracking off when the controller's RA device runs no rate (switched off before).
    void ReadTrackingAtConnection();
    double CoreLatitude() const;
    double CoreLongitudeNow() const;
    void ApplyPollingPeriod();
    // The connection on the service (below), followed by the short timer.
    void StartConnection();
    void TryNextPort();
    void CancelConnection();
    void FollowConnection();
    // Gives the core the site (radians, longitude positive west).
    void PushSite(double latitude, double longitude);

    struct Connecting {
        std::vector<std::string> ports;  // to try, in order
        size_t next = 0;
        std::string port;                // tried now
        std::future<bool> result;
        std::chrono::steady_clock::time_point deadline;
    };
    std::optional<Connecting> connecting_;
    bool connection_ready_ = false;  // the service connected; libindi's Connect() completes it
    std::unique_ptr<SerialSearch> serial_;

    // The controller's correction speed, the one guide pulses run at, in multiples of the
    // sidereal rate (read at connection), for guiders to calibrate with.
    INumber guide_rate_[2]{};
    INumberVectorProperty guide_rate_vector_{};
    void ReadGuideRate();

    // The controllers' firmware versions (read at connection) and their status (at every poll).
    IText firmware_[2]{};
    ITextVectorProperty firmware_vector_{};
    IText status_[4]{};
    ITextVectorProperty status_vector_{};
    bool status_pending_ = false;
    void ReadFirmware();
    void ReadStatus();

    std::string settings_path_;
    platform::MemoryRegistry registry_;
    std::unique_ptr<service::MountService> service_;
    PendingOrders orders_;
    SettingsProperties settings_;
    int follow_timer_ = -1;

    // What the event loop follows.
    bool slew_running_ = false;        // a GoTo order went through; its end is awaited
    bool stop_after_slew_ = false;     // ON_COORD_SET SLEW: tracking stops at the end
    bool park_running_ = false;        // a park order went through
    bool guide_ns_ = false, guide_we_ = false;
    bool line_alert_ = false;
    bool side_known_ = false;          // the German side of the pier was given at connection
    uint64_t last_published_polls_ = 0;
    int slew_rate_code_ = 1;           // the core's speed code of TELESCOPE_SLEW_RATE
    bool tracking_stopped_ = false;    // tracking switched off (the RA device runs no rate)
    // The corrections switched off with tracking, one record a connection; the record is read
    // and written by orders, on the core thread only.
    std::shared_ptr<service::PausedCorrections> paused_ = std::make_shared<service::PausedCorrections>();
};

}  // namespace vexa::indi
