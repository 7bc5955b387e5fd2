/*
 * Checks the parameter file. SaveParameterFile writes the port under [Configuration] and every
 * axis field under [Parameters] in a fixed key order. LoadParameterFile reads them back into
 * ParameterFields, giving defaults for a missing or empty file. Section and key names load
 * regardless of case, and saving over a file keeps its unrelated lines. A bad value on save or a
 * bad key on load throws a DriverError naming it and leaves the file untouched. Each case works in
 * its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/parameter_file.h"
#include "base/driver_error.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

class ParameterFile : public ::testing::Test {
protected:
    // The folder path is joined without a separator, so it must already end with one.
    std::string path(const std::string& name) const { return folder.path() + name; }
    void put(const std::string& name, const std::string& content) const { std::ofstream(path(name)) << content; }
    std::string content(const std::string& name) const { return ::vexa::testing::read_file(path(name)); }

    // Axis 1 carries a three-decimal text ("19.787") and Accel -1, so the round trip shows that
    // texts are kept verbatim and the no-acceleration value survives.
    static ParameterFields sample() {
        ParameterFields f;
        f.axis[0] = {"53.480", "80.22", "26.74", "1000.00", "20000.00", "9216000", "360", 3, true, 50, 75, 100};
        f.axis[1] = {"0.00", "19.787", "19.79", "1280.00", "25600.00", "4608000", "180", -1, false, 25, 75, 50};
        f.Raquette = 1;
        f.PEC = true;
        return f;
    }

    ::vexa::testing::TempFolder folder;
};

TEST_F(ParameterFile, SaveThenLoadGivesBackEveryControl) {
    SaveParameterFile(path("monture.ini"), "7", sample());
    EXPECT_EQ(LoadParameterFile(path("monture.ini")), sample());
    const std::string text = content("monture.ini");
    // Texts are kept as typed; keys in the table's order.
    EXPECT_NE(text.find("V_Guidage_AD=53.480"), std::string::npos) << text;
    // Port appears before [Parameters], so the configuration section is written first.
    EXPECT_LT(text.find("[Configuration]"), text.find("Port=7"));
    EXPECT_LT(text.find("Port=7"), text.find("[Parameters]"));
    EXPECT_LT(text.find("DIR_AD="), text.find("A_Rapide_DEC="));
    EXPECT_LT(text.find("Accel_DEC=-1"), text.find("A_Guidage_AD=50"));
}

// A missing file is not an error; it yields the same defaults as an empty one.
TEST_F(ParameterFile, AMissingOrEmptyFileGivesTheDefaults) {
    const ParameterFields defaults = LoadParameterFile(path("absent.ini"));
    EXPECT_EQ(defaults.axis[0].Resol, "4608000");
    EXPECT_EQ(defaults.axis[1].Reduc, "360");
    EXPECT_EQ(defaults.axis[1].V_Point_R, "1");
    EXPECT_EQ(defaults.axis[0].Accel, 0);
    EXPECT_EQ(defaults.axis[1].A_Rapide, 25);
    EXPECT_FALSE(defaults.axis[0].DIR);
    EXPECT_FALSE(defaults.PEC);
    EXPECT_EQ(defaults.Raquette, 0);
    put("vide.ini", "");
    EXPECT_EQ(LoadParameterFile(path("vide.ini")), defaults);
}

// Lowercase "[parameters]" and "dir_ad" still load, and unused sections such as [Pointage] and
// [PEC] are passed over. Reduction uses the keys ReducAlpha and ReducDelta rather than the _AD and
// _DEC suffixes.
TEST_F(ParameterFile, TheSettingsIniFileLoads) {
    put("vexaII.ini",
        "[Configuration]\nPort=3\nFirmwareFile=C:\\vexa.hex\n"
        "[parameters]\ndir_ad=1\nDIR_DEC=0\nPEC_AD=0\nRaq_Can=1\nResol_AD=9216000\nResol_DEC=4608000\n"
        "ReducAlpha=360\nReducDelta=180\nV_Guidage_AD=106.959\nV_Guidage_DEC=0.00\nV_Corr_P_AD=133.70\n"
        "V_Corr_P_DEC=19.79\nV_Corr_M_AD=85.57\nV_Corr_M_DEC=19.79\nV_Point_L_AD=2560.00\nV_Point_L_DEC=1280.00\n"
        "V_Point_R_AD=51200.00\nV_Point_R_DEC=25600.00\nAccel_AD=2\nAccel_DEC=1\nA_Guidage_AD=50\nA_Guidage_DEC=25\n"
        "A_Lent_AD=75\nA_Lent_DEC=75\nA_Rapide_AD=100\nA_Rapide_DEC=100\n"
        "[Pointage]\nMonture_Allemande=1\n[PEC]\nActivated=0\n");
    const ParameterFields f = LoadParameterFile(path("vexaII.ini"));
    EXPECT_TRUE(f.axis[0].DIR);
    EXPECT_EQ(f.Raquette, 1);
    EXPECT_EQ(f.axis[0].Resol, "9216000");
    EXPECT_EQ(f.axis[1].Reduc, "180");
    EXPECT_EQ(f.axis[0].V_Guidage, "106.959");
    EXPECT_EQ(f.axis[1].V_Point_R, "25600.00");
    EXPECT_EQ(f.axis[0].Accel, 2);
    EXPECT_EQ(f.axis[1].A_Rapide, 100);
}

// The old V_Guidage_AD=9 line is replaced, not kept beside the new one, while [Pointage] survives.
TEST_F(ParameterFile, SavingOverAFileKeepsItsOtherLines) {
    put("p.ini", "[Pointage]\nMonture_Allemande=1\n[Parameters]\nV_Guidage_AD=9\n");
    SaveParameterFile(path("p.ini"), "2", sample());
    const std::string text = content("p.ini");
    EXPECT_NE(text.find("Monture_Allemande=1"), std::string::npos);
    EXPECT_EQ(text.find("V_Guidage_AD=9\n"), std::string::npos);
    EXPECT_EQ(LoadParameterFile(path("p.ini")), sample());
}

// Resolution must be a whole, non-empty number, and "256" and "COM3" are refused as ports. Each
// case is tried on a new and an existing file. The new file must not be created, and the existing
// one must stay byte for byte as it was.
TEST_F(ParameterFile, ABadFieldWritesNothingAndNamesIt) {
    struct Case {
        std::string port;
        std::function<void(ParameterFields&)> spoil;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"3", [](auto& f) { f.axis[0].Resol = "4608000.5"; }, "Resol_AD"},
        {"3", [](auto& f) { f.axis[1].Resol = ""; }, "Resol_DEC"},
        {"256", [](auto&) {}, "'256'"},
        {"COM3", [](auto&) {}, "'COM3'"},
    };
    put("existant.ini", "[Parameters]\nResol_AD=1\n");
    for (const auto& c : cases) {
        ParameterFields f = sample();
        c.spoil(f);
        for (const std::string name : {"nouveau.ini", "existant.ini"}) {
            try {
                SaveParameterFile(path(name), c.port, f);
                ADD_FAILURE() << c.named << " saved";
            } catch (const DriverError& e) {
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("Rien n'a été sauvé"), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(std::filesystem::exists(path("nouveau.ini")));
        EXPECT_EQ(content("existant.ini"), "[Parameters]\nResol_AD=1\n");
    }
}

// A non-numeric Accel_AD, Accel_DEC 4 and Port 300 are each refused, with the key named after "la
// clé".
TEST_F(ParameterFile, ABadKeyLoadsNothingAndNamesIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[Parameters]\nDIR_AD=1\nAccel_AD=douce\n", "Accel_AD"},
        {"[Parameters]\nAccel_DEC=4\n", "Accel_DEC"},
        {"[Configuration]\nPort=300\n[Parameters]\nDIR_AD=1\n", "Port"},
    };
    for (const auto& [text, key] : cases) {
        put("mauvais.ini", text);
        try {
            LoadParameterFile(path("mauvais.ini"));
            ADD_FAILURE() << key << " loaded";
        } catch (const DriverError& e) {
            EXPECT_NE(std::string(e.what()).find("la clé " + key), std::string::npos) << e.what();
        }
    }
    // Integer keys that are not numbers read as their defaults; the port is never applied.
    put("tolere.ini", "[Configuration]\nPort=abc\n[Parameters]\nResol_AD=beaucoup\nA_Lent_DEC=x\nAccel_AD=-1\n");
    // Resol and A_Lent fall back to 4608000 and 25, and Accel -1 is accepted as the
    // no-acceleration value.
    const ParameterFields f = LoadParameterFile(path("tolere.ini"));
    EXPECT_EQ(f.axis[0].Resol, "4608000");
    EXPECT_EQ(f.axis[1].A_Lent, 25);
    EXPECT_EQ(f.axis[0].Accel, -1);
}

}  // namespace
}  // namespace vexa::config
