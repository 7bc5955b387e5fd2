#include "connection/connect.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "config/settings_store.h"
#include "position/calibration.h"
#include "connection/close.h"
#include "connection/controller_parameters.h"
#include "base/driver_error.h"
#include "state/helpers.h"
#include "frame/registry_helpers.h"
#include "base/text.h"
#include "link/protocol.h"
#include "link/transaction.h"
#include "axis/backlash.h"
#include "base/checked_round.h"
#include "motion/delay_timer.h"
#include "axis/motion_timer.h"
#include "motion/park.h"
#include "motion/pulse_guiding.h"

namespace vexa::connection {

namespace {

constexpr const char* kTag = "InitCodeurs";
using config::Actor;

// What the sequence keeps between its steps.
struct Search {
    uint8_t port = 1;
    bool automatic = true;
    bool found = false;
    double park_hour_angle = 0;
    double park_declination = 0;
    // A tracking speed of the right-ascension axis was stored (registry or ini file) before this
    // connection; otherwise the controller's speed becomes the sidereal speed.
    bool tracking_speed_stored = false;
};

void log(DriverState& state, const std::string& text) { state.log.LogTagged(kTag, text); }

bool load_bool(config::SettingsStore& store, const char* name) {
    return config::load_bool(store, config::setting(name), Actor::Connection);
}
double load_float(config::SettingsStore& store, const char* name) {
    return config::load_float(store, config::setting(name), Actor::Connection);
}

void load_time_zone(DriverState& state) {
    const auto tz = state.platform.clock->time_zone();
    if (!tz) throw DriverError("Erreur Fatale : Librairie VEXA II \"GetTimeZoneInformation\" a échoué !");
    int32_t minutes = tz->bias;
    if (tz->mode == platform::TimeZoneInfo::Mode::Standard) minutes += tz->standard_bias;
    if (tz->mode == platform::TimeZoneInfo::Mode::Daylight) minutes += tz->daylight_bias;
    state.site.TimeZoneHours = minutes / 60;  // truncated toward zero
}

void load_link_settings(DriverState& state, config::SettingsStore& store, Search& search) {
    state.log.set_enabled(false);
    if (store.exists("LogEnabled")) state.log.set_enabled(load_bool(store, "LogEnabled"));
    log(state, "Init started");
    const config::PortChoice choice = config::load_port_choice(store, Actor::Connection);
    search.port = choice.port;
    search.automatic = choice.find_auto;
    if (choice.find_auto_read) log(state, choice.find_auto ? "AutoComPort enabled" : "AutoComPort disabled");
    if (const auto w = config::load_connection_timeout(store, config::setting("TimeOutMs_ConnectionsWrite")))
        state.link.WriteTimeoutMs = *w;
    if (const auto r = config::load_connection_timeout(store, config::setting("TimeOutMs_ConnectionsRead")))
        state.link.ReadTimeoutMs = *r;
    log(state, "TimeOUTWrite_PortMs : " + std::to_string(state.link.WriteTimeoutMs));
    log(state, "TimeOUTRead_PortMs : " + std::to_string(state.link.ReadTimeoutMs));
    if (store.exists("PurgeCommMethod")) state.link.UsePurgeComm = load_bool(store, "PurgeCommMethod");
    log(state, state.link.UsePurgeComm ? "PurgeComm enabled, fileflushbuffer disabled !"
                                       : "PurgeComm disabled, fileflushbuffer enabled !");
}

// Settings the connection reads by a rule of its own (load_link_settings): only when stored, and
// the time-outs clamped; every other setting kept in memory is read by the plain loop.
bool read_by_link_rule(const config::Setting& s) {
    for (const std::string_view name : {"LogEnabled", "TimeOutMs_ConnectionsWrite", "TimeOutMs_ConnectionsRead", "PurgeCommMethod"})
        if (s.name == name) return true;
    return false;
}

double load_value(config::SettingsStore& store, const config::Setting& s) {
    switch (s.type) {
        case config::SettingType::Integer: return config::load_integer(store, s, Actor::Connection);
        case config::SettingType::Bool: return config::load_bool(store, s, Actor::Connection) ? 1 : 0;
        case config::SettingType::Float: return config::load_float(store, s, Actor::Connection);
        case config::SettingType::String: break;
    }
    throw DriverError(text::format("Le réglage '%s' n'a pas de valeur numérique", s.name));
}

void load_mount_settings(DriverState& state, config::SettingsStore& store, Search& search) {
    search.tracking_speed_stored =
        store.exists("V_Guidage_AD") || store.ini().read("Parameters", "V_Guidage_AD").has_value();
    for (const config::Setting& s : config::all_settings())
        if (s.field && !read_by_link_rule(s)) s.field.put(state, load_value(store, s));
    // The exceptions: a position the sky formulas refuse, a resolution of 0, the tracking speed,
    // the park position kept for this sequence only.
    {
        const Guard guard(state.PositionLock);
        RequireFiniteInput("LastDelta", state.position.Delta);
        RequireFiniteInput("LastAlpha", state.position.Alpha);
        log(state, "LastAlphaDelta lu " + text::general(state.position.Alpha) + " " + text::general(state.position.Delta));
    }
    AxisSettings& a = state.SpeedIntVEXA;
    if (a.Resol_AD == 0)
        throw DriverError("Fatal : La résolution en Alpha est nulle ! Verifier dans le panneau de configuration...");
    if (a.Resol_DEC == 0)
        throw DriverError("Fatal : La résolution en Delta est nulle ! Verifier dans le panneau de configuration...");
    a.SiderealSpeedAD = a.V_Guidage_AD;
    search.park_hour_angle = load_float(store, "Park_AH");
    search.park_declination = load_float(store, "Park_Dec");
}

void store_site(DriverState& state, config::SettingsStore& store, double latitude, double longitude) {
    state.site.Longitude = longitude;
    store.write_float("Longitude", longitude);
    state.site.Latitude = latitude;
    store.write_float("Latitude", latitude);
    log(state, text::format("Init lat=%1.5f long=%1.5f", latitude, longitude));
    BacklashState& b = state.backlash;
    b.SavedBacklashActivated = b.Backlash_Activated;
    b.BacklashStepsAD = motion::RoundToInt32(state.SpeedIntVEXA.Resol_AD * b.Backlash / 60.0 / 360.0);
    b.BacklashStepsDEC = motion::RoundToInt32(state.SpeedIntVEXA.Resol_DEC * b.Backlash / 60.0 / 360.0);
}

// Tells the user through the front end; the log keeps the text when there is none.
void message(DriverState& state, const std::string& text, NoticeKind kind) {
    if (state.front_end.notices)
        state.front_end.notices->Notify(text, kind);
    else
        log(state, "Notice: " + text);
}

// A progress report of the front end, or none.
std::unique_ptr<Progress> begin_progress(DriverState& state, const ProgressRequest& request) {
    if (!state.front_end.progress) return nullptr;
    return state.front_end.progress->Begin(request);
}

// Runs `work` on a worker thread while the calling (user-interface) thread waits. A wait longer
// than about a second shows the progress box with "Annuler", kept alive until the work ends.
// False when the user pressed "Annuler": the work's own waits are bounded, so it still ends,
// and its result is then disregarded.
bool wait_with_progress(DriverState& state, const std::string& text, const std::function<void()>& work) {
    using std::chrono::steady_clock;
    constexpr auto kQuietWait = std::chrono::milliseconds(900);
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    std::exception_ptr failure;
    std::jthread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        ended = true;
        ended_cv.notify_all();
    });
    const auto shown_at = steady_clock::now() + kQuietWait;
    std::unique_ptr<Progress> box;
    bool cancelled = false;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (ended_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return ended; })) break;
        }
        if (!box && steady_clock::now() >= shown_at) box = begin_progress(state, {text, 0, true});
        if (!box) continue;
        box->Refresh();
        if (!cancelled && box->Cancelled()) {
            cancelled = true;
            log(state, "Connection cancelled by the user");
        }
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return !cancelled;
}

