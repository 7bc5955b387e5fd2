/*
 * Implements the INDI telescope on top of the mount service. Each client action becomes an order
 * submitted to the service; its completion runs later on INDI's event loop through orders_ and the
 * 50 ms follow timer, so property handlers return at once. Connecting works the same way:
 * TryNextPort submits the service's Connect for each candidate port, FollowConnection watches the
 * future and a deadline, and only a success replays CONNECTION into libindi. While connected,
 * Follow reads the service's snapshot each tick to end slews, parks and guide pulses and to raise
 * or clear the serial-line alert, and ReadScopeStatus publishes the position at each polling
 * period.
 */
#include "vexa_telescope.h"

#include <connectionplugins/connectionserial.h>
#include <indicom.h>
#include <libnova/julian_day.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "link/protocol.h"
#include "position/calibration.h"
#include "state/driver_state.h"
#include "motion/goto.h"
#include "axis/moves.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "axis/rates.h"
#include "position/poll.h"
#include "service/tracking.h"
#include "units.h"

namespace vexa::indi {

namespace {

using namespace std::chrono_literals;

// How long the connection (controller search, firmware check, calibration) may take; INDI's
// connection plug-in waits for the handshake on the event loop.
constexpr auto kConnectBound = 45s;
// The short timer that follows orders and the snapshot.
constexpr int kFollowMs = 50;
// The sidereal rate in arcseconds per second, subtracted from the client's RA track rate in
// SetTrackMode.
constexpr double kSiderealArcsecPerSecond = 15.041067;
// Arcseconds in one radian: a rate in arcsec/s times 3600, divided by this, gives radians per
// hour.
constexpr double kArcsecPerRadian = 206264.80624709636;

// Indices of the TRACK_MODE switches, in the order initProperties adds them; SetTrackMode receives
// these.
enum TrackModeIndex : uint8_t { kSidereal, kSolar, kLunar, kKing, kCustom };

// Where the driver keeps its settings: next to INDI's configuration ($INDICONFIG's folder, else
// ~/.indi), in a file of its own.
std::string SettingsPath() {
    // $INDICONFIG names a file, so its parent folder is used: a configuration at a/b/c.xml puts
    // the settings at a/b/VexaII.settings.
    std::filesystem::path folder;
    if (const char* config = std::getenv("INDICONFIG"); config && *config)
        folder = std::filesystem::path(config).parent_path();
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".indi";
    else
        folder = ".";
    // A folder that cannot be created is not reported here.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return (folder / "VexaII.settings").string();
}

std::string DocumentsFolder(const std::string& settings_path) {
    // Documents go in a VexaII folder beside the settings file. The path ends with a slash, so
    // file names can be appended directly.
    const std::filesystem::path folder = std::filesystem::path(settings_path).parent_path() / "VexaII";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.string() + "/";
}

// True when the client's update turns the switch `element` on.
bool SwitchOn(const ISState* states, char* names[], int n, const char* element) {
    // The first entry naming the element decides; an update that leaves the element out counts as
    // not on.
    for (int i = 0; i < n; ++i)
        if (std::strcmp(names[i], element) == 0) return states[i] == ISS_ON;
    return false;
}

}  // namespace

// registry_ is opened on settings_path_, and settings_ reads through registry_, so the three
// depend on being initialised in this sequence.
VexaTelescope::VexaTelescope()
    :
#if INDI_VERSION_MAJOR >= 2
      INDI::GuiderInterface(this),
#endif
      settings_path_(SettingsPath()),
      registry_(settings_path_),
      settings_(registry_) {
    setVersion(1, 0);
    service::ServiceConfig config;
    config.documents_folder = DocumentsFolder(settings_path_);
    // The service gets the same registry as the settings properties, so the values a client writes
    // are the ones the core reads at connection.
    service_ = std::make_unique<service::MountService>(config, registry_);
    // The serial plug-in is the driver's own (serial_search.h), registered in initProperties.
    setTelescopeConnection(CONNECTION_NONE);
    // The follow timer runs for the driver's whole life, connected or not; it drives Follow, which
    // completes orders and the connection.
    follow_timer_ = IEAddPeriodicTimer(kFollowMs, &VexaTelescope::FollowTick, this);
}

VexaTelescope::~VexaTelescope() {
    if (follow_timer_ >= 0) IERmTimer(follow_timer_);
    // The service's destructor ends the connection, saving the position.
    service_.reset();
}

const char* VexaTelescope::getDefaultName() { return "VEXA II"; }

bool VexaTelescope::initProperties() {
    // libindi builds TELESCOPE_SLEW_RATE for four rates or more only: it is built for four, then
    // cut to the controller's three speed codes (correction, centring, fast).
    SetTelescopeCapability(TELESCOPE_CAN_GOTO | TELESCOPE_CAN_SYNC | TELESCOPE_CAN_PARK | TELESCOPE_CAN_ABORT |
                               TELESCOPE_HAS_TIME | TELESCOPE_HAS_LOCATION | TELESCOPE_HAS_PIER_SIDE |
                               TELESCOPE_HAS_TRACK_MODE | TELESCOPE_CAN_CONTROL_TRACK | TELESCOPE_HAS_TRACK_RATE,
                           4);
    // The base builds the four-rate slew vector here; the lines below refill the same array with
    // three elements, with Centering on.
    INDI::Telescope::initProperties();
    IUFillSwitch(&SlewRateS[0], "SLEW_GUIDE", "Guide", ISS_OFF);
    IUFillSwitch(&SlewRateS[1], "SLEW_CENTERING", "Centering", ISS_ON);
    IUFillSwitch(&SlewRateS[2], "SLEW_MAX", "Max", ISS_OFF);
    IUFillSwitchVector(&SlewRateSP, SlewRateS, 3, getDeviceName(), "TELESCOPE_SLEW_RATE", "Slew Rate", MOTION_TAB,
                       IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
    AddTrackMode("TRACK_SIDEREAL", "Sidereal", true);
    AddTrackMode("TRACK_SOLAR", "Solar");
    AddTrackMode("TRACK_LUNAR", "Lunar");
    AddTrackMode("TRACK_KING", "King");
    AddTrackMode("TRACK_CUSTOM", "Custom");
    initGuiderProperties(getDeviceName(), GUIDE_TAB);
    // Read-only values that ReadGuideRate fills at each connection from the controller's
    // correction speeds.
    IUFillNumber(&guide_rate_[0], "GUIDE_RATE_WE", "W/E (x sidereal)", "%.3f", 0, 100, 0, 0);
    IUFillNumber(&guide_rate_[1], "GUIDE_RATE_NS", "N/S (x sidereal)", "%.3f", 0, 100, 0, 0);
    IUFillNumberVector(&guide_rate_vector_, guide_rate_, 2, getDeviceName(), "GUIDE_RATE", "Guiding rate", GUIDE_TAB,
                       IP_RO, 0, IPS_IDLE);
    IUFillText(&firmware_[0], "RA", "RA controller", "");
    IUFillText(&firmware_[1], "DEC", "DEC controller", "");
    IUFillTextVector(&firmware_vector_, firmware_, 2, getDeviceName(), "VEXA_FIRMWARE", "Firmware", INFO_TAB, IP_RO, 0,
                     IPS_IDLE);
    IUFillText(&status_[0], "RA_RATE", "RA motor (steps/s)", "");
    IUFillText(&status_[1], "PEC", "PEC", "");
    IUFillText(&status_[2], "PARK", "Park flag", "");
    IUFillText(&status_[3], "LINE", "Serial line", "");
    IUFillTextVector(&status_vector_, status_, 4, getDeviceName(), "VEXA_STATUS", "Status", INFO_TAB, IP_RO,
                     0, IPS_IDLE);
    // Park positions are an hour angle and a declination, as Park and SetCurrentPark use them.
    SetParkDataType(PARK_HA_DEC);
    // Created after the base's properties and registered as the device's only connection, since
    // the constructor set CONNECTION_NONE.
    serial_ = std::make_unique<SerialSearch>(this);
    serial_->setDefaultBaudRate(Connection::Serial::B_19200);
    registerConnection(serial_.get());
    settings_.Init(getDeviceName());
    setDriverInterface(getDriverInterface() | GUIDER_INTERFACE);
    addAuxControls();
    return true;
}

void VexaTelescope::ISGetProperties(const char* dev) {
    INDI::Telescope::ISGetProperties(dev);
    // The driver's settings are defined on every request; on the first, each one's saved value is
    // loaded through loadConfig.
    settings_.Define(*this, [this](const char* name) { loadConfig(true, name); });
}

bool VexaTelescope::updateProperties() {
    INDI::Telescope::updateProperties();
    if (isConnected()) {
        // The guide, rate, firmware and status vectors exist only while connected and are removed
        // again in the else branch.
        defineProperty(&GuideNSNP);
        defineProperty(&GuideWENP);
        defineProperty(&guide_rate_vector_);
        defineProperty(&firmware_vector_);
        defineProperty(&status_vector_);
        // Queued: the guide rates arrive in the completion on a later tick.
        ReadGuideRate();
        if (!InitPark()) {
            // No park data yet: the celestial pole, on the meridian.
            const double pole = LocationN[LOCATION_LATITUDE].value >= 0 ? 90 : -90;
            SetAxis1Park(0);
            SetAxis2Park(pole);
            SetAxis1ParkDefault(0);
            SetAxis2ParkDefault(pole);
        }
        // The controller's park flag is the truth; set once the park data is loaded, since
        // SetParked writes the data file with the park position it holds.
        const bool parked = service_->Snapshot().parked;
        SetParked(parked);
        // SetParked(false) leaves libindi's mount idle, and libindi only records the track mode
        // an idle mount is given: the mount tracks unless its tracking was found off.
        if (!parked) TrackState = tracking_stopped_ ? SCOPE_IDLE : SCOPE_TRACKING;
    } else {
        deleteProperty(GuideNSNP.name);
        deleteProperty(GuideWENP.name);
        deleteProperty(guide_rate_vector_.name);
        deleteProperty(firmware_vector_.name);
        deleteProperty(status_vector_.name);
    }
    return true;
}

// Degrees north to radians, the core's unit.
double VexaTelescope::CoreLatitude() const { return DegreesToRadians(LocationN[LOCATION_LATITUDE].value); }

// Through CoreLongitude: 350° east becomes -10°, then +10° west, 0.1745 rad.
double VexaTelescope::CoreLongitudeNow() const { return CoreLongitude(LocationN[LOCATION_LONGITUDE].value); }

// Only the poll period changes; the rest of the service's config is kept.
void VexaTelescope::ApplyPollingPeriod() {
    service::ServiceConfig config = service_->Config();
    config.poll_period = std::chrono::milliseconds(getCurrentPollingPeriod());
    service_->Configure(config);
}

// ---- Connection ----
//
// INDI's connection plug-in would wait for the controller on the event loop (the search, the
// firmware check and the calibration take seconds, up to the bound on a silent line). The
// connection runs on the mount service instead: CONNECTION shows Busy meanwhile, every other
// property keeps answering, and the short timer completes it (or tries the next port).

bool VexaTelescope::Handshake() { return false; }

void VexaTelescope::StartConnection() {
    // A fresh record for this attempt, filled with the ports to try.
    connecting_.emplace();
    connecting_->ports = serial_->Candidates();
    // With no port chosen and the search off, nothing is tried and CONNECTION shows an alert at
    // once.
    if (connecting_->ports.empty()) {
        connecting_.reset();
        setConnected(false, IPS_ALERT, "No serial port given: set the port in the Connection tab.");
        return;
    }
    TryNextPort();
}

void VexaTelescope::TryNextPort() {
    Connecting& c = *connecting_;
    // Only called with a port left: from StartConnection after the empty check, and from
    // FollowConnection when next is still below the count.
    c.port = c.ports.at(c.next++);
    service::ServiceConfig config = service_->Config();
    config.port_path = c.port;
    config.latitude = CoreLatitude();
    config.longitude = CoreLongitudeNow();
    config.poll_period = std::chrono::milliseconds(getCurrentPollingPeriod());
    // The tube side and the flip choice, as the user set them, go to the core as answers for this
    // connection.
    config.answers.tube_west = settings_.TubeWest();
    config.answers.flips_allowed = settings_.FlipsAllowed();
    service_->Configure(config);
    // Kept for MayMove: a German mount whose side was not given cannot be moved until a
    // reconnection.
    side_known_ = config.answers.tube_west.has_value();
    c.result = service_->Connect();
    // The deadline counts from each port's start, so every candidate gets its own 45 s.
    c.deadline = std::chrono::steady_clock::now() + kConnectBound;
    // CONNECTION shows Busy while the service works; other handlers keep answering meanwhile.
    setConnected(true, IPS_BUSY, nullptr);
    LOGF_INFO("Connecting to the mount on %s...", c.port.c_str());
}

void VexaTelescope::CancelConnection() {
    connecting_.reset();
    // Queued behind the connection under way, which it undoes.
    service_->Disconnect();
    setConnected(false, IPS_IDLE, "Connection cancelled.");
}

void VexaTelescope::FollowConnection() {
    if (!connecting_) return;
    Connecting& c = *connecting_;
    // Not ready yet: keep waiting until the deadline, then give up on all remaining ports, not
    // only this one.
    if (c.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() < c.deadline) return;
        LOGF_ERROR("The mount did not answer on %s within %lld s.", c.port.c_str(),
                   static_cast<long long>(kConnectBound.count()));
        // The connection may still end later: the close queued behind it undoes it.
        CancelConnection();
        // CancelConnection set Idle with its message; this sets Alert again as the state left
        // after the timeout.
        setConnected(false, IPS_ALERT, nullptr);
        return;
    }
    bool connected = false;
    try {
        // get() rethrows an exception from the service's connection, which the catch below treats
        // as a failed port.
        connected = c.result.get();
        if (!connected) {
            // The snapshot's notices are logged first, then the summary for this port.
            for (const std::string& notice : service_->Snapshot().notices) LOGF_WARN("%s", notice.c_str());
            LOGF_WARN("No VEXA II controller with a suitable firmware on %s.", c.port.c_str());
        }
    } catch (const std::exception& e) {
        LOGF_WARN("Connection on %s failed: %s", c.port.c_str(), e.what());
    }
    if (!connected) {
        // Another candidate is left: TryNextPort rebuilds the service config for it.
        if (c.next < c.ports.size()) {
            TryNextPort();
            return;
        }
        connecting_.reset();
        setConnected(false, IPS_ALERT, "Connection failed: no VEXA II controller answered.");
        return;
    }
    // The answering port becomes the device port and is saved with the next configuration save.
    serial_->Found(c.port);
    LOGF_INFO("VEXA II connected on %s (firmware checked).", c.port.c_str());
    connecting_.reset();
    // The only way Connect below accepts; set just before the replayed switch.
    connection_ready_ = true;
    // libindi's own path from here: Connect() (below), then the properties of a connected mount.
    ISState states[] = {ISS_ON, ISS_OFF};
    char connect_name[] = "CONNECT";
    char disconnect_name[] = "DISCONNECT";
    char* names[] = {connect_name, disconnect_name};
    INDI::Telescope::ISNewSwitch(getDeviceName(), "CONNECTION", states, names, 2);
}

bool VexaTelescope::Connect() {
    // Already connected: nothing to redo.
    if (isConnected()) return true;
    // Only the end of a connection carried out on the service comes here.
    if (!connection_ready_) return false;
    // Cleared at once, so a second call does not accept the same connection again.
    connection_ready_ = false;
    const service::MountSnapshot s = service_->Snapshot();
    if (s.german && !side_known_)
        LOG_WARN("German mount: set \"Tube side\" (at connection) in the Mount tab and reconnect; until then the "
                 "driver refuses to move the mount.");
    line_alert_ = false;
    // The per-connection flags start fresh: no slew, park or pulse is carried over from a previous
    // connection.
    slew_running_ = park_running_ = guide_ns_ = guide_we_ = false;
    // Reset so that any poll count of this connection is newer for FollowLine.
    last_published_polls_ = 0;
    tracking_stopped_ = false;
    // The corrections this connection loaded from the settings are its own.
    paused_ = std::make_shared<service::PausedCorrections>();
    // Tracking is assumed on when not parked; ReadTrackingAtConnection's completion corrects it if
    // the controller shows it off.
    TrackState = s.parked ? SCOPE_PARKED : SCOPE_TRACKING;
    IUResetSwitch(&TrackStateSP);
    TrackStateS[s.parked ? TRACK_OFF : TRACK_ON].s = ISS_ON;
    TrackStateSP.s = IPS_OK;
    if (!s.parked) ReadTrackingAtConnection();
    // The site may have changed while the connection ran.
    PushSite(CoreLatitude(), CoreLongitudeNow());
    ReadFirmware();
    // Starts libindi's polling timer, which leads to ReadScopeStatus; a period of 0 leaves it off.
    if (getCurrentPollingPeriod() > 0) SetTimer(getCurrentPollingPeriod());
    return true;
}

bool VexaTelescope::Disconnect() {
    // Queued: a slew under way is stopped first (actively: the close's own stop would wait for
    // the GoTo's end); the next connection waits behind it.
    if (service_->Snapshot().connected)
        Queue("Stop before the disconnection",
              [](DriverState& state) {
                  motion::EndParkOnHostOrder(state, "a stop");
                  motion::StopSlewingSeeker(state);
                  return motion::StopTelescope(state, true, true);
              },
              [this](const OrderResult& r) {
                  if (!r.empty()) LOGF_WARN("%s", r.c_str());
              });
    // Queued after the stop in any case, so the service's disconnection is submitted even when the
    // snapshot showed no connection; an exception from it becomes a warning.
    orders_.Add(service_->Disconnect(), [this](const OrderResult& r) {
        if (!r.empty()) LOGF_WARN("Disconnection: %s", r.c_str());
    });
    // The flags drop now, because the completions of the stop and the close do not touch them.
    slew_running_ = park_running_ = false;
    if (guide_ns_ || guide_we_) {
        guide_ns_ = guide_we_ = false;
        GuideNSNP.s = GuideWENP.s = IPS_IDLE;
    }
    return INDI::Telescope::Disconnect();
}

// Wraps a core order: true gives an empty result, false the refusal with `what` in front, and an
// exception its text. For example, a refused "Park" gives "Park: the controller refused it". The
// completion runs later, in Follow, through orders_.
void VexaTelescope::Queue(std::string what, CoreOrder order, OrderDone done) {
    auto result = service_->Submit<OrderResult>([what, order = std::move(order)](DriverState& state) -> OrderResult {
        try {
            return order(state) ? OrderResult{} : what + ": the controller refused it";
        } catch (const std::exception& e) {
            return what + ": " + e.what();
        }
    });
    orders_.Add(std::move(result), std::move(done));
}

// The three reasons a motion is refused, checked in order: no connection, a silent serial line,
// and a German mount without a known side. Each one logs its own error.
bool VexaTelescope::MayMove(const char* what) {
    const service::MountSnapshot s = service_->Snapshot();
    if (!s.connected) {
        LOGF_ERROR("%s refused: the mount is not connected.", what);
        return false;
    }
    if (line_alert_) {
        LOGF_ERROR("%s refused: the mount does not answer.", what);
        return false;
    }
    if (s.german && !side_known_) {
        LOGF_ERROR("%s refused: the side of the pier was not known at connection; set \"Tube side\" "
                   "(at connection) in the Mount tab and reconnect.",
                   what);
        return false;
    }
    return true;
}

// ---- Coordinates ----

bool VexaTelescope::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, EqNP.name) == 0) {
            // NAN marks an element that was not given, so a missing RA or DEC fails the check
            // below.
            double ra = NAN, dec = NAN;
            for (int i = 0; i < n; ++i) {
                if (std::strcmp(names[i], "RA") == 0) ra = values[i];
                if (std::strcmp(names[i], "DEC") == 0) dec = values[i];
            }
            if (!std::isfinite(ra) || !std::isfinite(dec) || ra < 0 || ra > 24 || dec < -90 || dec > 90) {
                EqNP.s = IPS_ALERT;
                IDSetNumber(&EqNP, "Coordinates refused: RA must be 0 to 24 h and DEC -90 to +90°, both given.");
                return true;
            }
            // CoordSP index 2 is SYNC; index 1, read in StartGoto, is SLEW, which stops tracking
            // after the GoTo.
            const bool sync = IUFindOnSwitchIndex(&CoordSP) == 2;
            if (!sync && isParked()) {
                EqNP.s = IPS_ALERT;
                IDSetNumber(&EqNP, "GoTo refused: the mount is parked; unpark it first.");
                return true;
            }
            // A refusal has already logged its reason in MayMove; only the state turns to Alert.
            if (!StartGoto(ra, dec, sync)) {
                EqNP.s = IPS_ALERT;
                IDSetNumber(&EqNP, nullptr);
            }
            return true;
        }
        if (std::strcmp(name, GuideNSNP.name) == 0 || std::strcmp(name, GuideWENP.name) == 0) {
            for (int i = 0; i < n; ++i) {
                // The same 0..60000 ms bound as Guide; one bad element refuses the whole update.
                if (!std::isfinite(values[i]) || values[i] < 0 || values[i] > 60000) {
                    INumberVectorProperty& v = std::strcmp(name, GuideNSNP.name) == 0 ? GuideNSNP : GuideWENP;
                    v.s = IPS_ALERT;
                    IDSetNumber(&v, "Guide pulse refused: its length must be 0 to 60000 ms.");
                    return true;
                }
            }
            // Each request is a pulse of its own: an element the client leaves out is no pulse
            // (libindi keeps the last values, and a south pulse after a north one would go north).
            INumberVectorProperty& v = std::strcmp(name, GuideNSNP.name) == 0 ? GuideNSNP : GuideWENP;
            for (int i = 0; i < v.nnp; ++i) v.np[i].value = 0;
            // The base's guider handling then calls GuideNorth, GuideSouth, GuideEast or GuideWest
            // with the new lengths.
            processGuiderProperties(name, values, names, n);
            return true;
        }
        // The driver's settings next; the connected flag only changes the answer's message.
        if (settings_.NewNumber(name, values, names, n, isConnected())) return true;
        if (std::strcmp(name, "POLLING_PERIOD") == 0) {
            // The base stores the new period first, so ApplyPollingPeriod reads it.
            const bool handled = INDI::Telescope::ISNewNumber(dev, name, values, names, n);
            ApplyPollingPeriod();
            return handled;
        }
    }
    return INDI::Telescope::ISNewNumber(dev, name, values, names, n);
}

