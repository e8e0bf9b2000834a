// The one wall clock of the core. Tests can fix or shift it.
#pragma once

#include <optional>

namespace orv::clock {

// Seconds since the epoch (real), like the host's time.time().
double now();
// Fix the clock at t (every reading returns t until changed); nullopt restores the real clock.
void set_fixed(std::optional<double> t);
// Move a fixed clock forward by dt seconds (or shift the real clock when none is fixed).
void advance(double dt);
// Drop any fixed time and shift.
void reset();

}  // namespace orv::clock
