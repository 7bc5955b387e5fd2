#include "port_open.h"

#include "controller_report.h"
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace vexa::diag {

namespace {

enum class OpenError { Busy, Absent, Other };

// Why the last open failed, read at once before anything else can change the error.
OpenError last_open_error() {
#ifdef _WIN32
    const DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_BUSY) return OpenError::Busy;
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return OpenError::Absent;
#else
    const int e = errno;
    if (e == EBUSY) return OpenError::Busy;
    if (e == ENOENT || e == ENXIO || e == ENODEV) return OpenError::Absent;
#endif
    return OpenError::Other;
}

// Windows reaches every port number through the device namespace; the portable opener takes the
// same names, or a device path as it is.
std::string device_path(const std::string& name) {
#ifdef _WIN32
    if (name.rfind("\\\\.\\", 0) != 0) return "\\\\.\\" + name;
#endif
    return name;
}

}  // namespace

platform::PortHandle OpenPort(const std::string& name) {
    const auto opener = platform::make_system_serial_opener();
    platform::PortHandle port = opener->open(device_path(name));
    if (!port) {
        switch (last_open_error()) {
            case OpenError::Busy:
                throw DiagFailure(kExitPortUnusable,
                                  text::format("vexa-diag : le port %s est occupé par un autre programme (fermez Tarvo "
                                               "ou déconnectez le télescope, puis recommencez).",
                                               name));
            case OpenError::Absent:
                throw DiagFailure(kExitPortUnusable, text::format("vexa-diag : le port %s n'existe pas.", name));
            case OpenError::Other:
                break;
        }
        throw DiagFailure(kExitPortUnusable, text::format("vexa-diag : impossible d'ouvrir le port %s.", name));
    }
    if (!port->configure())
        throw DiagFailure(kExitPortUnusable,
                          text::format("vexa-diag : le port %s refuse les réglages de ligne (19200 bauds, 8N1).", name));
    return port;
}

}  // namespace vexa::diag
