// The tracker's view of a detection's box: the shared reader, normalised to x1 <= x2, y1 <= y2,
// with finite coordinates only.
#pragma once

#include <cmath>

#include "orvane/core/value.hpp"
#include "orvane/utils/box.hpp"

namespace orv::tracker {

struct Box {
  double x1, y1, x2, y2;
  double width() const { return x2 - x1; }
  double height() const { return y2 - y1; }
  bool operator==(const Box&) const = default;
};

// The corners (x1, y1) and (x2, y2) in the tracker's form; false when one is not finite.
inline bool make_box(double x1, double y1, double x2, double y2, Box& out) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
  out.x1 = std::fmin(x1, x2);
  out.x2 = std::fmax(x1, x2);
  out.y1 = std::fmin(y1, y2);
  out.y2 = std::fmax(y1, y2);
  return true;
}

// False when the box value (null: the detection has none) cannot be read (the detection then
// gets no track).
inline bool read_box_value(const Value* box, Box& out) {
  if (!box || !box->truthy()) return false;
  utils::BoxOptions opt;
  opt.tuples = true;
  const auto b = utils::read_box(*box, opt);
  return b && make_box(b->x1, b->y1, b->x2, b->y2, out);
}

// The same for a detection's box: "bounding_box" when present, else "bbox".
inline bool read_detection_box(const Value& det, Box& out) {
  return read_box_value(utils::detection_box_value(det), out);
}

}  // namespace orv::tracker
