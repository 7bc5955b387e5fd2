/*
 * Formats numbers with std::to_chars and parses them with std::from_chars, neither of which
 * depends on the C locale, escapes device bytes for display, converts between UTF-8 and UTF-16,
 * and runs the printf-like formatter whose format has been matched to its arguments at compile
 * time. format_checked reads each conversion with read_conversion, turns the next argument into
 * text with convert and widens it with pad. The UTF-8 decoder returns a code point and a byte
 * length, so both conversions always move forward through their input.
 */
#include "base/text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vexa::text {

std::string general(double value) {
    char buf[64];
    // Shortest text of up to 15 significant digits, like the general float format.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    // Trim trailing zeros of the fraction ("0.500000000000000" does not occur with general,
    // but precision 15 keeps e.g. "0.1" exact as "0.1").
    const auto e = s.find_first_of("eE");
    std::string mantissa = s.substr(0, e);
    std::string exponent = e == std::string::npos ? "" : s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    if (!exponent.empty()) {
        // "e-05" -> "E-5", as the general format writes exponents.
        const char sign = exponent[1];
        std::string digits = exponent.substr(2);
        while (digits.size() > 1 && digits.front() == '0') digits.erase(digits.begin());
        // Example: 1e-05 splits into mantissa "1" and exponent "e-05", then becomes "1E-5"; 1e+20
        // becomes "1E20". The character after the e is always a sign in this output.
        exponent = std::string("E") + (sign == '-' ? "-" : "") + digits;
    }
    return mantissa + exponent;
}

std::string fixed(double value, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // Any conversion failure gives the text NAN rather than a partial number.
    if (res.ec != std::errc()) return "NAN";
    return std::string(buf, res.ptr);
}

std::string shortest(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string hex_upper(uint64_t value, int width) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string s(buf, res.ptr);
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Example: 255 with width 4 gives "ff", then "FF", then "00FF"; a longer number is never cut.
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

std::optional<int64_t> parse_int(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // from_chars accepts a leading '-' but not '+', so one '+' is dropped here; only spaces are
    // trimmed, not tabs.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed: "42x" and values beyond int64 give empty.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finiteness test rejects.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string escaped_bytes(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps a literal "\x" in the data apart from an escape; a carriage
        // return, for example, shows as \x0D.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += ch;
        } else {
            out += "\\x" + hex_upper(c, 2);
        }
    }
    return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;  // kReplacement for an ill-formed part
    size_t length;        // bytes read: the sequence, or the longest ill-formed start of one
};

// The UTF-8 sequence at `i`, by the table of well-formed byte sequences: the second byte's
// range depends on the first (no overlong forms, surrogates or values above U+10FFFF).
Decoded decode_utf8(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    size_t more = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0Fu;
        // After E0 the second byte must be at least A0 to refuse overlong forms; after ED at most
        // 9F, which excludes the surrogates.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07u;
        // After F0 the second byte must be at least 90 (overlong), after F4 at most 8F (above
        // U+10FFFF); F5 and up fall through to the replacement.
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {kReplacement, 1};
    }
    for (size_t k = 1; k <= more; ++k) {
        // The length returned is k, the lead plus its good continuation bytes, so the offending
        // byte is read again as a new start: E2 82 41 gives U+FFFD for E2 82, then 'A'.
        if (i + k >= s.size() || byte(k) < lo || byte(k) > hi) return {kReplacement, k};
        cp = (cp << 6) | (byte(k) & 0x3Fu);
        // Only the second byte has a narrowed range; later ones are always 80 to BF.
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, more + 1};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

}  // namespace

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so the output never
    // outgrows this reserve.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        i += d.length;
        // Example: U+1F600 gives v = F600, high unit D800 + 3D = D83D, low unit DC00 + 200 = DE00.
        if (d.code_point >= 0x10000) {
            const char32_t v = d.code_point - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.code_point));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // D83D followed by DE00 recombines to 10000 + F400 + 200 = U+1F600; a high surrogate at
        // the end or before a non-low unit counts as lone.
        if (is_high_surrogate(cp) && i + 1 < s.size() && is_low_surrogate(s[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

namespace detail {

namespace {

std::string pad(std::string s, const Conversion& c) {
    // Width is a minimum: a longer text is returned whole.
    if (static_cast<int>(s.size()) >= c.width) return s;
    const size_t n = static_cast<size_t>(c.width) - s.size();
    if (c.left) return s + std::string(n, ' ');
    // Zero padding goes after a leading sign, so "-5" at width 4 becomes "-005"; it does not apply
    // to %s or when '-' is given.
    if (c.zero && c.letter != 's') {
        const size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        s.insert(at, n, '0');
        return s;
    }
    return std::string(n, ' ') + s;
}

// The argument's text; its kind matches the letter, as the compile-time check made sure.
std::string convert(const Arg& a, const Conversion& c) {
    switch (c.letter) {
    case 'd':
    case 'i':
    case 'u': {
        std::string s = std::to_string(a.i);
        if (c.plus && a.i >= 0) s.insert(0, "+");
        // Precision is a least digit count: 7 with .3 gives "007".
        if (c.precision > 0 && static_cast<int>(s.size()) < c.precision) s.insert(0, static_cast<size_t>(c.precision) - s.size(), '0');
        return s;
    }
    case 'x':
    case 'X':
        // Upper-case digits for both spellings, as the driver's message formats expect.
        return hex_upper(static_cast<uint32_t>(a.i), c.precision > 0 ? c.precision : 1);
    case 'f': {
        std::string s = fixed(a.d, c.precision < 0 ? 6 : c.precision);
        if (c.plus && a.d >= 0) s.insert(0, "+");
        return s;
    }
    case 'g':
        return general(a.d);
    case 's':
        return std::string(a.s);
    default:
        // A letter outside the list gives empty text; format_fits refuses such letters in every
        // checked format.
        return {};
    }
}

}  // namespace

std::string format_checked(std::string_view fmt, const Arg* args, size_t count) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        const Conversion c = read_conversion(fmt, i);
        // A format cut off inside a conversion ends the output there.
        if (c.end == 0) break;
        // Points at the letter, so the loop's ++i resumes just past it.
        i = c.end - 1;
        // Arguments are taken in order; a conversion left without one prints nothing.
        if (next < count) out += pad(convert(args[next++], c), c);
    }
    return out;
}

}  // namespace detail

}  // namespace vexa::text
