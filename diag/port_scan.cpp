/*
 * Finds the serial ports of this machine and probes each one for a controller. ListPorts merges
 * the ports the registry declares with, off Windows, the /dev entries named ttyUSB* or ttyACM*. It
 * keeps the first occurrence of each name. ScanPorts opens each port with a short time-out and
 * asks device 0 and then device 1 for their status and version. Each outcome, or the reason the
 * port could not be opened, becomes one PortScan line, so one bad port does not stop the scan of
 * the others.
 */
#include "port_scan.h"

#include <algorithm>
#include <optional>

#include "controller_report.h"
#include "frame/log.h"
#include "base/text.h"
#include "link/own_link.h"
#include "link/protocol.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/ui_thread.h"
#include "port_open.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace vexa::diag {

namespace {

// A short read time-out: a port without a controller costs a fraction of a second.
constexpr uint16_t kScanReadTimeoutMs = 300;
// The pause after the version reply lets its trailing bytes arrive, so the purge that follows
// discards them and the next device's request starts on an empty line.
constexpr uint32_t kVersionTailMs = 50;

// What one device says of itself; none when it answers nothing.
std::optional<std::string> device_finding(link::Link& link, uint8_t axis) {
    link::PurgePort(link);
    // Status comes first; a device silent on status is not asked for its version and counts as
    // absent.
    if (!link::ReadDeviceStatus(link, axis)) return std::nullopt;
    const link::VersionReply v = link::ReadVersion(link, axis);
    link.clock().sleep_ms(kVersionTailMs);
    link::PurgePort(link);
    return text::format("device %d « %s »", axis, v.text.empty() ? std::string("version illisible") : v.text);
}

}  // namespace

std::vector<std::string> ListPorts() {
    std::vector<std::string> ports;
    if (const auto declared = platform::make_system_registry()->serial_comm_values()) ports = *declared;
#ifndef _WIN32
    // With the error_code overload, a missing or unreadable /dev yields no entries instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) ports.push_back(entry.path().string());
    }
#endif
    // Each once, in the order the system lists them (COM3 before COM10).
    std::vector<std::string> once;
    for (const std::string& p : ports)
        if (std::find(once.begin(), once.end(), p) == once.end()) once.push_back(p);
    return once;
}

std::vector<PortScan> ScanPorts(const std::vector<std::string>& ports) {
    const auto clock = platform::make_system_clock();
    const auto pump = platform::make_system_message_pump();
    Log log(*clock, *pump, "");
    std::vector<PortScan> found;
    for (const std::string& name : ports) {
        PortScan scan{name, "", false};
        try {
            link::LinkSettings settings;
            settings.ReadTimeoutMs = kScanReadTimeoutMs;
            settings.UsePurgeComm = true;
            link::OwnLink own(OpenPort(name), log, *clock, settings);
            const auto d0 = device_finding(own.link(), 0);
            const auto d1 = device_finding(own.link(), 1);
            // Either device answering marks a controller; if only device 1 answers, the line reads
            // "VEXA II répond : device 0 muet, device 1 « … »".
            scan.controller = d0 || d1;
            scan.finding = scan.controller ? "VEXA II répond : " + d0.value_or("device 0 muet") + ", " +
                                                 d1.value_or("device 1 muet")
                                           : "pas de réponse";
        } catch (const DiagFailure& e) {
            // "vexa-diag : le port COM3 n'existe pas." without its prefix.
            std::string why = e.what();
            // Only DiagFailure, thrown by OpenPort, is turned into a finding; any other exception
            // leaves ScanPorts and ends the scan.
            const std::string prefix = "vexa-diag : ";
            if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
            scan.finding = why;
        }
        found.push_back(scan);
    }
    return found;
}

}  // namespace vexa::diag
