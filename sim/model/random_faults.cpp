/*
 * Puts one line fault at a time on a fixed schedule. tick is called repeatedly with rising times.
 * When no fault is active and next_at_ has come, it draws an index into kNames, applies that fault
 * to the line and sets clear_at_. A later tick at or past clear_at_ resets every injected setting
 * through clear and reports it. active_ is -1 while no fault is on.
 */
#include "random_faults.h"

#include <iterator>

namespace vexa::sim {

RandomFaults::RandomFaults(double period_s, double duration_s, uint32_t seed, double start, double normal_latency_s)
    : period_s_(period_s),
      duration_s_(duration_s),
      normal_latency_s_(normal_latency_s),
      next_at_(start + period_s),
      random_(seed) {}

void RandomFaults::clear(Line& line) {
    // Every device setting and every line-wide setting is reset, whichever fault was drawn, and
    // the latency goes back to the value given at construction.
    for (int d = 0; d < 2; ++d) {
        line.set_silent(d, false);
        line.set_stuck_moving(d, false);
        line.set_encoder_glitch(d, 0);
    }
    line.set_nak_probability(0);
    line.set_garble_probability(0);
    line.set_drop_probability(0);
    line.set_latency(normal_latency_s_);
    active_ = -1;
}

std::string RandomFaults::tick(Line& line, double now) {
    // Clearing is checked first and returns at once, so a new fault can start no earlier than the
    // next tick.
    if (active_ >= 0 && now >= clear_at_) {
        const std::string what = std::string("fault cleared: ") + kNames[active_];
        clear(line);
        return what;
    }
    if (active_ >= 0 || now < next_at_) return "";
    // next_at_ moves on by one period from its old value rather than from now, so the schedule
    // holds when a tick comes late.
    next_at_ += period_s_;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kNames)) - 1);
    active_ = pick(random_);
    clear_at_ = now + duration_s_;
    switch (active_) {
        case 0: line.set_silent(0, true), line.set_silent(1, true); break;
        case 1: line.set_nak_probability(1.0); break;
        case 2: line.set_garble_probability(0.2); break;
        case 3: line.set_drop_probability(0.2); break;
        case 4: line.set_latency(1.0); break;
        case 5: line.set_stuck_moving(0, true), line.set_stuck_moving(1, true); break;
        // Index 6, "encoder-jump", is the last name; it offsets one device, chosen at random, by
        // kEncoderGlitchSteps.
        default: {
            // Readings off by more than a tenth of a turn of the usual resolution, which the
            // driver must reject until they come back.
            std::uniform_int_distribution<int> device(0, 1);
            line.set_encoder_glitch(device(random_), kEncoderGlitchSteps);
            break;
        }
    }
    return std::string("fault: ") + kNames[active_];
}

}  // namespace vexa::sim
