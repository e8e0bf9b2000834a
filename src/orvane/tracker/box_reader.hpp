// The tracker's own reading of a detection's box. Kept apart so it can give way to a
// shared reader without touching the tracker.
#pragma once

#include <cmath>

#include "orvane/core/value.hpp"

namespace orv::tracker {

// Corner form, x1 <= x2 and y1 <= y2.
struct Box {
  double x1, y1, x2, y2;
  double width() const { return x2 - x1; }
  double height() const { return y2 - y1; }
};

namespace detail {

inline bool number(const Value* v, double& out) {
  if (v == nullptr || !(v->is_int() || v->is_real())) return false;
  out = v->as_real();
  return std::isfinite(out);
}

inline bool corners(const Value& m, const char* a, const char* b, const char* c, const char* d,
                    double (&o)[4]) {
  return number(m.find(a), o[0]) && number(m.find(b), o[1]) && number(m.find(c), o[2]) &&
         number(m.find(d), o[3]);
}

}  // namespace detail

// The box under "bounding_box" when that key is present (whatever it holds), else under
// "bbox". Read forms: {"xmin", "ymin", "xmax", "ymax"}, {"x1", "y1", "x2", "y2"},
// {"x", "y", "width", "height"} (corners (x, y) and (x + width, y + height)), and a list or
// tuple of four numbers [x1, y1, x2, y2]. Anything else, or a coordinate that is not a finite
// number, is no box: returns false.
inline bool read_detection_box(const Value& det, Box& out) {
  const Value* b = det.find("bounding_box");
  if (b == nullptr) b = det.find("bbox");
  if (b == nullptr) return false;
  double o[4];
  if (b->is_map()) {
    if (detail::corners(*b, "xmin", "ymin", "xmax", "ymax", o) ||
        detail::corners(*b, "x1", "y1", "x2", "y2", o)) {
    } else if (detail::corners(*b, "x", "y", "width", "height", o)) {
      o[2] += o[0];
      o[3] += o[1];
      if (!std::isfinite(o[2]) || !std::isfinite(o[3])) return false;
    } else {
      return false;
    }
  } else if (b->is_sequence()) {
    const List& l = b->as_list();
    if (l.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
      if (!detail::number(&l[i], o[i])) return false;
  } else {
    return false;
  }
  out.x1 = std::fmin(o[0], o[2]);
  out.x2 = std::fmax(o[0], o[2]);
  out.y1 = std::fmin(o[1], o[3]);
  out.y2 = std::fmax(o[1], o[3]);
  return true;
}

}  // namespace orv::tracker
