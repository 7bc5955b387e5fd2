// Runs the settings store on the real Windows registry (HKCU\SOFTWARE\VEXAII) and a given ini file.
// Driven by tests/e2e/settings_registry.sh, which prepares the registry with `reg add` and checks
// what this program wrote with `reg query`.
//
//   settings_registry_check fresh  <ini>   the key must not exist yet: first run on defaults
//   settings_registry_check stored <ini>   values the script stored: typed reads, errors, writes
//   settings_registry_check again  <ini>   a second process sees what `stored` wrote
//
// Prints one "PASS <check>" or "FAIL <check>: <detail>" line per check, and "PORTS <list>" with
// the serial-port list it built; the exit code is the number of failures.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "config/settings.h"
#include "base/driver_error.h"
#include "frame/registry_helpers.h"
#include "base/text.h"
#include "platform/registry.h"

namespace {

using namespace vexa;
using namespace vexa::config;

// Gathers the outcome of every check: each failure prints a FAIL line and raises the count that
// wmain returns as the exit code.
class Checks {
public:
    void expect(bool ok, const std::string& label, const std::string& detail = {}) {
        // The ": detail" suffix is printed only for a failure that was given a detail; a pass
        // prints just the label.
        std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", label.c_str(), ok || detail.empty() ? "" : ": ", ok ? "" : detail.c_str());
        if (!ok) ++failures_;
    }
    // Both arguments must deduce the same T, and T needs a show overload below; this is why
    // callers wrap values as int32_t{...} or std::string(...).
    template <class T>
    void equal(const T& actual, const T& expected, const std::string& label) {
        expect(actual == expected, label, "got " + show(actual) + ", expected " + show(expected));
    }
    // The action must raise DriverError with exactly this message.
    void raises(const std::function<void()>& action, const std::string& message, const std::string& label) {
        // "(no error)" stays when the action returns normally, so a missing error fails with that
        // text as detail. An exception of another type leaves the mode function and is reported
        // once by wmain, skipping the mode's remaining checks.
        std::string got = "(no error)";
        try {
            action();
        } catch (const DriverError& e) {
            got = e.what();
        }
        expect(got == message, label, "got \"" + got + "\"");
    }
    int failures() const { return failures_; }

private:
    static std::string show(const std::string& s) { return "\"" + s + "\""; }
    static std::string show(double v) { return text::general(v); }
    static std::string show(int32_t v) { return std::to_string(v); }
    static std::string show(bool v) { return v ? "true" : "false"; }
    int failures_ = 0;
};

// Joins the items with commas between them; an empty list gives an empty string.
std::string show_list(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list) out.append(out.empty() ? "" : ",").append(item);
    return out;
}

// Opens HKCU\SOFTWARE\VEXAII read-only just to learn whether it exists; any failure to open counts
// as absent.
bool settings_key_exists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\VEXAII", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void fresh(Checks& c, SettingsStore& store) {
    c.expect(!settings_key_exists(), "key absent before the first run");
    const PortChoice port = load_port_choice(store, Actor::Connection);
    c.equal(int32_t{port.port}, 1, "first run: port 1");
    c.equal(port.find_auto, true, "first run: automatic search");
    // Checked after load_port_choice: the first load must have created the key that was absent
    // just before.
    c.expect(settings_key_exists(), "first run creates the key");
    // Every declared setting must read back its default. Integers are the default text times
    // ini_scale (text "3" with scale 1000 would give 3000); a bool is true for any nonzero integer
    // text.
    for (const Setting& s : all_settings()) {
        const std::string label = std::string("first run: ").append(s.name).append(" default");
        switch (s.type) {
            case SettingType::Integer:
                c.equal(load_integer(store, s, Actor::Connection), integer_from_text(s.default_text) * s.ini_scale, label);
                break;
            case SettingType::Bool:
                c.equal(load_bool(store, s, Actor::Connection), integer_from_text(s.default_text) != 0, label);
                break;
            case SettingType::Float: c.equal(load_float(store, s, Actor::Connection), float_from_text(s.default_text), label); break;
            case SettingType::String: c.equal(load_string(store, s, Actor::Connection), std::string(s.default_text), label); break;
        }
    }
    // load_connection_timeout gives an empty optional when nothing is stored, while the panel read
    // still shows the default.
    c.expect(!load_connection_timeout(store, setting("TimeOutMs_ConnectionsRead")), "first run: read time-out not stored");
    c.equal(load_integer(store, setting("TimeOutMs_ConnectionsRead"), Actor::Panel), 3000, "first run: read time-out 3000");
    c.equal(load_integer(store, setting("TimeOutMs_ConnectionsWrite"), Actor::Panel), 500, "first run: write time-out 500");
}

