// Log capture for the colour tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "orvane/core/log.hpp"

namespace orv::colour::testing {

struct CaptureLog final : LogSink {
  std::vector<std::pair<LogLevel, std::string>> records;
  LogSink* previous;
  CaptureLog() : previous(set_log_sink(this)) {}
  ~CaptureLog() override { set_log_sink(previous); }
  bool enabled(const std::string&, LogLevel) override { return true; }
  void write(const std::string&, LogLevel level, std::string_view message, bool) override {
    records.emplace_back(level, std::string(message));
  }
  void print(std::string_view) override {}
  std::vector<std::string> at(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& [l, m] : records)
      if (l == level) out.push_back(m);
    return out;
  }
};

}  // namespace orv::colour::testing
