// Reads a detection box in any of its forms (list, corner keys, point keys, x/y/width/height,
// positional map) as corners; a box that cannot be read is no box (nullopt), never (0, 0).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "orvane/core/value.hpp"

namespace orv::utils {

// Corners of an axis-aligned box, unchanged (an inverted box stays inverted). `integral` is set
// when all four coordinates came from integers (or booleans); `i` then holds them exactly.
struct Box {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool integral = false;
  std::int64_t i[4] = {0, 0, 0, 0};
  double cx() const noexcept { return (x1 + x2) / 2.0; }
  double cy() const noexcept { return (y1 + y2) / 2.0; }
  // Every coordinate finite: a box with a NaN or infinite one has no centre and no area.
  // (x - x is 0 for a finite x and NaN otherwise: one test for the four, without a branch each.)
  bool finite() const noexcept {
    const double z = (x1 - x1) + (y1 - y1) + (x2 - x2) + (y2 - y2);
    return z == z;
  }
};

enum class BoxForm : std::uint8_t { None, List, CornerKeys, PointKeys, XYWH, Positional };

struct BoxRead {
  BoxForm form = BoxForm::None;  // None: no form fits
  Box box;
  // Set when a form fits but a coordinate is not a number (the box is then unusable).
  const Value* bad = nullptr;
  bool ok() const noexcept { return form != BoxForm::None && bad == nullptr; }
};

struct BoxOptions {
  bool tuples = false;        // read a tuple of four or more numbers like a list
  bool positional = true;     // read any other map of four or more entries by position
};

// The named box keys of a map, found in one pass (null where absent).
struct BoxKeys {
  const Value *xmin = nullptr, *ymin = nullptr, *xmax = nullptr, *ymax = nullptr;
  const Value *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
  const Value *x = nullptr, *y = nullptr, *width = nullptr, *height = nullptr;
  bool corners() const noexcept { return xmin && ymin && xmax && ymax; }
  bool points() const noexcept { return x1 && y1 && x2 && y2; }
  bool xywh() const noexcept { return x && y && width && height; }
};
BoxKeys box_keys(const Map& m) noexcept;

// All-keys resolution: a list of four or more items; a map holding all corner keys
// ("xmin", "ymin", "xmax", "ymax"), else all point keys ("x1", "y1", "x2", "y2"), else all of
// "x", "y", "width", "height" (corners (x, y) and (x + width, y + height)), else four or more
// entries read by position. Anything else fits no form.
BoxRead read_box_ex(const Value& v, const BoxOptions& opt = {}) noexcept;

// The corners, or nullopt when no form fits or a coordinate is not a number.
inline std::optional<Box> read_box(const Value& v, const BoxOptions& opt = {}) noexcept {
  BoxRead r = read_box_ex(v, opt);
  if (!r.ok()) return std::nullopt;
  return r.box;
}

// The box value of a detection map: "bounding_box" when that key is present (even when null),
// else "bbox", else null.
const Value* detection_box_value(const Value& detection) noexcept;
const Value* detection_box_value(const Value&&) = delete;

// The corners of a detection's box; nullopt when it has none, it is false/empty, or it
// cannot be read.
std::optional<Box> detection_box(const Value& detection, const BoxOptions& opt = {}) noexcept;

// Overlap of two read boxes (corners in either order); 0.0 when either is missing.
template <class B>
double box_iou(const B& a, const B& b) {
  if (!a || !b) return 0.0;
  const double ax1 = std::min(a->x1, a->x2), ax2 = std::max(a->x1, a->x2);
  const double ay1 = std::min(a->y1, a->y2), ay2 = std::max(a->y1, a->y2);
  const double bx1 = std::min(b->x1, b->x2), bx2 = std::max(b->x1, b->x2);
  const double by1 = std::min(b->y1, b->y2), by2 = std::max(b->y1, b->y2);
  const double iw = std::min(ax2, bx2) - std::max(ax1, bx1);
  const double ih = std::min(ay2, by2) - std::max(ay1, by1);
  const double inter = (iw > 0.0 ? iw : 0.0) * (ih > 0.0 ? ih : 0.0);
  const double uni = (ax2 - ax1) * (ay2 - ay1) + (bx2 - bx1) * (by2 - by1) - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

// Box overlap of two box values in any readable form; 0.0 when either cannot be read.
double compute_iou(const Value& box1, const Value& box2);

// Host text of a coordinate that is not a number, for error messages ("str", "NoneType").
[[noreturn]] void throw_bad_coordinate(const Value& v);

}  // namespace orv::utils
