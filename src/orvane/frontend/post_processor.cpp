#include "orvane/frontend/post_processor.hpp"

#include <new>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::frontend {

namespace {

const Logger lg("orvane_analytics.post_processing.processor");

std::optional<CaughtError> classify(std::exception_ptr p) {
  const auto& hook = frontend_hooks().classify;
  return hook ? hook(p) : classify_native(p);
}

// The configuration map's settings: every entry but "usecase" and "category", in order.
Map settings_of(const Map& m) {
  Map out;
  out.reserve(m.size());
  for (const auto& [k, v] : m)
    if (!(k.is_str() && (k.as_str() == "usecase" || k.as_str() == "category"))) out.set(k, v);
  return out;
}

std::string key_text(const Value& v) { return v.is_str() ? v.as_str() : fmt::str(v); }

// The part of a stream key a cache key takes: a non-empty text, else none ("").
std::string stream_text(const Value& stream_key) { return stream_key.is_str() ? stream_key.as_str() : std::string(); }

// Bounds of the memos: streams whose last cache key is kept, parsed maps kept.
constexpr std::size_t kMaxStreamKeys = 4096;
constexpr std::size_t kMaxParsedMaps = 256;

// A callee's answer must be the expected container or null.
Value expect(Value v, bool want_map) {
  if (v.is_null() || (want_map ? v.is_map() : v.is_list())) return v;
  type_error(std::string("Expected ") + (want_map ? "dict" : "list") + ", got " + v.type_name());
}

std::string path_text(const Value& p) {
  if (p.is_str()) return p.as_str();
  if (p.is_bytes()) return p.as_bytes();
  type_error(std::string("expected str, bytes or os.PathLike object, not ") + p.type_name());
}

Value record_validate(const Value& record) {
  if (const auto& hook = frontend_hooks().validate) return hook(record);
  const ConfigRecord* rec = record_of(record);
  if (!rec) attribute_error(std::string("'").append(record.type_name()) + "' object has no attribute 'validate'");
  return Value(rec->validate());
}

}  // namespace

// ---------------------------------------------------------------- hooks and inputs

FrontEndHooks& frontend_hooks() {
  static FrontEndHooks h;
  return h;
}

std::optional<CaughtError> classify_native(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const HostError& e) {
    const std::string& k = e.kind();
    if (k == "KeyboardInterrupt" || k == "SystemExit" || k == "GeneratorExit") return std::nullopt;
    return CaughtError{k, e.what()};
  } catch (const std::bad_alloc&) {
    return CaughtError{"MemoryError", ""};
  } catch (const std::exception& e) {
    return CaughtError{error_kind(e), e.what()};
  } catch (...) {
    return std::nullopt;
  }
}

std::string ConfigInput::display_of(const Value& v) { return std::string("<class '") + v.type_name() + "'>"; }

ConfigInput ConfigInput::from_value(const Value& v) {
  ConfigInput in;
  in.value = v;
  in.type_display = display_of(v);
  if (const ConfigRecord* r = record_of(v); r && r->is_a("BaseConfig"))
    in.kind = Kind::Record;
  else if (v.is_map())
    in.kind = Kind::Map;
  else if (v.is_str())
    in.kind = Kind::Path;
  return in;
}

// ---------------------------------------------------------------- construction

PostProcessor::PostProcessor() { register_use_cases(); }

void PostProcessor::register_use_cases() const {
  for (const RegistryRow& row : registry_rows())
    if (ClassPtr cls = find_use_case_class(row.class_name)) registry().register_use_case(row.category, row.key, cls);
  lg.debug("Registered use cases with registry");
}

// ---------------------------------------------------------------- one request

ResultPtr PostProcessor::process(const Value& data, const ConfigInput& config, const Value& input_bytes,
                                 Value context, const Value& stream_key, const Value& stream_info) {
  const double start = clock::now();
  try {
    Value parsed;
    ProcessorPtr use_case;
    if (config.kind == ConfigInput::Kind::Map && config.parsed) {
      parsed = config.parsed->record;
      use_case = instance_for(parsed, key_of(config.parsed, stream_key));
    } else {
      parsed = parse_config(config);
      const std::string key = generate_cache_key(parsed, stream_key);
      use_case = instance_for(parsed, key);
      if (config.kind == ConfigInput::Kind::Map) remember(config, parsed, stream_key, key);
    }
    if (context.is_null()) context = Value(std::make_shared<ProcessingContext>());
    CallGuard hold(*use_case);  // one call at a time on an instance
    ResultPtr result = use_case->takes_media()
                           ? use_case->process_media(data, parsed, input_bytes, context, stream_info)
                           : use_case->process(data, parsed, context, stream_info);
    raise_object_failure();  // a host object's method that failed where nothing read the answer
    if (!result) attribute_error("'NoneType' object has no attribute 'processing_time'");
    if (auto check = frontend_hooks().check_result) check(*result);
    result->processing_time = clock::now() - start;
    update_statistics(*result);
    return result;
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return process_failed(std::current_exception(), start, context);
  }
}

