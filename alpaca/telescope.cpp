/*
 * Serves the Alpaca telescope members for one VEXA II mount. Get and Put dispatch on the lowercase
 * member name, check parameters and state, then either answer from a MountSnapshot and local
 * fields or send work to the core thread through Order, which waits for its result. The guards
 * build on one another: RequireConnected, then RequireLine (the serial link is healthy), then
 * RequireMovable (not parked, pier side known). The member state that the core does not keep
 * (tracking flag and rate, targets, axis rates, continuous moves, paused corrections) sits under
 * mutex_. Settings reads and writes go under settings_mutex_, and site changes are pushed to the
 * service's configuration at once.
 */
#include "alpaca/telescope.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <set>

#include "position/calibration.h"
#include "base/driver_error.h"
#include "state/driver_state.h"
#include "state/helpers.h"
#include "motion/goto.h"
#include "axis/moves.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"
#include "axis/rates.h"
#include "axis/speed_reports.h"
#include "position/poll.h"
#include "service/tracking.h"

namespace vexa::alpaca {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Radians to hours: π rad is 12 h, so 6 h converts to π/2.
constexpr double kPi = std::numbers::pi;
constexpr double kHoursPerRadian = 12.0 / kPi;
constexpr double kDegreesPerRadian = 180.0 / kPi;
// How long a request waits for an order of the core thread (a connection searches its line for
// longer than a move does).
constexpr auto kOrderWait = 60s;
// A connection gets twice the wait of an ordinary order.
constexpr auto kConnectWait = 120s;
// A MoveAxis rate matches one of the axis's rates within this fraction.
constexpr double kRateMatch = 0.01;

// Returned as-is for SideOfPier and DestinationSideOfPier.
enum PierSide { kPierUnknown = -1, kPierEast = 0, kPierWest = 1 };
// PulseGuide checks the range kNorth..kWest, so these four must stay contiguous.
enum GuideDirection { kNorth = 0, kSouth = 1, kEast = 2, kWest = 3 };
// SetTrackingRate checks the range kSidereal..kKing, and trackingrates lists the four values in
// this order.
enum DriveRate { kSidereal = 0, kLunar = 1, kSolar = 2, kKing = 3 };

// Continuous-move direction codes of each axis for a positive and a negative rate.
struct AxisDirections {
    // Index 0 of kMoveDirections serves axis 0 with codes 2 and 3; index 1 serves axis 1 with
    // codes 0 and 1.
    uint8_t positive, negative;
};
// The core exchanges the declination's codes on the west side of the pier for the host's moves,
// so that these keep their sense in the sky.
constexpr std::array<AxisDirections, 2> kMoveDirections = {AxisDirections{2, 3}, AxisDirections{0, 1}};

// Read by Knows for GET requests; a known member can still be refused with NotImplemented by Get.
const std::set<std::string>& GetMembers() {
    static const std::set<std::string> members = {
        "connected", "connecting", "description", "driverinfo", "driverversion", "interfaceversion", "name",
        "supportedactions", "devicestate", "alignmentmode", "altitude", "aperturearea", "aperturediameter", "athome",
        "atpark", "azimuth", "canfindhome", "canpark", "canpulseguide", "cansetdeclinationrate", "cansetguiderates",
        "cansetpark", "cansetpierside", "cansetrightascensionrate", "cansettracking", "canslew", "canslewaltaz",
        "canslewaltazasync", "canslewasync", "cansync", "cansyncaltaz", "canunpark", "declination", "declinationrate",
        "doesrefraction", "equatorialsystem", "focallength", "guideratedeclination", "guideraterightascension",
        "ispulseguiding", "rightascension", "rightascensionrate", "sideofpier", "siderealtime", "siteelevation",
        "sitelatitude", "sitelongitude", "slewing", "slewsettletime", "targetdeclination", "targetrightascension",
        "tracking", "trackingrate", "trackingrates", "utcdate", "axisrates", "canmoveaxis", "destinationsideofpier"};
    return members;
}

// The PUT counterpart, read by Knows.
const std::set<std::string>& PutMembers() {
    static const std::set<std::string> members = {
        "action", "commandblind", "commandbool", "commandstring", "connected", "connect", "disconnect",
        "declinationrate", "doesrefraction", "guideratedeclination", "guideraterightascension", "rightascensionrate",
        "sideofpier", "siteelevation", "sitelatitude", "sitelongitude", "slewsettletime", "targetdeclination",
        "targetrightascension", "tracking", "trackingrate", "utcdate", "abortslew", "findhome", "moveaxis", "park",
        "pulseguide", "setpark", "slewtoaltaz", "slewtoaltazasync", "slewtocoordinates", "slewtocoordinatesasync",
        "slewtotarget", "slewtotargetasync", "synctoaltaz", "synctocoordinates", "synctotarget", "unpark"};
    return members;
}

// The Can… flags: true exactly where the member works.
const std::map<std::string, bool>& CanFlags() {
    // Get checks these before any connection guard, so a client can read them while disconnected.
    static const std::map<std::string, bool> flags = {
        {"canfindhome", false},       {"canpark", true},        {"canpulseguide", true},
        {"cansetdeclinationrate", false}, {"cansetguiderates", false}, {"cansetpark", true},
        {"cansetpierside", false},    {"cansetrightascensionrate", false}, {"cansettracking", true},
        {"canslew", false},           {"canslewaltaz", false},  {"canslewaltazasync", false},
        {"canslewasync", true},       {"cansync", true},        {"cansyncaltaz", false},
        {"canunpark", true}};
    return flags;
}

// The message carries the member name as the client sent it, already in lowercase.
AlpacaError NotImplemented(const std::string& member) {
    return AlpacaError(ErrorNumber::NotImplemented, "Non disponible sur cette monture : " + member);
}

// Universal time as the driver counts dates: days since 30 December 1899.
double UniversalDays() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The seconds since the system_clock epoch (1970) are turned into days, then the 25569 days
    // from 30 December 1899 to that epoch are added: at the epoch itself the result is 25569.0.
    return std::chrono::duration<double>(since_epoch).count() / 86400.0 + 25569.0;
}

