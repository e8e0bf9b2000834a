// Small host-behaving operations the detection use cases share: argument and detection checks,
// sets held as maps whose keys are the members, number comparisons and sums with the host's
// TypeErrors, and text helpers.
#pragma once

#include <string>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/value.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"

namespace orv::pipeline::ops {

[[noreturn]] inline void no_get(const Value& v) {
  attribute_error(std::string("'") + v.type_name() + "' object has no attribute 'get'");
}
// A detection read with get(): AttributeError for anything but a map.
inline const Map& as_detection(const Value& d) {
  if (!d.is_map()) no_get(d);
  return d.as_map();
}
const Map& as_detection(const Value&&) = delete;
inline const Map& map_arg(const Value& v, const char* name) {
  require_map(v, name);
  return v.as_map();
}
const Map& map_arg(const Value&&, const char*) = delete;
inline const List& list_arg(const Value& v, const char* name) {
  require_list(v, name);
  return v.as_list();
}
const List& list_arg(const Value&&, const char*) = delete;
inline void int_or_null(const Value& v, const char* name) {
  if (!v.is_null() && !v.is_int()) bad_argument(name, "int", v);
}

// Adds a member to a set map (host equality); TypeError for an unhashable member.
inline void set_add(Value& set, const Value& id) {
  if (!id.hashable()) type_error(std::string("unhashable type: '") + id.type_name() + "'");
  Map& s = set.mut_map();
  if (!s.contains(id)) s.set(id, Value(true));
}

inline void need_numbers(const Value& a, const Value& b, const char* op) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error(std::string("'") + op + "' not supported between instances of '" + a.type_name() + "' and '" +
               b.type_name() + "'");
}
inline bool gt(const Value& a, const Value& b) {
  need_numbers(a, b, ">");
  if (!a.is_real() && !b.is_real()) return a.as_int() > b.as_int();
  return a.as_real() > b.as_real();
}
inline bool ge(const Value& a, const Value& b) {
  need_numbers(a, b, ">=");
  if (!a.is_real() && !b.is_real()) return a.as_int() >= b.as_int();
  return a.as_real() >= b.as_real();
}
inline bool gt0(const Value& v) { return gt(v, Value(0)); }
// Sum of number values (integers stay integers until a real joins).
inline Value add(const Value& a, const Value& b) {
  need_numbers(a, b, "+");
  if (!a.is_real() && !b.is_real()) return Value(a.as_int() + b.as_int());
  return Value(a.as_real() + b.as_real());
}

// Text form of a value inside keys and texts.
inline std::string text(const Value& v) { return fmt::str(v); }
inline std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}
// Key of a frame's entry: its number's text, "current_frame" without one.
inline std::string frame_key_of(const Value& frame_number) {
  return frame_number.is_null() ? "current_frame" : frame_text(frame_number);
}

}  // namespace orv::pipeline::ops