// Finds the controller's port: the fixed one, or a search over the declared ports.
void find_controller(DriverState& state, Search& search) {
    if (search.automatic) {
        log(state, "Auto COM search");
        std::vector<std::string> ports;
        ListSerialPorts(*state.platform.registry, ports);
        if (ports.empty()) {
            search.found = false;
            message(state, "Aucun port série n'a été detecté automatiquement sur cette machine !", NoticeKind::Error);
            return;
        }
        for (const auto& p : ports) log(state, "COM detected = #" + p);
        const PortSearch::Result result =
            state.front_end.port_search ? state.front_end.port_search->Search(state, ports) : PortSearch::Result{};
        search.found = result.found;
        search.port = result.port;
    } else {
        log(state, text::format("Try to talk to COM %d", search.port));
        state.ScanCancelled = false;
        bool answered = false;
        const bool waited = wait_with_progress(
            state, text::format("Connexion à VEXA II sur le port COM %d....", search.port), [&] {
                uint8_t major = 0, minor = 0, third = 0;
                answered = link::GetVersionAxes(state.link, search.port, 0, major, minor, third);
            });
        state.ScanCancelled = !waited;
        search.found = waited && answered;
    }
}

void report_not_found(DriverState& state, const Search& search) {
    if (!search.automatic && state.ScanCancelled) {
        message(state, "La détection VEXA II a été stoppée par l'utilisateur !", NoticeKind::Error);
    } else if (search.automatic) {
        message(state,
                state.ScanCancelled ? "La détection VEXA II a été stoppée par l'utilisateur !"
                                    : "Le programme n'a pas pu détecter VEXA II sur les ports COMs détectés sur cette machine !",
                NoticeKind::Error);
    } else {
        message(state,
                text::format("Le programme n'a pas pu détecter VEXA II sur le port COM %d fixé par l'utilisateur!", search.port),
                NoticeKind::Error);
    }
    log(state, text::format("Error -> COM %d, no VEXA II detected...", search.port));
}