std::string UtcNowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    // The microseconds within the current second, printed as six digits after the seconds.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros));
    return text;
}

// Brings any angle into [0, 2π): -1 rad gives 2π - 1, about 5.283 rad.
double Wrapped(double angle) {
    double a = std::fmod(angle, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a;
}

void RequireRange(const std::string& name, double value, double low, double high) {
    // The negated form also refuses NaN, since every comparison with NaN is false.
    if (!(value >= low && value <= high))
        throw AlpacaError(ErrorNumber::InvalidValue, name + " hors limites (" + std::to_string(low) + " à " +
                                                         std::to_string(high) + ") : " + std::to_string(value));
}

}  // namespace

Telescope::Telescope(service::MountService& service, ServerSettings& settings) : service_(service), settings_(settings) {}

// Membership only; the member may still be refused when called.
bool Telescope::Knows(const std::string& member, bool put) {
    return put ? PutMembers().contains(member) : GetMembers().contains(member);
}

template <class Result>
Result Telescope::Order(std::function<Result(DriverState&)> order) const {
    auto result = service_.Submit<Result>(std::move(order));
    if (result.wait_for(kOrderWait) != std::future_status::ready)
        throw AlpacaError(ErrorNumber::DriverError, "La monture ne répond pas : l'ordre n'a pas abouti.");
    try {
        return result.get();
    } catch (const AlpacaError&) {
        throw;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (message.find("pas connecté") != std::string::npos) throw AlpacaError(ErrorNumber::NotConnected, message);
        throw AlpacaError(ErrorNumber::DriverError, message);
    }
}

service::MountSnapshot Telescope::RequireConnected() const {
    // A snapshot taken once, so every check below reads the same moment.
    service::MountSnapshot s = service_.Snapshot();
    if (!s.connected) throw AlpacaError(ErrorNumber::NotConnected, "VEXA II n'est pas connecté.");
    return s;
}

service::MountSnapshot Telescope::RequireLine() const {
    // Adds a check to RequireConnected: a recorded line error refuses the call even while the
    // mount still counts as connected.
    service::MountSnapshot s = RequireConnected();
    if (!s.line_error.empty())
        throw AlpacaError(ErrorNumber::DriverError, "Liaison avec la monture interrompue : " + s.line_error);
    return s;
}

service::MountSnapshot Telescope::RequireMovable() const {
    // Adds two checks to RequireLine: a parked mount refuses, and a German mount refuses until the
    // configured answers give a pier side.
    service::MountSnapshot s = RequireLine();
    if (s.parked) throw AlpacaError(ErrorNumber::InvalidWhileParked, "La monture est parquée : déparquez-la d'abord.");
    if (s.german && !service_.Config().answers.tube_west)
        throw AlpacaError(ErrorNumber::InvalidOperation,
                          "Côté du pilier inconnu : indiquez-le dans la page de réglages du serveur (/setup).");
    return s;
}

int Telescope::PierSide(const service::MountSnapshot& s) const {
    // A mount that is not German never reports a side.
    if (!s.german) return kPierUnknown;
    return s.tube_west ? kPierWest : kPierEast;
}

