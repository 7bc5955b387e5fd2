/*
 * Checks MemoryRegistry, a settings store held in memory or in a file. It keeps case-insensitive
 * names, counts opens and open key handles, and can be set to fail opens or writes. It also checks
 * ListSerialPorts and WriteRegistryBool against it. The tests observe the store through get, names
 * and the counters as well as through open key handles.
 */
#include "platform/portable/memory_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/registry_helpers.h"
#include "support/test_platform.h"

namespace vexa::platform {
namespace {

using vexa::testing::TempFolder;

// open_keys counts live handles and drops when the handle leaves its scope, while open_count keeps
// the total of opens.
TEST(MemoryRegistry, TheKeyIsCreatedByTheFirstOpen) {
    MemoryRegistry registry;
    EXPECT_FALSE(registry.key_exists());
    {
        const auto key = registry.open_settings();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(registry.open_keys(), 1);
    }
    EXPECT_TRUE(registry.key_exists());
    EXPECT_EQ(registry.open_keys(), 0);
    EXPECT_EQ(registry.open_count(), 1);
}

// A second write under another casing replaces the value but not the name: names() keeps the first
// spelling.
TEST(MemoryRegistry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    MemoryRegistry registry;
    const auto key = registry.open_settings();
    ASSERT_TRUE(key->write("Angle_horaire_critique_Est", RegistryValue::from_dword(1)));
    ASSERT_TRUE(key->write("ANGLE_HORAIRE_CRITIQUE_EST", RegistryValue::from_dword(2)));
    EXPECT_TRUE(key->exists("angle_horaire_critique_est"));
    EXPECT_EQ(key->read("Angle_Horaire_Critique_Est"), RegistryValue::from_dword(2));
    EXPECT_EQ(registry.names(), std::vector<std::string>{"Angle_horaire_critique_Est"});
    EXPECT_FALSE(key->read("Angle_horaire_critique_Ouest"));
}

// A refused write returns false and keeps the old value. A refused open returns nullptr, which
// makes WriteRegistryBool return false.
TEST(MemoryRegistry, FaultsAreReportedAndLoseNothing) {
    MemoryRegistry registry;
    registry.put("Port", RegistryValue::from_dword(4));
    registry.set_fail_write(true);
    EXPECT_FALSE(registry.open_settings()->write("Port", RegistryValue::from_dword(5)));
    EXPECT_EQ(registry.get("Port"), RegistryValue::from_dword(4));
    registry.set_fail_open(true);
    EXPECT_EQ(registry.open_settings(), nullptr);
    EXPECT_FALSE(WriteRegistryBool(registry, "TelescopeZenithOuest", true));
}

// Values of every kind, including an empty string, must survive after the writer is destroyed,
// under names read in another case. Another object on the same file then changes a value, and
// reader must see the change.
TEST(MemoryRegistry, AFileBackedRegistrySurvivesItsObjectAndSeesOtherWriters) {
    TempFolder folder;
    const std::string file = folder.path() + "registry.txt";
    const std::vector<RegistryValue> values = {
        RegistryValue::from_dword(0xFFFFFFFF), RegistryValue::from_binary({1, 2, 3, 4, 5, 6, 7, 8}),
        RegistryValue::from_string("C:\\été\\firmware.hex"), RegistryValue::from_expand_string("%HOME% x"),
        RegistryValue::other({9}), RegistryValue::from_string("")};
    {
        MemoryRegistry writer(file);
        EXPECT_FALSE(writer.key_exists());
        const auto key = writer.open_settings();
        for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(key->write("Value " + std::to_string(i), values[i]));
    }
    MemoryRegistry reader(file);
    MemoryRegistry other(file);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(reader.open_settings()->read("value " + std::to_string(i)), values[i]) << i;
    ASSERT_TRUE(other.open_settings()->write("Value 0", RegistryValue::from_dword(7)));
    EXPECT_EQ(reader.open_settings()->read("Value 0"), RegistryValue::from_dword(7));
}

// A file that fails to parse makes open_settings return nullptr, and the file keeps its exact
// bytes.
TEST(MemoryRegistry, AMalformedFileIsNotOpenedNorOverwritten) {
    TempFolder folder;
    const std::string file = folder.path() + "registry.txt";
    std::ofstream(file) << "4 0100 Port\n";  // a DWORD of two bytes
    MemoryRegistry registry(file);
    EXPECT_EQ(registry.open_settings(), nullptr);
    EXPECT_EQ(vexa::testing::read_file(file), "4 0100 Port\n");
}

// Each name gives the number after "COM", appended after the existing entries. A bare "COM" gives
// nothing and duplicates are kept. Without the key the list is left as it was.
TEST(ListSerialPorts, AppendsEachDeclaredPortInRegistryOrder) {
    MemoryRegistry registry;
    std::vector<std::string> list = {"kept"};
    ListSerialPorts(registry, list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"}) << "no key: list unchanged";

    registry.set_serial_comm(std::vector<std::string>{"COM12", "COM1", "COM", "COM12"});
    ListSerialPorts(registry, list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "12", "1", "12"}));
}

// Only com names with a number count, lower case accepted. The result is 1 then 12 whatever order
// the folder lists them in, and a missing folder adds nothing.
TEST(ListSerialPorts, ThePortableSystemListReadsAFolderOfComLinks) {
    TempFolder folder;
    for (const char* name : {"com12", "com1", "lpt1", "comx", "c:"}) std::ofstream(folder.path() + name) << "";
    MemoryRegistry registry;
    registry.set_serial_comm_folder(folder.path());
    std::vector<std::string> list;
    ListSerialPorts(registry, list);
    EXPECT_EQ(list, (std::vector<std::string>{"1", "12"}));
    registry.set_serial_comm_folder(folder.path() + "absent");
    ListSerialPorts(registry, list);
    EXPECT_EQ(list.size(), 2u);
}

// The bool is stored as DWORD 1 or 0 under a case-insensitive name. Each call opens the key once
// and closes it before returning.
TEST(WriteRegistryBool, WritesADwordAndClosesTheKey) {
    MemoryRegistry registry;
    EXPECT_TRUE(WriteRegistryBool(registry, "TelescopeZenithOuest", true));
    EXPECT_EQ(registry.get("TelescopeZenithOuest"), RegistryValue::from_dword(1));
    EXPECT_TRUE(WriteRegistryBool(registry, "telescopezenithouest", false));
    EXPECT_EQ(registry.get("TelescopeZenithOuest"), RegistryValue::from_dword(0));
    EXPECT_EQ(registry.open_count(), 2);
    EXPECT_EQ(registry.open_keys(), 0);
}

}  // namespace
}  // namespace vexa::platform
