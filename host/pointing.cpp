/*
 * Drives a simulated German mount through the driver's exports as a host would, recording each
 * outcome as a check in the transcript. Each scenario connects through connect_german, builds a
 * Pointing bound to the same driver, person and transcript, and calibrates at an hour angle and
 * declination. It then runs GoTos, flips on order, a stopped slew or the park sequence, and
 * closes. Targets are given as hour angles and turned into right ascensions from the current
 * sidereal time, so they stay fixed relative to the meridian. Scenarios return 0 with no failed
 * check and 1 otherwise, including a failed connection.
 */
#include "pointing.h"

#include <windows.h>

#include <cmath>
#include <string>
#include <utility>

#include "base/text.h"
#include "guarded_call.h"
#include "message_loop.h"
#include "person.h"

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The tolerance the driver must hand back through InitTelescopeSeekerDevice_DLL, in radians.
// Checks compare it exactly, and landing checks turn it into arc seconds with *180/kPi*3600.
constexpr double kTolerance = 0.0005817764173314432;

// Local sidereal time (radians) now, for a longitude counted positive towards the west.
double local_sidereal_time(double longitude) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const double ticks = static_cast<double>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // FILETIME counts 100 ns ticks, 864e9 to a day, so ticks/864e9 is days since its epoch. The
    // added constant turns that count into the Julian date jd.
    const double jd = ticks / 864e9 + 2305813.5;
    // Greenwich sidereal angle in degrees from the days since jd 2451545.0, reduced modulo 360 and
    // turned into radians.
    double gmst = std::fmod(280.46061837 + 360.98564736629 * (jd - 2451545.0), 360.0) * kPi / 180;
    // Longitude counts positive west, so it is subtracted. fmod keeps the sign of its argument,
    // hence the added 2π. Example: gmst 0.1 and longitude 0.3 give -0.2, returned as 6.083.
    double lst = std::fmod(gmst - longitude, 2 * kPi);
    if (lst < 0) lst += 2 * kPi;
    return lst;
}

// Angular distance by the haversine form, in arc seconds. Example: equal right ascensions and
// declinations 0 and 1e-4 rad give s ≈ 5e-5, and 2·asin(5e-5) = 1e-4 rad ≈ 20.6 arc seconds.
double separation_arcsec(double a1, double d1, double a2, double d2) {
    const double s = std::sin((d2 - d1) / 2), t = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t)) * 180 / kPi * 3600;
}

using vexa::text::fixed;

// Steps of one connected session, built only after connect_german has succeeded. It holds
// references only, so the driver, transcript and person must outlive it.
class Pointing {
public:
    Pointing(DriverLibrary& d, Transcript& out, Person& person, double latitude, double longitude)
        : d_(d), out_(out), person_(person), latitude_(latitude), longitude_(longitude) {}

    // Right ascension of the point at this hour angle now: LST minus hour angle, wrapped into [0,
    // 2π). Example: LST 0.1 and hour angle 0.5 give -0.4, returned as 5.883. A later call gives a
    // later value, so targets follow the sky.
    double alpha_at(double hour_angle) const {
        double a = std::fmod(local_sidereal_time(longitude_) - hour_angle, 2 * kPi);
        return a < 0 ? a + 2 * kPi : a;
    }

    // Polls the position as the host does and returns it.
    void poll(double& alpha, double& delta, int32_t& raw_ra, int32_t& raw_dec) {
        // The encoder check runs inside guarded so a driver error there is caught. The getters
        // then read what the driver holds; raw_ra and raw_dec are the raw counts that the flip and
        // stop checks compare.
        guarded([&] { d_.CheckCodeursCodeursDevice_DLL(); });
        d_.GetAlphaCodeursDevice_DLL(&alpha);
        d_.GetDeltaCodeursDevice_DLL(&delta);
        d_.GetRAWAlphaDeltaCodeursDevice_DLL(&raw_ra, &raw_dec);
    }

    // Only the low byte of TelescopeOuest_DLL decides: any nonzero low byte reads "ouest".
    std::string side() { return d_.TelescopeOuest_DLL() & 0xFF ? "ouest" : "est"; }