bool VexaTelescope::StartGoto(double ra_hours, double dec_degrees, bool sync) {
    if (!MayMove(sync ? "Sync" : "GoTo")) return false;
    // RA is wrapped into [0, 24) h before conversion, so the 24 h the check accepts becomes 0 rad.
    const double alpha = HoursToRadians(NormalHours(ra_hours));
    const double delta = DegreesToRadians(dec_degrees);
    // The target is published before the order is queued, and EqNP stays Busy until the completion
    // answers.
    TargetN[AXIS_RA].value = ra_hours;
    TargetN[AXIS_DE].value = dec_degrees;
    IDSetNumber(&TargetNP, nullptr);
    EqNP.s = IPS_BUSY;
    IDSetNumber(&EqNP, nullptr);
    if (sync) {
        Queue("Sync",
              [alpha, delta](DriverState& state) {
                  if (!position::CalibrateCodeursDevice(state, alpha, delta)) return false;
                  // The calibration leaves the mount's own coordinates in the position (beyond
                  // the pole with the tube west) until the next poll: one poll now, so that the
                  // position published next is the sky's.
                  position::PollEncoders(state);
                  return true;
              },
              [this](const OrderResult& r) {
                  EqNP.s = r.empty() ? IPS_OK : IPS_ALERT;
                  // On failure the result text itself is the message, passed through %s.
                  IDSetNumber(&EqNP, r.empty() ? "Synced." : "%s", r.c_str());
              });
        return true;
    }
    // The site is read now on the event loop; the order runs later with these copies.
    const double latitude = CoreLatitude(), longitude = CoreLongitudeNow();
    // The state before the slew is kept, so a refused GoTo's completion can restore it.
    RememberTrackState = TrackState;
    TrackState = SCOPE_SLEWING;
    // With CoordSP on SLEW, EndSlew switches tracking off once the slew ends.
    stop_after_slew_ = IUFindOnSwitchIndex(&CoordSP) == 1;
    Queue("GoTo",
          [alpha, delta, latitude, longitude](DriverState& state) {
              motion::EndParkOnHostOrder(state, "a GoTo");
              double a = alpha, tolerance = 0;
              return motion::InitTelescopeSeeker(state, a, delta, latitude, longitude, tolerance);
          },
          [this](const OrderResult& r) {
              if (!r.empty()) {
                  // A refused GoTo restores the earlier state, or Tracking when that state was
                  // itself a slew.
                  TrackState = RememberTrackState == SCOPE_SLEWING ? SCOPE_TRACKING : RememberTrackState;
                  EqNP.s = IPS_ALERT;
                  IDSetNumber(&EqNP, "%s", r.c_str());
                  return;
              }
              // Only an accepted GoTo is followed: FollowSlew then waits for the snapshot's
              // slewing flag to drop.
              slew_running_ = true;
              PublishPierSide(service_->Snapshot());
          });
    LOGF_INFO("Slewing to RA %.4f h, DEC %.4f°.", ra_hours, dec_degrees);
    return true;
}