// Reads both firmware versions behind a progress box. False (after telling the user) when a
// device did not answer or its firmware is too old.
bool check_firmware(DriverState& state, const Search& search) {
    link::FirmwareVersion v[2];
    bool answered[2] = {false, false};
    {
        const auto box = begin_progress(state, {"Lecture version firmware et init VEXAII....", 0, false});
        for (uint8_t axis = 0; axis < 2; ++axis)
            answered[axis] = link::GetVersionAxes(state.link, search.port, axis, v[axis].major, v[axis].minor, v[axis].third);
    }
    log(state, text::format("RA  version %d.%d.%d", v[0].major, v[0].minor, v[0].third));
    log(state, text::format("DEC version %d.%d.%d", v[1].major, v[1].minor, v[1].third));
    if (!answered[0] || !answered[1]) {
        // A device that stopped answering is not a firmware to update.
        message(state,
                text::format("Le programme n'a pas pu lire la version firmware de VEXA II sur le port COM %d !", search.port),
                NoticeKind::Error);
        log(state, "Firmware version not read, no VEXA II...");
        return false;
    }
    if (!link::VersionCompliant(v[0].major, v[0].minor, v[0].third, v[1].major, v[1].minor, v[1].third)) {
        message(state,
                "Erreur Fatale, La version firmware de VEXA II n'est pas la bonne pour cette DLL, mettre à jour le "
                "firmware de VEXA !",
                NoticeKind::Error);
        log(state, "Not compliant version, FATAL error...");
        return false;
    }
    return true;
}

// One speed of the parameter block: replaced (and stored) when the controller's value differs.
void adopt_speed(DriverState& state, config::SettingsStore& store, double& setting, const std::string& name,
                 const std::optional<double>& controller) {
    if (controller && *controller != setting) {
        setting = *controller;
        store.write_float(name, setting);
    }
    log(state, text::format("%s=%1.3f / %1.3f", name, setting, controller.value_or(0.0)));
}

void adopt_parameters(DriverState& state, config::SettingsStore& store, const Search& search) {
    AxisSettings& a = state.SpeedIntVEXA;
    for (uint8_t axis = 0; axis < 2; ++axis) {
        const link::ParameterBlockReply read = link::ReadParameterBlock(state.link, axis);
        if (!read.block) continue;
        const ControllerParameters p = DecodeParameterBlock(*read.block);
        const AxisSettings::Axis x = a.ForAxis(axis);
        const std::string suffix = x.suffix;
        adopt_speed(state, store, x.V_Guidage, "V_Guidage" + suffix, p.guidage);
        // Without a stored speed, the default of 1 step per second would become the sidereal rate
        // and every scaled rate (solar, lunar) would be refused.
        if (axis == 0 && p.guidage && !search.tracking_speed_stored) {
            a.SiderealSpeedAD = a.V_Guidage_AD;
            log(state, text::format("SiderealSpeedAD=%1.3f (vitesse du contrôleur, aucune vitesse enregistrée)", a.SiderealSpeedAD));
        }
        adopt_speed(state, store, x.V_Corr_P, "V_Corr_P" + suffix, p.corr_p);
        adopt_speed(state, store, x.V_Corr_M, "V_Corr_M" + suffix, p.corr_m);
        adopt_speed(state, store, x.V_Point_L, "V_Point_L" + suffix, p.point_l);
        adopt_speed(state, store, x.V_Point_R, "V_Point_R" + suffix, p.point_r);

        int32_t& accel = x.Accel;
        if (p.accel != accel) {
            accel = p.accel;
            store.write_integer("Accel" + suffix, accel);
        }
        log(state, text::format("Accel%s= %d / %d", suffix, accel, p.accel));

        bool& dir = x.DIR;
        if (p.dir != dir) {
            dir = p.dir;
            store.write_bool("DIR" + suffix, dir);
        }
        log(state, "DIR" + suffix + " = " + (dir ? "-1" : "0") + " / " + (p.dir ? "-1" : "0"));

        int32_t& resolution = x.Resol;
        if (p.resolution > 0 && p.resolution != resolution) {
            resolution = p.resolution;
            store.write_integer("Resol" + suffix, resolution);
        }
        log(state, text::format("Resol%s= %d / %d", suffix, resolution, p.resolution));
    }
}

