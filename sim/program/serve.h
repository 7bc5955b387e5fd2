// Serving the simulated line on a pseudo-terminal or an existing tty (POSIX).
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "line.h"

namespace vexa::sim {

// An owned file descriptor, closed on destruction.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release();

private:
    int fd_;
};

// A symbolic link that exists for the lifetime of the object (an existing link is replaced).
class SymbolicLink {
public:
    SymbolicLink(const std::string& target, std::string path);
    ~SymbolicLink();
    SymbolicLink(const SymbolicLink&) = delete;
    SymbolicLink& operator=(const SymbolicLink&) = delete;

private:
    std::string path_;
};

struct ServedDevice {
    FileDescriptor fd;
    std::string path;  // what a client opens
    bool is_pty = false;
};

// Both raise std::runtime_error with the reason.
ServedDevice OpenPty();
ServedDevice OpenTty(const std::string& path);

// Blocks SIGINT and SIGTERM and returns a descriptor that becomes readable when one arrives.
FileDescriptor StopSignals();

// Answers the client until a stop signal (result 0), the close time (0) or a line failure (1).
// On a pty, replies still queued when the client closes its end are dropped.
// `tick`, when given, runs at least every 100 ms with the line's time (the random faults).
int Serve(ServedDevice& device, Line& line, int stop_fd, std::optional<double> close_at,
          const std::function<void(double)>& tick = {});

}  // namespace vexa::sim
