// Windows test program: the driver's serial transaction through a real COM port of Wine, whose
// far end is the scripted peer of the test script. Prints one line per check.
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "state/driver_state.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/ui_thread.h"

namespace {

// Count of failed checks; wmain returns 0 only while it is still zero when the run ends, and 1
// otherwise.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so every later check still
// reports a line.
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "OK   " : "ECHEC", what.c_str());
    if (!ok) ++failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace vexa;
    // The COM number comes from the first argument through _wtoi; with no argument it is 5.
    const int port_number = argc > 1 ? _wtoi(argv[1]) : 5;
    auto clock = platform::make_system_clock();
    auto ports = platform::make_system_serial_opener();
    auto pump = platform::make_system_message_pump();
    PlatformServices services;
    services.clock = clock.get();
    services.ports = ports.get();
    services.pump = pump.get();
    DriverState state(services);
    // A 300 ms read time-out bounds the wait that the silent-device check below measures; it
    // accepts 250 to 3000 ms.
    state.link.ReadTimeoutMs = 300;

    bool configured = false;
    platform::PortHandle absent;
    // A port that does not exist must make Open_Cod_Eng fail and leave the handle it was given
    // empty.
    check(!link::Open_Cod_Eng(state.link, 77, configured, absent) && !absent, "COM77 absent: refus, handle 0");

    // The real port is opened into the link state's own handle, which the transactions use and
    // CloseCom clears at the end.
    platform::PortHandle& port = state.link.PortHandle;
    const bool opened = link::Open_Cod_Eng(state.link, static_cast<uint8_t>(port_number), configured, port);
    check(opened && configured && port, "ouverture et configuration de COM" + std::to_string(port_number));
    // Without an open port no transaction can run, so the program stops here with 1.
    if (!port) return 1;

    std::array<uint8_t, 16> receive{};
    uint32_t written = 0, read = 0;
    const std::vector<uint8_t> status = {0xE0, 0xFF};
    link::FlushWriteRead(state.link, status, 2, written, receive, 1, read);
    check(written == 2 && read == 1 && receive[0] == 1, "requête d'état : 1 octet, repos");

    const ULONGLONG before = GetTickCount64();
    const std::vector<uint8_t> silent = {0xE1, 0xFF};
    link::FlushWriteRead(state.link, silent, 2, written, receive, 1, read);
    const ULONGLONG waited = GetTickCount64() - before;
    check(read == 0, "appareil muet : 0 octet lu");
    check(waited >= 250 && waited < 3000, "appareil muet : une attente de lecture (" + std::to_string(waited) + " ms)");

    const std::vector<uint8_t> frame = {0xE0, 0x72, 0, 0, 0, 0, 0, 0x52};
    // Eleven bytes are asked for but the peer sends one: read must report the count actually
    // received, 1, not the count requested.
    link::FlushWriteRead(state.link, frame, 8, written, receive, 11, read);
    check(written == 8 && read == 1 && receive[0] == 6, "réponse courte : compte exact (1 sur 11)");

    const std::vector<uint8_t> move = {0xE0, 0x70, 0, 0, 0, 0x10, 0, 0x60};
    link::FlushWriteRead(state.link, move, 8, written, receive, 1, read);
    check(read == 1 && receive[0] == 6, "trame 'p' sans acquittement : un octet relu");

    // CloseCom takes the handle by reference and must leave it empty.
    link::CloseCom(state.log, port);
    check(!port, "fermeture");
    return failures == 0 ? 0 : 1;
}
