/*
 * Formats dates and converts text without the system's locale: a day count since 1899 becomes a
 * Gregorian date through days since 1970, and UTF-8 becomes single bytes by keeping code points
 * below 256.
 */
#include <cmath>

#include "base/text.h"
#include "platform/locale.h"

namespace vexa::platform {

namespace {

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Counting from 1 March of year 0 puts the leap day at the end of each computed year; eras are
    // 400-year blocks of 146097 days, floored for days before that start.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

std::string short_date_long_time(double local_days) {
    const double whole_days = std::floor(local_days);
    // The 1e-4 ms added keeps a time stored a hair under a whole second, such as 12:00:00, from
    // flooring to 11:59:59.
    const auto ms_of_day = static_cast<int64_t>(std::floor((local_days - whole_days) * 86'400'000.0 + 1e-4));
    const auto secs = ms_of_day / 1000;
    int y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(static_cast<int64_t>(whole_days) - 25569, y, m, d);
    return text::format("%02d/%02d/%04d %02d:%02d:%02d", d, m, y, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string utf8_to_ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            // A two-byte sequence is decoded to its code point; e.g. C3 A9 gives 0xE9 and is kept
            // as that byte, C4 80 gives 0x100 and becomes '?'.
            out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
            i += 2;
        } else {
            // Longer sequences, stray continuation bytes and a lead byte with nothing after it
            // each become one '?', with their continuation bytes skipped.
            out.push_back('?');
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

}  // namespace vexa::platform
