// Argument and number checks the parts of the family engine share (internal to family).
#pragma once

#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/value.hpp"
#include "orvane/pipeline/args.hpp"

namespace orv::family::detail {

inline const Value kNull;

// Keys the engine writes again and again, made once.
namespace keys {
inline const Value bounding_box("bounding_box");
inline const Value category("category");
inline const Value confidence("confidence");
inline const Value track_id("track_id");
inline const Value frame_id("frame_id");
inline const Value masks("masks");
inline const Value total_count("total_count");
inline const Value per_category_count("per_category_count");
inline const Value detections("detections");
inline const Value unknown("unknown");
}  // namespace keys

inline bool greater(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() > b.int_unchecked();
  return a.as_real() > b.as_real();
}
inline bool greater_equal(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() >= b.int_unchecked();
  return a.as_real() >= b.as_real();
}
inline bool positive(const Value& v) { return v.is_numeric() && v.as_real() > 0.0; }

inline const Map& map_arg(const Value& v, const char* what) {
  if (!v.is_map()) pipeline::bad_argument(what, "dict", v);
  return v.as_map();
}
const Map& map_arg(const Value&&, const char*) = delete;
inline const List& list_arg(const Value& v, const char* what) {
  if (!v.is_list()) pipeline::bad_argument(what, "list", v);
  return v.as_list();
}
const List& list_arg(const Value&&, const char*) = delete;
inline void int_or_null(const Value& v, const char* what) {
  if (!v.is_null() && !v.is_int()) pipeline::bad_argument(what, "int", v);
}
inline const Map& detection_map(const Value& d) {
  if (!d.is_map()) type_error(std::string("detection must be a dict, got ") + d.type_name());
  return d.as_map();
}
const Map& detection_map(const Value&&) = delete;

// Set kept as the keys of a map (host equality of identities).
inline void set_add(Map& set, const Value& v) {
  Value& slot = set[v];
  if (slot.is_null()) slot = Value(true);
}

inline std::string frame_part(const Value& frame_number, const std::string& null_text) {
  return frame_number.is_null() ? null_text : fmt::str(frame_number);
}

}  // namespace orv::family::detail

// The helpers as the split files name them.
namespace orv::family {
using detail::detection_map;
using detail::frame_part;
using detail::greater;
using detail::greater_equal;
using detail::int_or_null;
using detail::kNull;
using detail::list_arg;
using detail::map_arg;
using detail::positive;
using detail::set_add;
namespace keys = detail::keys;
}  // namespace orv::family
