// The whole-file check of Intel-HEX firmware files and the loader packets built from records.
#include "config/intel_hex.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/firmware_loader.h"
#include "hex_fixtures.h"
#include "support/test_platform.h"

namespace vexa::config {
namespace {

using testing::DamagedFiles;
using testing::HexLine;

TEST(IntelHex, SoundFileGivesItsRecordsInOrder) {
    const HexImage image = ParseIntelHex(testing::SoundHexFile());
    EXPECT_EQ(image.total_lines, 5);
    ASSERT_EQ(image.records.size(), 5u);
    EXPECT_EQ(image.records[0].type, HexRecordType::ExtendedLinearAddress);
    EXPECT_EQ(image.records[1].line, 2);
    EXPECT_EQ(image.records[1].type, HexRecordType::Data);
    EXPECT_EQ(image.records[1].address, 0x0000);
    EXPECT_EQ(image.records[1].data, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    EXPECT_EQ(image.records[3].address, 0x400E);
    EXPECT_EQ(image.records[4].type, HexRecordType::EndOfFile);
}

// Two records with trailing spaces and bare LF, then "\n" and "\r\n". That makes four lines: the
// trailing spaces and the two blank lines at the end are all accepted, and only the two records
// are kept.
TEST(IntelHex, LowerCaseDigitsBareLineFeedsAndTrailingBlankLinesAreAccepted) {
    std::string text;
    for (const auto& l : {HexLine(0, 0x0100, {0xAB, 0xCD}), testing::EndLine()}) {
        std::string lower = l;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += lower + "  \n";
    }
    text += "\n\r\n";
    const HexImage image = ParseIntelHex(text);
    EXPECT_EQ(image.total_lines, 4);
    ASSERT_EQ(image.records.size(), 2u);
    EXPECT_EQ(image.records[0].data, (std::vector<uint8_t>{0xAB, 0xCD}));
}

// Type 2 carries segment 0x0100, which is multiplied by 16, so the second data record at 0x0010
// lands at 0x1010. Its packet uses word address 0x1010 / 2 = 0x0808, count 2 and data sum 3 + 4 =
// 7, then the bytes of the word swapped.
TEST(IntelHex, ExtendedAddressesBelow64KiBPlaceTheDataWhereTheyPoint) {
    const std::string text = HexLine(4, 0, {0, 0}) + "\n" + HexLine(0, 0x0010, {1, 2}) + "\n" +
                             HexLine(2, 0, {0x01, 0x00}) + "\n" + HexLine(0, 0x0010, {3, 4}) + "\n" +
                             testing::EndLine() + "\n";
    const HexImage image = ParseIntelHex(text);
    ASSERT_EQ(image.records.size(), 5u);
    EXPECT_EQ(image.records[1].absolute, 0x0010u);
    EXPECT_EQ(image.records[3].absolute, 0x1010u) << "segment 0x0100 adds 0x1000";
    EXPECT_EQ(loader::DataPacket(image.records[3]),
              (std::vector<uint8_t>{0xE3, 0x08, 0x08, 0x02, 0x07, 0x04, 0x03}))
        << "sent at word 0x0808, not at the offset's word 0x0008";
}

// Each case must throw HexFileError naming both its line and its full message text.
TEST(IntelHex, EveryDamagedFileIsRefusedNamingItsLineAndReason) {
    for (const auto& damaged : DamagedFiles()) {
        try {
            ParseIntelHex(damaged.text);
            ADD_FAILURE() << damaged.name << " was accepted";
        } catch (const HexFileError& e) {
            EXPECT_EQ(e.line(), damaged.line) << damaged.name;
            EXPECT_EQ(std::string(e.what()), damaged.message) << damaged.name;
        }
    }
}

TEST(IntelHex, FileThatCannotBeOpenedIsNamedInTheMessage) {
    vexa::testing::TempFolder folder;
    const std::string missing = folder.path() + "absent.hex";
    try {
        ReadIntelHexFile(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const HexFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Impossible d'ouvrir le fichier firmware '" + missing + "' !");
        EXPECT_EQ(e.line(), 0);
    }
    EXPECT_THROW(ReadIntelHexFile(folder.path()), HexFileError) << "a folder is not a file";
}

// A name with a space and an accented letter must open. The second write truncates the file and
// replaces it with the first damaged case.
TEST(IntelHex, FileIsReadFromDiskAndCheckedWhole) {
    vexa::testing::TempFolder folder;
    const std::string path = folder.path() + "firmware é.hex";
    std::ofstream(path, std::ios::binary) << testing::SoundHexFile();
    EXPECT_EQ(ReadIntelHexFile(path).records.size(), 5u);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << DamagedFiles().front().text;
    EXPECT_THROW(ReadIntelHexFile(path), HexFileError);
}

// Packet layout: E3, high and low byte of the word address (byte address / 2), byte count, then
// the low byte of the data sum. The data follows with each two-byte pair swapped, so 16 data bytes
// make 21 bytes.
TEST(FirmwareLoaderPacket, SixteenByteRecordIsSentWordsSwappedWithTheSumOfItsData) {
    const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                       0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const HexImage image = ParseIntelHex(HexLine(0, 0x0000, data) + "\n" + testing::EndLine() + "\n");
    const auto packet = loader::DataPacket(image.records[0]);
    ASSERT_TRUE(packet);
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    const std::vector<uint8_t> expected = {0xE3, 0x00, 0x00, 0x10, static_cast<uint8_t>(sum & 0xFF),
                                           0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE,
                                           0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
    EXPECT_EQ(*packet, expected);
    EXPECT_EQ(packet->size(), 0x10u + 5);
}

// Byte addresses 0x4000 to 0x41FE give no packet, while 0x3FFE and 0x4200 on either side do. The
// odd address 0x0011 halves down to word 0x0008, and the sum 0xAA + 0x55 is 0xFF.
TEST(FirmwareLoaderPacket, IdentificationAndConfigurationWordsAreNotSent) {
    struct Case {
        uint16_t byte_address;
        bool sent;
        uint8_t high, low;
    };
    const Case cases[] = {{0x3FFE, true, 0x1F, 0xFF}, {0x4000, false, 0, 0}, {0x400E, false, 0, 0},
                          {0x41FE, false, 0, 0},      {0x4200, true, 0x21, 0x00}, {0x0011, true, 0x00, 0x08}};
    for (const auto& c : cases) {
        // Both address fields are set to the same value, so the packet address does not depend on
        // which one DataPacket reads.
        HexRecord record{1, HexRecordType::Data, c.byte_address, c.byte_address, {0xAA, 0x55}};
        const auto packet = loader::DataPacket(record);
        ASSERT_EQ(packet.has_value(), c.sent) << std::hex << c.byte_address;
        if (c.sent) {
            EXPECT_EQ(*packet, (std::vector<uint8_t>{0xE3, c.high, c.low, 0x02, 0xFF, 0x55, 0xAA})) << std::hex
                                                                                                  << c.byte_address;
        }
    }
    HexRecord extended{1, HexRecordType::ExtendedLinearAddress, 0, 0, {0, 0}};
    EXPECT_FALSE(loader::DataPacket(extended)) << "only data records make packets";
}

}  // namespace
}  // namespace vexa::config