// The base class's entry points, for clients that reach them otherwise (snooped targets).
bool VexaTelescope::Goto(double ra, double dec) { return StartGoto(ra, dec, false); }
bool VexaTelescope::Sync(double ra, double dec) { return StartGoto(ra, dec, true); }

// ---- Stops and moves ----

bool VexaTelescope::Abort() {
    // Refused only when disconnected: Abort skips MayMove, so a stop is queued even with a silent
    // line or an unknown side.
    const service::MountSnapshot s = service_->Snapshot();
    if (!s.connected) return false;
    Queue("Abort",
          [](DriverState& state) {
              motion::EndParkOnHostOrder(state, "a stop");
              motion::StopSlewingSeeker(state);
              return motion::StopTelescope(state, true, true);
          },
          [this](const OrderResult& r) {
              AbortSP.s = r.empty() ? IPS_OK : IPS_ALERT;
              IDSetSwitch(&AbortSP, r.empty() ? "Motion stopped." : "%s", r.c_str());
          });
    // The local flags drop at once, before the order runs, so FollowSlew and FollowPark do not end
    // a slew or a park later.
    if (slew_running_ || TrackState == SCOPE_SLEWING) {
        slew_running_ = false;
        TrackState = SCOPE_TRACKING;
    }
    if (park_running_ || TrackState == SCOPE_PARKING) {
        park_running_ = false;
        TrackState = SCOPE_TRACKING;
        ParkSP.s = IPS_IDLE;
        IUResetSwitch(&ParkSP);
        ParkS[1].s = ISS_ON;
        IDSetSwitch(&ParkSP, "Park aborted.");
    }
    // The answer comes from the order's completion.
    AbortSP.s = IPS_BUSY;
    return true;
}

