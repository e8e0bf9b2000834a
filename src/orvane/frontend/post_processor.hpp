// The front end through which the host runs every use case: configuration parsing, the
// per-stream instance cache, dispatch by use-case type, statistics and error results.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"

namespace orv {

// A configuration as the caller handed it in, sorted by kind. The binding sorts host objects
// (it sees their exact types); C++ callers use from_value.
struct ConfigInput {
  enum class Kind { Record, Map, Path, Other };
  Kind kind = Kind::Other;
  Value value;               // the record, the map, or the path text
  std::string type_display;  // the host's display form of the value's type: <class 'list'>
  // A map the caller found equal to the front end's last_config_map() (value is that map): the
  // record and instance of that call serve again, unparsed.
  bool repeats_last = false;

  // Record -> Record, map -> Map, string -> Path, anything else -> Other.
  static ConfigInput from_value(const Value& v);
  // "<class 'list'>" for a value's host type name.
  static std::string display_of(const Value& v);
};

// One row of the registration table.
struct RegistryRow {
  const char* category;
  const char* key;
  const char* class_name;
};
// The 69 rows, in registration order.
const std::vector<RegistryRow>& registry_rows();

// A failure caught on a guarded road: its kind name and text. nullopt for kinds the front end
// must let through (the host's interrupts and exit requests).
struct CaughtError {
  std::string kind;
  std::string message;
};
using ErrorClassifier = std::function<std::optional<CaughtError>(std::exception_ptr)>;

// Points where the host changes how the front end reads its objects. The binding installs them.
struct FrontEndHooks {
  ErrorClassifier classify;                        // null: classify_native
  std::function<Value(const Value&)> to_dict;      // a record's to_dict(); null: the core's
  std::function<Value(const Value&)> validate;     // a record's validate(); null: the core's
};
FrontEndHooks& frontend_hooks();
// The core's own classification: HostError kinds and std exceptions; interrupts pass.
std::optional<CaughtError> classify_native(std::exception_ptr p);

class PostProcessor {
 public:
  struct Statistics {
    std::int64_t total_processed = 0;
    std::int64_t successful = 0;
    std::int64_t failed = 0;
    double total_processing_time = 0.0;
  };

  // Zeroed statistics, empty cache, and the registration table written to the registry.
  PostProcessor();

  // Runs the use case for the configuration and stream; failures come back as error results.
  ResultPtr process(const Value& data, const ConfigInput& config, const Value& input_bytes = Value(),
                    Value context = Value(), const Value& stream_key = Value(),
                    const Value& stream_info = Value());
  ResultPtr process(const Value& data, const Value& config, const Value& input_bytes = Value(),
                    Value context = Value(), const Value& stream_key = Value(),
                    const Value& stream_info = Value()) {
    return process(data, ConfigInput::from_value(config), input_bytes, std::move(context), stream_key,
                   stream_info);
  }
  // category null: inferred from the key.
  ResultPtr process_simple(const Value& data, const std::string& usecase, Value category = Value(),
                           const Value& context = Value(), const Value& stream_key = Value(),
                           const Value& stream_info = Value(), const Map& settings = Map{});
  ResultPtr process_from_file(const Value& data, const Value& config_file, const Value& context = Value(),
                              const Value& stream_key = Value(), const Value& stream_info = Value());
  // The failure paths of the three, for a failure met before the road begins (the binding could
  // not read the host's inputs): logged, counted and answered as a failure on the road would be.
  // Kinds the front end lets through are rethrown.
  ResultPtr process_failed(std::exception_ptr failure, double start_time, const Value& context);
  ResultPtr process_simple_failed(std::exception_ptr failure, const std::string& usecase, const Value& category,
                                  const Value& context);
  ResultPtr process_from_file_failed(std::exception_ptr failure, const Value& context);

  // Configuration and catalogue operations.
  Value create_config(const std::string& usecase, const std::string& category = "general",
                      const Map& settings = Map{}) const;
  Value load_config(const Value& file_path) const;
  void save_config(const Value& config, const Value& file_path, const std::string& format = "json") const;
  Value get_config_template(const std::string& usecase) const;
  Value list_available_usecases() const;
  Value get_supported_usecases() const;
  Value get_use_case_schema(const std::string& usecase, const std::string& category = "general") const;
  Value validate_config(const ConfigInput& config) const;
  Value validate_config(const Value& config) const { return validate_config(ConfigInput::from_value(config)); }
  // validate_config's answer for a failure met before it began (a configuration the binding could
  // not read).
  static Value validation_failed(std::exception_ptr failure);

  // Statistics and cache maintenance.
  Value get_statistics() const;
  void reset_statistics() { statistics_ = Statistics{}; }
  Value get_cache_stats() const;
  void clear_use_case_cache();

  // Steps of process, public for the binding and tests.
  Value parse_config(const ConfigInput& config) const;
  std::string generate_cache_key(const Value& config, const Value& stream_key = Value()) const;
  // The JSON text whose MD5 digest is the cache key.
  std::string cache_key_text(const Value& config, const Value& stream_key = Value()) const;
  // The map whose sorted JSON text is hashed.
  Value cache_key_map(const Value& config, const Value& stream_key = Value()) const;
  ProcessorPtr get_use_case_instance(const Value& config, const Value& stream_key = Value());
  void update_statistics(const ProcessingResult& result);
  void register_use_cases() const;

  const Statistics& statistics() const noexcept { return statistics_; }
  std::size_t cache_size() const noexcept { return cache_.size(); }
  // The cached instance for a key, or null.
  ProcessorPtr cached(const std::string& key) const;
  // The configuration map of the last call that parsed one, or null. A map equal to it, same kinds
  // and order throughout, with the same stream key, gets the same record and instance.
  const Value& last_config_map() const noexcept { return last_map_.map; }

 private:
  bool repeats_last_map(const ConfigInput& config, const Value& stream_key) const;

  Statistics statistics_;
  std::vector<std::pair<std::string, ProcessorPtr>> cache_;  // insertion order
  std::unordered_map<std::string, std::size_t> index_;
  // The last key map and its key: a stream's consecutive calls mostly repeat their configuration.
  mutable Value last_key_map_;
  mutable std::string last_key_;
  // The last map configuration, what it was parsed into, and the instance that served it (records
  // are read-only to use cases, so the record serves again).
  struct LastMap {
    Value map, record, stream_key;
    std::string key;
    ProcessorPtr instance;
  } last_map_;
};

// Category of process_simple when the caller gives none.
std::string infer_category(const std::string& usecase);

// The module-level shortcuts: each runs on a new front end.
ResultPtr process_simple(const Value& data, const std::string& usecase, const Value& category = Value(),
                         const Value& context = Value(), const Value& stream_key = Value(),
                         const Value& stream_info = Value(), const Map& settings = Map{});
Value create_config_template(const std::string& usecase);
Value list_available_usecases();
Value validate_config(const ConfigInput& config);

}  // namespace orv
