/*
 * Checks SettingsStore, which keeps driver settings as values under one registry key, held here in
 * an in-memory registry, and can migrate them from an ini file. Integers and booleans are stored
 * as DWORDs, floats as eight raw bytes and strings as strings, and names match regardless of case.
 * Reading a wrong registry type or size is a DriverError, never a zero. Each operation opens and
 * closes the key itself, so a poll thread and the host's thread can use it together. Migration
 * keeps an existing registry value; otherwise it copies the ini value in the registry's type.
 */
#include "config/settings_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <functional>
#include <thread>

#include "base/driver_error.h"
#include "frame/registry_helpers.h"
#include "platform/portable/memory_registry.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

using platform::MemoryRegistry;
using platform::RegistryValue;

// Returns the DriverError message, or a marker when nothing was thrown, so cases compare the exact
// text; other exception types pass through.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const DriverError& e) {
        return e.what();
    }
    return "(no error)";
}

// The double's bytes in memory order: the binary value expected from write_float.
std::vector<uint8_t> bytes_of(double v) {
    const auto a = std::bit_cast<std::array<uint8_t, 8>>(v);
    return {a.begin(), a.end()};
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void put_ini(const std::string& text) { std::ofstream(ini_path, std::ios::binary) << text; }
    vexa::testing::TempFolder folder;
    // Members initialise in declaration order, so folder exists before ini_path is built and
    // registry before store binds to it.
    std::string ini_path = folder.path() + "vexaII.ini";
    MemoryRegistry registry;
    SettingsStore store{registry, ini_path};
};

TEST_F(SettingsStoreTest, TypedValuesRoundTripInTheRegistryTypes) {
    store.write_integer("Resol_AD", -5);
    store.write_bool("DIR_AD", true);
    store.write_float("LastAlpha", 1.2345678901234567);
    store.write_string("FirmwareFile", "C:\\vexa\\été.hex");
    // -5 is stored as its 32-bit two's complement, 0xFFFFFFFB, and is read back signed.
    EXPECT_EQ(registry.get("Resol_AD"), RegistryValue::from_dword(0xFFFFFFFB));
    EXPECT_EQ(registry.get("DIR_AD"), RegistryValue::from_dword(1));
    EXPECT_EQ(registry.get("LastAlpha"), RegistryValue::from_binary(bytes_of(1.2345678901234567)));
    EXPECT_EQ(registry.get("FirmwareFile"), RegistryValue::from_string("C:\\vexa\\été.hex"));
    // Each read uses a different letter case from the write, so lookup ignores case.
    EXPECT_EQ(store.read_integer("resol_ad"), -5);
    EXPECT_TRUE(store.read_bool("DIR_AD"));
    EXPECT_EQ(store.read_float("LASTALPHA"), 1.2345678901234567);
    EXPECT_EQ(store.read_string("FirmwareFile"), "C:\\vexa\\été.hex");
    EXPECT_TRUE(store.exists("firmwarefile"));
    EXPECT_FALSE(store.exists("Port"));
}

TEST_F(SettingsStoreTest, FloatBinaryIsLittleEndian) {
    // The bytes are taken least significant first, so the nonzero high-order bytes sit at the end.
    registry.put("Backlash", RegistryValue::from_binary({0, 0, 0, 0, 0, 0, 0x34, 0x40}));
    EXPECT_EQ(store.read_float("Backlash"), 20.0);
}