bool VexaTelescope::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, "CONNECTION") == 0) {
            // Three cases are taken from the base: a connect while one is under way, a connect
            // when disconnected (the service connection), and a disconnect during a connection
            // (its cancel). Anything else, including a disconnect when connected, goes to the
            // base.
            const bool connect = SwitchOn(states, names, n, "CONNECT");
            if (connect && connecting_) {
                setConnected(true, IPS_BUSY, "A connection is already under way.");
                return true;
            }
            if (connect && !isConnected()) {
                StartConnection();
                return true;
            }
            if (SwitchOn(states, names, n, "DISCONNECT") && connecting_) {
                CancelConnection();
                return true;
            }
        }
        if (settings_.NewSwitch(name, states, names, n, isConnected())) return true;
        if (std::strcmp(name, AbortSP.name) == 0) {
            // Handled here so the client sees Busy while the stop is queued; the final state comes
            // from the order's completion.
            IUResetSwitch(&AbortSP);
            const bool queued = Abort();
            AbortSP.s = queued ? IPS_BUSY : IPS_ALERT;
            IDSetSwitch(&AbortSP, queued ? nullptr : "Abort refused: the mount is not connected.");
            return true;
        }
    }
    return INDI::Telescope::ISNewSwitch(dev, name, states, names, n);
}

