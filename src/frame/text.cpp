/*
 * Formats numbers and text without the C locale: general and fixed float text from to_chars,
 * upper-case hex, strict integer and double parsing, escaping of device bytes, and UTF-8/UTF-16
 * conversion with U+FFFD for malformed input. format_args is a small printf: it reads each % spec
 * into a Spec, converts the next FormatArg by the spec's letter, and pads the result to the width.
 * The letter picks the kind of text; the argument's kind only decides how its value is read.
 */
#include "frame/text.h"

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
    // The text is split at the exponent so that trailing zeros are trimmed only from the mantissa;
    // e.g. "1.50000e-05" becomes mantissa "1.5" and exponent "e-05".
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
        exponent = std::string("E") + (sign == '-' ? "-" : "") + digits;
    }
    return mantissa + exponent;
}

std::string fixed(double value, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // A conversion that does not fit the 400-character buffer gives "NAN".
    if (res.ec != std::errc()) return "NAN";
    return std::string(buf, res.ptr);
}

std::string hex_upper(uint64_t value, int width) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string s(buf, res.ptr);
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Pads with leading zeros up to width but never cuts: hex_upper(10, 4) gives "000A" and
    // hex_upper(0x1ABC, 2) gives "1ABC".
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

std::optional<int64_t> parse_int(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Surrounding spaces and one leading '+' are dropped, since from_chars accepts '-' but not
    // '+'. The whole remainder must be consumed, so "12a" or "1 2" give empty, and an out-of-range
    // value gives empty through res.ec.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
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
    // Infinities and NaN are also rejected, which from_chars would otherwise accept from "inf" or
    // "nan".
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string escaped_bytes(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is doubled so that a received literal "\x0A" cannot be mistaken for an
        // escaped byte.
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

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Defaults to U+FFFD over one byte: a bad lead byte or a truncated sequence loses only
        // that byte, and decoding resumes at the next one.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
        auto bits = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | bits(1);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((c & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((c & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
            len = 4;
        }
        i += len;
        // Code points above 0xFFFF become a surrogate pair, e.g. U+1F600 becomes 0xF600 and then
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // Only a high surrogate followed by a low one is combined; a lone surrogate is written on
        // its own as a three-byte sequence.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        }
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
    return out;
}

namespace {

// One parsed conversion: the '-', '0' and '+' flags, the field width, the precision (−1 when no
// '.' was given) and the conversion letter.
struct Spec {
    bool left = false, zero = false, plus = false;
    int width = 0;
    int precision = -1;
    char conv = 0;
};

std::string pad(std::string s, const Spec& spec) {
    if (static_cast<int>(s.size()) >= spec.width) return s;
    const size_t n = static_cast<size_t>(spec.width) - s.size();
    if (spec.left) return s + std::string(n, ' ');
    // '0' pads after a leading sign, so "%05d" of −42 gives "-0042". '-' wins over '0', and %s is
    // never zero-padded.
    if (spec.zero && spec.conv != 's') {
        const size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        s.insert(at, n, '0');
        return s;
    }
    return std::string(n, ' ') + s;
}

std::string convert(const FormatArg& a, const Spec& spec) {
    switch (spec.conv) {
        case 'd':
        case 'i':
        case 'u': {
            // A double given to %d is truncated toward zero. Precision pads with leading zeros
            // over the whole text, sign included, e.g. "%.3d" of 7 gives "007".
            const int64_t v = a.kind == FormatArg::Kind::Double ? static_cast<int64_t>(a.d) : a.i;
            std::string s = std::to_string(v);
            if (spec.plus && v >= 0) s.insert(0, "+");
            if (spec.precision > 0 && static_cast<int>(s.size()) < spec.precision)
                s.insert(0, static_cast<size_t>(spec.precision) - s.size(), '0');
            return s;
        }
        case 'x':
        case 'X': {
            // Hex takes the low 32 bits, so −1 prints as "FFFFFFFF".
            const auto v = static_cast<uint64_t>(static_cast<uint32_t>(a.i));
            // Upper-case digits for both spellings, as the driver's message formats expect.
            return hex_upper(v, spec.precision > 0 ? spec.precision : 1);
        }
        case 'f': {
            const double v = a.kind == FormatArg::Kind::Double ? a.d : static_cast<double>(a.i);
            // %f with no precision uses six decimals.
            std::string s = fixed(v, spec.precision < 0 ? 6 : spec.precision);
            if (spec.plus && v >= 0) s.insert(0, "+");
            return s;
        }
        // %g ignores precision and goes through general(); an integer argument prints as its plain
        // decimal.
        case 'g': return a.kind == FormatArg::Kind::Double ? general(a.d) : std::to_string(a.i);
        case 's':
            if (a.kind == FormatArg::Kind::Text) return a.s;
            return a.kind == FormatArg::Kind::Double ? general(a.d) : std::to_string(a.i);
        // An unknown letter yields empty text, yet it still uses up an argument.
        default: return {};
    }
}

}  // namespace

std::string format_args(std::string_view fmt, const FormatArg* args, size_t count) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        // "%%" prints one '%' and uses no argument.
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        Spec spec;
        size_t j = i + 1;
        for (; j < fmt.size() && (fmt[j] == '-' || fmt[j] == '0' || fmt[j] == '+'); ++j) {
            if (fmt[j] == '-') spec.left = true;
            if (fmt[j] == '0') spec.zero = true;
            if (fmt[j] == '+') spec.plus = true;
        }
        for (; j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j])); ++j) spec.width = spec.width * 10 + (fmt[j] - '0');
        if (j < fmt.size() && fmt[j] == '.') {
            spec.precision = 0;
            for (++j; j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j])); ++j)
                spec.precision = spec.precision * 10 + (fmt[j] - '0');
        }
        // A spec cut off at the end of fmt ends the output there, and the partial spec is dropped.
        if (j >= fmt.size()) break;
        spec.conv = fmt[j];
        i = j;
        // Specs beyond the supplied arguments print nothing, and extra arguments are ignored.
        // count excludes the trailing FormatArg(0) that format appends to keep the array
        // non-empty.
        if (next < count) out += pad(convert(args[next++], spec), spec);
    }
    return out;
}

}  // namespace vexa::text
