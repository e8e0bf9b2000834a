#include "orvane/core/clock.hpp"

#include <chrono>

namespace orv::clock {

namespace {
std::optional<double> fixed;
double shift = 0.0;
}  // namespace

double now() {
  if (fixed) return *fixed;
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() + shift;
}

void set_fixed(std::optional<double> t) { fixed = t; }

void advance(double dt) {
  if (fixed)
    *fixed += dt;
  else
    shift += dt;
}

void reset() {
  fixed.reset();
  shift = 0.0;
}

}  // namespace orv::clock