bool VexaTelescope::MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) {
    if (command == MOTION_START) {
        if (!MayMove("Move")) return false;
        // The core's DEC direction codes: 0 north, 1 south.
        const uint8_t direction = dir == DIRECTION_NORTH ? 0 : 1;
        const uint8_t speed = static_cast<uint8_t>(slew_rate_code_);
        Queue("Move north/south",
              [direction, speed](DriverState& state) {
                  motion::EndParkOnHostOrder(state, "a move");
                  // Only a result of 1 counts as accepted.
                  return motion::MoveTelescope(state, direction, speed, true) == 1;
              },
              [this](const OrderResult& r) {
                  if (r.empty()) return;
                  MovementNSSP.s = IPS_ALERT;
                  IDSetSwitch(&MovementNSSP, "%s", r.c_str());
              });
        return true;
    }
    // Any command other than MOTION_START stops this axis alone: StopTelescope's second flag
    // selects DEC here, and its first selects RA in MoveWE.
    Queue("Stop north/south",
          [](DriverState& state) {
              motion::EndParkOnHostOrder(state, "a stop");
              return motion::StopTelescope(state, false, true);
          },
          [this](const OrderResult& r) {
              if (!r.empty()) LOGF_ERROR("%s", r.c_str());
          });
    return true;
}

bool VexaTelescope::MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) {
    if (command == MOTION_START) {
        if (!MayMove("Move")) return false;
        // The core's RA direction codes: 3 west, 2 east.
        const uint8_t direction = dir == DIRECTION_WEST ? 3 : 2;
        const uint8_t speed = static_cast<uint8_t>(slew_rate_code_);
        Queue("Move west/east",
              [direction, speed](DriverState& state) {
                  motion::EndParkOnHostOrder(state, "a move");
                  return motion::MoveTelescope(state, direction, speed, true) == 1;
              },
              [this](const OrderResult& r) {
                  if (r.empty()) return;
                  MovementWESP.s = IPS_ALERT;
                  IDSetSwitch(&MovementWESP, "%s", r.c_str());
              });
        return true;
    }
    Queue("Stop west/east",
          [](DriverState& state) {
              motion::EndParkOnHostOrder(state, "a stop");
              return motion::StopTelescope(state, true, false);
          },
          [this](const OrderResult& r) {
              if (!r.empty()) LOGF_ERROR("%s", r.c_str());
          });
    return true;
}

bool VexaTelescope::SetSlewRate(int index) {
    // INDI's index 0 is the slowest: the correction speed (code 2); 2 the fast one (code 0).
    if (index < 0 || index > 2) return false;
    // Index 0 gives code 2, 1 gives 1, and 2 gives 0.
    slew_rate_code_ = 2 - index;
    return true;
}

// ---- Park ----

bool VexaTelescope::Park() {
    if (!MayMove("Park")) return false;
    // The park data holds an hour angle in hours and DEC in degrees, converted to radians for the
    // core.
    const double hour_angle = HoursToRadians(GetAxis1Park());
    const double delta = DegreesToRadians(GetAxis2Park());
    TrackState = SCOPE_PARKING;
    // park_running_ is set only once the core has accepted; FollowPark then waits for parking to
    // end.
    Queue("Park", [hour_angle, delta](DriverState& state) { return motion::ParkTel(state, hour_angle, delta); },
          [this](const OrderResult& r) {
              if (!r.empty()) {
                  TrackState = SCOPE_TRACKING;
                  ParkSP.s = IPS_ALERT;
                  IDSetSwitch(&ParkSP, "%s", r.c_str());
                  return;
              }
              park_running_ = true;
          });
    LOGF_INFO("Parking at hour angle %.4f h, DEC %.4f°.", GetAxis1Park(), GetAxis2Park());
    return true;
}

bool VexaTelescope::UnPark() {
    if (!MayMove("Unpark")) return false;
    Queue("Unpark",
          [paused = paused_](DriverState& state) {
              if (!motion::UnParkTel(state)) return false;
              service::RestoreCorrections(state, *paused);
              return true;
          },
          [this](const OrderResult& r) {
              if (!r.empty()) {
                  ParkSP.s = IPS_ALERT;
                  IDSetSwitch(&ParkSP, "%s", r.c_str());
                  return;
              }
              SetParked(false);
              // The unpark puts the RA device back on its own (sidereal) rate.
              TrackState = SCOPE_TRACKING;
              tracking_stopped_ = false;
              PublishTrackState(true);
          });
    ParkSP.s = IPS_BUSY;
    return true;
}

bool VexaTelescope::SetParkPosition(double axis1, double axis2) {
    // Hour angle within ±12 h and DEC within ±90°, the ranges Park converts.
    if (!std::isfinite(axis1) || !std::isfinite(axis2) || axis1 < -12 || axis1 > 12 || axis2 < -90 || axis2 > 90) {
        LOG_ERROR("Park position refused: hour angle -12 to +12 h, DEC -90 to +90°.");
        return false;
    }
    SetAxis1Park(axis1);
    SetAxis2Park(axis2);
    return true;
}

