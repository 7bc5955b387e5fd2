// The weather of a long run: once a period, one fault drawn at random is put on the line, and
// cleared a few seconds later. Used by vexa-sim's --random-faults for the soak.
#pragma once
#include <cstdint>
#include <random>
#include <string>

#include "line.h"

namespace vexa::sim {

class RandomFaults {
public:
    // The first fault comes one period after `start` (seconds on the line's clock).
    RandomFaults(double period_s, double duration_s, uint32_t seed, double start, double normal_latency_s);

    // Puts on or clears what is due at `now`; returns what it did ("" when nothing).
    std::string tick(Line& line, double now);

    static constexpr int64_t kEncoderGlitchSteps = 600000;
    static constexpr const char* kNames[] = {"silence", "nak", "garble", "drop", "slow", "stuck-moving", "encoder-jump"};

private:
    void clear(Line& line);

    double period_s_, duration_s_, normal_latency_s_;
    double next_at_, clear_at_ = -1;
    int active_ = -1;
    std::mt19937 random_;
};

}  // namespace vexa::sim
