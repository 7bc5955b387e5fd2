// The driver's own properties, each one a setting of the settings table (its name, type, default
// and sane range): the mount type, the side of the pier of a German mount at connection, flips,
// the critical zones, backlash, and the PEC and King corrections. A change is written to the
// settings at once and saved with INDI's configuration; the core reads them at connection.
#pragma once
#include <defaultdevice.h>
#include <indiapi.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vexa::indi {

class SettingsProperties {
public:
    explicit SettingsProperties(platform::Registry& registry) : registry_(registry) {}

    // Fills the properties from the stored settings (or their defaults).
    void Init(const char* device);
    // Defines them all (they are set before connecting, so they stay defined); the first time,
    // `load_config` loads each one's saved value.
    void Define(INDI::DefaultDevice& device, const std::function<void(const char*)>& load_config);
    // True when `name` is one of these properties (handled, with its state set and sent).
    bool NewNumber(const char* name, double values[], char* names[], int n, bool connected);
    bool NewSwitch(const char* name, ISState* states, char* names[], int n, bool connected);
    void Save(FILE* fp);

    // The side of the pier of a German mount given by the user: true tube west; empty: not set.
    std::optional<bool> TubeWest() const;
    bool FlipsAllowed() const;
    bool German() const;

private:
    struct NumberSetting {
        const char* element;
        const char* label;
        const char* setting;  // name in the settings table
        double scale;         // shown = stored x scale
        double min, max;      // shown units; the table's sane range narrows them
        const char* format;
    };
    struct NumberGroup {
        const char* name;
        const char* label;
        const char* tab;
        std::vector<NumberSetting> settings;
        std::vector<INumber> numbers;
        INumberVectorProperty vector{};
    };
    struct SwitchSetting {
        const char* element;
        const char* label;
        const char* setting;  // a boolean setting, on when the switch is
    };
    struct SwitchGroup {
        const char* name;
        const char* label;
        const char* tab;
        ISRule rule;
        std::vector<SwitchSetting> settings;
        std::vector<ISwitch> switches;
        ISwitchVectorProperty vector{};
    };

    void InitNumbers(const char* device, NumberGroup& group);
    void InitSwitches(const char* device, SwitchGroup& group);
    double StoredNumber(const char* setting) const;
    bool StoredBool(const char* setting) const;
    // Writes the settings of a group; false, with the reason in `error`, when refused.
    bool Write(const NumberGroup& group, std::string& error);
    bool Write(const SwitchGroup& group, std::string& error);
    bool WriteMountType(std::string& error);
    bool WriteDecMode(std::string& error);

    platform::Registry& registry_;
    std::vector<NumberGroup> numbers_;
    std::vector<SwitchGroup> switches_;
    ISwitch mount_type_[3]{};
    ISwitchVectorProperty mount_type_vector_{};
    ISwitch side_[3]{};
    ISwitchVectorProperty side_vector_{};
    ISwitch dec_mode_[5]{};  // the DEC backlash mode, by its stored index 0..4
    ISwitchVectorProperty dec_mode_vector_{};
    bool loaded_ = false;
};

}  // namespace vexa::indi