ResultPtr PostProcessor::process_failed(std::exception_ptr failure, double start_time, const Value& context) {
  const auto caught = classify(failure);
  if (!caught) std::rethrow_exception(failure);
  const double elapsed = clock::now() - start_time;
  lg.error("Processing failed: " + caught->message, true);
  ResultPtr error_result = make_error_result(caught->message, caught->kind, "", "", context);
  error_result->processing_time = elapsed;
  update_statistics(*error_result);
  return error_result;
}

Value PostProcessor::parse_config(const ConfigInput& config) const {
  switch (config.kind) {
    case ConfigInput::Kind::Record: return config.value;
    case ConfigInput::Kind::Map: {
      const Map& m = config.value.as_map();
      const Value* usecase = m.find("usecase");
      if (!usecase || !usecase->truthy()) value_error("Configuration dict must contain 'usecase' key");
      const Value* category = m.find("category");
      return Value(config_manager::create_config(key_text(*usecase), category ? *category : Value("general"),
                                                 settings_of(m)));
    }
    case ConfigInput::Kind::Path: return Value(config_manager::load_from_file(path_text(config.value)));
    case ConfigInput::Kind::Other: break;
  }
  value_error("Unsupported config type: " + config.type_display);
}

std::string PostProcessor::generate_cache_key(const Value& config, const Value& stream_key) const {
  Value key_map = cache_key_map(config, stream_key);
  const std::string stream = stream_text(stream_key);
  std::pair<Value, std::string> seen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = keys_.find(stream); it != keys_.end()) seen = it->second;
  }
  if (identical(key_map, seen.first)) return seen.second;
  std::string key = fmt::md5_hex(fmt::to_json_sorted(key_map));
  seen = {std::move(key_map), key};
  decltype(keys_) dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.size() >= kMaxStreamKeys && !keys_.count(stream)) dropped.swap(keys_);
    std::swap(keys_[stream], seen);
  }
  return key;
}

std::string PostProcessor::cache_key_text(const Value& config, const Value& stream_key) const {
  return fmt::to_json_sorted(cache_key_map(config, stream_key));
}

Value PostProcessor::cache_key_map(const Value& config, const Value& stream_key) const {
  const ConfigRecord* rec = record_of(config);
  auto field = [&](const char* name) -> const Value& {
    if (!rec) attribute_error("'" + std::string(config.type_name()) + "' object has no attribute '" + name + "'");
    return rec->get(name);
  };
  Map key;
  key.reserve(4);
  key.set("category", field("category"));
  key.set("usecase", field("usecase"));
  const auto& to_dict = frontend_hooks().to_dict;
  key.set("config_data", to_dict ? to_dict(config) : rec->to_dict());
  if (stream_key.is_str() && !stream_key.as_str().empty()) key.set("stream_key", stream_key);
  return Value(std::move(key));
}

ProcessorPtr PostProcessor::get_use_case_instance(const Value& config, const Value& stream_key) {
  return instance_for(config, generate_cache_key(config, stream_key));
}

ProcessorPtr PostProcessor::instance_for(const Value& config, const std::string& key) {
  if (ProcessorPtr found = cached(key)) {
    ORV_DEBUG(lg, "Using cached use case instance for key: " + key);
    return found;
  }
  const ConfigRecord* rec = record_of(config);
  const Value& category = rec->get("category");
  const Value& usecase = rec->get("usecase");
  ClassPtr cls = category.is_str() && usecase.is_str() ? registry().get_use_case(category.as_str(), usecase.as_str())
                                                       : nullptr;
  if (!cls) value_error("Use case '" + fmt::str(category) + "/" + fmt::str(usecase) + "' not found");
  ProcessorPtr instance = cls->instantiate();
  if (!instance) type_error(cls->class_name() + "() did not make a use case");
  ProcessorPtr first;  // one another thread cached meanwhile
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto [it, added] = index_.emplace(key, cache_.size()); added)
      cache_.emplace_back(key, instance);
    else
      first = cache_[it->second].second;
  }
  if (first) {
    ORV_DEBUG(lg, "Using cached use case instance for key: " + key);
    return first;
  }
  ORV_DEBUG(lg, "Cached new use case instance for key: " + key);
  return instance;
}

