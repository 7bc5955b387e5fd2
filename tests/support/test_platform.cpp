/*
 * Builds the pieces that native tests run the driver on. TempFolder gives each object its own
 * folder under the system temp directory and deletes it afterwards. TestDriver and FakePlatform
 * each point a DriverState's service bundle at fake members they own, so those members must
 * outlive the state. FakePlatform::make_state also installs the window front end on the state.
 */
#include "support/test_platform.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "windows/window_front_end.h"

namespace vexa::testing {

TempFolder::TempFolder() {
    // The process id plus this shared counter keeps folder names distinct across objects in one
    // process and across test processes running at once.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vexa-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The services hold pointers to this object's own clock, pump and folder. The state is declared
// after them, so it is destroyed first.
TestDriver::TestDriver(platform::SerialPortOpener* ports) {
    PlatformServices services;
    services.clock = &clock;
    services.pump = &pump;
    services.ports = ports;
    services.documents_folder = documents.path();
    state = std::make_unique<DriverState>(services);
}

FakePlatform::FakePlatform(double start_local_days) : clock(start_local_days) {}

PlatformServices FakePlatform::services(platform::SerialPortOpener* ports) {
    PlatformServices s;
    s.clock = &clock;
    s.ports = ports;
    s.pump = &pump;
    s.registry = &registry;
    s.toolkit = &toolkit;
    s.documents_folder = documents.path();
    return s;
}

std::unique_ptr<DriverState> FakePlatform::make_state(platform::SerialPortOpener* ports) {
    auto state = std::make_unique<DriverState>(services(ports));
    // Unlike services(), this also makes the state answer with the windows front end.
    windows::UseWindowFrontEnd(*state);
    return state;
}

// Reads the file as raw bytes. A file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vexa::testing
