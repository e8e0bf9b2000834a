// Benchmarks time the work, not the logging: a sink that takes no line, set for a scope.
#pragma once

#include <string>
#include <string_view>

#include "orvane/core/log.hpp"

namespace bench {

class QuietLog {
 public:
  QuietLog() : previous_(orv::set_log_sink(&sink_)) {}
  ~QuietLog() { orv::set_log_sink(previous_); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  struct Sink : orv::LogSink {
    bool enabled(const std::string&, orv::LogLevel) override { return false; }
    void write(const std::string&, orv::LogLevel, std::string_view, bool) override {}
    void print(std::string_view) override {}
  };
  Sink sink_;
  orv::LogSink* previous_;
};

}  // namespace bench