    // Calibrates the encoders on the sky position at this hour angle and declination.
    void calibrate(double hour_angle, double delta, const std::string& label) {
        int32_t calibrated = 0;
        // calibrated stays 0 when guarded catches a driver error, so the check fails then too.
        guarded([&] { calibrated = d_.CalibrateCodeursDevice_DLL(alpha_at(hour_angle), delta); });
        out_.check(calibrated != 0, label);
    }

    // Starts a GoTo; prints the call and its outcome. The tolerance is preset to -1.
    bool start(const std::string& label, double& alpha, double delta, double& tolerance) {
        // -1 marks "not written". go_and_land and the flipping branch of flip_order require
        // kTolerance back, while the non-flipping branch requires -1 to survive.
        tolerance = -1;
        bool result = false;
        // Copies, so the driver writing through these pointers cannot change the members. alpha
        // and tolerance belong to the caller and may be written.
        double lat = latitude_, lon = longitude_;
        const auto failure = guarded([&] { result = d_.InitTelescopeSeekerDevice_DLL(&alpha, &delta, &lat, &lon, &tolerance); });
        // Drained before the outcome line, so the person's answers to any question the GoTo raised
        // appear above its result.
        for (const auto& e : person_.take_events()) out_.line("  [personne] " + e);
        if (failure) {
            out_.line(label + " -> erreur du pilote : " + failure->message);
            return false;
        }
        out_.line(label + " -> " + (result ? "vrai" : "faux") + ", tolérance " + fixed(tolerance, 10));
        return result;
    }

    // Polls END every 250 ms until it turns true (at most limit_s), and the position every
    // second as the host does.
    bool wait_end(double limit_s, double& seconds) {
        const DWORD begin = GetTickCount();
        // Each pass pumps messages for 250 ms so the driver's timers run, and every fourth pass,
        // about once a second, also polls the encoders. END is read on every pass, and a driver
        // error returns false at once.
        for (int pass = 1;; ++pass) {
            run_message_loop_for(250);
            if (pass % 4 == 0) guarded([&] { d_.CheckCodeursCodeursDevice_DLL(); });
            bool end = false;
            const auto failure = guarded([&] { end = d_.END_TelescopeSeekerDevice_DLL(); });
            if (failure) {
                out_.line("END_TelescopeSeekerDevice_DLL -> erreur du pilote : " + failure->message);
                return false;
            }
            // The DWORD difference stays right across a GetTickCount wrap. seconds is set before
            // either exit so the caller can print it. Example: a limit of 240 allows about 960
            // passes.
            seconds = (GetTickCount() - begin) / 1000.0;
            if (end) return true;
            if (seconds > limit_s) return false;
        }
    }

    // A GoTo to a target and its landing, checked against the tolerance and the expected side.
    void go_and_land(const std::string& label, double alpha, double delta, const std::string& side_after) {
        double tolerance = -1;
        const std::string before = side();
        out_.check(start(label, alpha, delta, tolerance), label + " lancé");
        // Exact comparison: the driver must return kTolerance itself, not a nearby value.
        out_.check(tolerance == kTolerance, "tolérance de pointage rendue");
        double seconds = 0;
        const bool ended = wait_end(240, seconds);
        out_.check(ended, "END_TelescopeSeekerDevice_DLL vrai après " + fixed(seconds, 1) + " s");
        double a = 0, dl = 0;
        int32_t ra = 0, dec = 0;
        poll(a, dl, ra, dec);
        const double error = separation_arcsec(a, dl, alpha, delta);
        out_.line("  arrivée : erreur " + fixed(error, 2) + "\" (" + fixed(error / 0.28125, 1) + " pas), côté " + before +
                  " -> " + side());
        // kTolerance in radians, turned into arc seconds, the unit of separation_arcsec.
        out_.check(error <= kTolerance * 180 / kPi * 3600, "arrivée dans la tolérance");
        out_.check(side() == side_after, "tube côté " + side_after + " du pilier");
    }

