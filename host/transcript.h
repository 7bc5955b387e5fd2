// The host's plain-text transcript: what it called, what came back, and its checks.
#pragma once
#include <cstdio>
#include <string>

namespace host {

class Transcript {
public:
    void line(const std::string& text) {
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    // A check: printed as OK or ECHEC; remembered for the exit code.
    void check(bool ok, const std::string& what) {
        line(std::string(ok ? "OK    " : "ECHEC ") + what);
        if (!ok) ++failures_;
    }
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

}  // namespace host
