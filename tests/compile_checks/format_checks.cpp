// Calls of text::format that the compiler must refuse, one per FORMAT_CASE; case 0 is the
// well-formed call that shows the file itself compiles. Built by the native tree's
// format_check_* tests with -fsyntax-only.
#include <string>

#include "base/text.h"

std::string call(int n, double x, const std::string& runtime_format) {
#if FORMAT_CASE == 0
    (void)runtime_format;
    return vexa::text::format("%d %1.3f", n, x);
#elif FORMAT_CASE == 1
    (void)n;
    (void)runtime_format;
    return vexa::text::format("%d", x);  // a double given to a whole-number conversion
#elif FORMAT_CASE == 2
    (void)runtime_format;
    return vexa::text::format("%d %d", n, x);  // a double given to the second %d
#elif FORMAT_CASE == 3
    (void)x;
    (void)runtime_format;
    return vexa::text::format("%d", n, n);  // an argument too many
#elif FORMAT_CASE == 4
    (void)x;
    return vexa::text::format(runtime_format, n);  // a format built at run time
#endif
}
