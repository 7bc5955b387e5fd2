// Locale-independent number formatting and text conversions: the driver's one text layer.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vexa::text {

// General format with up to 15 significant digits and "." ("0.5", "4608000", "1E-5").
std::string general(double value);
// Fixed format with the given decimals, as "%1.3f" would print it with ".".
std::string fixed(double value, int decimals);
// Shortest text that reads back as the same double ("0.1", "1e-05").
std::string shortest(double value);
// Upper-case hexadecimal with at least `width` digits.
std::string hex_upper(uint64_t value, int width);

// Whole decimal number (optional sign); empty on anything else or overflow.
std::optional<int64_t> parse_int(std::string_view s);
// Decimal number with "." as separator; empty on anything else.
std::optional<double> parse_double(std::string_view s);

// Bytes received from a device, shown safely: printable ASCII as is, a backslash doubled, every
// other byte (control, zero, above 0x7E) as \xNN. The result holds no zero byte.
std::string escaped_bytes(std::string_view bytes);

// UTF-8 <-> UTF-16. The result is always well-formed: each ill-formed part of the input (a stray
// or truncated UTF-8 sequence, an overlong form, an encoded surrogate, a value above U+10FFFF,
// a lone UTF-16 surrogate) becomes one U+FFFD REPLACEMENT CHARACTER, as the Unicode standard
// recommends; nothing ill-formed is passed through and nothing throws, so the conversions are
// safe in window procedures, painting and the error boundary. Well-formed text converts exactly.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

namespace detail {

enum class ArgKind { Integer, Floating, Text, Other };

template <class T>
consteval ArgKind kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return ArgKind::Other;
    } else if constexpr (std::is_integral_v<U> || (std::is_enum_v<U> && std::is_convertible_v<U, long long>)) {
        return ArgKind::Integer;
    } else if constexpr (std::is_floating_point_v<U>) {
        return ArgKind::Floating;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return ArgKind::Text;
    } else {
        return ArgKind::Other;
    }
}

// The kind of argument a conversion letter takes; Other for a letter the formatter lacks.
constexpr ArgKind kind_for(char conversion) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
        return ArgKind::Integer;
    case 'f':
    case 'g':
        return ArgKind::Floating;
    case 's':
        return ArgKind::Text;
    default:
        return ArgKind::Other;
    }
}

// One conversion of a format: %[flags -0+][width][.precision]letter.
struct Conversion {
    bool left = false, zero = false, plus = false;
    int width = 0;
    int precision = -1;
    char letter = 0;
    size_t end = 0;  // index just past the letter; 0 when the conversion is cut short
};

// Reads the conversion whose '%' is at `at`.
constexpr Conversion read_conversion(std::string_view fmt, size_t at) {
    Conversion c;
    size_t j = at + 1;
    for (; j < fmt.size() && (fmt[j] == '-' || fmt[j] == '0' || fmt[j] == '+'); ++j) {
        if (fmt[j] == '-') c.left = true;
        if (fmt[j] == '0') c.zero = true;
        if (fmt[j] == '+') c.plus = true;
    }
    for (; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; ++j) c.width = c.width * 10 + (fmt[j] - '0');
    if (j < fmt.size() && fmt[j] == '.') {
        c.precision = 0;
        for (++j; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; ++j) c.precision = c.precision * 10 + (fmt[j] - '0');
    }
    if (j >= fmt.size()) return c;
    c.letter = fmt[j];
    c.end = j + 1;
    return c;
}

// True when `fmt` is a well-formed format whose conversions take exactly `kinds`, in order.
template <size_t N>
constexpr bool format_fits(std::string_view fmt, const ArgKind (&kinds)[N], size_t count) {
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        const Conversion c = read_conversion(fmt, i);
        if (c.end == 0 || kind_for(c.letter) == ArgKind::Other) return false;
        if (next >= count || kinds[next] != kind_for(c.letter)) return false;
        ++next;
        i = c.end - 1;
    }
    return next == count;
}

template <class... Args>
constexpr bool fits(std::string_view fmt) {
    const ArgKind kinds[] = {kind_of<Args>()..., ArgKind::Other};
    return format_fits(fmt, kinds, sizeof...(Args));
}

// Called only when a format does not match its arguments: not usable in a constant
// expression, so the mismatch stops the compilation at the call of `format`.
void format_does_not_match_its_arguments();

// One argument as the run-time formatter reads it; the text is the caller's, alive for the call.
struct Arg {
    ArgKind kind;
    int64_t i = 0;
    double d = 0;
    std::string_view s;
};

template <class T>
Arg arg_of(const T& v) {
    constexpr ArgKind kind = kind_of<T>();
    if constexpr (kind == ArgKind::Integer) {
        return Arg{kind, static_cast<int64_t>(v), 0, {}};
    } else if constexpr (kind == ArgKind::Floating) {
        return Arg{kind, 0, static_cast<double>(v), {}};
    } else {
        return Arg{kind, 0, 0, std::string_view(v)};
    }
}

std::string format_checked(std::string_view fmt, const Arg* args, size_t count);

}  // namespace detail

// A format text checked when the program is compiled: it must be a constant, and its
// conversions must take the arguments given, in number and kind.
template <class... Args>
class FormatString {
public:
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval FormatString(const S& s) : text_(s) {  // NOLINT(google-explicit-constructor): used as a literal
        if (!detail::fits<Args...>(text_)) detail::format_does_not_match_its_arguments();
    }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// printf-style formatting of the driver's fixed message texts, never depending on the C locale
// ("." is the decimal separator). Conversions: %d %i %u (whole numbers, precision = least
// digits, '+' flag), %x %X (upper-case hexadecimal of the low 32 bits, precision = least
// digits), %f (fixed, precision 6 by default), %g (general), %s (text); flags '-' (left),
// '0' (zero padding) and a width; %% for '%'. Whole numbers go to %d/%i/%u/%x/%X only, doubles
// to %f/%g only, texts to %s only: anything else does not compile.
template <class... Args>
std::string format(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
    const detail::Arg list[] = {detail::arg_of(args)..., detail::Arg{detail::ArgKind::Other, 0, 0, {}}};
    return detail::format_checked(fmt.text(), list, sizeof...(Args));
}

}  // namespace vexa::text