bool VexaTelescope::SetCurrentPark() {
    const service::MountSnapshot s = service_->Snapshot();
    // Local sidereal time in hours for the east longitude; the hour angle is LST minus RA.
    const double lst = get_local_sidereal_time(LocationN[LOCATION_LONGITUDE].value);
    double ha = lst - RadiansToHours(s.alpha);
    // remainder brings it into ±12 h: an LST of 1 h and an RA of 23 h give -22 h, then +2 h.
    ha = std::remainder(ha, 24.0);
    return SetParkPosition(ha, RadiansToDegrees(s.delta));
}

bool VexaTelescope::SetDefaultPark() {
    // Hour angle 0 at the visible pole, as updateProperties uses when there is no park data.
    return SetParkPosition(0, LocationN[LOCATION_LATITUDE].value >= 0 ? 90 : -90);
}

// ---- Tracking ----

bool VexaTelescope::SetTrackMode(uint8_t mode) {
    // Values above kCustom are no mode of this driver.
    if (mode > kCustom) return false;
    // Tracking off: the mode is kept for when tracking is switched on again.
    if (tracking_stopped_) return true;
    // Custom rates in radians per hour, RA as the offset from sidereal: a client's 15.0 arcsec/s
    // gives (15.0 - 15.041067) × 3600 / 206264.8 ≈ -0.000717 rad/h. DEC is converted as the full
    // rate.
    const double ra_offset = (TrackRateN[AXIS_RA].value - kSiderealArcsecPerSecond) * 3600.0 / kArcsecPerRadian;
    const double dec_rate = TrackRateN[AXIS_DE].value * 3600.0 / kArcsecPerRadian;
    Queue("Tracking mode",
          [mode, ra_offset, dec_rate](DriverState& state) {
              // King is stopped only when another mode is chosen; choosing King again restarts it
              // after the return to sidereal.
              if (state.flags.KingActive && mode != kKing) motion::StopKing(state);
              switch (mode) {
                  case kSidereal: motion::ReturnToSidereal(state, "ReturnToSideralSpeed"); break;
                  case kSolar: motion::StartSolarRate(state); break;
                  case kLunar: motion::StartMoonRate(state); break;
                  case kKing:
                      motion::ReturnToSidereal(state, "ReturnToSideralSpeed");
                      motion::StartKing(state);
                      break;
                  default:
                      motion::ReturnToSidereal(state, "ReturnToSideralSpeed");
                      motion::SetFreeSpeed(state, ra_offset, dec_rate);
                      break;
              }
              return true;
          },
          [this](const OrderResult& r) {
              TrackModeSP.s = r.empty() ? IPS_OK : IPS_ALERT;
              IDSetSwitch(&TrackModeSP, r.empty() ? nullptr : "%s", r.c_str());
          });
    TrackModeSP.s = IPS_BUSY;
    return true;
}

bool VexaTelescope::SetTrackRate(double ra_rate, double de_rate) {
    if (!std::isfinite(ra_rate) || !std::isfinite(de_rate)) return false;
    // Outside the custom mode nothing is sent to the mount.
    if (IUFindOnSwitchIndex(&TrackModeSP) != kCustom) return true;  // used when custom is chosen
    // Written before SetTrackMode, which reads the rates from TrackRateN.
    TrackRateN[AXIS_RA].value = ra_rate;
    TrackRateN[AXIS_DE].value = de_rate;
    return SetTrackMode(kCustom);
}

bool VexaTelescope::SetTrackEnabled(bool enabled) {
    if (!MayMove("Tracking")) return false;
    if (enabled) {
        ResumeTracking();
        return true;
    }
    EndTracking("Tracking off");
    return true;
}

void VexaTelescope::ResumeTracking() {
    // Shown as on before the orders run: the corrections are restored first, then the selected
    // mode's order is queued.
    TrackState = SCOPE_TRACKING;
    tracking_stopped_ = false;
    PublishTrackState(true);
    // The corrections switched off with tracking come back with it (King is a track mode).
    Queue("Tracking on",
          [paused = paused_](DriverState& state) {
              service::RestoreCorrections(state, *paused);
              return true;
          },
          [this](const OrderResult& r) {
              if (!r.empty()) LOGF_ERROR("%s", r.c_str());
          });
    // Reapplies the selected mode; tracking_stopped_ is already false, so SetTrackMode does not
    // skip it.
    SetTrackMode(static_cast<uint8_t>(IUFindOnSwitchIndex(&TrackModeSP)));
}

void VexaTelescope::EndTracking(const char* why) {
    TrackState = SCOPE_IDLE;
    tracking_stopped_ = true;
    PublishTrackState(false);
    // A zero rate, not the core's stop-all: its halt would stay in the controller as the park flag.
    Queue(why,
          [paused = paused_](DriverState& state) {
              const service::PausedCorrections now = service::StopTracking(state);
              // Merged with what earlier stops paused, so a second stop with nothing running keeps
              // the first one's record.
              paused->king = paused->king || now.king;
              paused->pec = paused->pec || now.pec;
              return true;
          },
          [this](const OrderResult& r) {
              if (!r.empty()) {
                  TrackStateSP.s = IPS_ALERT;
                  IDSetSwitch(&TrackStateSP, "%s", r.c_str());
              }
          });
}

void VexaTelescope::PublishTrackState(bool on) {
    IUResetSwitch(&TrackStateSP);
    TrackStateS[on ? TRACK_ON : TRACK_OFF].s = ISS_ON;
    // Busy stands for tracking on, Idle for off.
    TrackStateSP.s = on ? IPS_BUSY : IPS_IDLE;
    IDSetSwitch(&TrackStateSP, nullptr);
}

void VexaTelescope::ReadTrackingAtConnection() {
    // Shared by both lambdas: the order writes it on the service, and the completion reads it on
    // the event loop.
    auto stopped = std::make_shared<bool>(false);
    Queue("Tracking at connection",
          [stopped](DriverState& state) {
              *stopped = service::TrackingStopped(state);
              return true;
          },
          [this, stopped](const OrderResult& r) {
              // Skipped when the order failed, when tracking was found on, when the mount is no
              // longer connected, or when the state is no longer Tracking.
              if (!r.empty() || !*stopped || !isConnected() || TrackState != SCOPE_TRACKING) return;
              tracking_stopped_ = true;
              TrackState = SCOPE_IDLE;
              PublishTrackState(false);
              LOG_INFO("Tracking is off (it was switched off before this connection).");
          });
}

// ---- Guiding ----

