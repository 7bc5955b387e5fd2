// Locale-independent number formatting and text conversions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::text {

// General format with up to 15 significant digits and "." ("0.5", "4608000", "1E-5").
std::string general(double value);
// Fixed format with the given decimals, as "%1.3f" would print it with ".".
std::string fixed(double value, int decimals);
// Upper-case hexadecimal with at least `width` digits.
std::string hex_upper(uint64_t value, int width);

// Whole decimal number (optional sign); empty on anything else or overflow.
std::optional<int64_t> parse_int(std::string_view s);
// Decimal number with "." as separator; empty on anything else.
std::optional<double> parse_double(std::string_view s);

// Bytes received from a device, shown safely: printable ASCII as is, a backslash doubled, every
// other byte (control, zero, above 0x7E) as \xNN. The result holds no zero byte.
std::string escaped_bytes(std::string_view bytes);

std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

// One argument of `format`.
struct FormatArg {
    enum class Kind { Int, Double, Text } kind;
    int64_t i = 0;
    double d = 0;
    std::string s;
    FormatArg(int v) : kind(Kind::Int), i(v) {}
    FormatArg(unsigned v) : kind(Kind::Int), i(v) {}
    FormatArg(long v) : kind(Kind::Int), i(v) {}
    FormatArg(unsigned long v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : kind(Kind::Int), i(v) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(std::string v) : kind(Kind::Text), s(std::move(v)) {}
    FormatArg(const char* v) : kind(Kind::Text), s(v) {}
    FormatArg(std::string_view v) : kind(Kind::Text), s(v) {}
};

std::string format_args(std::string_view fmt, const FormatArg* args, size_t count);

// printf-style formatting of the driver's fixed message texts (%d, %s, %x/%X with flags and
// width, %f with precision, %%). Never depends on the C locale: "." is the decimal separator.
template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return format_args(fmt, list, sizeof...(Args));
}

}  // namespace vexa::text
