// The text layer: UTF-8/UTF-16 conversions that never pass ill-formed text through, and a
// formatter whose formats are checked against their arguments when the program is compiled.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vexa {
namespace {

// `text::format` runs this check in a consteval constructor: a format that fails it does not
// compile (tests/compile_checks has the calls themselves).
static_assert(text::detail::fits<int, double, const char*, std::string>("%d %1.3f %s %s"));
static_assert(text::detail::fits<unsigned, long long, char>("%0.4x%0.4X %+5d"));
static_assert(text::detail::fits<>("100%% sûr"));
static_assert(!text::detail::fits<double>("%d"), "a double given to a whole-number conversion");
static_assert(!text::detail::fits<float>("%x"), "a float given to a hexadecimal conversion");
static_assert(!text::detail::fits<int>("%f"), "a whole number given to a fixed conversion");
static_assert(!text::detail::fits<int>("%s"), "a number given to a text conversion");
static_assert(!text::detail::fits<std::string>("%d"), "a text given to a number conversion");
static_assert(!text::detail::fits<bool>("%d"), "a truth value given to a number conversion");
static_assert(!text::detail::fits<int, int>("%d"), "an argument too many");
static_assert(!text::detail::fits<int>("%d %d"), "an argument too few");
static_assert(!text::detail::fits<int>("%q"), "an unknown conversion");
static_assert(!text::detail::fits<int>("50%"), "a conversion cut short");

TEST(TextFormat, ConversionsFlagsAndWidths) {
    const std::string name = "V_Guidage_AD";
    EXPECT_EQ(text::format("%s=%1.3f / %1.3f", name, 100.0, 6250.0 / 62.5), "V_Guidage_AD=100.000 / 100.000");
    EXPECT_EQ(text::format("%02d/%02d/%04d", 3, 12, 2026), "03/12/2026");
    EXPECT_EQ(text::format("[%-4d][%4d][%+d][%+1.1f]", 7, -7, 7, 2.25), "[7   ][  -7][+7][+2.2]");
    EXPECT_EQ(text::format("%x %X %.6x", 255, 0xABCu, 0x1F), "FF ABC 00001F");
    EXPECT_EQ(text::format("%g %g", 0.5, 1e-5), "0.5 1E-5");
    EXPECT_EQ(text::format("%u %i %d", 4000000000u, -3, static_cast<long long>(1) << 40), "4000000000 -3 1099511627776");
    EXPECT_EQ(text::format("100%% %s", "sûr"), "100% sûr");
}

std::string hex_bytes(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += text::hex_upper(c, 2) + " ";
    return out;
}

// Each ill-formed part (the longest start of a sequence that cannot go on) is one U+FFFD.
TEST(TextConversion, IllFormedUtf8BecomesReplacementCharacters) {
    const std::vector<std::pair<std::string, std::u16string>> cases{
        {"Contrôle ¤ µs", u"Contrôle ¤ µs"},
        {"\xF0\x9F\x94\xAD", u"\U0001F52D"},               // four bytes, a surrogate pair
        {"a\xC3(b", u"a\uFFFD(b"},                         // truncated two-byte sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},           // overlong, three bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                           // cut at the end of the text
        {"\x80z\xFF", u"\uFFFDz\uFFFD"},                   // stray continuation, invalid byte
    };
    for (const auto& [utf8, utf16] : cases) EXPECT_EQ(text::utf8_to_utf16(utf8), utf16) << hex_bytes(utf8);
}

TEST(TextConversion, LoneSurrogatesBecomeReplacementCharacters) {
    const std::u16string lone_high = {u'a', char16_t{0xD800}, u'b'};
    const std::u16string lone_low = {char16_t{0xDC00}};
    const std::u16string reversed = {char16_t{0xDE2D}, char16_t{0xD83D}};
    EXPECT_EQ(text::utf16_to_utf8(lone_high), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::utf16_to_utf8(lone_low), "\xEF\xBF\xBD");
    EXPECT_EQ(text::utf16_to_utf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::utf16_to_utf8(u"\U0001F52D é"), "\xF0\x9F\x94\xAD \xC3\xA9");
}

}  // namespace
}  // namespace vexa