bool Telescope::Connecting() const {
    const std::lock_guard lock(mutex_);
    // A future counts as pending when it holds a shared state that a zero wait finds not yet
    // ready; a default-constructed one is not pending.
    const auto pending = [](const auto& f) { return f.valid() && f.wait_for(0s) != std::future_status::ready; };
    return pending(connecting_) || pending(disconnecting_);
}

void Telescope::StartConnect() {
    // Returns without error when already connected or while a connect or disconnect is in
    // progress, so repeated Connect calls are harmless.
    if (service_.Snapshot().connected || Connecting()) return;
    {
        const std::lock_guard settings_lock(settings_mutex_);
        // The configuration is read from the settings and handed to the service before Connect, so
        // each connection uses the latest line, site and answers.
        const service::ServiceConfig config = settings_.ServiceConfigFor();
        if (config.port_path.empty())
            throw AlpacaError(ErrorNumber::InvalidOperation,
                              "Aucune ligne série configurée : donnez --serial ou réglez-la sur la page /setup.");
        service_.Configure(config);
    }
    const std::lock_guard lock(mutex_);
    connecting_ = service_.Connect().share();
    // Member state is reset for the new connection: tracking on at sidereal, no continuous move.
    tracking_ = true;
    tracking_rate_ = kSidereal;
    axis_moving_ = {};
    // Queued after Connect, so it runs on the core thread only once the connection attempt is
    // done.
    AfterConnect();
}

// Queued behind the connection: the speeds of the controller, once its parameters are read.
void Telescope::AfterConnect() {
    // The returned future is dropped: nothing waits for this order.
    service_.Submit<void>([this](DriverState& state) {
        // A failed connection leaves no port handle, and the axis rates stay as they were.
        if (!state.link.PortHandle) return;
        const std::array<double, 10> speeds = motion::GetSpeedsRadians(state);
        // Tracking switched off before this connection (a zero rate) stays off until asked.
        const bool stopped = service::TrackingStopped(state);
        // The absolute value is kept, so the sign of a speed never reaches AxisRates or MoveAxis.
        const auto degrees = [](double radians) { return std::fabs(radians) * kDegreesPerRadian; };
        const std::lock_guard lock(mutex_);
        // Right ascension: the correction speed over the tracking rate; declination: its own.
        axis_rates_[0] = {AxisRate{degrees(speeds[2] - speeds[0]), 2}, AxisRate{degrees(speeds[6]), 1},
                          AxisRate{degrees(speeds[8]), 0}};
        axis_rates_[1] = {AxisRate{degrees(speeds[3]), 2}, AxisRate{degrees(speeds[7]), 1}, AxisRate{degrees(speeds[9]), 0}};
        // The guide rates are the code-2 entries of each axis.
        guide_rates_ = {axis_rates_[0][0].degrees_per_second, axis_rates_[1][0].degrees_per_second};
        if (stopped) tracking_ = false;
    });
}

void Telescope::StartDisconnect() {
    // Ignored while a connection or disconnection is pending, so a disconnect during a connect has
    // no effect.
    if (Connecting()) return;
    const std::lock_guard lock(mutex_);
    disconnecting_ = service_.Disconnect().share();
    axis_moving_ = {};
}

// The blocking form behind PUT connected: it starts the connect or disconnect, then waits for it.
// A timeout, a false result or an exception all become DriverError.
void Telescope::SetConnected(bool connected) {
    if (connected) {
        StartConnect();
        std::shared_future<bool> pending;
        {
            const std::lock_guard lock(mutex_);
            pending = connecting_;
        }
        // No future has ever been set: nothing to wait for.
        if (!pending.valid()) return;
        if (pending.wait_for(kConnectWait) != std::future_status::ready)
            throw AlpacaError(ErrorNumber::DriverError, "Connexion trop longue : la monture ne répond pas.");
        bool ok = false;
        std::string why;
        try {
            // A shared_future can be read again, so an earlier successful connect answers again
            // here when the mount is already connected.
            ok = pending.get();
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!ok) {
            const auto notices = service_.Snapshot().notices;
            // Without an exception message, the latest service notice explains the failure.
            if (why.empty() && !notices.empty()) why = notices.back();
            throw AlpacaError(ErrorNumber::DriverError, "Connexion impossible" + (why.empty() ? "." : " : " + why));
        }
        return;
    }
    StartDisconnect();
    std::shared_future<void> pending;
    {
        const std::lock_guard lock(mutex_);
        pending = disconnecting_;
    }
    // An invalid future, when no disconnect was ever started, returns at once.
    if (pending.valid() && pending.wait_for(kOrderWait) != std::future_status::ready)
        throw AlpacaError(ErrorNumber::DriverError, "Déconnexion trop longue.");
}