TEST_F(SettingsStoreTest, AValueOfTheWrongTypeOrSizeIsAReadErrorNeverAZero) {
    registry.put("Four", RegistryValue::from_binary({0, 0, 0x80, 0x3F}));
    registry.put("Nine", RegistryValue::from_binary(std::vector<uint8_t>(9, 0)));
    registry.put("Text", RegistryValue::from_string("1.5"));
    registry.put("Dword", RegistryValue::from_dword(1));
    registry.put("Eight", RegistryValue::from_binary(bytes_of(2.5)));
    registry.put("Odd", RegistryValue::other({1, 0, 0, 0}));
    registry.put("Expand", RegistryValue::from_expand_string("%TEMP%\\f.hex"));
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // Floats need exactly eight binary bytes, so four and nine fail; integers and booleans need a
    // DWORD and strings a string. Migration fails the same way when the registry holds a wrong
    // type.
    const std::vector<Case> wrong = {
        {"Four", [&] { store.read_float("Four"); }},    {"Nine", [&] { store.read_float("Nine"); }},
        {"Text", [&] { store.read_float("Text"); }},    {"Dword", [&] { store.read_float("Dword"); }},
        {"Eight", [&] { store.read_integer("Eight"); }}, {"Text", [&] { store.read_bool("Text"); }},
        {"Odd", [&] { store.read_integer("Odd"); }},     {"Dword", [&] { store.read_string("Dword"); }},
        {"Four", [&] { store.migrate_float("Four", "Configuration", "Four", 0); }},
        {"Text", [&] { store.migrate_integer("Text", "Configuration", "Text", 0); }},
    };
    for (const Case& c : wrong) EXPECT_EQ(error_of(c.read), std::string("Type de données incorrect pour '") + c.name + "'");
    // An expandable string reads as a plain string, with its variable reference left in place.
    EXPECT_EQ(store.read_string("Expand"), "%TEMP%\\f.hex") << "accepted and not expanded";
    EXPECT_EQ(registry.get("Four"), RegistryValue::from_binary({0, 0, 0x80, 0x3F})) << "a failed read changes nothing";
}

TEST_F(SettingsStoreTest, MissingNumbersAreReadErrorsAndAMissingStringIsEmpty) {
    // A missing number throws with its name, while a missing string reads as empty.
    EXPECT_EQ(error_of([&] { store.read_integer("Port"); }), "Impossible de lire la valeur 'Port' dans le registre");
    EXPECT_THROW(store.read_float("LastAlpha"), DriverError);
    EXPECT_THROW(store.read_bool("DIR_AD"), DriverError);
    EXPECT_EQ(store.read_string("FirmwareFile"), "");
}

TEST_F(SettingsStoreTest, EveryOperationOpensAndClosesTheKey) {
    store.write_integer("A", 1);
    store.read_integer("A");
    store.exists("A");
    store.migrate_integer("B", "S", "B", 2);
    // Four operations give four opens, and no key is held open between calls.
    EXPECT_EQ(registry.open_count(), 4);
    EXPECT_EQ(registry.open_keys(), 0);
    EXPECT_THROW(store.read_integer("missing"), DriverError);
    EXPECT_EQ(registry.open_keys(), 0) << "closed on the error path too";
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeOpenedOrWrittenIsAnError) {
    // Write failure is checked before open failure is switched on, since a failed open would hide
    // it.
    registry.set_fail_write(true);
    EXPECT_EQ(error_of([&] { store.write_bool("LogEnabled", true); }), "Impossible d'écrire la valeur 'LogEnabled' dans le registre");
    registry.set_fail_open(true);
    EXPECT_EQ(error_of([&] { store.exists("Port"); }), "Impossible d'ouvrir la clé de registre 'SOFTWARE\\VEXAII'");
}

TEST_F(SettingsStoreTest, MigrationPrefersTheRegistry) {
    put_ini("[Configuration]\nPort=9\n");
    registry.put("Port", RegistryValue::from_dword(4));
    // The registry's 4 wins over the ini's 9 and is left as it was.
    EXPECT_EQ(store.migrate_integer("Port", "Configuration", "Port", 1), 4);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(4));
}

