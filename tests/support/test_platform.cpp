#include "support/test_platform.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vexa::testing {

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vexa-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TestDriver::TestDriver(platform::SerialPortOpener* ports) {
    PlatformServices services;
    services.clock = &clock;
    services.pump = &pump;
    services.ports = ports;
    services.documents_folder = documents.path();
    state = std::make_unique<DriverState>(services);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vexa::testing