ProcessorPtr PostProcessor::cached(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : cache_[it->second].second;
}

std::string PostProcessor::key_of(const ParsedMapPtr& parsed, const Value& stream_key) {
  const std::string stream = stream_text(stream_key);
  ParsedMapPtr last;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parsed->used = ++uses_;
    if (last_parsed_ != parsed) {
      last = std::move(last_parsed_);
      last_parsed_ = parsed;
    }
    if (auto it = parsed->keys.find(stream); it != parsed->keys.end()) return it->second;
  }
  std::string key = generate_cache_key(parsed->record, stream_key);
  std::lock_guard<std::mutex> lock(mutex_);
  parsed->keys.emplace(stream, key);
  return key;
}

void PostProcessor::remember(const ConfigInput& config, const Value& record, const Value& stream_key,
                             const std::string& key) {
  auto parsed = std::make_shared<ParsedMap>();
  parsed->map = config.value;
  parsed->record = record;
  parsed->origin = config.origin;
  parsed->keys.emplace(stream_text(stream_key), key);
  ParsedMapPtr replaced, dropped, last;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  parsed->used = ++uses_;
  if (parsed_.size() >= kMaxParsedMaps && !parsed_.count(config.origin)) {
    auto oldest = parsed_.begin();
    for (auto it = parsed_.begin(); it != parsed_.end(); ++it)
      if (it->second->used < oldest->second->used) oldest = it;
    dropped = std::move(oldest->second);
    parsed_.erase(oldest);
  }
  ParsedMapPtr& slot = parsed_[config.origin];
  replaced = std::move(slot);
  slot = parsed;
  last = std::move(last_parsed_);
  last_parsed_ = std::move(parsed);
}

ParsedMapPtr PostProcessor::parsed_map(std::uintptr_t origin) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = parsed_.find(origin);
  return it != parsed_.end() ? it->second : last_parsed_;
}

void PostProcessor::update_statistics(const ProcessingResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  statistics_.total_processed += 1;
  statistics_.total_processing_time += result.processing_time;
  if (result.is_success())
    statistics_.successful += 1;
  else
    statistics_.failed += 1;
}

// ---------------------------------------------------------------- convenience processing

ResultPtr PostProcessor::process_simple(const Value& data, const std::string& usecase, Value category,
                                        const Value& context, const Value& stream_key, const Value& stream_info,
                                        const Map& settings) {
  try {
    if (category.is_null()) category = Value(infer_category(usecase));
    const Value config = create_config(usecase, key_text(category), settings);
    ConfigInput in;
    in.kind = ConfigInput::Kind::Record;
    in.value = config;
    return process(data, in, Value(), context, stream_key, stream_info);
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return process_simple_failed(std::current_exception(), usecase, category, context);
  }
}

ResultPtr PostProcessor::process_simple_failed(std::exception_ptr failure, const std::string& usecase,
                                               const Value& category, const Value& context) {
  const auto caught = classify(failure);
  if (!caught) std::rethrow_exception(failure);
  lg.error("Simple processing failed: " + caught->message, true);
  const std::string in_force = category.is_str() && !category.as_str().empty() ? category.as_str() : "general";
  return make_error_result(caught->message, caught->kind, usecase, in_force, context);
}

ResultPtr PostProcessor::process_from_file(const Value& data, const Value& config_file, const Value& context,
                                           const Value& stream_key, const Value& stream_info) {
  try {
    ConfigInput in;
    in.kind = ConfigInput::Kind::Record;
    in.value = load_config(config_file);
    return process(data, in, Value(), context, stream_key, stream_info);
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return process_from_file_failed(std::current_exception(), context);
  }
}

ResultPtr PostProcessor::process_from_file_failed(std::exception_ptr failure, const Value& context) {
  const auto caught = classify(failure);
  if (!caught) std::rethrow_exception(failure);
  lg.error("File-based processing failed: " + caught->message, true);
  return make_error_result("Failed to process with config file: " + caught->message, caught->kind, "", "", context);
}

// ---------------------------------------------------------------- configuration and catalogue

Value PostProcessor::create_config(const std::string& usecase, const std::string& category,
                                   const Map& settings) const {
  return Value(config_manager::create_config(usecase, Value(category), settings));
}

Value PostProcessor::load_config(const Value& file_path) const {
  return Value(config_manager::load_from_file(path_text(file_path)));
}

void PostProcessor::save_config(const Value& config, const Value& file_path, const std::string& format) const {
  const ConfigRecord* rec = record_of(config);
  if (!rec) type_error(std::string("expected a configuration record, got ") + config.type_name());
  config_manager::save_to_file(*rec, path_text(file_path), format);
}