TEST_F(SettingsStoreTest, MigrationWritesTheIniValueInTheRegistryType) {
    put_ini("[Configuration]\nPort=9\nFirmwareFile=C:\\f.hex\nLastAlpha=1.5\n[Parameters]\nDIR_AD=5\nAccel_AD=2\n");
    EXPECT_EQ(store.migrate_integer("Port", "Configuration", "Port", 1), 9);
    // DIR_AD=5 in the ini migrates as true and is stored as DWORD 1.
    EXPECT_TRUE(store.migrate_bool("DIR_AD", "Parameters", "DIR_AD", false));
    EXPECT_EQ(store.migrate_string("FirmwareFile", "Configuration", "FirmwareFile", ""), "C:\\f.hex");
    // The _text variants parse the ini text as a number; 1.5 lands as eight binary bytes and 2 as
    // a DWORD.
    EXPECT_EQ(store.migrate_float_text("LastAlpha", "Configuration", "LastAlpha", "0"), 1.5);
    EXPECT_EQ(store.migrate_integer_text("Accel_AD", "Parameters", "Accel_AD", "0"), 2);
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(9));
    EXPECT_EQ(registry.get("DIR_AD"), RegistryValue::from_dword(1));
    EXPECT_EQ(registry.get("FirmwareFile"), RegistryValue::from_string("C:\\f.hex"));
    EXPECT_EQ(registry.get("LastAlpha"), RegistryValue::from_binary(bytes_of(1.5)));
    EXPECT_EQ(registry.get("Accel_AD"), RegistryValue::from_dword(2));
}

TEST_F(SettingsStoreTest, MigrationOfTextThatIsNotANumber) {
    put_ini("[Parameters]\nBacklash=vingt\nResol_AD=beaucoup\nAccel_AD=deux\n[Pointage]\nRayon_minimal=?\n");
    // Text migrations throw on a non-number and write nothing. The plain migrate_integer and
    // migrate_float fall back to their defaults for the same kind of text.
    EXPECT_EQ(error_of([&] { store.migrate_float_text("Backlash", "Parameters", "Backlash", "20"); }),
              "'vingt' n'est pas une valeur numérique correcte");
    EXPECT_EQ(error_of([&] { store.migrate_integer_text("Accel_AD", "Parameters", "Accel_AD", "0"); }),
              "'deux' n'est pas une valeur numérique correcte");
    EXPECT_FALSE(registry.get("Backlash")) << "nothing written on a conversion error";
    EXPECT_FALSE(registry.get("Accel_AD"));
    EXPECT_EQ(store.migrate_integer("Resol_AD", "Parameters", "Resol_AD", 4608000), 4608000);
    EXPECT_EQ(store.migrate_float("Rayon_minimal", "Pointage", "Rayon_minimal", 0.5), 0.5);
}

// The poll thread writes the pier side at every pass while the host's thread reads and writes
// other values: each access has its own key and every write is seen whole.
TEST_F(SettingsStoreTest, ConcurrencyOfThePollsWritesAndTheHostsReads) {
    // Written before the thread starts, so every read below must see exactly 0.5.
    store.write_float("LastAlpha", 0.5);
    std::thread poll([&] {
        for (int i = 0; i < 2000; ++i) ASSERT_TRUE(WriteRegistryBool(registry, "TelescopeZenithOuest", i % 2 == 0));
    });
    for (int i = 0; i < 2000; ++i) {
        store.write_integer("Port", i % 256);
        EXPECT_EQ(store.read_float("LastAlpha"), 0.5);
        // exists and get are separate accesses, so the value is read again and checked to be a
        // whole boolean DWORD.
        if (store.exists("TelescopeZenithOuest")) {
            const auto side = registry.get("TelescopeZenithOuest");
            ASSERT_TRUE(side);
            EXPECT_LE(side->dword, 1u);
        }
    }
    poll.join();
    // The last main pass writes 1999 % 256 = 207; the poll's last pass, i = 1999, writes false.
    EXPECT_EQ(store.read_integer("Port"), 1999 % 256);
    EXPECT_FALSE(store.read_bool("TelescopeZenithOuest"));
    EXPECT_EQ(registry.open_keys(), 0);
}

}  // namespace
}  // namespace vexa::config
