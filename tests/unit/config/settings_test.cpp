/*
 * Checks the settings layer against an in-memory registry and a temporary ini file. Each test
 * seeds the registry with put and the ini with put_ini, then calls the typed load, save,
 * port-choice or time-out functions. It then inspects the returned value, what ended up in the
 * registry, the ini text and the reported lines. Loading prefers a registry value, otherwise takes
 * the ini value or the default, and migrates a good ini or default value into the registry while
 * leaving bad stored values in place. The SettingsTable tests check each table entry on its own,
 * without a store.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <functional>
#include <numbers>
#include <limits>
#include <set>

#include "base/driver_error.h"
#include "platform/portable/memory_registry.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

using platform::MemoryRegistry;
using platform::RegistryValue;
using vexa::testing::read_file;

// Runs the action and returns the message of the DriverError it throws, or "(no error)" when it
// returns normally, so tests can compare exact error texts; other exception types pass through.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const DriverError& e) {
        return e.what();
    }
    return "(no error)";
}

// Builds the registry form of a float from the eight raw bytes of the double in host byte order;
// tests compare it with what encode_float and the loads produce, so a stored float is exactly such
// an eight-byte binary value.
RegistryValue float_value(double v) {
    const auto a = std::bit_cast<std::array<uint8_t, 8>>(v);
    return RegistryValue::from_binary({a.begin(), a.end()});
}

// The registry form of a setting's default, as the first run stores it.
RegistryValue default_value(const Setting& s, Actor actor) {
    // The default text is in ini units, so integers are scaled by ini_scale as the ini reader
    // would scale them (for Backlash_Pause, 3 seconds becomes 3000 ms); bools collapse to 0 or 1.
    const std::string_view text = s.default_for(actor);
    switch (s.type) {
        case SettingType::Integer: return encode_integer(integer_from_text(text) * s.ini_scale);
        case SettingType::Bool: return RegistryValue::from_dword(integer_from_text(text) != 0 ? 1 : 0);
        case SettingType::Float: return encode_float(float_from_text(text));
        case SettingType::String: return RegistryValue::from_string(std::string(text));
    }
    // Reached only when the type holds a value outside the four enumerators handled above; gives
    // an empty value.
    return {};
}

// Loads a setting with the function of its type and gives the value in registry form.
RegistryValue load_any(SettingsStore& store, const Setting& s, Actor actor) {
    // Each branch calls the load function of the setting's own type, since a mismatched one
    // throws; wrapping every result in registry form lets one EXPECT_EQ compare all four types.
    switch (s.type) {
        case SettingType::Integer: return encode_integer(load_integer(store, s, actor));
        case SettingType::Bool: return RegistryValue::from_dword(load_bool(store, s, actor) ? 1 : 0);
        case SettingType::Float: return encode_float(load_float(store, s, actor));
        case SettingType::String: return RegistryValue::from_string(load_string(store, s, actor));
    }
    return {};
}

class SettingsTest : public ::testing::Test {
protected:
    // Collects every reported line so tests can assert on their count and wording; a report is the
    // only sign that a bad stored value was skipped.
    SettingsTest() {
        store.set_reporter([this](const std::string& line) { reports.push_back(line); });
    }
    // Binary mode keeps the \r\n line ends exactly as written, since several tests compare the ini
    // text byte for byte after a save.
    void put_ini(const std::string& text) { std::ofstream(ini_path, std::ios::binary) << text; }
    // Members are built in declaration order: folder before ini_path, which uses its path, and
    // registry and ini_path before store, which takes both; reordering them would hand store an
    // unbuilt member.
    vexa::testing::TempFolder folder;
    std::string ini_path = folder.path() + "vexaII.ini";
    MemoryRegistry registry;
    // The store most tests use; tests that need an empty registry build a second store over their
    // own MemoryRegistry and the same ini path.
    SettingsStore store{registry, ini_path};
    std::vector<std::string> reports;
};

double nan_value() { return std::numeric_limits<double>::quiet_NaN(); }
double inf_value() { return std::numeric_limits<double>::infinity(); }

// For each actor, a fresh registry and no ini file: every load must give the default, and
// afterwards the registry must hold exactly the settings with an ini source, plus for the panel
// those flagged panel_writes_absent, each with its default in registry form.
TEST_F(SettingsTest, FirstRunWithoutRegistryNorIniTakesEveryDefaultAndStoresTheMigratedOnes) {
    for (const Actor actor : {Actor::Connection, Actor::Panel}) {
        MemoryRegistry fresh;
        SettingsStore first(fresh, ini_path);
        for (const Setting& s : all_settings()) {
            SCOPED_TRACE(std::string(s.name));
            EXPECT_EQ(load_any(first, s, actor), default_value(s, actor));
            const bool written = s.has_ini_source() || (actor == Actor::Panel && s.panel_writes_absent);
            const auto stored = fresh.get(s.name);
            EXPECT_EQ(stored.has_value(), written);
            if (stored) {
                EXPECT_EQ(*stored, default_value(s, actor));
            }
        }
        // Every registry key opened during the loads must have been closed again.
        EXPECT_EQ(fresh.open_keys(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(ini_path)) << "reading never creates the ini file";
}

TEST_F(SettingsTest, FirstRunConnectionValues) {
    // With no Port stored anywhere, the default port 1 is used and written, while FindAutoPort is
    // not written and find_auto_read stays false because the flag came from the default.
    const PortChoice choice = load_port_choice(store, Actor::Connection);
    EXPECT_EQ(choice.port, 1);
    EXPECT_TRUE(choice.find_auto);
    EXPECT_FALSE(choice.find_auto_read);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(1));
    EXPECT_FALSE(registry.get("FindAutoPort"));
    EXPECT_TRUE(load_bool(store, setting("FindAutoPort"), Actor::Connection));
    // The panel reads the connection time-outs as plain integers: write 500, read 3000.
    EXPECT_EQ(load_integer(store, setting("TimeOutMs_ConnectionsWrite"), Actor::Panel), 500);
    EXPECT_EQ(load_integer(store, setting("TimeOutMs_ConnectionsRead"), Actor::Panel), 3000);
    // With nothing stored, load_connection_timeout gives no value, leaving the caller's in-memory
    // time-out as it was.
    EXPECT_FALSE(load_connection_timeout(store, setting("TimeOutMs_ConnectionsRead"))) << "the in-memory 3000 stays";
    EXPECT_EQ(load_integer(store, setting("Resol_AD"), Actor::Connection), 4608000);
    EXPECT_EQ(load_float(store, setting("Backlash"), Actor::Connection), 20.0);
    EXPECT_EQ(load_float(store, setting("ReducAlpha"), Actor::Panel), 360.0);
    EXPECT_EQ(load_integer(store, setting("A_Rapide_DEC"), Actor::Panel), 25);
}

TEST_F(SettingsTest, ARegistryWithPortButWithoutFindAutoPortSearches) {
    // Each case gives the registry value of FindAutoPort (or none), the expected find_auto, and
    // whether the flag counts as read from the registry.
    struct Case {
        std::optional<RegistryValue> find_auto;
        bool expected;
        bool read;
    };
    // A dword 0 turns the search off and any other dword turns it on; a string counts as
    // unreadable, so the search runs as if the flag were absent and find_auto_read stays false.
    const Case cases[] = {
        {std::nullopt, true, false},
        {RegistryValue::from_dword(0), false, true},
        {RegistryValue::from_dword(7), true, true},
        {RegistryValue::from_string("0"), true, false},  // unreadable: search
    };
    for (const Case& c : cases) {
        MemoryRegistry reg;
        SettingsStore s(reg, ini_path);
        reg.put("Port", RegistryValue::from_dword(5));
        if (c.find_auto) reg.put("FindAutoPort", *c.find_auto);
        const PortChoice choice = load_port_choice(s, Actor::Connection);
        EXPECT_EQ(choice.port, 5);
        EXPECT_EQ(choice.find_auto, c.expected);
        EXPECT_EQ(choice.find_auto_read, c.read);
    }
}

TEST_F(SettingsTest, WithoutPortTheIniPortIsStoredAndTheSearchRunsWhateverTheFlag) {
    put_ini("[Configuration]\r\nPort=7\r\n");
    registry.put("FindAutoPort", RegistryValue::from_dword(0));
    // Because Port was missing from the registry, the search runs although FindAutoPort is stored
    // as 0, and the ini port 7 is migrated.
    const PortChoice choice = load_port_choice(store, Actor::Panel);
    EXPECT_EQ(choice.port, 7);
    EXPECT_TRUE(choice.find_auto);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(7));
}

TEST_F(SettingsTest, APortOutsideItsRangeIsAReadErrorAndNothingIsWritten) {
    put_ini("[Configuration]\nPort=300\n");
    // 300 is outside 0..255, so the load throws before any migration and the registry stays
    // without Port.
    EXPECT_EQ(error_of([&] { load_port_choice(store, Actor::Connection); }), "Valeur hors limites pour 'Port' : 300 (0..255)");
    EXPECT_FALSE(registry.get("Port"));
    // The dword 0xFFFFFFFF is read as the signed integer -1, which the message shows and the range
    // refuses.
    registry.put("Port", RegistryValue::from_dword(0xFFFFFFFF));
    EXPECT_EQ(error_of([&] { load_integer(store, setting("Port"), Actor::Panel); }), "Valeur hors limites pour 'Port' : -1 (0..255)");
    // Saving 256 throws as well and leaves the stored 0xFFFFFFFF untouched.
    EXPECT_THROW(save_integer(store, setting("Port"), 256), DriverError);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(0xFFFFFFFF));
}

TEST_F(SettingsTest, TimeOutsAreClampedOnlyByTheConnection) {
    struct Case {
        int32_t stored;
        uint16_t used;
    };
    const Setting& read_timeout = setting("TimeOutMs_ConnectionsRead");
    // For the connection the stored read time-out is clamped to 100..5000 ms: 50 and 1 become 100,
    // 9000 and 65535 become 5000, 1234 passes unchanged; the panel sees the raw stored value.
    for (const Case c : {Case{50, 100}, Case{9000, 5000}, Case{100, 100}, Case{5000, 5000}, Case{1, 100}, Case{65535, 5000},
                         Case{1234, 1234}}) {
        registry.put(read_timeout.name, RegistryValue::from_dword(static_cast<uint32_t>(c.stored)));
        EXPECT_EQ(load_connection_timeout(store, read_timeout), c.used) << c.stored;
        EXPECT_EQ(load_integer(store, read_timeout, Actor::Panel), c.stored) << "shown unclamped";
    }
    // No time-out at all is absurd: the default, and the stored value stays for the user to see.
    registry.put(read_timeout.name, RegistryValue::from_dword(0));
    // 0 is outside 1..65535, so the default 3000 is used and reported once, and the stored 0 is
    // not overwritten.
    EXPECT_EQ(load_connection_timeout(store, read_timeout), 3000);
    EXPECT_EQ(registry.get(read_timeout.name), RegistryValue::from_dword(0));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Valeur de 'TimeOutMs_ConnectionsRead' ignorée (0 hors de 1..65535) : 3000 utilisé à la place");
    // 70000 exceeds the setting's own integer range 0..65535, which makes it a read error rather
    // than a clamp or a fallback.
    registry.put(read_timeout.name, RegistryValue::from_dword(70000));
    EXPECT_EQ(error_of([&] { load_connection_timeout(store, read_timeout); }),
              "Valeur hors limites pour 'TimeOutMs_ConnectionsRead' : 70000 (0..65535)");
}

TEST_F(SettingsTest, BacklashPauseInSecondsInTheIniBecomesMilliseconds) {
    const Setting& pause = setting("Backlash_Pause");
    // The ini holds the pause in seconds; ini_scale turns 3 into 3000 ms, and that is what gets
    // migrated.
    put_ini("[Parameters]\r\nBacklash_Pause=3\r\n");
    EXPECT_EQ(load_integer(store, pause, Actor::Connection), 3000);
    EXPECT_EQ(registry.get("Backlash_Pause"), RegistryValue::from_dword(3000));
    // The second load reads the registry value and must not scale it again.
    EXPECT_EQ(load_integer(store, pause, Actor::Connection), 3000) << "the registry value is already in ms";

    // Saving divides by the scale for the ini copy: 2000 ms is written as 2 in the ini and 2000 in
    // the registry.
    save_integer(store, pause, 2000);
    EXPECT_EQ(registry.get("Backlash_Pause"), RegistryValue::from_dword(2000));
    EXPECT_EQ(store.ini().read("Parameters", "Backlash_Pause"), "2");

    // A fresh registry forces the ini to be read again.
    MemoryRegistry other;
    SettingsStore huge(other, ini_path);
    // 5000000 s times 1000 is 5e9, beyond int32, so the value counts as absurd and the default 0
    // is used.
    put_ini("[Parameters]\r\nBacklash_Pause=5000000\r\n");
    EXPECT_EQ(load_integer(huge, pause, Actor::Connection), 0) << "too large once in ms: the default";
}

TEST_F(SettingsTest, AValueOfTheWrongTypeOrSizeGivesTheDefaultNotAZeroAndStaysStored) {
    // A four-byte binary, a string, a dword and a value of another registry type; none is the
    // eight-byte binary a float needs, so each gives the default 20 with one report and stays
    // stored.
    for (const RegistryValue& bad : {RegistryValue::from_binary({0, 0, 0xA0, 0x41}), RegistryValue::from_string("2"),
                                     RegistryValue::from_dword(2), RegistryValue::other({1, 2, 3})}) {
        // Cleared on each pass so the vector comparison sees only this value's report; the last
        // pass's line remains and counts toward the total checked at the end.
        reports.clear();
        registry.put("Backlash", bad);
        EXPECT_EQ(load_float(store, setting("Backlash"), Actor::Connection), 20.0);
        EXPECT_EQ(registry.get("Backlash"), bad) << "left as it was";
        EXPECT_EQ(reports, std::vector<std::string>{"Valeur de 'Backlash' ignorée (Type de données incorrect pour 'Backlash') : "
                                                    "20 utilisé à la place"});
    }
    // An integer stored in float form is refused as well; Resol_AD's default is also 4608000, so
    // the value returned is the default, and a report is made.
    registry.put("Resol_AD", float_value(4608000));
    EXPECT_EQ(load_integer(store, setting("Resol_AD"), Actor::Connection), 4608000);
    // A bool stored as the string "1" is refused and gives its default, false.
    registry.put("DIR_AD", RegistryValue::from_string("1"));
    EXPECT_FALSE(load_bool(store, setting("DIR_AD"), Actor::Connection));
    registry.put("FirmwareFile", RegistryValue::from_dword(1));
    EXPECT_EQ(load_string(store, setting("FirmwareFile"), Actor::Panel), "");
    // One report left from the last loop pass, plus one each for Resol_AD, DIR_AD and
    // FirmwareFile, makes four.
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(registry.get("FirmwareFile"), RegistryValue::from_dword(1));
}

TEST_F(SettingsTest, AnAbsurdStoredValueGivesTheDefaultWithALogLineAndIsNotOverwritten) {
    struct Case {
        const char* name;
        RegistryValue stored;
        RegistryValue used;
    };
    // Each case pairs a readable but absurd stored value (negative, out of range, NaN or infinite)
    // with the default that replaces it; for example Resol_DEC at -4608000 gives 4608000, and
    // A_Lent_DEC at 250 gives 25.
    const Case cases[] = {
        {"Backlash", float_value(-20), float_value(20)},
        {"Backlash_Pause", RegistryValue::from_dword(0xFFFFFFFF), encode_integer(0)},
        {"Backlash_Delta_Mode", RegistryValue::from_dword(99), encode_integer(0)},
        {"Park_AH", float_value(nan_value()), float_value(0)},
        {"Park_Dec", float_value(7), float_value(0)},
        {"TimeOutMs_ConnectionsWrite", RegistryValue::from_dword(0), encode_integer(500)},
        {"LastAlpha", float_value(nan_value()), float_value(0)},
        {"LastDelta", float_value(inf_value()), float_value(0)},
        {"V_Guidage_AD", float_value(-inf_value()), float_value(1)},
        {"Accel_AD", RegistryValue::from_dword(7), encode_integer(0)},
        {"Resol_DEC", encode_integer(-4608000), encode_integer(4608000)},
        {"A_Lent_DEC", RegistryValue::from_dword(250), encode_integer(25)},
        {"Phase2", float_value(nan_value()), float_value(0)},
        {"Longitude", float_value(-nan_value()), float_value(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        registry.put(c.name, c.stored);
        // Both actors load, so each case must produce two report lines, one per load, and the
        // first must name the setting.
        for (const Actor actor : {Actor::Connection, Actor::Panel})
            EXPECT_EQ(load_any(store, setting(c.name), actor), c.used);
        EXPECT_EQ(registry.get(c.name), c.stored) << "the stored value stays for the user to correct";
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(reports[0].find(std::string("Valeur de '") + c.name + "' ignorée ("), std::string::npos) << reports[0];
    }
}

TEST_F(SettingsTest, AbsurdOrNonFiniteIniValuesGiveTheDefaultAndAreNotMigrated) {
    // Each value parses but is absurd or not finite; 1e999 lies beyond the double range.
    put_ini("[Parameters]\r\nBacklash=-20\r\nBacklash_Pause=-1\r\nBacklash_Delta_Mode=-3\r\nV_Guidage_AD=inf\r\n"
            "V_Corr_P_AD=-nan\r\nV_Corr_M_AD=1e999\r\nAccel_AD=-1\r\n"
            "[Configuration]\r\nLastAlpha=nan\r\nLastDelta=-nan\r\n[ParkMode]\r\nAH=-99\r\n[PEC]\r\nPhase1=NaN\r\n");
    struct Case {
        const char* name;
        RegistryValue used;
    };
    const Case cases[] = {
        {"Backlash", float_value(20)},       {"Backlash_Pause", encode_integer(0)}, {"Backlash_Delta_Mode", encode_integer(0)},
        {"V_Guidage_AD", float_value(1)},    {"V_Corr_P_AD", float_value(1)},      {"V_Corr_M_AD", float_value(1)},
        {"Accel_AD", encode_integer(0)},     {"LastAlpha", float_value(0)},        {"LastDelta", float_value(0)},
        {"Park_AH", float_value(0)},         {"Phase1", float_value(0)},
    };
    // Ini values that fall back are not migrated, so the registry stays empty for each name, and
    // the single report mentions the ini file so the user knows where to correct it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        EXPECT_EQ(load_any(store, setting(c.name), Actor::Connection), c.used);
        EXPECT_FALSE(registry.get(c.name)) << "nothing migrated: the ini file keeps the value for the user to correct";
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("dans le fichier ini"), std::string::npos) << reports[0];
    }
    // Text that is no number at all throws a conversion error instead of falling back to a
    // default.
    EXPECT_EQ(error_of([&] { put_ini("[Configuration]\nLastAlpha=abc\n"); load_float(store, setting("LastAlpha"), Actor::Connection); }),
              "'abc' n'est pas une valeur numérique correcte")
        << "a text that is no number at all stays a conversion error";
}

TEST_F(SettingsTest, AFloatThatIsNotFiniteIsNeverStored) {
    // Both the ini and the registry are seeded with valid values, so the test can prove neither
    // changes after the refused saves.
    put_ini("[Parameters]\r\nBacklash=20\r\n");
    registry.put("Backlash", float_value(15));
    // NaN and both infinities are refused by save_float and by the store's write_float alike, each
    // with a DriverError naming the setting.
    for (const double v : {nan_value(), inf_value(), -inf_value()}) {
        EXPECT_EQ(error_of([&] { save_float(store, setting("Backlash"), v); }), "Valeur non finie refusée pour 'Backlash'");
        EXPECT_EQ(error_of([&] { store.write_float("LastAlpha", v); }), "Valeur non finie refusée pour 'LastAlpha'");
    }
    EXPECT_EQ(registry.get("Backlash"), float_value(15));
    EXPECT_FALSE(registry.get("LastAlpha"));
    EXPECT_EQ(read_file(ini_path), "[Parameters]\r\nBacklash=20\r\n");
}

TEST_F(SettingsTest, ARegistryThatRefusesTheMigrationStillGivesTheIniValue) {
    put_ini("[Parameters]\r\nBacklash=15\r\nResol_AD=2304000\r\n");
    // From here every registry write fails; the loads must still return the ini values and report
    // once per setting.
    registry.set_fail_write(true);
    EXPECT_EQ(load_float(store, setting("Backlash"), Actor::Connection), 15.0);
    EXPECT_EQ(load_integer(store, setting("Resol_AD"), Actor::Connection), 2304000);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Impossible d'écrire la valeur 'Backlash' dans le registre : elle sera relue du fichier ini");
    // Once writes succeed again, the next load migrates the value that failed before.
    registry.set_fail_write(false);
    EXPECT_EQ(load_float(store, setting("Backlash"), Actor::Connection), 15.0);
    EXPECT_EQ(registry.get("Backlash"), float_value(15)) << "migrated on the next read";
}

TEST_F(SettingsTest, AnUnwritableIniFileStillSavesToTheRegistry) {
    // A plain file named plain-file cannot serve as a directory, so every write to the ini path
    // below it fails.
    std::ofstream(folder.path() + "plain-file") << "x";
    SettingsStore blocked(registry, folder.path() + "plain-file/vexaII.ini");
    // A store built inside the test needs its own reporter; the fixture wires only the reporter of
    // store.
    blocked.set_reporter([this](const std::string& line) { reports.push_back(line); });
    // Each save still reaches the registry and reports that the value lives only there, giving two
    // reports for two saves.
    save_integer(blocked, setting("Port"), 4);
    save_float(blocked, setting("Backlash"), 12.5);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(4));
    EXPECT_EQ(registry.get("Backlash"), float_value(12.5));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("'Port' n'est enregistré que dans le registre"), std::string::npos) << reports[0];
    // The value reads back from the registry despite the missing ini.
    EXPECT_EQ(load_float(blocked, setting("Backlash"), Actor::Connection), 12.5);
}

TEST(SettingsTable, EveryDefaultIsASaneValue) {
    // For each setting and actor, a default must lie inside the sane range when one is set; floats
    // are parsed as they are, integer and bool defaults are scaled by ini_scale first, and strings
    // are not checked.
    for (const Setting& s : all_settings()) {
        SCOPED_TRACE(std::string(s.name));
        for (const Actor actor : {Actor::Connection, Actor::Panel}) {
            if (s.type == SettingType::Float) {
                const double v = float_from_text(s.default_for(actor));
                if (s.sane_float) {
                    EXPECT_GE(v, s.sane_float->min);
                    EXPECT_LE(v, s.sane_float->max);
                }
            } else if (s.type != SettingType::String && s.sane) {
                const int32_t v = integer_from_text(s.default_for(actor)) * s.ini_scale;
                EXPECT_GE(v, s.sane->min);
                EXPECT_LE(v, s.sane->max);
            }
        }
    }
}

TEST_F(SettingsTest, ThePanelsSpellingReplacesTheConnectionsValue) {
    const Setting& east = setting("Angle_horaire_critique_Est");
    EXPECT_EQ(&setting("Angle_Horaire_Critique_Est"), &east);
    // The registry and the ini both hold the connection's spelling of the key.
    registry.put("Angle_horaire_critique_Est", float_value(-0.1));
    put_ini("[Pointage]\r\nAngle_horaire_critique_Est=-0.1\r\nRayon_minimal=0\r\n");
    EXPECT_EQ(load_float(store, east, Actor::Connection), -0.1);

    // Saving leaves a single registry value for the two spellings, so both actors read -0.2
    // afterwards.
    save_float(store, east, -0.2);
    EXPECT_EQ(load_float(store, east, Actor::Connection), -0.2);
    EXPECT_EQ(load_float(store, east, Actor::Panel), -0.2);
    size_t spellings = 0;
    for (const std::string& name : registry.names()) spellings += (name == "Angle_horaire_critique_Est" || name == "Angle_Horaire_Critique_Est");
    EXPECT_EQ(spellings, 1u) << "one value under either spelling";
    // The ini line keeps its position and its neighbour but takes the panel spelling and the new
    // value.
    EXPECT_EQ(read_file(ini_path), "[Pointage]\r\nAngle_Horaire_Critique_Est=-0.2\r\nRayon_minimal=0\r\n");
}

TEST_F(SettingsTest, TheHourAngleDefaultsDifferBetweenConnectionAndPanel) {
    // For each hour-angle setting, with a fresh registry per actor and no ini: the connection's
    // default is 0 and the panel's is pi/12, which the panel's first run stores under its own
    // spelling.
    for (const char* name : {"Angle_horaire_critique_Est", "Angle_horaire_critique_Ouest", "Angle_horaire_Retournement"}) {
        const Setting& s = setting(name);
        MemoryRegistry at_connection, at_panel;
        SettingsStore connection(at_connection, ini_path), panel(at_panel, ini_path);
        EXPECT_EQ(load_float(connection, s, Actor::Connection), 0.0) << s.name;
        EXPECT_EQ(load_float(panel, s, Actor::Panel), std::numbers::pi / 12) << s.name;
        EXPECT_EQ(at_panel.get(s.spelling(Actor::Panel)), float_value(std::numbers::pi / 12));
    }
    // When an ini value is present, the panel takes it instead of its default.
    put_ini("[Pointage]\nAngle_horaire_Retournement=0.5\n");
    MemoryRegistry with_ini;
    SettingsStore panel(with_ini, ini_path);
    EXPECT_EQ(load_float(panel, setting("Angle_horaire_Retournement"), Actor::Panel), 0.5);
}

TEST_F(SettingsTest, IniTextThatIsNotANumberIsAConversionErrorWhereTheValueIsTypedText) {
    // Bad texts for float and integer settings (a decimal comma, words, an empty value) spread
    // over several sections.
    put_ini("[Parameters]\nV_Guidage_AD=12,5\nAccel_DEC=rapide\nA_Guidage_AD=beaucoup\nDIR_AD=oui\nReducAlpha=\n"
            "[PEC]\nPeriode2=x\n[Pointage]\nRayon_minimal=grand\n[ParkMode]\nAH=?\n");
    struct Case {
        const char* name;
        const char* message;
    };
    // Each of these four loads throws a conversion error that quotes the text, and stores nothing.
    const Case errors[] = {{"V_Guidage_AD", "'12,5' n'est pas une valeur numérique correcte"},
                           {"Accel_DEC", "'rapide' n'est pas une valeur numérique correcte"},
                           {"ReducAlpha", "'' n'est pas une valeur numérique correcte"},
                           {"Periode2", "'x' n'est pas une valeur numérique correcte"}};
    for (const Case& c : errors) {
        const Setting& s = setting(c.name);
        EXPECT_EQ(error_of([&] { load_any(store, s, Actor::Connection); }), c.message);
        EXPECT_FALSE(registry.get(c.name)) << "nothing stored for " << c.name;
    }
    // A_Guidage_AD holding a word gives 25 for the panel instead of throwing, and DIR_AD holding a
    // word gives false.
    EXPECT_EQ(load_integer(store, setting("A_Guidage_AD"), Actor::Panel), 25);
    EXPECT_FALSE(load_bool(store, setting("DIR_AD"), Actor::Connection));
    // This rewrite replaces the whole ini; any nonzero integer makes a bool true, so -3 gives true
    // and is migrated as 1.
    put_ini("[Parameters]\nDIR_DEC=-3\n");
    EXPECT_TRUE(load_bool(store, setting("DIR_DEC"), Actor::Connection));
    EXPECT_EQ(registry.get("DIR_DEC"), RegistryValue::from_dword(1)) << "a bool is stored as 0 or 1";
    // The rewritten ini no longer has these keys, so their defaults of 0 come back.
    EXPECT_EQ(load_float(store, setting("Rayon_minimal"), Actor::Connection), 0.0);
    EXPECT_EQ(load_float(store, setting("Park_AH"), Actor::Connection), 0.0);
}

TEST_F(SettingsTest, SavingWritesTheMirroredIniKeysAndKeepsTheOtherLines) {
    // The comment line, the blank line before a second section and the non-ASCII key show that a
    // save leaves every other line unchanged.
    const std::string before = "; réglages\r\n[Configuration]\r\nPort=1\r\nLastAlpha=1.5\r\n\r\n[Divers]\r\nClé=valeur\r\n";
    put_ini(before);
    // The saves go to several sections; Longitude and LogEnabled do not appear in the expected
    // ini, so they reach only the registry.
    save_integer(store, setting("Port"), 4);
    // The text argument goes to the ini as given, keeping the trailing zero, while the registry
    // gets the double.
    save_float(store, setting("V_Guidage_AD"), 15.04, "15.040");
    save_bool(store, setting("Retournement_Autorise"), true);
    save_bool(store, setting("PEC_Activated"), true);
    save_string(store, setting("FirmwareFile"), "C:\\fw.hex");
    save_float(store, setting("Longitude"), -0.1);
    save_bool(store, setting("LogEnabled"), true);

    // Existing keys change in place, a new key goes after the last key of its section and before
    // the blank line, and missing sections are appended after a blank line in the order of the
    // saves.
    EXPECT_EQ(read_file(ini_path),
              "; réglages\r\n[Configuration]\r\nPort=4\r\nLastAlpha=1.5\r\nFirmwareFile=C:\\fw.hex\r\n\r\n[Divers]\r\nClé=valeur\r\n"
              "\r\n[Parameters]\r\nV_Guidage_AD=15.040\r\n\r\n[Pointage]\r\nRetournement_autorise=1\r\n\r\n[PEC]\r\nActivated=1\r\n");
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(4));
    EXPECT_EQ(registry.get("V_Guidage_AD"), float_value(15.04));
    EXPECT_EQ(registry.get("Retournement_Autorise"), RegistryValue::from_dword(1));
    // The registry keeps insertion order here: Port, V_Guidage_AD, then the bool under the panel
    // spelling.
    EXPECT_EQ(registry.names()[2], "Retournement_autorise") << "written under the panel's spelling";
    EXPECT_EQ(registry.get("Longitude"), float_value(-0.1));
    EXPECT_EQ(registry.get("LogEnabled"), RegistryValue::from_dword(1));
    // The connection finds the value that was saved under the panel spelling.
    EXPECT_TRUE(load_bool(store, setting("Retournement_Autorise"), Actor::Connection));
}

TEST_F(SettingsTest, PendingIniTextIsWhatTheMigrationWouldShow) {
    // Spaces around the ini value are trimmed in the pending text.
    put_ini("[Parameters]\nV_Guidage_AD= 15.040 \n");
    EXPECT_EQ(pending_ini_text(store, setting("V_Guidage_AD"), Actor::Panel), "15.040");
    // With no ini line, the pending text is the panel's default text: 1 here, and pi/12 printed in
    // full for the West critical angle.
    EXPECT_EQ(pending_ini_text(store, setting("V_Corr_P_AD"), Actor::Panel), "1");
    EXPECT_EQ(pending_ini_text(store, setting("Angle_horaire_critique_Ouest"), Actor::Panel), "0.2617993877991494");
    // LogEnabled has no ini source, so nothing is pending for it.
    EXPECT_FALSE(pending_ini_text(store, setting("LogEnabled"), Actor::Panel));
    // Loading migrates the value, after which nothing remains pending for it.
    EXPECT_EQ(load_float(store, setting("V_Guidage_AD"), Actor::Panel), 15.04);
    EXPECT_FALSE(pending_ini_text(store, setting("V_Guidage_AD"), Actor::Panel));
}

TEST_F(SettingsTest, ASettingIsReadOnlyWithTheFunctionOfItsType) {
    // A setting must be read and saved with the function of its own type; a mismatch throws, as
    // does an unknown name.
    EXPECT_THROW(load_float(store, setting("Port"), Actor::Connection), DriverError);
    EXPECT_THROW(save_integer(store, setting("LastAlpha"), 1), DriverError);
    EXPECT_EQ(error_of([] { setting("Inconnu"); }), "Réglage inconnu : 'Inconnu'");
    // The failed calls leave no registry key open.
    EXPECT_EQ(registry.open_keys(), 0);
}

TEST(SettingsTable, EverySettingIsConsistent) {
    std::set<std::string> names;
    for (const Setting& s : all_settings()) {
        SCOPED_TRACE(std::string(s.name));
        // The set catches any name listed twice.
        EXPECT_TRUE(names.insert(std::string(s.name)).second) << "listed twice";
        // Lookup by the name, and by the panel name when there is one, must return this very
        // entry.
        EXPECT_EQ(find_setting(s.name), &s);
        if (!s.panel_name.empty()) {
            EXPECT_EQ(find_setting(s.panel_name), &s);
        }
        EXPECT_FALSE(s.unit.empty());
        // A setting has an ini source exactly when both section and key are set, and only such a
        // setting can be mirrored.
        EXPECT_EQ(s.has_ini_source(), !s.ini_section.empty());
        EXPECT_EQ(s.has_ini_source(), !s.ini_key.empty());
        if (s.ini_mirrored) {
            EXPECT_TRUE(s.has_ini_source());
        }
        // Each default text must parse with its type's parser for both actors.
        for (const Actor actor : {Actor::Connection, Actor::Panel}) {
            if (s.type == SettingType::Float) {
                EXPECT_NO_THROW(float_from_text(s.default_for(actor)));
            } else if (s.type != SettingType::String) {
                EXPECT_NO_THROW(integer_from_text(s.default_for(actor)));
            }
        }
    }
    // Fixed values: the panel's critical-angle default is pi/12, the panel latitude when absent is
    // pi/4, Park_AH is not mirrored, Park_Dec uses the ini key DEC and King_Activated uses the ini
    // section King.
    EXPECT_EQ(float_from_text(setting("Angle_horaire_critique_Est").default_for(Actor::Panel)), std::numbers::pi / 12);
    EXPECT_EQ(kPanelLatitudeWhenAbsent, std::numbers::pi / 4);
    EXPECT_FALSE(setting("Park_AH").ini_mirrored);
    EXPECT_EQ(setting("Park_Dec").ini_key, "DEC");
    EXPECT_EQ(setting("King_Activated").ini_section, "King");
}

TEST(SettingsTable, HoldsEveryValueTheConnectionLoads) {
    // Names the connection loads; each must be in the table and must be that setting's connection
    // spelling.
    const char* loaded[] = {"LogEnabled", "Port", "FindAutoPort", "TimeOutMs_ConnectionsWrite", "TimeOutMs_ConnectionsRead",
                            "PurgeCommMethod", "LastDelta", "LastAlpha", "DIR_AD", "DIR_DEC", "Resol_AD", "Resol_DEC",
                            "V_Guidage_AD", "V_Guidage_DEC", "V_Corr_P_AD", "V_Corr_P_DEC", "V_Corr_M_AD", "V_Corr_M_DEC",
                            "V_Point_L_AD", "V_Point_L_DEC", "V_Point_R_AD", "V_Point_R_DEC", "Accel_AD", "Accel_DEC",
                            "Backlash_Activated", "Backlash", "Backlash_Delta_Mode", "Backlash_Pause", "Park_AH", "Park_Dec",
                            "Passage_Interdit", "Monture_Allemande", "Angle_horaire_critique_Est",
                            "Angle_horaire_critique_Ouest", "Angle_horaire_Retournement", "Rayon_minimal",
                            "Retournement_Autorise", "Declinaison_Critique_Est", "Declinaison_Critique_Ouest",
                            "TelescopeZenithOuest", "Amplitude0", "Amplitude3", "Phase0", "Phase3", "Periode0", "Periode3",
                            "PEC_Activated", "King_Activated", "Longitude", "Latitude"};
    for (const char* name : loaded) {
        const Setting* s = find_setting(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->spelling(Actor::Connection), name);
    }
}

}  // namespace
}  // namespace vexa::config