Value PostProcessor::get_config_template(const std::string& usecase) const {
  return expect(config_manager::create_config(usecase, Value(registry_category(usecase)), Map{})->to_dict(), true);
}

Value PostProcessor::list_available_usecases() const { return expect(registry().list_use_cases(), true); }

Value PostProcessor::get_supported_usecases() const {
  return expect(Value(config_manager::list_supported_usecases()), false);
}

Value PostProcessor::get_use_case_schema(const std::string& usecase,
                                         const std::optional<std::string>& category_given) const {
  const std::string category = category_given ? *category_given : registry_category(usecase);
  ClassPtr cls = registry().get_use_case(category, usecase);
  if (!cls) value_error("Use case '" + category + "/" + usecase + "' not found");
  ProcessorPtr instance = cls->instantiate();
  if (!instance) type_error(cls->class_name() + "() did not make a use case");
  return expect(instance->get_config_schema(), true);
}

Value PostProcessor::validate_config(const ConfigInput& config) const {
  try {
    if (config.kind == ConfigInput::Kind::Map) {
      const Map& m = config.value.as_map();
      const Value* usecase = m.find("usecase");
      if (!usecase || !usecase->truthy()) return Value(List{Value("Configuration must specify 'usecase'")});
      const Value* category = m.find("category");
      const Value record = Value(config_manager::create_config(key_text(*usecase),
                                                               category ? *category : Value("general"),
                                                               settings_of(m)));
      return expect(record_validate(record), false);
    }
    if (config.kind == ConfigInput::Kind::Record) return expect(record_validate(config.value), false);
    return Value(List{Value("Invalid configuration type: " + config.type_display)});
  } catch (ThreadExit&) {
    throw;
  } catch (...) {
    return validation_failed(std::current_exception());
  }
}

Value PostProcessor::validation_failed(std::exception_ptr failure) {
  const auto caught = classify(failure);
  if (!caught) std::rethrow_exception(failure);
  return Value(List{Value("Configuration validation failed: " + caught->message)});
}

// ---------------------------------------------------------------- statistics and cache

PostProcessor::Statistics PostProcessor::statistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statistics_;
}

void PostProcessor::reset_statistics() {
  std::lock_guard<std::mutex> lock(mutex_);
  statistics_ = Statistics{};
}

std::size_t PostProcessor::cache_size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_.size();
}

Value PostProcessor::get_statistics() const {
  const Statistics s = statistics();
  Map m;
  m.reserve(8);
  m.set("total_processed", s.total_processed);
  m.set("successful", s.successful);
  m.set("failed", s.failed);
  m.set("total_processing_time", s.total_processing_time);
  const bool any = s.total_processed > 0;
  const double n = static_cast<double>(s.total_processed);
  m.set("success_rate", any ? static_cast<double>(s.successful) / n : 0.0);
  m.set("failure_rate", any ? static_cast<double>(s.failed) / n : 0.0);
  m.set("average_processing_time", any ? s.total_processing_time / n : 0.0);
  m.set("cache_stats", get_cache_stats());
  return Value(std::move(m));
}

Value PostProcessor::get_cache_stats() const {
  List keys;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keys.reserve(cache_.size());
    for (const auto& [k, inst] : cache_) keys.push_back(Value(k));
  }
  const auto n = static_cast<std::int64_t>(keys.size());
  return Value::map({{"cached_instances", n}, {"cache_keys", std::move(keys)}});
}

void PostProcessor::clear_use_case_cache() {
  decltype(cache_) cache;
  decltype(parsed_) parsed;
  ParsedMapPtr last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cache.swap(cache_);
    index_.clear();
    parsed.swap(parsed_);
    last.swap(last_parsed_);
  }
  // Released outside the lock: a host use case's finaliser may run host code.
  cache.clear();
  parsed.clear();
  last.reset();
  lg.debug("Cleared use case instance cache");
}

// ---------------------------------------------------------------- module-level shortcuts

ResultPtr process_simple(const Value& data, const std::string& usecase, const Value& category, const Value& context,
                         const Value& stream_key, const Value& stream_info, const Map& settings) {
  PostProcessor p;
  return p.process_simple(data, usecase, category, context, stream_key, stream_info, settings);
}

Value create_config_template(const std::string& usecase) {
  return expect(PostProcessor().get_config_template(usecase), true);
}

Value list_available_usecases() { return expect(PostProcessor().list_available_usecases(), true); }

Value validate_config(const ConfigInput& config) { return expect(PostProcessor().validate_config(config), false); }

}  // namespace orv::frontend
