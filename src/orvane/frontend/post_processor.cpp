#include "orvane/frontend/post_processor.hpp"

#include <new>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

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
    if (repeats_last_map(config, stream_key)) {
      parsed = last_map_.record;
      use_case = last_map_.instance;
      ORV_DEBUG(lg, "Using cached use case instance for key: " + last_map_.key);
    } else {
      parsed = parse_config(config);
      use_case = get_use_case_instance(parsed, stream_key);
      if (config.kind == ConfigInput::Kind::Map)
        last_map_ = LastMap{config.value, parsed, stream_key, last_key_, use_case};
    }
    if (context.is_null()) context = Value(std::make_shared<ProcessingContext>());
    ResultPtr result = use_case->takes_media()
                           ? use_case->process_media(data, parsed, input_bytes, context, stream_info)
                           : use_case->process(data, parsed, context, stream_info);
    if (!result) attribute_error("'NoneType' object has no attribute 'processing_time'");
    result->processing_time = clock::now() - start;
    update_statistics(*result);
    return result;
  } catch (...) {
    return process_failed(std::current_exception(), start, context);
  }
}

bool PostProcessor::repeats_last_map(const ConfigInput& config, const Value& stream_key) const {
  // The binding hands the last map itself back: the same container.
  return config.kind == ConfigInput::Kind::Map && config.repeats_last && last_map_.instance &&
         config.value.is_map() && &config.value.as_map() == &last_map_.map.as_map() &&
         identical(stream_key, last_map_.stream_key);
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
    case ConfigInput::Kind::Path: return Value(config_manager::load_from_file(config.value.as_str()));
    case ConfigInput::Kind::Other: break;
  }
  value_error("Unsupported config type: " + config.type_display);
}

std::string PostProcessor::generate_cache_key(const Value& config, const Value& stream_key) const {
  Value key_map = cache_key_map(config, stream_key);
  if (!identical(key_map, last_key_map_)) {
    last_key_ = fmt::md5_hex(fmt::to_json_sorted(key_map));
    last_key_map_ = std::move(key_map);
  }
  return last_key_;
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
  std::string key = generate_cache_key(config, stream_key);
  if (auto it = index_.find(key); it != index_.end()) {
    ORV_DEBUG(lg, "Using cached use case instance for key: " + key);
    return cache_[it->second].second;
  }
  const ConfigRecord* rec = record_of(config);
  const Value& category = rec->get("category");
  const Value& usecase = rec->get("usecase");
  ClassPtr cls = category.is_str() && usecase.is_str() ? registry().get_use_case(category.as_str(), usecase.as_str())
                                                       : nullptr;
  if (!cls) value_error("Use case '" + fmt::str(category) + "/" + fmt::str(usecase) + "' not found");
  ProcessorPtr instance = cls->instantiate();
  if (!instance) type_error(cls->class_name() + "() did not make a use case");
  index_.emplace(key, cache_.size());
  cache_.emplace_back(key, instance);
  ORV_DEBUG(lg, "Cached new use case instance for key: " + key);
  return instance;
}

ProcessorPtr PostProcessor::cached(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : cache_[it->second].second;
}

void PostProcessor::update_statistics(const ProcessingResult& result) {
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
  return expect(config_manager::get_config_template(usecase), true);
}

Value PostProcessor::list_available_usecases() const { return expect(registry().list_use_cases(), true); }

Value PostProcessor::get_supported_usecases() const {
  return expect(Value(config_manager::list_supported_usecases()), false);
}

Value PostProcessor::get_use_case_schema(const std::string& usecase, const std::string& category) const {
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

Value PostProcessor::get_statistics() const {
  const Statistics& s = statistics_;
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
  keys.reserve(cache_.size());
  for (const auto& [k, inst] : cache_) keys.push_back(Value(k));
  return Value::map({{"cached_instances", static_cast<std::int64_t>(cache_.size())}, {"cache_keys", std::move(keys)}});
}

void PostProcessor::clear_use_case_cache() {
  cache_.clear();
  index_.clear();
  last_map_ = LastMap{};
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

}  // namespace orv