    // A GoTo to the current position: a flip on order, answered by the person.
    void flip_order(const std::string& label, bool expect_flip) {
        // The start position and raw counts are read first. The GoTo targets that same alpha and
        // declination, so any motion it causes is a flip.
        double a0 = 0, d0 = 0;
        int32_t ra0 = 0, dec0 = 0;
        poll(a0, d0, ra0, dec0);
        const std::string before = side();
        double alpha = a0, tolerance = -1;
        out_.check(start(label, alpha, d0, tolerance), label + " rendu vrai");
        if (expect_flip) {
            out_.check(tolerance == kTolerance, "tolérance de pointage rendue");
            double seconds = 0;
            const bool ended = wait_end(240, seconds);
            out_.check(ended, "END_TelescopeSeekerDevice_DLL vrai après " + fixed(seconds, 1) + " s");
        } else {
            // Without a flip the driver must leave the tolerance alone. The 3 s pump gives any
            // motion started by mistake time to show in the position and counts read below.
            out_.check(tolerance == -1, "tolérance non écrite");
            run_message_loop_for(3000);
        }
        double a1 = 0, d1 = 0;
        int32_t ra1 = 0, dec1 = 0;
        poll(a1, d1, ra1, dec1);
        // A flip ends on the same point of the sky, and a refused one never leaves it, so both
        // cases need this distance within the tolerance.
        const double error = separation_arcsec(a0, d0, a1, d1);
        out_.line("  position : écart " + fixed(error, 2) + "\", côté " + before + " -> " + side() + ", pas DEC " +
                  std::to_string(dec1 - dec0));
        out_.check(error <= kTolerance * 180 / kPi * 3600, "même position du ciel");
        if (expect_flip) {
            out_.check(side() != before, "retournement effectué");
        } else {
            // The raw DEC count must not change at all, a stricter test than the sky position.
            out_.check(side() == before && dec1 == dec0, "rien n'a bougé");
        }
    }

    // A GoTo whose DEC axis waits on the delay timer, stopped after two seconds: both axes rest
    // and the waiting axis never starts.
    void stop_delayed(double alpha, double delta) {
        double tolerance = -1;
        double a = 0, dl = 0;
        int32_t ra_start = 0, dec_start = 0, ra_moving = 0, dec_moving = 0;
        // Raw counts before the start, to tell which axis has moved after 2 s.
        poll(a, dl, ra_start, dec_start);
        out_.check(start("GoTo à axe retardé", alpha, delta, tolerance), "GoTo à axe retardé lancé");
        run_message_loop_for(2000);
        poll(a, dl, ra_moving, dec_moving);
        out_.line("  après 2 s : pas AD " + std::to_string(ra_moving - ra_start) + ", pas DEC " +
                  std::to_string(dec_moving - dec_start));
        // RA must have moved while DEC has not, showing that the second axis still waits on the
        // delay timer.
        out_.check(dec_moving == dec_start && ra_moving != ra_start, "l'axe horaire est parti seul, l'axe DEC attend");
        bool stopped = false;
        const auto failure = guarded([&] { stopped = d_.StopSlewing_TelescopeSeekerDevice_DLL(); });
        out_.check(!failure && stopped, "StopSlewing_TelescopeSeekerDevice_DLL vrai");
        double seconds = 0;
        // A 30 s limit: a stopped slew is expected to report END soon after the stop.
        const bool ended = wait_end(30, seconds);
        out_.check(ended, "END_TelescopeSeekerDevice_DLL vrai " + fixed(seconds, 1) + " s après l'arrêt");
        double a0 = 0, d0 = 0, a1 = 0, d1 = 0;
        int32_t ra0 = 0, dec0 = 0, ra1 = 0, dec1 = 0;
        poll(a0, d0, ra0, dec0);
        // Over these 5 s the stopped, tracking mount must drift under 5 arc seconds while the DEC
        // count stays put.
        run_message_loop_for(5000);
        poll(a1, d1, ra1, dec1);
        out_.line("  après l'arrêt : 5 s plus tard, pas DEC " + std::to_string(dec1 - dec0) + ", dérive " +
                  fixed(separation_arcsec(a0, d0, a1, d1), 2) + "\"");
        out_.check(dec1 == dec0, "l'axe DEC en attente n'est jamais parti");
        out_.check(separation_arcsec(a0, d0, a1, d1) < 5, "la monture suit le ciel, arrêtée");
        // 3600 arc seconds is one degree. Being still that far from the target shows the slew was
        // cut short.
        out_.check(separation_arcsec(a1, d1, alpha, delta) > 3600, "loin de la cible : le GoTo a bien été interrompu");
    }