void Telescope::SlewTo(double ra_hours, double dec_degrees) {
    // Coordinates come in hours and degrees and go to the core in radians; 24 h wraps to 0 rad.
    RequireRange("RightAscension", ra_hours, 0, 24);
    RequireRange("Declination", dec_degrees, -90, 90);
    RequireMovable();
    const service::ServiceConfig config = service_.Config();
    const double alpha = Wrapped(ra_hours / kHoursPerRadian), delta = dec_degrees / kDegreesPerRadian;
    const bool started = Order<bool>([&](DriverState& state) {
        // A GoTo from the host ends any parking that was under way.
        motion::EndParkOnHostOrder(state, "a GoTo");
        double a = alpha, tolerance = 0;
        return motion::InitTelescopeSeeker(state, a, delta, config.latitude, config.longitude, tolerance);
    });
    if (!started)
        throw AlpacaError(ErrorNumber::DriverError, "Pointage impossible : la position de la monture n'a pu être lue.");
}

// Synchronises the encoders on the given sky position; the checks match SlewTo.
void Telescope::SyncTo(double ra_hours, double dec_degrees) {
    RequireRange("RightAscension", ra_hours, 0, 24);
    RequireRange("Declination", dec_degrees, -90, 90);
    RequireMovable();
    const double alpha = Wrapped(ra_hours / kHoursPerRadian), delta = dec_degrees / kDegreesPerRadian;
    const bool done = Order<bool>([&](DriverState& state) {
        if (!position::CalibrateCodeursDevice(state, alpha, delta)) return false;
        // The calibration leaves the mount's own coordinates in the position until the next poll
        // (beyond the pole with the tube west): one poll now, so that the position read is the sky's.
        position::PollEncoders(state);
        return true;
    });
    if (!done)
        throw AlpacaError(ErrorNumber::InvalidOperation,
                          "Synchronisation refusée : l'axe AD est en mouvement ou les codeurs ne répondent pas.");
}

void Telescope::MoveAxis(int64_t axis, double rate) {
    // Axis 2 is a valid Alpaca axis that this mount lacks, so it gets NotImplemented before the
    // range check.
    if (axis == 2) throw AlpacaError(ErrorNumber::NotImplemented, "MoveAxis : la monture n'a pas de troisième axe.");
    if (axis < 0 || axis > 2) throw AlpacaError(ErrorNumber::InvalidValue, "MoveAxis : axe inconnu " + std::to_string(axis));
    const auto a = static_cast<size_t>(axis);
    AxisRates rates;
    {
        const std::lock_guard lock(mutex_);
        rates = axis_rates_[a];
    }
    std::optional<uint8_t> speed;
    // With a 0.5 °/s rate, any |rate| from 0.495 to 0.505 matches. Zero rates, present until
    // AfterConnect has run, never match; if several match, the last one wins.
    for (const AxisRate& r : rates)
        if (r.degrees_per_second > 0 && std::fabs(std::fabs(rate) - r.degrees_per_second) <= kRateMatch * r.degrees_per_second)
            speed = r.speed_code;
    // Rate 0 needs no match: it only stops the axis.
    if (rate != 0 && !speed)
        throw AlpacaError(ErrorNumber::InvalidValue,
                          "MoveAxis : vitesse " + std::to_string(rate) + " °/s hors des vitesses de l'axe (AxisRates)");
    RequireMovable();
    const bool ra = a == 0;
    Order<void>([&](DriverState& state) {
        motion::EndParkOnHostOrder(state, "a move");
        // A move under way ends before another starts: the controller takes a new one only at rest.
        motion::StopTelescope(state, ra, !ra);
        if (rate == 0) return;
        // A positive rate takes the axis's positive direction code.
        const uint8_t direction = rate > 0 ? kMoveDirections[a].positive : kMoveDirections[a].negative;
        if (motion::StartContinuousMove(state, direction, *speed, true) != motion::MoveOutcome::Started)
            throw AlpacaError(ErrorNumber::InvalidOperation, "MoveAxis : le mouvement n'a pu être lancé.");
    });
    const std::lock_guard lock(mutex_);
    // Recorded so that Slewing reports true until a stop, park or disconnect clears it.
    axis_moving_[a] = rate;
}

