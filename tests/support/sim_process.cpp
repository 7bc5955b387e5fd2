/*
 * Runs a program as a child process with its standard output on a pipe. The constructor spawns it
 * with the program path as argv[0] and keeps only the pipe's read end in this process. first_line
 * reads that pipe a byte at a time until a newline or the deadline. wait_exit polls for the
 * child's end and caches the exit code, and the destructor checks that code to decide whether the
 * child still needs SIGTERM and a reap.
 */
#include "support/sim_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace vexa::testing {

using SteadyClock = std::chrono::steady_clock;

SimProcess::SimProcess(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child drops its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so program must be a usable path.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent closes its write end right after spawning, so the pipe reports end of file once
    // the child has closed its copies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
    // A failed spawn leaves pid_ at -1, so started() is false and the destructor sends no signal,
    // but it still closes the read end.
    if (rc != 0) pid_ = -1;
}

SimProcess::~SimProcess() {
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
}

std::string SimProcess::first_line(int ms) {
    std::string line;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (SteadyClock::now() < deadline) {
        pollfd p{stdout_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char c = 0;
        // End of file or an error stops early and returns the partial line, and a line with no
        // newline by the deadline is returned as it stands.
        if (::read(stdout_, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

void SimProcess::terminate() { ::kill(pid_, SIGTERM); }

void SimProcess::signal(int number) { ::kill(pid_, number); }

int SimProcess::wait_exit(int ms) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (SteadyClock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by a signal, SIGTERM included, reads as 128 whatever the signal was.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            return *exit_code_;
        }
        ::usleep(10000);
    }
    // On -1 the exit code stays unset, so the destructor will still send SIGTERM and wait.
    return -1;
}

}  // namespace vexa::testing
