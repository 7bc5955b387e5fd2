// The far end of a pseudo-terminal, played by a test: records what the driver wrote and answers
// each request with scripted bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa::testing {

class PtyPeer {
public:
    // Answers a request (the bytes of one write, as they arrived) with the bytes to send back.
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

    // Creates the pty and links `folder`/comN to its slave side.
    PtyPeer(const std::string& folder, int port_number, Responder responder);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    std::vector<std::vector<uint8_t>> requests() const;
    const std::string& slave_path() const { return slave_path_; }

private:
    void run();

    int master_ = -1;
    int slave_keepalive_ = -1;
    std::string slave_path_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> requests_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vexa::testing