    // The park flags as the host reads them.
    std::pair<int, int> park_flags() {
        // Preset to 9, so a flag the driver leaves unwritten cannot pass as 0 or 1.
        uint8_t parked = 9, parking = 9;
        d_.IsParkedDevice_DLL(&parked);
        d_.IsParkingDevice_DLL(&parking);
        return {parked, parking};
    }

    // The polled position's distance from an hour angle and a declination, arc seconds.
    double distance_from(double hour_angle, double delta) {
        double a = 0, dl = 0;
        int32_t ra = 0, dec = 0;
        poll(a, dl, ra, dec);
        return separation_arcsec(a, dl, alpha_at(hour_angle), delta);
    }

    // A park at (hour_angle, delta): three slews paced by the driver's timer while the host
    // polls the position every second and the flags every 250 ms.
    void park(double hour_angle, double delta) {
        bool started = false;
        const auto failure = guarded([&] { started = d_.ParkTel_DLL(hour_angle, delta); });
        if (failure) out_.line("ParkTel_DLL -> erreur du pilote : " + failure->message);
        out_.check(!failure && started, "ParkTel_DLL (AH " + fixed(hour_angle, 2) + " rad, DEC " + fixed(delta, 2) +
                                            " rad) : première approche lancée");
        // As soon as ParkTel_DLL returns, parking must be reported and parked must not.
        out_.check(park_flags() == std::pair{0, 1}, "IsParking 1, IsParked 0 pendant le parcage");
        const DWORD begin = GetTickCount();
        // Loops while IsParking reads 1, for at most 300000 ms. Each pass pumps 250 ms so the
        // driver's timer can pace the slews, and every fourth pass polls the position as a host
        // does.
        for (int pass = 1; park_flags().second == 1 && GetTickCount() - begin < 300000; ++pass) {
            run_message_loop_for(250);
            if (pass % 4 == 0) guarded([&] { d_.CheckCodeursCodeursDevice_DLL(); });
        }
        const double seconds = (GetTickCount() - begin) / 1000.0;
        out_.check(park_flags() == std::pair{1, 0}, "parqué après " + fixed(seconds, 1) + " s : IsParked 1, IsParking 0");
        // distance_from recomputes the right ascension at the park hour angle now, which allows
        // for the time the park took.
        const double error = distance_from(hour_angle, delta);
        out_.line("  position de parcage : erreur " + fixed(error, 2) + "\"");
        out_.check(error <= kTolerance * 180 / kPi * 3600, "arrivée sur la position de parcage");
    }

    // The unpark: the mount tracks again from the park position.
    void unpark(double hour_angle, double delta) {
        bool done = false;
        const auto failure = guarded([&] { done = d_.UnParkTel_DLL(); });
        if (failure) out_.line("UnParkTel_DLL -> erreur du pilote : " + failure->message);
        out_.check(!failure && done, "UnParkTel_DLL vrai");
        out_.check(park_flags() == std::pair{0, 0}, "IsParked 0 après le déparcage");
        const double error = distance_from(hour_angle, delta);
        out_.line("  après le déparcage : écart à la position de parcage " + fixed(error, 2) + "\"");
        out_.check(error <= kTolerance * 180 / kPi * 3600, "calibré sur la position de parcage");
        // The first 5 s let tracking settle. Drift is then measured between two polls 5 s apart.
        run_message_loop_for(5000);
        double a0 = 0, d0 = 0, a1 = 0, d1 = 0;
        int32_t ra0 = 0, dec0 = 0, ra1 = 0, dec1 = 0;
        poll(a0, d0, ra0, dec0);
        run_message_loop_for(5000);
        poll(a1, d1, ra1, dec1);
        out_.line("  5 s plus tard : pas AD " + std::to_string(ra1 - ra0) + ", dérive " +
                  fixed(separation_arcsec(a0, d0, a1, d1), 2) + "\"");
        // The RA count must change, since tracking turns the axis, while the sky position drifts
        // less than 5 arc seconds.
        out_.check(ra1 != ra0 && separation_arcsec(a0, d0, a1, d1) < 5, "l'axe horaire suit le ciel à nouveau");
    }

private:
    // References to the caller's objects. latitude_ and longitude_ are passed to the driver on
    // each GoTo, and longitude_ also sets the sidereal time.
    DriverLibrary& d_;
    Transcript& out_;
    Person& person_;
    double latitude_, longitude_;
};

}  // namespace