void stored(Checks& c, SettingsStore& store) {
    const PortChoice port = load_port_choice(store, Actor::Connection);
    c.equal(int32_t{port.port}, 5, "stored Port read");
    c.equal(port.find_auto, true, "Port without FindAutoPort searches");
    // value_or(0) turns a missing value into 0, which fails the check. The script stored 50, the
    // connection uses 100, and the panel read on the next line still shows the stored 50.
    c.equal(static_cast<int32_t>(load_connection_timeout(store, setting("TimeOutMs_ConnectionsRead")).value_or(0)), 100,
            "read time-out 50 used as 100");
    c.equal(load_integer(store, setting("TimeOutMs_ConnectionsRead"), Actor::Panel), 50, "panel shows 50");
    c.equal(load_float(store, setting("Backlash"), Actor::Connection), 20.0, "REG_BINARY float read");
    c.equal(load_bool(store, setting("DIR_AD"), Actor::Connection), true, "DWORD 2 reads as true");
    c.equal(load_string(store, setting("FirmwareFile"), Actor::Panel), std::string("%APPDATA%\\fw.hex"),
            "REG_EXPAND_SZ read, not expanded");
    // The lowercase spelling still finds the value the script stored, so setting names are matched
    // without regard to case.
    c.equal(load_float(store, setting("angle_horaire_critique_est"), Actor::Connection), -0.1, "name without regard to case");
    // A stored value of the wrong type gives way to the default (with a log line); it is not a
    // read error that would lock the user out until the registry is edited.
    c.equal(load_float(store, setting("LastAlpha"), Actor::Connection), float_from_text(setting("LastAlpha").default_text),
            "4-byte float gives the default");
    c.equal(load_float(store, setting("LastDelta"), Actor::Connection), float_from_text(setting("LastDelta").default_text),
            "string float gives the default");
    // Reading a binary value as an integer is a typed-read error, unlike the defaults above: it
    // must raise DriverError with exactly this message.
    c.raises([&] { store.read_integer("Backlash"); }, "Type de données incorrect pour 'Backlash'", "binary read as integer");

    // Backlash_Pause 3 in the ini file is read as 3000, the scaled value.
    c.equal(load_integer(store, setting("Backlash_Pause"), Actor::Connection), 3000, "ini Backlash_Pause 3 becomes 3000");
    c.equal(load_integer(store, setting("Resol_AD"), Actor::Connection), 1234567, "ini Resol_AD migrated");
    // Non-numeric ini text is not replaced by a default; the load must raise with the message
    // naming the text.
    c.raises([&] { load_float(store, setting("V_Guidage_AD"), Actor::Connection); },
             "'quinze' n'est pas une valeur numérique correcte", "ini text not a number");
    c.equal(load_float(store, setting("V_Corr_P_AD"), Actor::Connection), 1.0, "ini default speed migrated");

    // Writing under a spelling that differs only in case must replace the stored value rather than
    // add a second one; the read-back must give -0.2.
    save_float(store, setting("Angle_horaire_critique_Est"), -0.2);
    c.equal(load_float(store, setting("Angle_horaire_critique_Est"), Actor::Connection), -0.2,
            "panel spelling replaces the value");
    // These writes are what the script checks afterwards with reg query and what the again mode
    // reads in a new process.
    save_integer(store, setting("Port"), 9);
    save_string(store, setting("FirmwareFile"), "C:\\vexa\\fw.hex");
    save_float(store, setting("Longitude"), -0.1);
    store.write_string("Unicode", "C:\\Données\\été €.hex");
    c.equal(store.read_string("Unicode"), std::string("C:\\Données\\été €.hex"), "non-ASCII text round trip");
    c.expect(WriteRegistryBool(*platform::make_system_registry(), "TelescopeZenithOuest", true), "WriteRegistryBool");

    // The script declared COM7 (value VexaTestA) then COM12 (VexaTestB); Wine may list ports of its
    // own as well.
    std::vector<std::string> ports = {"0"};
    // ListSerialPorts appends to the list it is given; the check requires the leading "0" to stay
    // first.
    ListSerialPorts(store.registry(), ports);
    // at gives the index of a port number, or ports.size() when it is missing. So at("12") < size
    // proves 12 was found, and at("7") < at("12") proves 7 was found and comes first.
    const auto at = [&](const char* number) { return std::find(ports.begin(), ports.end(), number) - ports.begin(); };
    c.expect(ports.front() == "0" && at("7") < at("12") && at("12") < static_cast<std::ptrdiff_t>(ports.size()),
             "ListSerialPorts appends the declared ports", show_list(ports));
    // The PORTS line is printed whatever the check gave, so the script always sees the list that
    // was built.
    std::printf("PORTS %s\n", show_list(ports).c_str());
}

// Runs in a new process after stored, so each value must come back from the registry, not from
// memory.
void again(Checks& c, SettingsStore& store) {
    // The script changed the ini file, yet the value saved in the registry is still the one read.
    c.equal(load_integer(store, setting("Backlash_Pause"), Actor::Connection), 3000, "registry wins over the changed ini");
    c.equal(load_integer(store, setting("Port"), Actor::Connection), 9, "saved port persists");
    c.equal(load_bool(store, setting("TelescopeZenithOuest"), Actor::Connection), true, "bool persists");
    // Yet another capitalisation must reach the value saved under the panel spelling.
    c.equal(load_float(store, setting("Angle_Horaire_Critique_Est"), Actor::Connection), -0.2, "hour angle persists");
    c.equal(store.read_string("Unicode"), std::string("C:\\Données\\été €.hex"), "non-ASCII text persists");
}

}  // namespace

// Arguments are converted from UTF-16 to UTF-8. Building a std::u16string from the wstring works
// because wchar_t holds UTF-16 units on Windows.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::wstring arg(argv[i]);
        args.push_back(text::utf16_to_utf8(std::u16string(arg.begin(), arg.end())));
    }
    // Exit code 100 marks a usage error rather than a count of failed checks.
    if (args.size() != 3) {
        std::fputs("usage: settings_registry_check fresh|stored|again <ini file>\n", stderr);
        return 100;
    }
    Checks checks;
    const auto registry = platform::make_system_registry();
    // The store reads both the system registry and the ini file named by the second argument.
    SettingsStore store(*registry, args[2]);
    try {
        if (args[1] == "fresh") fresh(checks, store);
        else if (args[1] == "stored") stored(checks, store);
        else if (args[1] == "again") again(checks, store);
        else checks.expect(false, "mode", "unknown mode " + args[1]);
    } catch (const std::exception& e) {
        // An error that escapes a mode ends that mode's checks and counts as one failure.
        checks.expect(false, "unexpected error", e.what());
    }
    // Flushed before exit so the script reads every PASS, FAIL and PORTS line.
    std::fflush(stdout);
    return checks.failures();
}
