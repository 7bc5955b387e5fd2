// The vexa-sim program as a child process: started with a pipe on its standard output (its first
// line is the device path it serves), stopped with SIGTERM when the object goes.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vexa::testing {

class SimProcess {
public:
    // `program` is the path of vexa-sim; `args` its options.
    SimProcess(const std::string& program, std::vector<std::string> args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The first line the program prints, within `ms`.
    std::string first_line(int ms = 5000);
    void terminate();
    // Sends a signal to the program (SIGSTOP: the line goes silent; SIGCONT: it answers again).
    void signal(int number);
    // Exit code once the program has ended within `ms`; -1 when it is still running.
    int wait_exit(int ms);

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace vexa::testing
