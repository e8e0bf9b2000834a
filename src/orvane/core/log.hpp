// Named loggers. Under the host the records go to its logging facility; in C++ alone
// they go to stderr. Check enabled() before building an expensive message.
#pragma once

#include <string>
#include <string_view>

namespace orv {

enum class LogLevel : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Where log records and printed lines go. The binding installs the host's.
struct LogSink {
  virtual ~LogSink() = default;
  virtual bool enabled(const std::string& logger, LogLevel level) = 0;
  virtual void write(const std::string& logger, LogLevel level, std::string_view message,
                     bool exc_info) = 0;
  // A line written to standard output (the text already ends with its line feed).
  virtual void print(std::string_view text) = 0;
  // Whether printed lines go anywhere: when not, nothing is made for them.
  virtual bool printing() { return true; }
};

// Replace the sink (null restores the stderr/stdout default). Returns the previous one.
LogSink* set_log_sink(LogSink* sink);
LogSink& log_sink();

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const noexcept { return name_; }
  bool enabled(LogLevel l) const { return log_sink().enabled(name_, l); }
  // exc_info: a record of the failure being handled, with its trace (see failure()).
  void log(LogLevel l, std::string_view msg, bool exc_info = false) const {
    if (exc_info) return failure(l, msg);
    if (enabled(l)) log_sink().write(name_, l, msg, false);
  }
  void debug(std::string_view m) const { log(LogLevel::Debug, m); }
  void info(std::string_view m) const { log(LogLevel::Info, m); }
  void warning(std::string_view m) const { log(LogLevel::Warning, m); }
  // exc_info attaches the trace of the exception being handled, as the host does.
  void error(std::string_view m, bool exc_info = false) const { log(LogLevel::Error, m, exc_info); }

 private:
  // Written from inside the handler of the failure it reports: that failure stands as the call's.
  // What the sink raises of the host's Exception kinds (a log handler that fails again) is
  // dropped; an interrupt passes.
  void failure(LogLevel l, std::string_view msg) const;
  std::string name_;
};

// Lazy debug line: the message is built only when debug is enabled.
#define ORV_DEBUG(logger, expr)                                  \
  do {                                                           \
    if ((logger).enabled(::orv::LogLevel::Debug)) (logger).debug(expr); \
  } while (0)

// Print a line to the host's standard output (adds the line feed).
void host_print(std::string_view line);
// Whether host_print writes anywhere (the host's standard output is off when it is None); the
// lines are made only when it does.
bool host_prints();

}  // namespace orv