void Telescope::PulseGuide(int64_t direction, int64_t duration_ms) {
    if (direction < kNorth || direction > kWest)
        throw AlpacaError(ErrorNumber::InvalidValue, "PulseGuide : direction inconnue " + std::to_string(direction));
    // The upper limit keeps the duration within the uint16_t that the request holds.
    if (duration_ms < 0 || duration_ms > 65535)
        throw AlpacaError(ErrorNumber::InvalidValue,
                          "PulseGuide : durée hors limites (0 à 65535 ms) : " + std::to_string(duration_ms));
    const service::MountSnapshot s = RequireMovable();
    motion::PulseRequest request;
    const auto ms = static_cast<uint16_t>(duration_ms);
    if (direction == kNorth || direction == kSouth) {
        // Guide pulses get no pier-side exchange from the core: north is the positive code with
        // the tube west of the pier, the negative one with the tube east.
        request.dec_positive = (direction == kNorth) == (s.german && s.tube_west);
        request.dec_ms = ms;
    } else {
        // The positive RA code runs the motor in its tracking sense at the correction speed,
        // slower than the sky: the pointing drifts west.
        request.ra_positive = direction == kWest;
        request.ra_ms = ms;
    }
    if (!Order<bool>([&](DriverState& state) { return motion::PulseGuideAscom(state, request); }))
        throw AlpacaError(ErrorNumber::InvalidOperation, "Impulsion refusée : l'axe est occupé par un pointage.");
}

// Leaving the King rate stops it first; every rate except lunar and solar returns to sidereal, and
// King starts from sidereal.
void Telescope::ApplyRate(DriverState& state, int rate) const {
    if (rate != kKing && state.flags.KingActive) motion::StopKing(state);
    switch (rate) {
        case kLunar: motion::StartMoonRate(state); break;
        case kSolar: motion::StartSolarRate(state); break;
        case kKing:
            motion::ReturnToSidereal(state, "TrackingRate");
            motion::StartKing(state);
            break;
        default: motion::ReturnToSidereal(state, "TrackingRate"); break;
    }
}

void Telescope::SetTracking(bool on) {
    const service::MountSnapshot s = RequireLine();
    // Turning tracking off is allowed while parked; turning it on is not.
    if (s.parked && on) throw AlpacaError(ErrorNumber::InvalidWhileParked, "La monture est parquée : déparquez-la d'abord.");
    int rate = 0;
    service::PausedCorrections paused;
    {
        const std::lock_guard lock(mutex_);
        rate = tracking_rate_;
        paused = paused_;
    }
    Order<void>([&](DriverState& state) {
        if (on) {
            motion::ReturnToSidereal(state, "Tracking");
            // Sidereal is restored first, then any other chosen rate, then the corrections that
            // were paused when tracking stopped.
            if (rate != kSidereal) ApplyRate(state, rate);
            service::RestoreCorrections(state, paused);
        } else {
            // A zero rate, not the halt that the controller would keep as its park flag.
            paused.pec = service::StopTracking(state).pec || paused.pec;
        }
    });
    const std::lock_guard lock(mutex_);
    tracking_ = on;
    // Stored after the order succeeds; if Order throws, tracking_ and paused_ stay unchanged.
    paused_ = paused;
}

void Telescope::SetTrackingRate(int64_t rate) {
    if (rate < kSidereal || rate > kKing)
        throw AlpacaError(ErrorNumber::InvalidValue, "TrackingRate inconnu : " + std::to_string(rate));
    RequireLine();
    bool tracking = false;
    {
        const std::lock_guard lock(mutex_);
        tracking = tracking_;
    }
    // While tracking is off the rate is only stored; SetTracking(true) applies it later.
    if (tracking) Order<void>([&](DriverState& state) { ApplyRate(state, static_cast<int>(rate)); });
    const std::lock_guard lock(mutex_);
    tracking_rate_ = static_cast<int>(rate);
}

int Telescope::DestinationSide(double ra_hours, double dec_degrees) {
    RequireRange("RightAscension", ra_hours, 0, 24);
    RequireRange("Declination", dec_degrees, -90, 90);
    const service::MountSnapshot s = RequireLine();
    // A mount that is not German has no destination side.
    if (!s.german) return kPierUnknown;
    const double longitude = service_.Config().longitude;
    const double alpha = Wrapped(ra_hours / kHoursPerRadian);
    // The core's answer codes are mapped below; any other value gives unknown.
    const int32_t after = Order<int32_t>([&](DriverState& state) { return motion::GetMountAfterPointing(state, longitude, alpha); });
    // 1: the GoTo ends flipped, looking west with the tube east of the pier; 2: looking east
    // with the tube west.
    if (after == 1) return kPierEast;
    if (after == 2) return kPierWest;
    return kPierUnknown;
}

