// Windows test program: a failure inside the driver reaches a Windows caller as the driver's
// structured exception with its French message, and the caller goes on.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "exports/error_boundary.h"
#include "base/driver_error.h"
#include "guarded_call.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "OK   " : "ECHEC", what.c_str());
    if (!ok) ++failures;
}

int failing_export() {
    return vexa::exports::raising_on_error([]() -> int {
        throw vexa::DriverError("Erreur d'initialisation de VEXA II -> Fatal : La résolution en Alpha est nulle !");
    });
}

}  // namespace

int wmain() {
    int result = 0;
    auto failure = host::guarded([&] { result = failing_export(); });
    check(failure.has_value(), "l'appel échoue par l'exception structurée du pilote");
    if (failure) {
        check(failure->code == vexa::exports::kDriverExceptionCode, "code 0xE0564558");
        check(failure->message == "Erreur d'initialisation de VEXA II -> Fatal : La résolution en Alpha est nulle !",
              "message français intact : " + failure->message);
    }
    // The caller survives and can fail again.
    failure = host::guarded([&] { result = failing_export(); });
    check(failure.has_value(), "un second échec est attrapé de même");
    const auto fine = host::guarded([&] { result = vexa::exports::raising_on_error([] { return 7; }); });
    check(!fine && result == 7, "un appel sans erreur rend son résultat");
    return failures == 0 ? 0 : 1;
}
