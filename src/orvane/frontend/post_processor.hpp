// The front end through which the host runs every use case: configuration parsing, the
// per-stream instance cache, dispatch by use-case type, statistics and error results.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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

namespace orv::frontend {

// A configuration map the front end parsed: the map, its record (records are read-only to use
// cases, so the record serves again) and the cache key it gave for each stream key.
struct ParsedMap {
  Value map, record;
  std::uintptr_t origin = 0;  // the caller's object it was converted from
 private:
  friend class PostProcessor;
  std::unordered_map<std::string, std::string> keys;  // stream key text ("" for none) -> cache key
  std::uint64_t used = 0;
};
using ParsedMapPtr = std::shared_ptr<ParsedMap>;

// A configuration as the caller handed it in, sorted by kind. The binding sorts host objects
// (it sees their exact types); C++ callers use from_value.
struct ConfigInput {
  enum class Kind { Record, Map, Path, Other };
  Kind kind = Kind::Other;
  Value value;               // the record, the map, or the path text
  std::string type_display;  // the host's display form of the value's type: <class 'list'>
  // A map: the caller's object it came from (0: none), by which the front end finds it again.
  std::uintptr_t origin = 0;
  // A map the caller found equal to parsed->map (value is that map): its record and cache keys
  // serve again, unparsed.
  ParsedMapPtr parsed;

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
  // Throws, inside the call, what handing a result to the host would raise (a host key's own
  // __eq__ or __hash__); null: nothing to check.
  void (*check_result)(const ProcessingResult&) = nullptr;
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
  PostProcessor(const PostProcessor&) = delete;
  PostProcessor& operator=(const PostProcessor&) = delete;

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
  // `category` none: the key's own registry category.
  Value get_use_case_schema(const std::string& usecase, const std::optional<std::string>& category = std::nullopt) const;
  Value validate_config(const ConfigInput& config) const;
  Value validate_config(const Value& config) const { return validate_config(ConfigInput::from_value(config)); }
  // validate_config's answer for a failure met before it began (a configuration the binding could
  // not read).
  static Value validation_failed(std::exception_ptr failure);

  // Statistics and cache maintenance.
  Value get_statistics() const;
  void reset_statistics();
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

  Statistics statistics() const;
  std::size_t cache_size() const;
  // The cached instance for a key, or null.
  ProcessorPtr cached(const std::string& key) const;
  // A map parsed before that came from the caller's object `origin`, else the last map parsed, or
  // null. A map equal to its map (same kinds and order throughout) gets its record and keys.
  ParsedMapPtr parsed_map(std::uintptr_t origin) const;

 private:
  // The cached instance for a key, made if there is none (the configuration names its class).
  ProcessorPtr instance_for(const Value& config, const std::string& key);
  // The cache key of a parsed map for a stream.
  std::string key_of(const ParsedMapPtr& parsed, const Value& stream_key);
  void remember(const ConfigInput& config, const Value& record, const Value& stream_key, const std::string& key);

  // Guards everything below. Held only for reads and updates of these members: never while host
  // code runs (logging, host records and use cases), never while waiting for anything else, and
  // nothing that may run host code is destroyed under it.
  mutable ForkSafeMutex mutex_;  // free again in the child of a fork
  Statistics statistics_;
  std::vector<std::pair<std::string, ProcessorPtr>> cache_;  // insertion order
  std::unordered_map<std::string, std::size_t> index_;
  // Cache keys by stream key text, with the key map each was made from: going round cameras,
  // a stream's calls mostly repeat their configuration.
  mutable std::unordered_map<std::string, std::pair<Value, std::string>> keys_;
  // Parsed maps by the caller's object, the last one used, and a use count for dropping the
  // least recently used when full.
  std::unordered_map<std::uintptr_t, ParsedMapPtr> parsed_;
  ParsedMapPtr last_parsed_;
  mutable std::uint64_t uses_ = 0;
};

// Category of process_simple when the caller gives none.
std::string infer_category(const std::string& usecase);
// The category the registry lists a use-case key under ("general" for a key it does not list).
std::string registry_category(const std::string& usecase);

// The module-level shortcuts: each runs on a new front end.
ResultPtr process_simple(const Value& data, const std::string& usecase, const Value& category = Value(),
                         const Value& context = Value(), const Value& stream_key = Value(),
                         const Value& stream_info = Value(), const Map& settings = Map{});
Value create_config_template(const std::string& usecase);
Value list_available_usecases();
Value validate_config(const ConfigInput& config);

}  // namespace orv::frontend