IPState VexaTelescope::Guide(bool dec_axis, bool positive, uint32_t ms) {
    if (!MayMove("Guide pulse")) return IPS_ALERT;
    // The core's pulse lengths are 16 bits, and 60000 ms fits.
    if (ms > 60000) return IPS_ALERT;
    motion::PulseRequest request;
    if (dec_axis) {
        request.dec_positive = positive;
        request.dec_ms = static_cast<uint16_t>(ms);
    } else {
        request.ra_positive = positive;
        request.ra_ms = static_cast<uint16_t>(ms);
    }
    Queue("Guide pulse", [request](DriverState& state) { return motion::PulseGuideAscom(state, request); },
          [this, dec_axis](const OrderResult& r) {
              if (!r.empty()) {
                  INumberVectorProperty& v = dec_axis ? GuideNSNP : GuideWENP;
                  (dec_axis ? guide_ns_ : guide_we_) = false;
                  v.s = IPS_ALERT;
                  IDSetNumber(&v, "%s (an axis busy with a slew takes no pulse)", r.c_str());
              }
          });
    (dec_axis ? guide_ns_ : guide_we_) = true;
    return IPS_BUSY;
}

void VexaTelescope::ReadFirmware() {
    // Filled on the service and read in the completion; shared so that it outlives this call.
    auto versions = std::make_shared<std::array<std::string, 2>>();
    Queue("Firmware version",
          [versions](DriverState& state) {
              // The short text with its carriage return: read without it, the return would be taken
              // for the next exchange's acknowledge; the long form waits out the read time-out.
              constexpr auto kLength = static_cast<uint8_t>(link::kVersionShortLength + 1);
              for (uint8_t axis = 0; axis < 2; ++axis) (*versions)[axis] = link::ReadVersion(state.link, axis, kLength).text;
              // An axis without text counts as a refusal; the completion still shows whatever was
              // read.
              return !(*versions)[0].empty() && !(*versions)[1].empty();
          },
          [this, versions](const OrderResult& r) {
              IUSaveText(&firmware_[0], (*versions)[0].c_str());
              IUSaveText(&firmware_[1], (*versions)[1].c_str());
              firmware_vector_.s = r.empty() ? IPS_OK : IPS_ALERT;
              IDSetText(&firmware_vector_, r.empty() ? nullptr : "%s", r.c_str());
          });
}

void VexaTelescope::ReadStatus() {
    // At most one status order waits at a time, though ReadScopeStatus calls this at every poll.
    if (status_pending_) return;
    status_pending_ = true;
    auto status = std::make_shared<ConsoleStatusRecord>();
    Queue("Controller status",
          [status](DriverState& state) {
              // The status is copied under SpeedLock, and the completion formats the copy.
              const Guard guard(state.SpeedLock);
              *status = state.ConsoleStatus;
              return true;
          },
          [this, status](const OrderResult& r) {
              status_pending_ = false;
              static constexpr std::array<const char*, 4> kPecStates = {"off", "playing back", "waiting for the index",
                                                                         "recording"};
              const service::MountSnapshot s = service_->Snapshot();
              char rate[32];
              std::snprintf(rate, sizeof rate, "%.3f", status->ControllerRate);
              IUSaveText(&status_[0], rate);
              const auto pec = static_cast<size_t>(status->PecState);
              // PecState 0..3 are named; any other value shows as unknown.
              IUSaveText(&status_[1], pec < kPecStates.size() ? kPecStates[pec] : "unknown");
              IUSaveText(&status_[2], status->ParkFlag == 1 ? "parked" : "not parked");
              IUSaveText(&status_[3], s.line_error.empty() ? "answers" : ("silent: " + s.line_error).c_str());
              // Alert for a failed order or a silent line, OK otherwise.
              status_vector_.s = !r.empty() ? IPS_ALERT : s.line_error.empty() ? IPS_OK : IPS_ALERT;
              IDSetText(&status_vector_, r.empty() ? nullptr : "%s", r.c_str());
          });
}

void VexaTelescope::ReadGuideRate() {
    auto rates = std::make_shared<std::array<double, 2>>();
    Queue("Guide rate",
          [rates](DriverState& state) {
              // Seconds of a sidereal day: the axis speed of one turn a day is Resol / 86164.1 steps/s.
              const AxisSettings& a = state.SpeedIntVEXA;
              // A resolution of zero or less refuses the order instead of dividing by it. For
              // example, V_Corr_P_AD of 10 steps/s with Resol_AD of 1723282 steps gives 10 ×
              // 86164.101 / 1723282 ≈ 0.5 x sidereal.
              if (a.Resol_AD <= 0 || a.Resol_DEC <= 0) return false;
              (*rates)[0] = a.V_Corr_P_AD * 86164.101 / a.Resol_AD;
              (*rates)[1] = a.V_Corr_P_DEC * 86164.101 / a.Resol_DEC;
              return true;
          },
          [this, rates](const OrderResult& r) {
              guide_rate_[0].value = (*rates)[0];
              guide_rate_[1].value = (*rates)[1];
              guide_rate_vector_.s = r.empty() ? IPS_OK : IPS_ALERT;
              IDSetNumber(&guide_rate_vector_, r.empty() ? nullptr : "%s", r.c_str());
          });
}

// The core's pulse directions: RA code 2 east, 3 west. DEC pulses get no pier-side exchange from
// the core (moves do): north is the positive code with a German mount's tube west of the pier,
// the negative one otherwise, so that a pulse keeps its sense in the sky after a flip.
bool VexaTelescope::NorthIsPositive() const {
    const service::MountSnapshot s = service_->Snapshot();
    return s.german && s.tube_west;
}
// North and south take opposite signs from the same test, so a flip swaps both.
IPState VexaTelescope::GuideNorth(uint32_t ms) { return Guide(true, NorthIsPositive(), ms); }
IPState VexaTelescope::GuideSouth(uint32_t ms) { return Guide(true, !NorthIsPositive(), ms); }
// RA: west is positive (code 3) and east negative (code 2).
IPState VexaTelescope::GuideEast(uint32_t ms) { return Guide(false, false, ms); }
IPState VexaTelescope::GuideWest(uint32_t ms) { return Guide(false, true, ms); }

// ---- Site and time ----

bool VexaTelescope::updateLocation(double latitude, double longitude, double elevation) {
    // Longitudes from -180 to 360 are accepted; a negative one is turned into 0..360 before
    // CoreLongitude, so -5 becomes 355, then 5° west.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(elevation) || latitude < -90 ||
        latitude > 90 || longitude < -180 || longitude > 360) {
        LOG_ERROR("Site refused: latitude -90 to +90°, longitude -180 to 360°.");
        return false;
    }
    service::ServiceConfig config = service_->Config();
    config.latitude = DegreesToRadians(latitude);
    config.longitude = CoreLongitude(longitude < 0 ? longitude + 360 : longitude);
    // Also kept in the config for the next connection.
    service_->Configure(config);
    // Clients send the site once connected (the property exists only then): the core takes it
    // now, since its German-mount planning reads the hemisphere from the site's latitude.
    if (service_->Snapshot().connected) PushSite(config.latitude, config.longitude);
    return true;
}