// Shows a progress box for a while, keeping the windows alive.
void show_notice(DriverState& state, const std::string& text, int width, uint32_t ms) {
    const auto box = begin_progress(state, {text, width, false});
    for (uint32_t waited = 0; waited < ms; waited += 50) {
        if (box) box->Refresh();
        state.platform.clock->sleep_ms(50);
    }
}

// A German mount at connection: asks the side of the pier the tube is on, keeps the answer in
// TelescopeZenithOuest and the registry. Never fails: without an answer (no front end, a
// failure) the side last saved, loaded with the settings, stays in force.
void ask_orientation(DriverState& state, int32_t caller_handle, double latitude) {
    constexpr const char* tag = "ASK_FortelescopeOrientation";
    try {
        const auto key = state.platform.registry->open_settings();
        if (!key) throw std::runtime_error("registry");
        bool west = false;
        {
            const Guard guard(state.WestLock);
            west = state.geometry.TelescopeZenithOuest;
        }
        state.log.LogTagged(tag, west ? "Telescope_Ouest" : "Telescope_Est");
        if (!state.front_end.orientation) throw std::runtime_error("no front end");
        const std::optional<bool> answer = state.front_end.orientation->AskTubeWest(latitude, west);
        if (!answer) throw std::runtime_error("no answer");
        {
            const Guard guard(state.WestLock);
            state.geometry.TelescopeZenithOuest = *answer;
        }
        key->write("TelescopeZenithOuest", platform::RegistryValue::from_dword(*answer ? 1 : 0));
        key->write("Handle_Caller", platform::RegistryValue::from_dword(static_cast<uint32_t>(caller_handle)));
    } catch (...) {
        const Guard guard(state.WestLock);
        state.log.LogTagged(tag, state.geometry.TelescopeZenithOuest ? "Telescope_Ouest" : "Telescope_Est");
    }
}

void read_park_state(DriverState& state, const Search& search, int32_t caller_handle) {
    const link::StatusReply read = link::ReadStatus(state.link, 0);
    state.flags.IsParked = read.status && read.status->park == 1;
    if (state.flags.IsParked) {
        const double now = state.platform.clock->now_local() + state.site.TimeZoneHours / 24.0;
        {
            const Guard guard(state.PositionLock);
            state.position.Alpha = LocalSiderealTime(now, state.site.Longitude) - search.park_hour_angle;
            state.position.Delta = search.park_declination;
        }
        log(state, "Parks is Active!");
        if (state.geometry.Monture_Allemande)
            show_notice(state, "Telescope parké : orientation tube monture Allemande connue...", 520, 2000);
        else
            show_notice(state, "Telescope parké...", 0, 2000);
    } else if (state.geometry.Monture_Allemande) {
        ask_orientation(state, caller_handle, state.site.Latitude);
    }
}

void create_timers(DriverState& state) {
    motion::CreatePulseTimers(state);
    state.DelayTimer = std::make_unique<motion::MotionTimer>(*state.platform.toolkit);
    motion::BindDelayTimer(state);
    state.BacklashTimer = motion::MakeBacklashTimer(state);
    state.ParkTimer = motion::MakeParkTimer(state);
    state.StopSequenceTimers = [&state] { DisableDriverTimers(state); };
}

