// The user's date/time rendering and the system's ANSI code page.
#pragma once
#include <string>
#include <string_view>

namespace vexa::platform {

// A local date-time (days since 30 December 1899) in the default short-date and long-time
// format, without milliseconds. Portable: "dd/mm/yyyy hh:mm:ss".
std::string short_date_long_time(double local_days);

// UTF-8 text in the system's ANSI code page (portable: Windows-1252, '?' for the rest).
std::string utf8_to_ansi(std::string_view utf8);

}  // namespace vexa::platform
