/*
 * Saves and loads the two-axis controller parameters in an ini file through IniFile, with one key
 * per field and per axis built from a base name plus an axis suffix. SaveParameterFile checks the
 * port text and both resolutions before it opens the file, so a failing check throws DriverError
 * before anything is written. LoadParameterFile fills a new ParameterFields axis by axis, uses
 * defaults for missing keys, and throws through a local helper when the port or an acceleration
 * cannot be used. Both functions share the key tables below, so a speed or current added to a
 * table is written and read alike.
 */
#include "config/parameter_file.h"

#include <array>
#include <cstdint>

#include "config/ini_file.h"
#include "base/driver_error.h"
#include "base/text.h"

namespace vexa::config {

namespace {

constexpr const char* kConfiguration = "Configuration";
constexpr const char* kParameters = "Parameters";
// Defaults that LoadParameterFile applies when a key is missing; the teeth and speed defaults are
// texts because those fields are strings.
constexpr int32_t kDefaultResolution = 4608000;
constexpr const char* kDefaultTeeth = "360";
constexpr const char* kDefaultSpeed = "1";
constexpr int32_t kDefaultCurrent = 25;
// Indexed by axis: axis 0 takes "_AD" and axis 1 takes "_DEC".
constexpr std::array<const char*, 2> kSuffix = {"_AD", "_DEC"};
// Whole key names per axis; they take no suffix.
constexpr std::array<const char*, 2> kTeethKeys = {"ReducAlpha", "ReducDelta"};

// The speed keys in file order with their field in AxisFields.
constexpr std::array<std::pair<const char*, std::string AxisFields::*>, 5> kSpeeds = {{
    {"V_Guidage", &AxisFields::V_Guidage},
    {"V_Corr_P", &AxisFields::V_Corr_P},
    {"V_Corr_M", &AxisFields::V_Corr_M},
    {"V_Point_L", &AxisFields::V_Point_L},
    {"V_Point_R", &AxisFields::V_Point_R},
}};
// Currents are integer fields, so they are written and read as ini integers, while the speeds are
// texts.
constexpr std::array<std::pair<const char*, int32_t AxisFields::*>, 3> kCurrents = {{
    {"A_Guidage", &AxisFields::A_Guidage},
    {"A_Lent", &AxisFields::A_Lent},
    {"A_Rapide", &AxisFields::A_Rapide},
}};

// For example key("Resol", 1) gives "Resol_DEC"; axis must be 0 or 1, because operator[] does no
// bounds check.
std::string key(const char* name, size_t axis) { return std::string(name) + kSuffix[axis]; }

int32_t checked_resolution(const std::string& text, size_t axis) {
    const auto v = text::parse_int(text);
    // Refuses text that does not parse and values outside the int32 range, so the cast below keeps
    // the value exactly.
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        throw DriverError("La résolution " + key("Resol", axis) + " ('" + text +
                          "') n'est pas un nombre entier. Rien n'a été sauvé.");
    return static_cast<int32_t>(*v);
}

}  // namespace

uint8_t ParsePortNumber(const std::string& text) {
    const auto v = text::parse_int(text);
    // The 0..255 range makes the uint8_t cast exact; "256" or "-1" throws.
    if (!v || *v < 0 || *v > 255)
        throw DriverError("Le numéro de port COM '" + text + "' n'est pas un nombre entier de 0 à 255 !");
    return static_cast<uint8_t>(*v);
}

void SaveParameterFile(const std::string& path, const std::string& port_text, const ParameterFields& f) {
    uint8_t port = 0;
    try {
        port = ParsePortNumber(port_text);
    } catch (const DriverError& e) {
        // Raises again with " Rien n'a été sauvé." added, so the message says the file was left as
        // it was.
        throw DriverError(std::string(e.what()) + " Rien n'a été sauvé.");
    }
    // Both resolutions are converted before the IniFile is opened, so a bad one throws while
    // nothing has been written.
    const std::array<int32_t, 2> resolutions = {checked_resolution(f.axis[0].Resol, 0),
                                                checked_resolution(f.axis[1].Resol, 1)};
    IniFile file(path);
    file.write_integer(kConfiguration, "Port", port);
    for (size_t a = 0; a < 2; ++a) file.write_bool(kParameters, key("DIR", a), f.axis[a].DIR);
    file.write_bool(kParameters, "PEC_AD", f.PEC);
    // Only a value of exactly 1 writes "1"; any other value writes "0".
    file.write_string(kParameters, "Raq_Can", f.Raquette == 1 ? "1" : "0");
    for (size_t a = 0; a < 2; ++a) file.write_integer(kParameters, key("Resol", a), resolutions[a]);
    for (size_t a = 0; a < 2; ++a) file.write_string(kParameters, kTeethKeys[a], f.axis[a].Reduc);
    // The outer loop runs over names and the inner one over axes, giving V_Guidage_AD,
    // V_Guidage_DEC, V_Corr_P_AD and so on.
    for (const auto& [name, member] : kSpeeds)
        for (size_t a = 0; a < 2; ++a) file.write_string(kParameters, key(name, a), f.axis[a].*member);
    for (size_t a = 0; a < 2; ++a) file.write_integer(kParameters, key("Accel", a), f.axis[a].Accel);
    for (const auto& [name, member] : kCurrents)
        for (size_t a = 0; a < 2; ++a) file.write_integer(kParameters, key(name, a), f.axis[a].*member);
}

ParameterFields LoadParameterFile(const std::string& path) {
    const IniFile file(path);
    // Always throws, so each call ends the load before any fields are returned.
    auto refuse = [&](const std::string& k, const std::string& why) {
        throw DriverError("Fichier " + path + " : la clé " + k + " " + why + " : aucun paramètre n'a été chargé.");
    };
    // The check applies only when the key exists and its text parses as an integer; the port
    // itself is not kept in the result.
    if (const auto port = file.read(kConfiguration, "Port")) {
        const auto v = text::parse_int(*port);
        if (v && (*v > 255 || *v < 0)) refuse("Port", "('" + *port + "') n'est pas un numéro de port de 0 à 255");
    }
    ParameterFields f;
    for (size_t a = 0; a < 2; ++a) {
        AxisFields& x = f.axis[a];
        x.DIR = file.read_bool(kParameters, key("DIR", a), false);
        // Read as an integer and turned back into text, so the field holds decimal digits.
        x.Resol = std::to_string(file.read_integer(kParameters, key("Resol", a), kDefaultResolution));
        x.Reduc = file.read_string(kParameters, kTeethKeys[a], kDefaultTeeth);
        for (const auto& [name, member] : kSpeeds) x.*member = file.read_string(kParameters, key(name, a), kDefaultSpeed);
        const std::string accel_key = key("Accel", a);
        const std::string accel = file.read_string(kParameters, accel_key, "0");
        const auto index = text::parse_int(accel);
        if (!index) refuse(accel_key, "('" + accel + "') n'est pas un nombre entier");
        // The accepted range is -1 through 3: "4" is refused and "-1" passes.
        if (*index < -1 || *index > 3) refuse(accel_key, "('" + accel + "') n'est pas une accélération de 0 à 3");
        x.Accel = static_cast<int32_t>(*index);
        for (const auto& [name, member] : kCurrents) x.*member = file.read_integer(kParameters, key(name, a), kDefaultCurrent);
    }
    f.PEC = file.read_bool(kParameters, "PEC_AD", false);
    // Any non-zero value becomes 1; for example 2 reads as 1.
    f.Raquette = file.read_integer(kParameters, "Raq_Can", 0) != 0 ? 1 : 0;
    return f;
}

}  // namespace vexa::config
