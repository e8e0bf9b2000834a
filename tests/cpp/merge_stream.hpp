// Random streams for the identity merge tests: clustered, inverted, empty, huge, not-a-number and
// unreadable boxes; raw ids seen before or new; clocks that jump both ways.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "orvane/core/value.hpp"

namespace orv::test_support {

struct Stream {
  std::mt19937_64 rnd;
  explicit Stream(std::uint64_t seed) : rnd(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rnd); }
  bool chance(double p) { return uniform(0, 1) < p; }

  Value box() {
    if (chance(0.02)) return Value::list({std::nan(""), 0.0, 10.0, 10.0});
    if (chance(0.02)) return Value::list({0.0, 0.0, 1e9, 5.0});  // over many cells
    if (chance(0.02)) return Value::list({"a", 1, 2, 3});        // unreadable
    if (chance(0.02)) return Value::list({50, 50, 50, 50});      // empty
    const double x = std::round(uniform(0, 400)), y = std::round(uniform(0, 300));
    const double w = chance(0.1) ? uniform(100, 400) : uniform(4, 40), h = uniform(4, 40);
    if (chance(0.05)) return Value::list({x + w, y + h, x, y});  // inverted
    if (chance(0.2))
      return Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + w}, {"ymax", y + h}});
    return Value::list({x, y, x + w, y + h});
  }
  // A raw id: often one seen before, else new.
  Value raw(std::int64_t& next) {
    if (next > 1 && chance(0.3)) return Value(std::uniform_int_distribution<std::int64_t>(1, next - 1)(rnd));
    return Value(next++);
  }
  double step(double now) {
    if (chance(0.03)) return now - uniform(0, 20);  // the clock goes back
    if (chance(0.05)) return now + uniform(5, 30);  // a gap
    return now + uniform(0, 0.5);
  }
};

}  // namespace orv::test_support