json Telescope::AxisRatesOf(int64_t axis) const {
    if (axis < 0 || axis > 2) throw AlpacaError(ErrorNumber::InvalidValue, "AxisRates : axe inconnu " + std::to_string(axis));
    RequireConnected();
    json rates = json::array();
    // Axis 2 exists in the protocol but has no rates here, so it gets an empty array rather than
    // an error.
    if (axis == 2) return rates;
    const std::lock_guard lock(mutex_);
    for (const AxisRate& r : axis_rates_[static_cast<size_t>(axis)])
        if (r.degrees_per_second > 0)
            rates.push_back({{"Maximum", r.degrees_per_second}, {"Minimum", r.degrees_per_second}});
    return rates;
}

json Telescope::DeviceState() const {
    // All values come from one snapshot, so they describe the same moment.
    const service::MountSnapshot s = RequireLine();
    bool tracking = false;
    {
        const std::lock_guard lock(mutex_);
        tracking = tracking_;
    }
    const double lst = LocalSiderealTime(UniversalDays(), service_.Config().longitude);
    const auto item = [](const char* name, json value) { return json{{"Name", name}, {"Value", std::move(value)}}; };
    // Right ascension is wrapped and converted to hours, declination converted to degrees, and
    // Slewing counts a park under way as a slew.
    return json::array({item("AtPark", s.parked), item("Declination", s.delta * kDegreesPerRadian),
                        item("IsPulseGuiding", s.pulse_guiding), item("RightAscension", Wrapped(s.alpha) * kHoursPerRadian),
                        item("SideOfPier", PierSide(s)), item("SiderealTime", lst * kHoursPerRadian),
                        item("Slewing", s.slewing || s.parking), item("Tracking", tracking), item("UTCDate", UtcNowText()),
                        item("TimeStamp", UtcNowText())});
}

// The members that need no connection are answered first, then those that need a connection, then
// the position and motion, which also need a working line.
MemberResult Telescope::Get(const std::string& m, const Parameters& p) {
    if (m == "connected") return service_.Snapshot().connected;
    if (m == "connecting") return Connecting();
    if (m == "description") return "Monture VEXA II";
    if (m == "driverinfo") return "Serveur Alpaca de la monture VEXA II, sur le cœur du pilote VexaII_Telescope";
    if (m == "driverversion") return VEXA_ALPACA_VERSION;
    if (m == "interfaceversion") return 4;
    if (m == "name") return "VEXA II";
    if (m == "supportedactions") return json::array();
    if (const auto can = CanFlags().find(m); can != CanFlags().end()) return can->second;
    // Read from the settings, not from the connected mount.
    if (m == "alignmentmode") return settings_.German() ? 2 : 1;  // German polar, polar
    if (m == "equatorialsystem") return 1;                        // topocentric
    if (m == "trackingrates") return json::array({kSidereal, kLunar, kSolar, kKing});
    if (m == "sitelatitude") return settings_.LatitudeDegrees();
    if (m == "sitelongitude") return settings_.LongitudeDegrees();
    if (m == "siteelevation") return settings_.ElevationMetres();
    if (m == "utcdate") return UtcNowText();
    if (m == "canmoveaxis") {
        const int64_t axis = p.Integer("Axis");
        if (axis < 0 || axis > 2) throw AlpacaError(ErrorNumber::InvalidValue, "CanMoveAxis : axe inconnu " + std::to_string(axis));
        // Axes 0 and 1 can move; axis 2 is valid but cannot.
        return axis < 2;
    }
    if (m == "axisrates") return AxisRatesOf(p.Integer("Axis"));
    if (m == "altitude" || m == "azimuth" || m == "aperturearea" || m == "aperturediameter" || m == "focallength" ||
        m == "doesrefraction" || m == "slewsettletime" || m == "athome")
        throw NotImplemented(m);
    if (m == "devicestate") return DeviceState();
    if (m == "siderealtime") {
        RequireConnected();
        return LocalSiderealTime(UniversalDays(), service_.Config().longitude) * kHoursPerRadian;
    }
    if (m == "destinationsideofpier") return DestinationSide(p.Number("RightAscension"), p.Number("Declination"));

    const service::MountSnapshot s = RequireConnected();
    if (m == "atpark") return s.parked;
    if (m == "ispulseguiding") return s.pulse_guiding;
    // Offset rates are not supported, so both always read zero.
    if (m == "declinationrate" || m == "rightascensionrate") return 0.0;
    if (m == "tracking" || m == "trackingrate" || m == "guideraterightascension" || m == "guideratedeclination" ||
        m == "targetrightascension" || m == "targetdeclination") {
        const std::lock_guard lock(mutex_);
        if (m == "tracking") return tracking_;
        if (m == "trackingrate") return tracking_rate_;
        if (m == "guideraterightascension") return guide_rates_[0];
        if (m == "guideratedeclination") return guide_rates_[1];
        // A target is set only by PUT targetrightascension or targetdeclination, or by a
        // successful slewtocoordinatesasync or synctocoordinates.
        const std::optional<double>& target = m == "targetrightascension" ? target_ra_ : target_dec_;
        if (!target) throw AlpacaError(ErrorNumber::ValueNotSet, "Cible non définie : donnez-la d'abord (" + m + ").");
        return *target;
    }
    // The position and the motion: a dead line is an error, not a stale value.
    const service::MountSnapshot live = RequireLine();
    if (m == "rightascension") return Wrapped(live.alpha) * kHoursPerRadian;
    if (m == "declination") return live.delta * kDegreesPerRadian;
    if (m == "sideofpier") return PierSide(live);
    if (m == "slewing") {
        const std::lock_guard lock(mutex_);
        // Continuous MoveAxis motion also counts as slewing.
        return live.slewing || live.parking || axis_moving_[0] != 0 || axis_moving_[1] != 0;
    }
    throw NotImplemented(m);
}

