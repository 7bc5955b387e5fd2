/*
 * Builds Intel-HEX text for the parser tests: HexLine assembles one record with its checksum,
 * SoundHexFile joins a few such records into a file the parser must accept, and DamagedFiles
 * derives each broken file from those same records by changing one character, line or record. Each
 * damaged case carries the 1-based line the error must name and the exact message text expected.
 */
#include "hex_fixtures.h"

#include "base/text.h"

namespace vexa::config::testing {

namespace {

using namespace std::string_literals;

// Prefix of most expected messages; the missing-colon and empty-line messages in the table do not
// carry it.
const std::string kRefused = "Fichier HEX refusé, rien n'a été envoyé au module.\r\n";

// Puts the end after every line, the last one included, so a joined file always ends with a line
// end; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

const std::vector<uint8_t> kWords = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

}  // namespace

// Fields go out in record order: count, four-digit address, type, data bytes, then the checksum
// over all of them, high address byte and low address byte counted separately.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The count field is a single byte, so data must stay at 255 bytes or fewer.
    const auto count = static_cast<uint8_t>(data.size());
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + text::hex_upper(count, 2) + text::hex_upper(address, 4) + text::hex_upper(type, 2);
    for (uint8_t b : data) {
        line += text::hex_upper(b, 2);
        sum += b;
    }
    // The checksum is the two's complement of the sum's low byte; for the end record, type 1 with
    // no data, the sum is 1 and 0x100 - 1 gives FF, which is EndLine's text. A low byte of 0 gives
    // 0x100, which the cast turns into 00.
    return line + text::hex_upper(static_cast<uint8_t>(0x100 - (sum & 0xFF)), 2);
}

// Five lines, each followed by CR LF, so the parser counts five lines and five records.
std::string SoundHexFile() {
    return Join({HexLine(4, 0, {0, 0}), HexLine(0, 0x0000, kWords), HexLine(0, 0x0010, {0xA5, 0x01}),
                 HexLine(0, 0x400E, {0x72, 0x3F}), EndLine()});
}

std::vector<DamagedFile> DamagedFiles() {
    const std::string first = HexLine(4, 0, {0, 0});
    const std::string data = HexLine(0, 0x0000, kWords);
    // A data digit changed (0x34 read as 0x31), the line checksum left as it was.
    std::vector<uint8_t> altered = kWords;
    altered[1] = 0x31;
    const std::string recomputed = HexLine(0, 0x0000, altered);
    // Body of the line rebuilt with the altered byte, ending with the checksum of the unaltered
    // line, so the stored sum no longer matches the data.
    const std::string flipped = recomputed.substr(0, recomputed.size() - 2) + data.substr(data.size() - 2);
    std::string bad_count = data;
    // Index 0 is the colon and indexes 1 and 2 hold the count, so this turns 08 into 09.
    bad_count[2] = '9';                                // LL 09 for eight data bytes
    const std::string odd_digits = data + "0";
    std::string wrong_type = HexLine(6, 0, {});
    std::string non_hex = data;
    // Data digits start at index 9, so index 14 is the second digit of the third data byte; the
    // message counts from 1 and names column 15.
    non_hex[14] = 'G';
    const std::string tail = "\x00\xFF\x13\x89garbage\x7F"s;
    return {
        {"flipped digit", Join({first, flipped, EndLine()}), 2,
         kRefused + "Ligne 2 : somme de contrôle incorrecte (lue " + data.substr(data.size() - 2) + ", attendue " +
             recomputed.substr(recomputed.size() - 2) + ")."},
        {"odd digit count", Join({first, odd_digits, EndLine()}), 2,
         kRefused + "Ligne 2 : nombre impair de chiffres hexadécimaux."},
        {"wrong byte count", Join({first, bad_count, EndLine()}), 2,
         kRefused + "Ligne 2 : le nombre d'octets annoncé (09) ne correspond pas à la longueur de la ligne."},
        {"missing end record", Join({first, data}), 2,
         kRefused + "Ligne 2 : le fichier se termine sans enregistrement de fin."},
        {"line without colon", Join({first, data.substr(1), EndLine()}), 2,
         "Hex file error !\n\rLine number 2 does not begin with the colon !"},
        {"empty line", Join({first, "", data, EndLine()}), 2, "Hex file error !\n\rEmpty line number 2 !"},
        {"five characters", Join({first, ":1000", EndLine()}), 2,
         kRefused + "Ligne 2 : ligne trop courte pour un enregistrement (5 caractères)."},
        {"binary garbage", Join({first, data}) + tail, 3,
         "Hex file error !\n\rLine number 3 does not begin with the colon !"},
        {"non-hexadecimal character", Join({first, non_hex, EndLine()}), 2,
         kRefused + "Ligne 2 : caractère non hexadécimal en colonne 15."},
        {"unknown record type", Join({first, wrong_type, EndLine()}), 2,
         kRefused + "Ligne 2 : type d'enregistrement inconnu (06)."},
        {"records after the end", Join({first, EndLine(), "", data}), 4,
         kRefused + "Ligne 4 : données après l'enregistrement de fin du fichier."},
        {"odd data byte count", Join({first, HexLine(0, 0x20, {1, 2, 3}), EndLine()}), 2,
         kRefused + "Ligne 2 : enregistrement de données d'un nombre impair d'octets ; le module attend des mots de "
                    "16 bits."},
        {"data above 64 KiB", Join({HexLine(4, 0, {0, 1}), data, EndLine()}), 2,
         kRefused + "Ligne 2 : adresse au-delà des 64 Ko que le chargeur du module peut écrire."},
        {"record across 64 KiB", Join({first, HexLine(0, 0xFFFC, kWords), EndLine()}), 2,
         kRefused + "Ligne 2 : adresse au-delà des 64 Ko que le chargeur du module peut écrire."},
        {"extended address of one byte", Join({first, HexLine(4, 0, {0}), EndLine()}), 2,
         kRefused + "Ligne 2 : longueur incorrecte pour un enregistrement de type 04."},
        {"empty file", "", 0, kRefused + "Le fichier est vide."},
    };
}

}  // namespace vexa::config::testing