namespace {

bool connect_german(DriverLibrary& d, double latitude, double longitude, Person& person, Transcript& out) {
    // The identity record is read first, as a host does before connecting, and is not used. The
    // 300 ms pump lets the person answer the connection windows before their events are printed.
    unsigned char record[6 * sizeof(void*)] = {};
    guarded([&] { d.ReturnDLLinfos(record); });
    int32_t period = 0, connected = 0;
    const auto failure = guarded([&] { connected = d.InitCodeursDevice_DLL(&period, 4242, latitude, longitude); });
    run_message_loop_for(300);
    for (const auto& e : person.take_events()) out.line("  [personne] " + e);
    if (failure) out.line("InitCodeursDevice_DLL -> erreur du pilote : " + failure->message);
    out.check(!failure && connected, "connexion d'une monture allemande");
    if (failure || !connected) return false;
    // A non-German answer fails this check but does not stop the scenario. Only a failed or
    // refused connection returns false.
    out.check((d.GermanMount_DLL() & 0xFF) == 1, "GermanMount_DLL : monture allemande");
    return true;
}

void close(DriverLibrary& d, Person& person, Transcript& out) {
    bool closed = false;
    guarded([&] { closed = d.CloseCodeursDevice_DLL(); });
    out.check(closed, "fermeture");
    // Events drained after the close show any window the close raised.
    for (const auto& e : person.take_events()) out.line("  [personne] " + e);
}


// The end of the night: park, close, a later connection that finds the mount parked at the
// park position, and the unpark; closes at the end.
void night_end(DriverLibrary& d, Pointing& p, Person& person, double latitude, double longitude, Transcript& out) {
    // Park at hour angle -0.5 rad, declination 0.9 rad. The same pair checks the position after
    // reconnecting and after unparking.
    constexpr double park_h = -0.5, park_delta = 0.9;
    p.park(park_h, park_delta);
    close(d, person, out);
    run_message_loop_for(3000);
    // Returns at once if the reconnection fails; the driver was already closed above.
    if (!connect_german(d, latitude, longitude, person, out)) return;
    // A fresh connection must read the flags as parked, not parking, before any call changes them.
    out.check(p.park_flags() == std::pair{1, 0}, "nouvelle connexion : le contrôleur se dit parqué (IsParked 1)");
    const double error = p.distance_from(park_h, park_delta);
    out.line("  position à la connexion : écart à la position de parcage " + fixed(error, 2) + "\"");
    out.check(error <= kTolerance * 180 / kPi * 3600, "position de parcage à l'heure sidérale actuelle");
    p.unpark(park_h, park_delta);
    close(d, person, out);
}

}  // namespace

int single_goto(DriverLibrary& d, double latitude, double longitude, double hour_angle, double delta, Transcript& out) {
    PersonScript script;
    // The person answers the pier-side question with this text. Calibration then puts the mount at
    // hour angle -0.4 rad, declination 0.5.
    script.pier_side = L" Non retourné";
    Person person(script);
    if (!connect_german(d, latitude, longitude, person, out)) return 1;
    Pointing p(d, out, person, latitude, longitude);
    p.calibrate(-0.4, 0.5, "calibration à 0,4 rad à l'est du méridien, DEC 0,5");
    // The expected side follows the hour angle. A negative one, east of the meridian such as the
    // default -0.6, must end with the tube west of the pier; otherwise it must end east.
    p.go_and_land("GoTo (AH " + fixed(hour_angle, 2) + " rad, DEC " + fixed(delta, 2) + " rad)", p.alpha_at(hour_angle),
                  delta, hour_angle < 0 ? "ouest" : "est");
    close(d, person, out);
    return out.failures() == 0 ? 0 : 1;
}

