/*
 * Turns the text of an Intel-HEX file into checked records, refusing the whole file with a
 * HexFileError at the first fault. ParseIntelHex splits the text into lines, trims each line's end
 * and hands every line up to the end record to DecodeRecord. DecodeRecord decodes the digit pairs
 * through DecodeDigits and checks the count, checksum, type and length. AddressCheck then carries
 * the base set by extended-address records from line to line and fills in each data record's
 * absolute address. ReadIntelHexFile checks the file's kind and size before reading it whole and
 * parsing it.
 */
#include "config/intel_hex.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/text.h"

namespace vexa::config {

namespace {

namespace fs = std::filesystem;

// Opening text of every refusal raised through Refuse; the line number and the reason follow it.
constexpr const char* kRefused = "Fichier HEX refusé, rien n'a été envoyé au module.\r\n";
// ":" LL AAAA TT CC: the shortest record line.
constexpr std::size_t kShortestRecord = 11;
// A data record may end exactly at this address but not past it.
constexpr uint32_t kLoaderAddressSpace = 0x10000;

// Never returns. The line is kept in the error as well as in the message, so the caller can use
// it.
[[noreturn]] void Refuse(int line, const std::string& reason) {
    throw HexFileError(line, std::string(kRefused) + text::format("Ligne %d : ", line) + reason);
}

std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// Strips CR, spaces and tabs from the end only. CR LF endings and trailing blanks pass, while a
// leading blank still fails the colon test.
std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits on LF only, and a final LF adds no empty line. "a\nb\n" gives two lines, "a\n\n" gives
// "a" and one empty line, and an empty text gives none.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The bytes of a record line after its colon; the line is known to be non-empty with a colon.
std::vector<uint8_t> DecodeDigits(std::string_view line, int number) {
    // Eleven characters are the colon plus five bytes (count, two address bytes, type, checksum),
    // the most DecodeRecord indexes without a count. ":00000001FF" is exactly this length.
    if (line.size() < kShortestRecord) {
        Refuse(number, text::format("ligne trop courte pour un enregistrement (%d caractères).",
                                    static_cast<int>(line.size())));
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (!HexDigit(line[i])) {
            Refuse(number, text::format("caractère non hexadécimal en colonne %d.", static_cast<int>(i + 1)));
        }
    }
    if ((line.size() - 1) % 2 != 0) Refuse(number, "nombre impair de chiffres hexadécimaux.");
    std::vector<uint8_t> bytes;
    bytes.reserve((line.size() - 1) / 2);
    // The checks above guarantee whole pairs of valid digits, so each dereferenced HexDigit holds
    // a value.
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>((*HexDigit(line[i]) << 4) | *HexDigit(line[i + 1])));
    }
    return bytes;
}

// Fixed data length of each non-data type; DecodeRecord only calls this for types other than Data.
std::size_t ExpectedLength(HexRecordType type) {
    switch (type) {
        case HexRecordType::EndOfFile: return 0;
        case HexRecordType::ExtendedSegmentAddress:
        case HexRecordType::ExtendedLinearAddress: return 2;
        case HexRecordType::StartSegmentAddress:
        case HexRecordType::StartLinearAddress: return 4;
        case HexRecordType::Data: break;
    }
    return 0;
}

HexRecord DecodeRecord(std::string_view line, int number) {
    const std::vector<uint8_t> bytes = DecodeDigits(line, number);
    const std::size_t count = bytes[0];
    // Count, two address bytes, type and checksum make five bytes beyond the data. A count of 0x10
    // therefore needs 21 bytes, which is 42 digits after the colon.
    if (bytes.size() != count + 5) {
        Refuse(number, text::format("le nombre d'octets annoncé (%s) ne correspond pas à la longueur de la ligne.",
                                    text::hex_upper(count, 2)));
    }
    // Sums every byte but the checksum. The cast turns 0x100 into 0 when the sum's low byte is 0.
    // For the end record 00 0000 01 the sum is 1, so its checksum must be FF.
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    const auto expected = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    if (bytes.back() != expected) {
        Refuse(number, text::format("somme de contrôle incorrecte (lue %s, attendue %s).",
                                    text::hex_upper(bytes.back(), 2), text::hex_upper(expected, 2)));
    }
    // Types above 05 are refused before the cast, so record.type only ever holds one of the six
    // listed types.
    if (bytes[3] > static_cast<uint8_t>(HexRecordType::StartLinearAddress)) {
        Refuse(number, text::format("type d'enregistrement inconnu (%s).", text::hex_upper(bytes[3], 2)));
    }
    HexRecord record;
    record.line = number;
    record.type = static_cast<HexRecordType>(bytes[3]);
    record.address = static_cast<uint16_t>((bytes[1] << 8) | bytes[2]);
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    // Checked before AddressCheck runs, so it can read data[0] and data[1] of an extended-address
    // record knowing both exist.
    if (record.type != HexRecordType::Data && count != ExpectedLength(record.type)) {
        Refuse(number, text::format("longueur incorrecte pour un enregistrement de type %s.",
                                    text::hex_upper(bytes[3], 2)));
    }
    return record;
}

