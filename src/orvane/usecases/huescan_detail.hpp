// Record and bucket helpers the parts of colour detection share (internal to huescan*.cpp).
#pragma once

#include <string>
#include <string_view>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"
#include "orvane/framework/records.hpp"

namespace orv::usecases::huescan_detail {

// A record key the report reads; KeyError when absent.
inline const Value& need(const Map& m, std::string_view key) { return m.at(key); }
const Value& need(const Map&&, std::string_view) = delete;

// Bucket of a map whose missing keys read as a new empty set.
inline Value& bucket(Map& buckets, const Value& key) {
  if (Value* v = buckets.find(key)) return *v;
  return buckets.set(key, Value(Map{}));
}

inline void print_banner(const char* banner, const Value& v) {
  if (!host_prints()) return;
  host_print(banner);
  host_print(fmt::repr_interruptible(v));
  host_print(banner);
}

// Count thresholds of a configuration's alert settings when set and non-empty, else null.
inline Value count_thresholds_of(const Value& config) {
  const Value ac = attr(config, "alert_config");
  if (!ac.truthy()) return Value();
  const Value ct = attr(ac, "count_thresholds");
  return ct.truthy() ? ct : Value();
}

inline double threshold_of(const Value& thresholds, double fallback) {
  const Value* t = thresholds.find("all");
  if (!t) return fallback;
  if (!t->is_numeric()) type_error(std::string("unsupported operand type(s) for /: 'int' and '") + t->type_name() + "'");
  return t->as_real();
}

}  // namespace orv::usecases::huescan_detail
