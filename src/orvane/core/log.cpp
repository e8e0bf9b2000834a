#include "orvane/core/log.hpp"

#include <cstdio>
#include <exception>
#include <iostream>

namespace orv {

namespace {

const char* level_name(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Critical: return "CRITICAL";
  }
  return "LOG";
}

// C++ alone: warnings and above to stderr, printed lines to stdout.
struct StderrSink final : LogSink {
  bool enabled(const std::string&, LogLevel level) override { return level >= LogLevel::Warning; }
  void write(const std::string& logger, LogLevel level, std::string_view message, bool) override {
    std::cerr << level_name(level) << ":" << logger << ":" << message << "\n";
  }
  void print(std::string_view text) override { std::cout << text << std::flush; }
};

StderrSink default_sink;
LogSink* current = &default_sink;

}  // namespace

LogSink* set_log_sink(LogSink* sink) {
  LogSink* prev = current;
  current = sink ? sink : &default_sink;
  return prev;
}

LogSink& log_sink() { return *current; }

void Logger::failure(LogLevel l, std::string_view msg) const {
  try {
    if (enabled(l)) log_sink().write(name_, l, msg, true);
  } catch (const std::exception&) {
    // A host interrupt derives from no std::exception and passes, as does a thread's end.
  }
}

bool host_prints() { return current->printing(); }

void host_print(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  current->print(text);
}

}  // namespace orv