// Tracks the upper address set by the extended-address records and checks that every data
// record lies within the loader's 64 KiB, in whole 16-bit words.
class AddressCheck {
public:
    void take(HexRecord& r) {
        switch (r.type) {
            case HexRecordType::ExtendedSegmentAddress:
                // A segment base is the value times 16 and a linear base the value times 65536.
                // Any linear value but 0000 therefore puts every later non-empty data record past
                // the limit.
                base_ = ((uint32_t{r.data[0]} << 8) | r.data[1]) << 4;
                break;
            case HexRecordType::ExtendedLinearAddress:
                base_ = ((uint32_t{r.data[0]} << 8) | r.data[1]) << 16;
                break;
            case HexRecordType::Data:
                if (r.data.size() % 2 != 0) {
                    Refuse(r.line, "enregistrement de données d'un nombre impair d'octets ; le module attend des "
                                   "mots de 16 bits.");
                }
                // The record's end is tested, not its start: 16 bytes at FFF0 end exactly at 10000
                // and pass, while 16 bytes at FFF2 are refused.
                if (base_ + r.address + r.data.size() > kLoaderAddressSpace) {
                    Refuse(r.line, "adresse au-delà des 64 Ko que le chargeur du module peut écrire.");
                }
                r.absolute = base_ + r.address;
                break;
            // Start-address and end records carry nothing this check uses.
            default:
                break;
        }
    }

private:
    uint32_t base_ = 0;
};

}  // namespace

HexImage ParseIntelHex(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    HexImage image;
    image.total_lines = static_cast<int>(lines.size());
    AddressCheck addresses;
    bool ended = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const std::string_view line = TrimEnd(lines[i]);
        // After the end record, only lines that are empty once trimmed may follow; they still
        // count in total_lines.
        if (ended) {
            if (!line.empty()) Refuse(number, "données après l'enregistrement de fin du fichier.");
            continue;
        }
        // A blank line before the end record is refused like any malformed line.
        if (line.empty()) throw HexFileError(number, text::format("Hex file error !\n\rEmpty line number %d !", number));
        if (line.front() != ':') {
            throw HexFileError(number,
                               text::format("Hex file error !\n\rLine number %d does not begin with the colon !", number));
        }
        HexRecord record = DecodeRecord(line, number);
        addresses.take(record);
        // The end record itself is kept in records; from then on the flag turns every later line
        // into a trailing-line check.
        ended = record.type == HexRecordType::EndOfFile;
        image.records.push_back(std::move(record));
    }
    if (!ended) {
        if (lines.empty()) throw HexFileError(0, std::string(kRefused) + "Le fichier est vide.");
        Refuse(image.total_lines, "le fichier se termine sans enregistrement de fin.");
    }
    return image;
}

HexImage ReadIntelHexFile(const std::string& path) {
    // Builds the path from u8string, so the bytes are taken as UTF-8 rather than in the platform's
    // narrow encoding.
    const fs::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const auto unreadable = [&] {
        return HexFileError(0, text::format("Impossible d'ouvrir le fichier firmware '%s' !", path));
    };
    if (!fs::is_regular_file(file, ec)) throw unreadable();
    const auto size = fs::file_size(file, ec);
    if (ec) throw unreadable();
    // The size is refused before any byte is read, so an oversized file is never loaded. The
    // message gives the limit in whole MiB.
    if (size > kMaxHexFileBytes) {
        throw HexFileError(0, text::format("Le fichier '%s' est trop volumineux pour un firmware (plus de %d Mo).",
                                           path, static_cast<int>(kMaxHexFileBytes / (1024 * 1024))));
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw unreadable();
    // Reads in binary mode so that CR bytes reach TrimEnd unchanged.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw unreadable();
    return ParseIntelHex(bytes);
}

}  // namespace vexa::config