void VexaTelescope::PushSite(double latitude, double longitude) {
    Queue("Site",
          [latitude, longitude](DriverState& state) {
              state.site.Latitude = latitude;
              state.site.Longitude = longitude;
              return true;
          },
          [this](const OrderResult& r) {
              if (!r.empty()) LOGF_ERROR("%s", r.c_str());
          });
}

bool VexaTelescope::updateTime(ln_date* utc, double) {
    // The core counts time on the system clock; a client far from it is reported.
    const double client = ln_get_julian_day(utc);
    const double system = ln_get_julian_from_sys();
    if (std::fabs(client - system) * 86400.0 > 60.0)
        LOGF_WARN("The client's time differs from this computer's clock by %.0f s; the driver uses the computer's "
                  "clock: set it right (NTP) for accurate GoTos.",
                  (client - system) * 86400.0);
    // Accepted in any case; the client's time is never applied.
    return true;
}

bool VexaTelescope::saveConfigItems(FILE* fp) {
    // The base's items first, then the driver's own vectors.
    INDI::Telescope::saveConfigItems(fp);
    settings_.Save(fp);
    return true;
}

// ---- Following the service ----

void VexaTelescope::FollowTick(void* self) { static_cast<VexaTelescope*>(self)->Follow(); }

// Completions run first, so the connection check and the followers below see their effects;
// nothing past the connection check runs while disconnected.
void VexaTelescope::Follow() {
    orders_.Check();
    FollowConnection();
    if (!isConnected()) return;
    const service::MountSnapshot s = service_->Snapshot();
    FollowLine(s);
    FollowSlew(s);
    FollowPark(s);
    FollowGuides(s);
    // An Abort still marked Busy with nothing left queued is set Idle; only the state changes, and
    // nothing is sent.
    if (AbortSP.s == IPS_BUSY && orders_.Empty()) AbortSP.s = IPS_IDLE;
}

void VexaTelescope::FollowLine(const service::MountSnapshot& s) {
    // The alert is raised once, on the first snapshot with a line error: a running slew or park is
    // given up, and EqNP carries the error.
    if (!s.line_error.empty() && !line_alert_) {
        line_alert_ = true;
        if (slew_running_) {
            slew_running_ = false;
            TrackState = SCOPE_IDLE;
        }
        if (park_running_) {
            park_running_ = false;
            ParkSP.s = IPS_ALERT;
            IDSetSwitch(&ParkSP, nullptr);
        }
        EqNP.s = IPS_ALERT;
        IDSetNumber(&EqNP, "The mount does not answer on its serial line (check the cable and the power): %s",
                    s.line_error.c_str());
    } else if (s.line_error.empty() && line_alert_ && s.polls > last_published_polls_) {
        line_alert_ = false;
        LOG_INFO("The mount answers again.");
    }
}

void VexaTelescope::FollowSlew(const service::MountSnapshot& s) {
    // Waits until the service no longer reports slewing.
    if (!slew_running_ || s.slewing) return;
    slew_running_ = false;
    // The last poll may date from before the axes came to rest (a fast slew covers a tenth of an
    // hour a second): the position the slew ends on is read anew before it is published.
    Queue("Position at the end of the slew", [](DriverState& state) { return position::PollEncoders(state).ok(); },
          [this](const OrderResult& r) {
              if (!r.empty()) LOGF_WARN("%s", r.c_str());
              // Only while still slewing: an Abort in the meantime set Tracking, and the slew's
              // end is then not announced.
              if (TrackState == SCOPE_SLEWING) EndSlew(service_->Snapshot());
          });
}

void VexaTelescope::EndSlew(const service::MountSnapshot& s) {
    PublishPierSide(s);
    // Set by StartGoto from CoordSP SLEW.
    if (stop_after_slew_) {
        EndTracking("Stop after the slew");
        LOG_INFO("Slew complete.");
    } else {
        // ON_COORD_SET TRACK: tracking switched off before the GoTo starts again.
        if (tracking_stopped_)
            ResumeTracking();
        else
            TrackState = SCOPE_TRACKING;
        LOG_INFO("Slew complete, tracking.");
    }
    // EqNP gets the position from the fresh poll, with the state OK.
    EqN[AXIS_RA].value = NormalHours(RadiansToHours(s.alpha));
    EqN[AXIS_DE].value = RadiansToDegrees(s.delta);
    EqNP.s = IPS_OK;
    IDSetNumber(&EqNP, nullptr);
}

void VexaTelescope::FollowPark(const service::MountSnapshot& s) {
    // Waits until parking ends, then checks the controller's park flag.
    if (!park_running_ || s.parking) return;
    park_running_ = false;
    if (s.parked) {
        // Parked: libindi's parked state is set and tracking is shown off.
        SetParked(true);
        PublishTrackState(false);
        LOG_INFO("Mount parked.");
    } else {
        TrackState = SCOPE_TRACKING;
        ParkSP.s = IPS_ALERT;
        IDSetSwitch(&ParkSP, "The park sequence ended without the mount parked.");
    }
}

void VexaTelescope::FollowGuides(const service::MountSnapshot& s) {
    // Pulses count as ended only when the core no longer reports pulse guiding and no order is
    // waiting, so a pulse still queued is not reported complete.
    if (s.pulse_guiding || !orders_.Empty()) return;
    if (guide_ns_) {
        guide_ns_ = false;
        // GuideComplete tells clients that the axis's pulse is finished.
        GuideComplete(AXIS_DE);
    }
    if (guide_we_) {
        guide_we_ = false;
        GuideComplete(AXIS_RA);
    }
}

void VexaTelescope::PublishPierSide(const service::MountSnapshot& s) {
    // The pier side is set only for a German mount; a fork mount's is never set.
    if (s.german) setPierSide(s.tube_west ? PIER_WEST : PIER_EAST);
}

bool VexaTelescope::ReadScopeStatus() {
    const service::MountSnapshot s = service_->Snapshot();
    if (!s.connected) return false;
    EqN[AXIS_RA].value = NormalHours(RadiansToHours(s.alpha));
    EqN[AXIS_DE].value = RadiansToDegrees(s.delta);
    // The line alert overrides the rest; otherwise Busy for a slew or park, OK while tracking,
    // Idle otherwise.
    if (line_alert_)
        EqNP.s = IPS_ALERT;
    else
        EqNP.s = (TrackState == SCOPE_SLEWING || TrackState == SCOPE_PARKING) ? IPS_BUSY
                 : TrackState == SCOPE_TRACKING                               ? IPS_OK
                                                                              : IPS_IDLE;
    // Published at every poll, whether it moved or not.
    IDSetNumber(&EqNP, nullptr);
    // FollowLine compares the snapshot's poll count with this one to clear a line alert.
    last_published_polls_ = s.polls;
    PublishPierSide(s);
    // Also queues a status read, unless one is already waiting.
    ReadStatus();
    return true;
}

}  // namespace vexa::indi
