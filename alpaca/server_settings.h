// The server's settings: the driver's own values (from the settings table, under their table
// names) and the few that only a program without windows needs (the serial line, the side of
// the pier at connection, the device's unique ID), kept in one file of the user's configuration
// folder.
#pragma once
#include <optional>
#include <string>

#include "config/settings_store.h"
#include "platform/registry.h"
#include "service/mount_service.h"

namespace vexa::alpaca {

// The settings file when none is given: $XDG_CONFIG_HOME/vexa/vexa-alpaca.settings, else
// ~/.config/vexa/vexa-alpaca.settings (%APPDATA%\vexa\ on Windows).
std::string DefaultSettingsPath();

class ServerSettings {
public:
    explicit ServerSettings(platform::Registry& registry);

    std::string SerialPath() const;
    void SetSerialPath(const std::string& path);
    // Side of the pier of a German mount at connection: true tube west; empty: not given.
    std::optional<bool> TubeWest() const;
    void SetTubeWest(std::optional<bool> tube_west);
    bool FlipsAllowed() const;  // Retournement_Autorise
    void SetFlipsAllowed(bool allowed);
    bool German() const;  // Monture_Allemande
    void SetGerman(bool german);

    // Site in degrees, longitude positive towards the east (the table keeps radians, west positive).
    double LatitudeDegrees() const;
    double LongitudeDegrees() const;
    double ElevationMetres() const;
    void SetLatitudeDegrees(double degrees);
    void SetLongitudeDegrees(double degrees);
    void SetElevationMetres(double metres);

    // The park position, radians.
    double ParkHourAngle() const;
    double ParkDeclination() const;
    void SetPark(double hour_angle, double declination);

    // Created at the first start, kept afterwards.
    std::string UniqueId();

    // What the next connection uses: the line, the site and the answers to the core's questions.
    service::ServiceConfig ServiceConfigFor() const;

private:
    double FloatOr(std::string_view name) const;
    bool BoolOr(std::string_view name) const;

    platform::Registry& registry_;
    mutable config::SettingsStore store_;
};

}  // namespace vexa::alpaca
