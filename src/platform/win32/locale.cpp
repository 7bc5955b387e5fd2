/*
 * Converts dates and text for the user's locale. A day count becomes the user's short date
 * followed by the long time, and UTF-8 becomes the system ANSI code page by way of UTF-16.
 */
#include <windows.h>

#include <cmath>

#include "base/text.h"
#include "platform/locale.h"
#include "platform/win32/wide_text.h"

namespace vexa::platform {

namespace {

std::string wide_to_acp(const std::wstring& w) {
    if (w.empty()) return {};
    // The first call only measures the byte count needed; the second fills a buffer of exactly
    // that size.
    const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}


}  // namespace

std::string short_date_long_time(double local_days) {
    // Days since 30 December 1899 to FILETIME (100 ns since 1601), then to SYSTEMTIME.
    constexpr double kDays1601To1899 = 109205.0;
    // Adding 0.5 before the floor rounds to the nearest 100 ns tick instead of truncating.
    const double ticks = std::floor((local_days + kDays1601To1899) * 864'000'000'000.0 + 0.5);
    ULARGE_INTEGER v;
    v.QuadPart = static_cast<ULONGLONG>(ticks);
    FILETIME ft{v.LowPart, v.HighPart};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    wchar_t date[80] = {};
    wchar_t time[80] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 80);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 80);
    const std::wstring both = std::wstring(date) + L" " + time;
    return win32::narrow(both);
}

std::string utf8_to_ansi(std::string_view utf8) { return wide_to_acp(win32::widen(utf8)); }

}  // namespace vexa::platform