int flip_questions(DriverLibrary& d, double latitude, double longitude, int pause_ms, Transcript& out) {
    PersonScript script;
    script.pier_side = L" Retourné";
    script.pause_ms = pause_ms;
    // Both flip_order calls below expect no flip, and their labels name these answers in the same
    // order.
    script.flip_answers = {L"Renoncer", L"Annuler"};
    Person person(script);
    if (!connect_german(d, latitude, longitude, person, out)) return 1;
    Pointing p(d, out, person, latitude, longitude);
    // Tube east, high in the west: the flipped position lies in the west critical zone.
    p.calibrate(0.3, 1.2, "calibration haut à l'ouest, tube à l'est");
    p.flip_order("GoTo sur la position actuelle (question rouge), « Renoncer »", false);
    // Tube east, low in the east: the flipped position is clear of the zones.
    p.calibrate(-0.3, 0.5, "calibration à l'est, tube à l'est");
    p.flip_order("GoTo sur la position actuelle (question verte), « Annuler »", false);
    close(d, person, out);
    return out.failures() == 0 ? 0 : 1;
}

int park_only(DriverLibrary& d, double latitude, double longitude, Transcript& out) {
    PersonScript script;
    script.pier_side = L" Non retourné";
    Person person(script);
    if (!connect_german(d, latitude, longitude, person, out)) return 1;
    Pointing p(d, out, person, latitude, longitude);
    // Calibrated 1.2 rad east of the meridian, then the whole end of night: park, close,
    // reconnect, unpark, close.
    p.calibrate(-1.2, 0.3, "calibration à 1,2 rad à l'est du méridien, DEC 0,3");
    night_end(d, p, person, latitude, longitude, out);
    return out.failures() == 0 ? 0 : 1;
}

int pointing(DriverLibrary& d, double latitude, double longitude, int pause_ms, Transcript& out) {
    PersonScript script;
    script.pier_side = L" Non retourné";
    script.pause_ms = pause_ms;
    // One answer per flip_order call below, in order. Confirmer and Persévérer go with the calls
    // expecting a flip, Annuler and Renoncer with calls expecting none. "x" goes with the step
    // whose label says the window was closed.
    script.flip_answers = {L"Confirmer", L"Annuler", L"x", L"Renoncer", L"Persévérer"};
    Person person(script);
    if (!connect_german(d, latitude, longitude, person, out)) return 1;
    Pointing p(d, out, person, latitude, longitude);
    // The mount starts an hour and a half east of the meridian, tube west of the pier.
    p.calibrate(-0.4, 0.5, "calibration à 0,4 rad à l'est du méridien");
    // Printed only, with no check: the side the driver predicts for a target east (hour angle
    // -0.6) and west (0.5) of the meridian.
    out.line("GetMount_After_Pointing(est) = " + std::to_string(d.GetMount_After_Pointing(longitude, p.alpha_at(-0.6), 0)) +
             ", (ouest) = " + std::to_string(d.GetMount_After_Pointing(longitude, p.alpha_at(0.5), 0)));

    p.go_and_land("GoTo à l'est du méridien (AH -0,6 rad, DEC 0,7)", p.alpha_at(-0.6), 0.7, "ouest");
    // This target lies west of the meridian, so the tube must move from west to east of the pier.
    p.go_and_land("GoTo à l'ouest, à travers le méridien (AH +0,5 rad, DEC 0,4)", p.alpha_at(0.5), 0.4, "est");
    p.flip_order("GoTo sur la position actuelle, « Confirmer »", true);
    p.flip_order("GoTo sur la position actuelle, « Annuler »", false);
    p.flip_order("GoTo sur la position actuelle, fenêtre fermée", false);
    p.go_and_land("GoTo haut à l'ouest (AH +0,3 rad, DEC 1,2)", p.alpha_at(0.3), 1.2, "est");
    p.flip_order("GoTo sur la position actuelle, « Renoncer »", false);
    p.flip_order("GoTo sur la position actuelle, « Persévérer »", true);
    // Far east, at hour angle -1.65 rad, the tube must come back west of the pier.
    p.go_and_land("GoTo bas à l'est (AH -1,65 rad, DEC 0,8)", p.alpha_at(-1.65), 0.8, "ouest");
    p.stop_delayed(p.alpha_at(-0.2), 0.2);
    night_end(d, p, person, latitude, longitude, out);
    return out.failures() == 0 ? 0 : 1;
}

}  // namespace host