void calibrate(DriverState& state) {
    double alpha = 0, delta = 0;
    {
        const Guard guard(state.PositionLock);
        alpha = state.position.Alpha;
        delta = state.position.Delta;
    }
    try {
        if (!position::CalibrateOnStoredPosition(state, alpha, delta))
            throw DriverError("VEXA II initialisation -> Erreur fatale, Calibrate a échoué !");
    } catch (...) {
        DisableDriverTimers(state);
        motion::FreePulseTimers(state);
        state.BacklashTimer.reset();
        state.ParkTimer.reset();
        state.DelayTimer.reset();
        throw;
    }
}

// Closes the state's port at the end of a connection that did not succeed.
struct PortRelease {
    explicit PortRelease(DriverState& s) : state(s) {}
    DriverState& state;
    bool keep = false;
    PortRelease(const PortRelease&) = delete;
    PortRelease& operator=(const PortRelease&) = delete;
    ~PortRelease() {
        if (!keep) link::CloseCom(state.log, state.link.PortHandle);
    }
};

enum class Outcome { Connected, NotConnected, FirmwareRefused };

Outcome connect(DriverState& state, int32_t& poll_period_ms, int32_t caller_handle, double latitude, double longitude) {
    // A second connection would reload the settings under the running one and open the port twice.
    if (state.link.PortHandle)
        throw DriverError("VEXA II est déjà connecté : fermer la connexion avant d'en ouvrir une autre");
    {
        const Guard guard(state.PositionLock);
        state.position.Established = false;  // until this connection calibrates
    }
    Search search;
    load_time_zone(state);
    {
        config::SettingsStore store(*state.platform.registry, IniFilePath(state));
        store.set_reporter([&state](const std::string& line) { log(state, line); });
        load_link_settings(state, store, search);
        load_mount_settings(state, store, search);
        store_site(state, store, latitude, longitude);
        const std::string notice = config::replacement_notice(
            store.replacements(), "Les valeurs enregistrées restent telles quelles jusqu'à leur prochain enregistrement.");
        if (!notice.empty()) message(state, notice, NoticeKind::Warning);
    }
    find_controller(state, search);
    if (!search.found) {
        report_not_found(state, search);
        return Outcome::NotConnected;
    }
    if (!check_firmware(state, search)) return Outcome::FirmwareRefused;
    state.flags.IsParking = false;
    if (state.front_end.make_console) state.ConsoleForm = state.front_end.make_console(state);
    log(state, "Console created...");

    // The port joins the state only once it is configured: a port that opened but could not be
    // set up is closed here, so that the next attempt finds the driver unconnected.
    platform::PortHandle opened;
    bool configured = false;
    link::Open_Cod_Eng(state.link, search.port, configured, opened);
    if (!configured) {
        link::CloseCom(state.log, opened);
        return Outcome::NotConnected;
    }
    state.link.PortHandle = std::move(opened);
    // A step below that fails leaves the driver unconnected, its port closed.
    PortRelease release(state);
    {
        config::SettingsStore store(*state.platform.registry, IniFilePath(state));
        store.set_reporter([&state](const std::string& line) { log(state, line); });
        adopt_parameters(state, store, search);
    }
    read_park_state(state, search, caller_handle);

    log(state, "5 Timers init");
    poll_period_ms = 1000;
    state.PecRecord.PollIntervalMs = 1000;
    create_timers(state);
    calibrate(state);
    log(state, "Calibrate done");
    release.keep = true;
    return Outcome::Connected;
}

}  // namespace

bool InitCodeursDevice(DriverState& state, int32_t& poll_period_ms, int32_t caller_handle, double latitude,
                       double longitude) {
    state.log.TraceBegin(kTag);
    state.ConsoleForm.reset();
    state.RetiredConsole.reset();
    try {
        RequireFiniteInput("latitude", latitude);
        RequireFiniteInput("longitude", longitude);
        // A latitude beyond a pole is no place on Earth; the sky formulas would take it as given.
        if (std::fabs(latitude) > std::numbers::pi / 2)
            throw DriverError(text::format("Latitude hors limites : %s rad (de -π/2 à π/2)", text::general(latitude)));
        const Outcome outcome = connect(state, poll_period_ms, caller_handle, latitude, longitude);
        if (outcome == Outcome::FirmwareRefused) return false;  // ends at once, without the closing lines
        log(state, "Init VEXA II Complete");
        state.log.TraceEnd(kTag);
        return outcome == Outcome::Connected;
    } catch (const std::exception& e) {
        log(state, std::string("Init failed ->") + e.what());
        throw DriverError(std::string("Erreur d'initialisation de VEXA II -> ") + e.what());
    }
}

}  // namespace vexa::connection