// Members that take a parameter read it before refusing, so their parameter checks run first.
// Successful members return std::nullopt, which carries no value.
MemberResult Telescope::Put(const std::string& m, const Parameters& p) {
    if (m == "action") {
        p.Text("Action");
        p.Text("Parameters");
        throw AlpacaError(ErrorNumber::NotImplemented, "Aucune action propre à ce serveur.");
    }
    if (m == "commandblind" || m == "commandbool" || m == "commandstring") {
        p.Text("Command");
        throw NotImplemented(m);
    }
    if (m == "connected") {
        SetConnected(p.Boolean("Connected"));
        return std::nullopt;
    }
    if (m == "connect") {
        StartConnect();
        return std::nullopt;
    }
    if (m == "disconnect") {
        StartDisconnect();
        return std::nullopt;
    }
    if (m == "sitelatitude" || m == "sitelongitude" || m == "siteelevation") {
        const std::string name = m == "sitelatitude" ? "SiteLatitude" : m == "sitelongitude" ? "SiteLongitude" : "SiteElevation";
        const double value = p.Number(name);
        // Held through the check, the write and the configuration update, so concurrent site
        // writes do not interleave.
        const std::lock_guard settings_lock(settings_mutex_);
        if (m == "sitelatitude") {
            RequireRange(name, value, -90, 90);
            settings_.SetLatitudeDegrees(value);
        } else if (m == "sitelongitude") {
            RequireRange(name, value, -180, 180);
            settings_.SetLongitudeDegrees(value);
        } else {
            // Elevation is accepted from -300 to 10000 metres.
            RequireRange(name, value, -300, 10000);
            settings_.SetElevationMetres(value);
        }
        // Only latitude and longitude are copied into the live configuration, which keeps its line
        // and answers; elevation is not part of it.
        service::ServiceConfig config = service_.Config();
        const service::ServiceConfig stored = settings_.ServiceConfigFor();
        config.latitude = stored.latitude;
        config.longitude = stored.longitude;
        service_.Configure(config);
        return std::nullopt;
    }
    if (m == "targetrightascension" || m == "targetdeclination") {
        const bool ra = m == "targetrightascension";
        const double value = p.Number(ra ? "TargetRightAscension" : "TargetDeclination");
        // The range is checked before the connection, so a bad value is InvalidValue even while
        // disconnected.
        if (ra) RequireRange("TargetRightAscension", value, 0, 24);
        else RequireRange("TargetDeclination", value, -90, 90);
        RequireConnected();
        const std::lock_guard lock(mutex_);
        (ra ? target_ra_ : target_dec_) = value;
        return std::nullopt;
    }
    if (m == "declinationrate" || m == "rightascensionrate") {
        const double value = p.Number(m == "declinationrate" ? "DeclinationRate" : "RightAscensionRate");
        // Zero is accepted and leaves the rate as it is; any other value is refused.
        if (value != 0) throw NotImplemented(m);
        return std::nullopt;
    }
    if (m == "guideratedeclination" || m == "guideraterightascension") {
        p.Number(m == "guideratedeclination" ? "GuideRateDeclination" : "GuideRateRightAscension");
        throw NotImplemented(m);
    }
    if (m == "doesrefraction") {
        p.Boolean("DoesRefraction");
        throw NotImplemented(m);
    }
    if (m == "sideofpier") {
        p.Integer("SideOfPier");
        throw NotImplemented(m);
    }
    if (m == "slewsettletime") {
        p.Number("SlewSettleTime");
        throw NotImplemented(m);
    }
    if (m == "utcdate") {
        p.Text("UTCDate");
        throw AlpacaError(ErrorNumber::NotImplemented, "L'heure vient de l'horloge de l'ordinateur : UTCDate ne se règle pas ici.");
    }
    if (m == "tracking") {
        SetTracking(p.Boolean("Tracking"));
        return std::nullopt;
    }
    if (m == "trackingrate") {
        SetTrackingRate(p.Integer("TrackingRate"));
        return std::nullopt;
    }
    if (m == "slewtocoordinatesasync" || m == "synctocoordinates") {
        const double ra = p.Number("RightAscension"), dec = p.Number("Declination");
        if (m == "synctocoordinates") {
            SyncTo(ra, dec);
        } else {
            SlewTo(ra, dec);
        }
        // Reached only when the sync or slew succeeded, so a refused one leaves the previous
        // targets.
        const std::lock_guard lock(mutex_);
        target_ra_ = ra;
        target_dec_ = dec;
        return std::nullopt;
    }
    if (m == "slewtotargetasync" || m == "synctotarget") {
        std::optional<double> ra, dec;
        {
            const std::lock_guard lock(mutex_);
            ra = target_ra_;
            dec = target_dec_;
        }
        RequireConnected();
        // Both targets must be set; the connection is checked first, so a disconnected mount
        // reports NotConnected.
        if (!ra || !dec) throw AlpacaError(ErrorNumber::ValueNotSet, "Cible non définie : donnez TargetRightAscension et TargetDeclination.");
        if (m == "synctotarget") SyncTo(*ra, *dec);
        else SlewTo(*ra, *dec);
        return std::nullopt;
    }
    if (m == "slewtocoordinates" || m == "slewtotarget" || m == "slewtoaltaz" || m == "slewtoaltazasync" ||
        m == "synctoaltaz" || m == "findhome")
        throw NotImplemented(m);
    if (m == "abortslew") {
        const service::MountSnapshot s = RequireLine();
        if (s.parked) throw AlpacaError(ErrorNumber::InvalidWhileParked, "La monture est parquée : rien à arrêter.");
        // Parking is ended, the GoTo stopped, then both axes stopped.
        Order<void>([](DriverState& state) {
            motion::EndParkOnHostOrder(state, "a stop");
            motion::StopSlewingSeeker(state);
            motion::StopTelescope(state, true, true);
        });
        const std::lock_guard lock(mutex_);
        // Continuous moves are cleared so that Slewing no longer reports them.
        axis_moving_ = {};
        return std::nullopt;
    }
    if (m == "moveaxis") {
        MoveAxis(p.Integer("Axis"), p.Number("Rate"));
        return std::nullopt;
    }
    if (m == "pulseguide") {
        PulseGuide(p.Integer("Direction"), p.Integer("Duration"));
        return std::nullopt;
    }
    if (m == "park") {
        const service::MountSnapshot s = RequireLine();
        // Already parked or parking: nothing to do, and no error.
        if (s.parked || s.parking) return std::nullopt;
        RequireMovable();
        double hour_angle = 0, delta = 0;
        {
            const std::lock_guard settings_lock(settings_mutex_);
            hour_angle = settings_.ParkHourAngle();
            delta = settings_.ParkDeclination();
        }
        // The park position is read in radians from the settings under settings_mutex_.
        Order<bool>([&](DriverState& state) { return motion::ParkTel(state, hour_angle, delta); });
        const std::lock_guard lock(mutex_);
        axis_moving_ = {};
        return std::nullopt;
    }
    if (m == "unpark") {
        const service::MountSnapshot s = RequireLine();
        if (!s.parked && !s.parking) return std::nullopt;
        if (!Order<bool>([](DriverState& state) { return motion::UnParkTel(state); }))
            throw AlpacaError(ErrorNumber::InvalidOperation, "Déparquage refusé : l'axe AD est en mouvement.");
        const std::lock_guard lock(mutex_);
        // After unparking, tracking counts as on at sidereal rate.
        tracking_ = true;
        tracking_rate_ = kSidereal;
        return std::nullopt;
    }
    if (m == "setpark") {
        const service::MountSnapshot s = RequireLine();
        const double lst = LocalSiderealTime(UniversalDays(), service_.Config().longitude);
        // Hour angle is local sidereal time minus right ascension: with LST 0.1 and alpha 6.2,
        // -6.1 rad.
        double hour_angle = lst - s.alpha;
        // std::remainder brings it into [-π, π]: -6.1 becomes about 0.183 rad.
        hour_angle = std::remainder(hour_angle, 2 * kPi);
        const std::lock_guard settings_lock(settings_mutex_);
        settings_.SetPark(hour_angle, s.delta);
        return std::nullopt;
    }
    throw NotImplemented(m);
}

}  // namespace vexa::alpaca
