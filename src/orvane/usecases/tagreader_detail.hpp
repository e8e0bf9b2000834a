// Detection and number checks the parts of plate reading share (internal to tagreader*.cpp).
#pragma once

#include <algorithm>
#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/value.hpp"

namespace orv::usecases::tagreader_detail {

inline constexpr const char* kPlate = "License_Plate";

[[noreturn]] inline void no_order(const char* op, const Value& a, const char* b) {
  type_error(std::string("'") + op + "' not supported between instances of '" + a.type_name() + "' and '" + b + "'");
}

inline const Map& det_map(const Value& d) {
  if (!d.is_map()) attribute_error(std::string("'") + d.type_name() + "' object has no attribute 'get'");
  return d.as_map();
}
const Map& det_map(const Value&&) = delete;

// "Non-empty": present and neither null, "", {} nor [] (a text told at once).
inline bool non_empty(const Value* v) { return v && (v->is_str() ? !v->str_unchecked().empty() : v->truthy()); }

inline std::size_t code_points(const Value& text) {
  if (!text.is_str()) type_error(std::string("object of type '") + text.type_name() + "' has no len()");
  std::size_t n = 0;
  for (unsigned char c : text.as_str())
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

inline bool positive(const Value& v) {
  if (!v.is_numeric()) no_order(">", v, "int");
  return v.as_real() > 0.0;
}

// Box key: the box map's (field, value) pairs sorted by field name; equal boxes give equal keys
// (10 and 10.0 compare equal).
inline Value box_key(const Value& box) {
  if (!box.is_map()) attribute_error(std::string("'") + box.type_name() + "' object has no attribute 'items'");
  List pairs;
  for (const auto& [k, v] : box.as_map()) {
    if (!k.is_str()) type_error("box field names must be strings, got " + std::string(k.type_name()));
    pairs.push_back(Value::tuple({k, v}));
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const Value& a, const Value& b) { return a.as_list()[0].as_str() < b.as_list()[0].as_str(); });
  return Value::tuple(std::move(pairs));
}

}  // namespace orv::usecases::tagreader_detail

// The helpers as the split files name them.
namespace orv::usecases {
using tagreader_detail::box_key;
using tagreader_detail::code_points;
using tagreader_detail::det_map;
using tagreader_detail::kPlate;
using tagreader_detail::no_order;
using tagreader_detail::non_empty;
using tagreader_detail::positive;
}  // namespace orv::usecases
