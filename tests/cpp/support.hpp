// Fixtures shared by the C++ tests: a log sink that keeps what it is given, a fixed wall clock,
// and the people, boxes and zones of the people-counting tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"
#include "orvane/framework/records.hpp"

namespace orv::test_support {

// Keeps every log record and printed line while it lives.
struct LogCapture : LogSink {
  std::vector<std::pair<LogLevel, std::string>> records;
  std::vector<std::string> printed;
  LogSink* prev = nullptr;
  LogCapture() { prev = set_log_sink(this); }
  ~LogCapture() override { set_log_sink(prev); }
  bool enabled(const std::string&, LogLevel) override { return true; }
  void write(const std::string&, LogLevel l, std::string_view m, bool) override { records.emplace_back(l, std::string(m)); }
  void print(std::string_view t) override { printed.emplace_back(t); }
  // A record with this text, at any level.
  bool logged(const std::string& text) const {
    for (const auto& r : records)
      if (r.second == text) return true;
    return false;
  }
  // A record with this text at this level.
  bool has(LogLevel level, const std::string& text) const {
    for (const auto& [l, s] : records)
      if (l == level && s == text) return true;
    return false;
  }
};

// The log capture with its records read as `lines`.
struct LineCapture : LogCapture {
  const std::vector<std::pair<LogLevel, std::string>>& lines = records;
};

// The wall clock fixed at `t` while it lives.
struct FixedClock {
  explicit FixedClock(double t = 1000.0) { clock::set_fixed(t); }
  ~FixedClock() { clock::reset(); }
};

inline Value box(double x1, double y1, double x2, double y2) {
  return Value::map({{"xmin", x1}, {"ymin", y1}, {"xmax", x2}, {"ymax", y2}});
}

inline Value person(Value track_id, Value bbox, double conf = 0.9, const char* cat = "person") {
  Map d{{"category", cat}, {"confidence", conf}, {"bounding_box", bbox}};
  if (!track_id.is_null()) d.set("track_id", track_id);
  return Value(std::move(d));
}

// A closed square polygon of corner points.
inline Value square(double x1, double y1, double x2, double y2) {
  return Value::list({Value::list({x1, y1}), Value::list({x2, y1}), Value::list({x2, y2}), Value::list({x1, y2})});
}

inline Value zones(Map z) { return Value(ConfigRecord::make("ZoneConfig", Map{{"zones", Value(std::move(z))}})); }

// A counting summary of `people` with no detections.
inline Value summary_of(std::int64_t people) {
  return Value::map({{"total_objects", people}, {"detections", Value(List{})}, {"categories", Value(Map{})}});
}

}  // namespace orv::test_support
