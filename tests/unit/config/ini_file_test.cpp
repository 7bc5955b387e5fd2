/*
 * Checks IniFile, a reader and writer of sectioned key=value files. The tests cover
 * case-insensitive names, typed reads that fall back to their default, and writes that change one
 * line and keep every other byte. They also cover the line-end style, byte-order marks and UTF-16
 * encodings, and refusals that leave the file untouched. Every test starts from an empty temporary
 * folder and writes its input with put before reading through ini.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/driver_error.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

using vexa::testing::read_file;
using vexa::testing::TempFolder;

// Members are built in declaration order: folder, then path inside it, then ini on that path.
// Moving ini above path would hand it an unbuilt string.
class IniFileTest : public ::testing::Test {
protected:
    // Binary mode writes CR LF and odd bytes exactly as given, with no line-end translation.
    void put(const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    TempFolder folder;
    std::string path = folder.path() + "vexaII.ini";
    IniFile ini{path};
};

// A missing file is not an error: every typed read returns its default, and reading creates
// nothing on disk.
TEST_F(IniFileTest, MissingFileReadsAsDefaults) {
    EXPECT_FALSE(ini.read("Configuration", "Port"));
    EXPECT_EQ(ini.read_integer("Configuration", "Port", 1), 1);
    EXPECT_TRUE(ini.read_bool("Parameters", "DIR_AD", true));
    EXPECT_EQ(ini.read_float("Pointage", "Rayon_minimal", 0.25), 0.25);
    EXPECT_EQ(ini.read_string("Parameters", "Backlash", "20"), "20");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Section names are trimmed ("[ Parameters ]") and matched ignoring case. One pair of surrounding
// quotes, double or single, is removed, and the spaces inside the quotes are kept.
TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndValuesAreTrimmed) {
    put("[configuration]\r\n  PORT = 7 \r\n[ Parameters ]\r\nbacklash=\"12.5\"\r\nV_Guidage_AD='  3 '\r\n");
    EXPECT_EQ(ini.read_integer("Configuration", "Port", 1), 7);
    EXPECT_EQ(ini.read("PARAMETERS", "Backlash"), "12.5");
    EXPECT_EQ(ini.read("Parameters", "v_guidage_ad"), "  3 ");
    EXPECT_FALSE(ini.read("Parameters", "Port")) << "a key of another section does not count";
}

// A value counts only if it is a whole number that fits in int32_t: text, a decimal, 99999999999
// and an empty value all give the default. A bool read is an integer read, so non-numeric text
// also falls back.
TEST_F(IniFileTest, IntegersAndBoolsThatAreNotNumbersReadAsTheirDefault) {
    put("[P]\nA=12\nB=-4\nC=abc\nD=1.5\nE=99999999999\nF=\nG=2\nH=0\n");
    struct Case {
        const char* key;
        int32_t expected;
    };
    for (const Case c : {Case{"A", 12}, Case{"B", -4}, Case{"C", 77}, Case{"D", 77}, Case{"E", 77}, Case{"F", 77}}) {
        EXPECT_EQ(ini.read_integer("P", c.key, 77), c.expected) << c.key;
    }
    EXPECT_TRUE(ini.read_bool("P", "G", false)) << "any non-zero integer is true";
    EXPECT_FALSE(ini.read_bool("P", "H", true));
    EXPECT_TRUE(ini.read_bool("P", "C", true));
    EXPECT_FALSE(ini.read_bool("P", "C", false));
}

// Only a point separates decimals; "1,5" is not read as 1.5 and gives the default.
TEST_F(IniFileTest, FloatsUseThePointAndFallBackOnOtherText) {
    put("[P]\nA=0.125\nB=-1E-3\nC=1,5\nD=x\n");
    EXPECT_EQ(ini.read_float("P", "A", 9), 0.125);
    EXPECT_EQ(ini.read_float("P", "B", 9), -0.001);
    EXPECT_EQ(ini.read_float("P", "C", 9), 9);
    EXPECT_EQ(ini.read_float("P", "D", 9), 9);
}

// Writing replaces only the matched line, with the key spelled as in the call (PORT=12), and keeps
// comments, blank lines, lines without '=', CR LF ends and the same key in another section.
TEST_F(IniFileTest, WritingAKeyKeepsEveryOtherLine) {
    const std::string before =
        "; written by hand\r\n"
        "[Configuration]\r\n"
        "Port=3\r\n"
        "LastAlpha=1.25\r\n"
        "\r\n"
        "[Parameters]\r\n"
        "Backlash=20\r\n"
        "Unknown key without value\r\n"
        "[Other]\r\n"
        "port=5\r\n";
    put(before);
    ini.write_integer("configuration", "PORT", 12);
    std::string expected = before;
    expected.replace(expected.find("Port=3"), 6, "PORT=12");
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(ini.read_integer("Other", "Port", 0), 5);
}

// The file uses bare LF and its last line has no end. A new key is added after its section's last
// key-value line, before the blank line. A new section goes at the end after a blank line, and the
// new lines use the file's LF ends.
TEST_F(IniFileTest, NewKeysGoAtTheEndOfTheirSectionAndNewSectionsAtTheEnd) {
    put("[A]\nx=1\n\n[B]\ny=2");
    ini.write_string("A", "z", "3");
    ini.write_string("B", "w", "4");
    ini.write_string("C", "v", "5");
    EXPECT_EQ(read_file(path), "[A]\nx=1\nz=3\n\n[B]\ny=2\nw=4\n\n[C]\nv=5\n");
}

// With no file to copy from, the writer uses CR LF and puts a blank line between sections.
TEST_F(IniFileTest, ANewFileIsCreatedWithWindowsLineEnds) {
    ini.write_bool("Pointage", "Monture_Allemande", true);
    ini.write_float("Configuration", "LastAlpha", 0.1);
    EXPECT_EQ(read_file(path), "[Pointage]\r\nMonture_Allemande=1\r\n\r\n[Configuration]\r\nLastAlpha=0.1\r\n");
}

// Each value must read back equal to what was written, -0.0 and 1e300 included, with no comma. The
// shortest form drops a needless ".0", as 360 shows.
TEST_F(IniFileTest, FloatsAreWrittenInTheirShortestExactForm) {
    for (const double v : {0.1, -2.5, 1e-5, 3.141592653589793, 4608000.0, -0.0, 1e300}) {
        ini.write_float("F", "v", v);
        const auto text = ini.read("F", "v");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find(','), std::string::npos) << *text;
        EXPECT_EQ(ini.read_float("F", "v", 42), v) << *text;
    }
    EXPECT_EQ(float_text(0.5), "0.5");
    EXPECT_EQ(float_text(360), "360");
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedAndKept) {
    put("\xEF\xBB\xBF[Configuration]\r\nFirmwareFile=C:\\Fichiers\\été.hex\r\n");
    EXPECT_EQ(ini.read("Configuration", "FirmwareFile"), "C:\\Fichiers\\été.hex");
    ini.write_integer("Configuration", "Port", 2);
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBF[Configuration]\r\nFirmwareFile=C:\\Fichiers\\été.hex\r\nPort=2\r\n");
}

// The bytes of a text in UTF-16 with its byte-order mark, as Notepad saves "Unicode" files.
std::string utf16(const std::u16string& text, bool little_endian) {
    // Each char16_t unit is split into its low and high byte, and the pair is ordered by
    // endianness after the matching mark. For example, 'A' (0x0041) gives 41 00 in little-endian.
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const auto lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        out += little_endian ? lo : hi;
        out += little_endian ? hi : lo;
    }
    return out;
}

// put rewrites the whole file on each pass, so the big-endian pass does not see the little-endian
// one's writes. The whole file must come back in the encoding it was read in, new section
// included.
TEST_F(IniFileTest, Utf16FilesAreReadAndWrittenBackInUtf16) {
    for (const bool little_endian : {true, false}) {
        SCOPED_TRACE(little_endian ? "UTF-16LE" : "UTF-16BE");
        put(utf16(u"[Parameters]\r\nBacklash_Pause=3\r\nFichier=C:\\été.hex\r\n", little_endian));
        EXPECT_EQ(ini.read_integer("Parameters", "Backlash_Pause", 0), 3);
        EXPECT_EQ(ini.read("Parameters", "Fichier"), "C:\\été.hex");
        ini.write_float("Configuration", "LastAlpha", 1.5);
        ini.write_integer("Parameters", "Backlash_Pause", 4);
        EXPECT_EQ(read_file(path),
                  utf16(u"[Parameters]\r\nBacklash_Pause=4\r\nFichier=C:\\été.hex\r\n\r\n[Configuration]\r\nLastAlpha=1.5\r\n",
                        little_endian))
            << "no line in another encoding";
        EXPECT_EQ(ini.read_float("Configuration", "LastAlpha", 0), 1.5);
    }
}

// The 5-byte length keeps the embedded NULs; without it the literal would stop at the first one.
// "[Parameters" without its bracket does not open a section, and unreadable lines are skipped on
// reading and copied unchanged on writing.
TEST_F(IniFileTest, GarbageLinesAreSkippedAndKept) {
    const std::string garbage = std::string("\x01\x02\xFF\xFE junk\n[Parameters\n=orphan\nno equals sign\n[Parameters]\n") +
                                std::string("\0\0=\0\n", 5) + "Backlash=15\n\x80\x81=\x82\n";
    put(garbage);
    EXPECT_EQ(ini.read_float("Parameters", "Backlash", 20), 15);
    EXPECT_EQ(ini.read_integer("Parameters", "Backlash_Pause", 7), 7);
    ini.write_integer("Parameters", "Backlash_Pause", 2);
    EXPECT_EQ(ini.read_integer("Parameters", "Backlash_Pause", 7), 2);
    EXPECT_EQ(ini.read_float("Parameters", "Backlash", 20), 15);
    EXPECT_NE(read_file(path).find(std::string("\0\0=\0\n", 5)), std::string::npos) << "other lines kept as they were";
}

// NaN and both infinities throw DriverError, and the file keeps its earlier value byte for byte.
TEST_F(IniFileTest, AFloatThatIsNotFiniteIsNeverWritten) {
    put("[Configuration]\r\nLastAlpha=1.5\r\n");
    for (const double v : {std::nan(""), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ini.write_float("Configuration", "LastAlpha", v), DriverError);
    EXPECT_EQ(read_file(path), "[Configuration]\r\nLastAlpha=1.5\r\n");
}

// Bytes that are not valid UTF-8 are read as Windows-1252 and returned as UTF-8.
TEST_F(IniFileTest, AnsiTextFromOlderFilesReadsAsWindows1252) {
    put("[Configuration]\r\nFirmwareFile=C:\\\xE9t\xE9\x80.hex\r\n");
    EXPECT_EQ(ini.read("Configuration", "FirmwareFile"), "C:\\été€.hex");
}

// The write fails because the parent folder does not exist. The error names the failure, and the
// folder is not created to make the write work.
TEST_F(IniFileTest, AFileThatCannotBeWrittenRaisesAndChangesNothing) {
    IniFile nowhere(folder.path() + "missing-folder/vexaII.ini");
    try {
        nowhere.write_integer("Configuration", "Port", 3);
        FAIL() << "no error";
    } catch (const DriverError& e) {
        EXPECT_NE(std::string(e.what()).find("Impossible d'écrire"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "missing-folder"));
}

// A directory at the file's path makes the write throw without touching what is inside it, and
// reads still give defaults.
TEST_F(IniFileTest, APathThatIsNotAReadableFileIsNeverReplaced) {
    std::filesystem::create_directory(path);
    std::ofstream(path + "/keep") << "x";
    EXPECT_THROW(ini.write_integer("A", "x", 1), DriverError);
    EXPECT_EQ(read_file(path + "/keep"), "x");
    EXPECT_EQ(ini.read_integer("A", "x", 4), 4);
}

// A value holding a line break would add a section header of its own, so it is refused and the
// file is left as it was.
TEST_F(IniFileTest, AValueOnSeveralLinesIsRefused) {
    put("[A]\nx=1\n");
    EXPECT_THROW(ini.write_string("A", "x", "2\r\n[B]"), DriverError);
    EXPECT_EQ(read_file(path), "[A]\nx=1\n");
}

// After two writes the folder must hold only vexaII.ini.
TEST_F(IniFileTest, NoTemporaryFileIsLeftBehind) {
    ini.write_integer("A", "x", 1);
    ini.write_integer("A", "x", 2);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace vexa::config
