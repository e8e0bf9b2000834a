#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "../tempdir.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/frontend/post_processor.hpp"

using namespace orv;

namespace {

struct ClockFix {
  ClockFix() { clock::set_fixed(1741356309.0); }
  ~ClockFix() { clock::reset(); }
};

// What the last probe call saw.
struct Seen {
  int calls = 0;
  int arity = 0;
  Value input_bytes;
  Value context;
  Value config;
  int constructed = 0;
};
Seen seen;

// Test use cases. Each behaves by the "mode" setting of its record.
class Probe : public BaseProcessor {
 public:
  Probe() : BaseProcessor("fe_probe") {
    category = "fe_testing";
    ++seen.constructed;
  }
  std::string class_name() const override { return "Probe"; }
  ResultPtr process(const Value& data, const Value& config, const Value& context, const Value&) override {
    return run(4, data, config, Value(), context);
  }
  Value get_config_schema() const override { return Value::map({{"probe", true}}); }

 protected:
  ResultPtr run(int arity, const Value& data, const Value& config, const Value& bytes, const Value& context) {
    seen.calls++;
    seen.arity = arity;
    seen.input_bytes = bytes;
    seen.context = context;
    seen.config = config;
    const Value mode = attr(config, "mode");
    const std::string m = mode.is_str() ? mode.as_str() : "";
    if (m == "raise_key") key_error(Value("k"));
    if (m == "interrupt") raise("KeyboardInterrupt", "");
    if (m == "null") return nullptr;
    if (m == "slow") clock::advance(0.25);
    auto r = create_result(Value::map({{"n", static_cast<std::int64_t>(data.size())}, {"calls", seen.calls}}), name,
                           category, context);
    r->processing_time = 99.0;
    if (m == "fail_result") r->status = ProcessingStatus::Error;
    return r;
  }
};

class MediaProbe : public Probe {
 public:
  std::string class_name() const override { return "MediaProbe"; }
  bool takes_media() const override { return true; }
  ResultPtr process_media(const Value& data, const Value& config, const Value& bytes, const Value& context,
                          const Value&) override {
    return run(5, data, config, bytes, context);
  }
};
class MediaProbeChild : public MediaProbe {};

class BrokenProbe : public BaseProcessor {
 public:
  BrokenProbe() : BaseProcessor("fe_broken") { value_error("cannot build"); }
};

// Test rows and records, made by the first test that needs them (each test runs in its own process).
bool setup() {
  static const bool done = [] {
  define_record({"FeProbeConfig", "BaseConfig", "tests", "probe settings",
                 {FieldDef{"confidence_threshold", Value(0.5), nullptr, ""},
                  FieldDef{"index_to_category", Value(), nullptr, ""}, FieldDef{"mode", Value(""), nullptr, ""}},
                 [](const ConfigRecord& r, List& msgs) {
                   if (r.get("mode") == Value("bad")) msgs.push_back(Value("mode is bad"));
                 }});
  for (const char* key : {"fe_probe", "fe_media", "fe_media_child", "fe_broken", "fe_unregistered"})
    config_manager::register_usecase(key, "FeProbeConfig");
  registry().register_use_case("fe_testing", "fe_probe", native_class<Probe>("Probe", "tests"));
  registry().register_use_case("fe_testing", "fe_media", native_class<MediaProbe>("MediaProbe", "tests"));
  registry().register_use_case("fe_testing", "fe_media_child",
                               native_class<MediaProbeChild>("MediaProbeChild", "tests"));
  registry().register_use_case("fe_testing", "fe_broken", native_class<BrokenProbe>("BrokenProbe", "tests"));
  return true;
  }();
  return done;
}

Value record(const std::string& usecase, Map settings = {}, const std::string& category = "fe_testing") {
  setup();
  return Value(config_manager::create_config(usecase, Value(category), settings));
}
Map mode(const char* m) { return Map{{Value("mode"), Value(m)}}; }
const Value kData = Value(List{Value(1), Value(2), Value(3)});

}  // namespace

// ---------------------------------------------------------------- cache key

TEST(FrontEndCacheKey, KeyTextIsSortedJsonOfCategoryKeyContentAndStream) {
  setup();
  frontend::PostProcessor p;
  Map idx;
  idx.set(Value(10), Value("car"));
  idx.set(Value(2), Value("person"));
  // A record whose content is exactly these four settings.
  auto plain = std::make_shared<ConfigRecord>(*find_record_type("FeProbeConfig"),
                                              Map{{Value("usecase"), Value("headtally")},
                                                  {Value("category"), Value("general")},
                                                  {Value("confidence_threshold"), Value(0.5)},
                                                  {Value("index_to_category"), Value(idx)}});
  const std::string text =
      "{\"category\": \"general\", \"config_data\": {\"category\": \"general\", \"confidence_threshold\": 0.5, "
      "\"index_to_category\": {\"2\": \"person\", \"10\": \"car\"}, \"usecase\": \"headtally\"}, "
      "\"stream_key\": \"test_camera\", \"usecase\": \"headtally\"}";
  EXPECT_EQ(p.cache_key_text(Value(plain), Value("test_camera")), text);
  EXPECT_EQ(p.generate_cache_key(Value(plain), Value("test_camera")), fmt::md5_hex(text));
  EXPECT_EQ(p.generate_cache_key(Value(plain), Value("test_camera")).size(), 32u);
  // No stream key and the empty stream key give one key without "stream_key".
  EXPECT_EQ(p.cache_key_text(Value(plain)), p.cache_key_text(Value(plain), Value("")));
  EXPECT_EQ(p.cache_key_text(Value(plain)).find("stream_key"), std::string::npos);
}

TEST(FrontEndCacheKey, RepeatedKeysFollowEveryChangeOfKind) {
  setup();
  frontend::PostProcessor p;
  auto record = [](Value threshold) {
    return Value(std::make_shared<ConfigRecord>(*find_record_type("FeProbeConfig"),
                                                Map{{Value("usecase"), Value("headtally")},
                                                    {Value("category"), Value("general")},
                                                    {Value("confidence_threshold"), threshold}}));
  };
  // 1, 1.0 and True are equal to the host, but their key texts differ, and so must the keys.
  for (Value t : {Value(1), Value(1.0), Value(true), Value(1), Value(0.5)}) {
    const std::string expected = fmt::md5_hex(p.cache_key_text(record(t), Value("cam")));
    EXPECT_EQ(p.generate_cache_key(record(t), Value("cam")), expected) << fmt::repr(t);
    EXPECT_EQ(p.generate_cache_key(record(t), Value("cam")), expected) << fmt::repr(t);
  }
  EXPECT_NE(p.generate_cache_key(record(Value(1)), Value("cam")), p.generate_cache_key(record(Value(1)), Value("cam2")));
}

TEST(FrontEndCacheKey, UnwritableContentAndNonRecordsFail) {
  setup();
  frontend::PostProcessor p;
  struct Case {
    Value config;
    const char* kind;
    const char* message;
  } cases[] = {
      {record("fe_probe", Map{{Value("index_to_category"), Value::set({Value(1)})}}), "TypeError",
       "Object of type set is not JSON serializable"},
      {record("fe_probe", Map{{Value("index_to_category"), Value::bytes("x")}}), "TypeError",
       "Object of type bytes is not JSON serializable"},
      {Value(List{}), "AttributeError", "'list' object has no attribute 'category'"},
  };
  for (const auto& c : cases) {
    try {
      p.generate_cache_key(c.config);
      ADD_FAILURE() << c.message;
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// ---------------------------------------------------------------- instance cache

TEST(FrontEndCache, InstancesAreSharedByContentAndStreamKey) {
  setup();
  frontend::PostProcessor p;
  const Value a = record("fe_probe"), b = record("fe_probe");
  ASSERT_NE(a.as_object(), b.as_object());
  auto r1 = p.process(kData, a, Value(), Value(), Value("cam1"));
  auto r2 = p.process(kData, b, Value(), Value(), Value("cam1"));
  EXPECT_EQ(p.cache_size(), 1u);
  EXPECT_EQ(r2->data.get("calls"), Value(r1->data.get("calls").as_int() + 1));
  p.process(kData, a, Value(), Value(), Value("cam2"));
  EXPECT_EQ(p.cache_size(), 2u);
  p.process(kData, a, Value(), Value(), Value());
  p.process(kData, a, Value(), Value(), Value(""));
  EXPECT_EQ(p.cache_size(), 3u);
  p.process(kData, record("fe_probe", Map{{Value("confidence_threshold"), Value(0.6)}}), Value(), Value(),
            Value("cam1"));
  EXPECT_EQ(p.cache_size(), 4u);
  const Value keys = p.get_cache_stats().get("cache_keys");
  EXPECT_EQ(keys.as_list()[0], Value(p.generate_cache_key(a, Value("cam1"))));
  EXPECT_EQ(keys.as_list()[1], Value(p.generate_cache_key(a, Value("cam2"))));
}

TEST(FrontEndCache, FailedConstructionAndUnknownRowsLeaveCacheEmpty) {
  setup();
  frontend::PostProcessor p;
  auto r = p.process(kData, record("fe_broken"));
  EXPECT_EQ(r->error_type, Value("ValueError"));
  EXPECT_EQ(r->error_message, Value("cannot build"));
  r = p.process(kData, record("fe_unregistered"));
  EXPECT_EQ(r->error_message, Value("Use case 'fe_testing/fe_unregistered' not found"));
  EXPECT_EQ(p.cache_size(), 0u);
}

// ---------------------------------------------------------------- configuration parsing

TEST(FrontEndParse, ConfigurationFormsAndTheirFailures) {
  setup();
  ClockFix fix;
  struct Case {
    Value config;
    const char* message;  // null: success
    const char* kind;
  } cases[] = {
      {Value(Map{}), "Configuration dict must contain 'usecase' key", "ValueError"},
      {Value::map({{"usecase", ""}}), "Configuration dict must contain 'usecase' key", "ValueError"},
      {Value::map({{"usecase", Value()}}), "Configuration dict must contain 'usecase' key", "ValueError"},
      {Value::map({{"usecase", 0}}), "Configuration dict must contain 'usecase' key", "ValueError"},
      {Value(List{}), "Unsupported config type: <class 'list'>", "ValueError"},
      {Value(5), "Unsupported config type: <class 'int'>", "ValueError"},
      {Value::map({{"usecase", "fe_probe"}}), "Use case 'general/fe_probe' not found", "ValueError"},
      {Value::map({{"usecase", "fe_probe"}, {"category", Value()}}), "Use case 'None/fe_probe' not found",
       "ValueError"},
      {Value::map({{"usecase", "nope"}}), "Unsupported use case: nope", "ValueError"},
      {Value::map({{"usecase", "fe_probe"}, {"category", "fe_testing"}, {"zzz", 1}}),
       "FeProbeConfig.__init__() got an unexpected keyword argument 'zzz'", "TypeError"},
      {Value::map({{"usecase", "fe_probe"}, {"category", "fe_testing"}}), nullptr, nullptr},
  };
  frontend::PostProcessor p;
  std::int64_t failed = 0;
  for (const auto& c : cases) {
    auto r = p.process(kData, c.config);
    if (!c.message) {
      EXPECT_TRUE(r->is_success());
      continue;
    }
    ++failed;
    EXPECT_EQ(r->status, ProcessingStatus::Error);
    EXPECT_EQ(r->error_message, Value(c.message));
    EXPECT_EQ(r->error_type, Value(c.kind));
    EXPECT_EQ(r->usecase, "");
    EXPECT_EQ(r->category, "");
  }
  EXPECT_EQ(p.statistics().failed, failed);
  EXPECT_EQ(p.statistics().total_processed, failed + 1);
}

TEST(FrontEndParse, MapSettingsBecomeTheRecord) {
  setup();
  frontend::PostProcessor p;
  const Value rec = p.parse_config(frontend::ConfigInput::from_value(
      Value::map({{"usecase", "fe_probe"}, {"category", "fe_testing"}, {"confidence_threshold", 0.6}})));
  const ConfigRecord* r = record_of(rec);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get("confidence_threshold"), Value(0.6));
  EXPECT_EQ(r->get("category"), Value("fe_testing"));
  const Value plain = p.parse_config(frontend::ConfigInput::from_value(Value::map({{"usecase", "fe_probe"}})));
  EXPECT_EQ(record_of(plain)->get("category"), Value("general"));
  // A record is used as it is: the same object.
  const Value given = record("fe_probe");
  const Value parsed = p.parse_config(frontend::ConfigInput::from_value(given));
  EXPECT_EQ(parsed.as_object(), given.as_object());
}

TEST(FrontEndParse, FilePathsLoadTheRecord) {
  setup();
  frontend::PostProcessor p;
  const test_support::TempDir dir;
  const std::string path = dir.file("cfg.json");
  fmt::write_file(path, "{\"usecase\": \"fe_probe\", \"category\": \"fe_testing\", \"mode\": \"x\"}");
  auto r = p.process(kData, Value(path));
  EXPECT_TRUE(r->is_success());
  EXPECT_EQ(attr(seen.config, "mode"), Value("x"));
  // A path given as bytes is of no supported kind, the file there or not; process_from_file takes it.
  r = p.process(kData, Value::bytes(path));
  EXPECT_EQ(r->error_type, Value("ValueError"));
  EXPECT_EQ(r->error_message, Value("Unsupported config type: <class 'bytes'>"));
  EXPECT_TRUE(p.process_from_file(kData, Value::bytes(path))->is_success());
  std::filesystem::remove(path);
  r = p.process(kData, Value(path));
  EXPECT_EQ(r->error_type, Value("FileNotFoundError"));
}

// ---------------------------------------------------------------- dispatch

TEST(FrontEndDispatch, CallFormFollowsTheInstanceType) {
  setup();
  frontend::PostProcessor p;
  const Value bytes = Value::bytes("\x89PNG");
  struct Case {
    const char* key;
    int arity;
  } cases[] = {{"fe_probe", 4}, {"fe_media", 5}, {"fe_media_child", 5}};
  for (const auto& c : cases) {
    auto r = p.process(kData, record(c.key), bytes);
    ASSERT_TRUE(r->is_success()) << c.key;
    EXPECT_EQ(seen.arity, c.arity) << c.key;
    EXPECT_EQ(seen.input_bytes, c.arity == 5 ? bytes : Value()) << c.key;
  }
}

TEST(FrontEndDispatch, ContextIsNewPerCallOrTheCallersOwn) {
  setup();
  frontend::PostProcessor p;
  const Value rec = record("fe_probe");
  p.process(kData, rec);
  const Value first = seen.context;
  ASSERT_NE(context_of(first), nullptr);
  p.process(kData, rec);
  EXPECT_NE(seen.context.as_object(), first.as_object());
  const Value mine = Value(std::make_shared<ProcessingContext>());
  auto r = p.process(kData, rec, Value(), mine);
  EXPECT_EQ(seen.context.as_object(), mine.as_object());
  EXPECT_EQ(r->context.as_object(), mine.as_object());
}

// ---------------------------------------------------------------- failure path and timing

TEST(FrontEndFailure, EscapingErrorsBecomeErrorResultsWithElapsedTime) {
  setup();
  ClockFix fix;
  frontend::PostProcessor p;
  const Value ctx = Value(std::make_shared<ProcessingContext>());
  auto r = p.process(kData, record("fe_probe", mode("raise_key")), Value(), ctx);
  EXPECT_EQ(r->status, ProcessingStatus::Error);
  EXPECT_EQ(r->error_type, Value("KeyError"));
  EXPECT_EQ(r->error_message, Value("'k'"));
  EXPECT_EQ(r->summary, Value("Processing failed: 'k'"));
  EXPECT_EQ(r->context.as_object(), ctx.as_object());
  const Value events = r->data.get("events");
  const Value& event = events.as_list()[0];
  EXPECT_EQ(event.get("application_name"), Value("Post Processing"));
  EXPECT_EQ(event.get("stream_time"), Value("2025-03-07-14:05:09 UTC"));
  EXPECT_EQ(p.cache_size(), 1u);  // the instance made before the failure stays

  r = p.process(kData, record("fe_probe", mode("null")));
  EXPECT_EQ(r->error_type, Value("AttributeError"));
  EXPECT_EQ(r->error_message, Value("'NoneType' object has no attribute 'processing_time'"));
  ASSERT_NE(context_of(r->context), nullptr);  // the context made for the call

  // Elapsed time, also replacing what the use case stored.
  r = p.process(kData, record("fe_probe", mode("slow")));
  EXPECT_TRUE(r->is_success());
  EXPECT_EQ(r->processing_time, 0.25);
  EXPECT_EQ(p.statistics().failed, 2);
  EXPECT_EQ(p.statistics().successful, 1);
  EXPECT_EQ(p.statistics().total_processing_time, 0.25);
}

TEST(FrontEndFailure, InterruptsPassWithNothingCounted) {
  setup();
  frontend::PostProcessor p;
  try {
    p.process(kData, record("fe_probe", mode("interrupt")));
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "KeyboardInterrupt");
  }
  EXPECT_EQ(p.statistics().total_processed, 0);
}

// ---------------------------------------------------------------- error result

TEST(FrontEndErrorResult, LayoutAndApplicationName) {
  setup();
  ClockFix fix;
  struct Case {
    std::string message, usecase, application;
  } cases[] = {
      {"boom", "", "Post Processing"},
      {"boom", "license_plate_monitor", "License_Plate_Monitor Processing"},
      {"boom", "headtally", "Headtally Processing"},
      {"", "", "Post Processing"},
      {"line one\nline two", "", "Post Processing"},
  };
  for (const auto& c : cases) {
    auto r = make_error_result(c.message, "ValueError", c.usecase, "cat", Value());
    EXPECT_EQ(r->summary, Value("Processing failed: " + c.message));
    EXPECT_EQ(r->error_message, Value(c.message));
    EXPECT_EQ(r->usecase, c.usecase);
    const Map& data = r->data.as_map();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data.at_index(0).first, Value("events"));
    EXPECT_EQ(data.at_index(1).first, Value("tracking_stats"));
    EXPECT_EQ(data.at_index(2).first, Value("error_details"));
    EXPECT_EQ(data.at_index(2).second, Value::map({{"message", c.message}, {"type", "ValueError"}}));
    const Value& ev = data.at_index(0).second.as_list()[0];
    const char* keys[] = {"type", "stream_time", "level", "intensity", "config", "application_name",
                          "application_version", "location_info", "human_text"};
    ASSERT_EQ(ev.as_map().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(ev.as_map().at_index(i).first, Value(keys[i]));
    EXPECT_EQ(ev.get("application_name"), Value(c.application));
    EXPECT_EQ(ev.get("human_text"),
              Value("Event: Processing Error\nLevel: Critical\nTime: 2025-03-07-14:05:09 UTC\nError: " + c.message));
  }
}

TEST(FrontEndErrorResult, ProcessingTimeFromTheContext) {
  setup();
  auto with = [](Value pt) {
    auto ctx = std::make_shared<ProcessingContext>();
    ctx->processing_time = std::move(pt);
    return make_error_result("m", "E", "", "", Value(ctx))->processing_time;
  };
  EXPECT_EQ(with(Value(1.25)), 1.25);
  EXPECT_EQ(with(Value(0)), 0.0);
  EXPECT_EQ(with(Value()), 0.0);
  EXPECT_EQ(make_error_result("m", "E", "", "", Value())->processing_time, 0.0);
}

// ---------------------------------------------------------------- statistics

TEST(FrontEndStatistics, ReportRatesAndIndependentReset) {
  setup();
  frontend::PostProcessor p;
  const Value fresh = p.get_statistics();
  EXPECT_EQ(fmt::repr(fresh),
            "{'total_processed': 0, 'successful': 0, 'failed': 0, 'total_processing_time': 0.0, "
            "'success_rate': 0.0, 'failure_rate': 0.0, 'average_processing_time': 0.0, "
            "'cache_stats': {'cached_instances': 0, 'cache_keys': []}}");
  for (double t : {0.5, 0.25, 0.25}) {
    ProcessingResult r;
    r.processing_time = t;
    p.update_statistics(r);
  }
  ProcessingResult bad;
  bad.status = ProcessingStatus::Error;
  bad.processing_time = 1.0;
  p.update_statistics(bad);
  Value s = p.get_statistics();
  EXPECT_EQ(s.get("total_processed"), Value(4));
  EXPECT_EQ(s.get("successful"), Value(3));
  EXPECT_EQ(s.get("failed"), Value(1));
  EXPECT_EQ(s.get("total_processing_time"), Value(2.0));
  EXPECT_EQ(s.get("success_rate"), Value(0.75));
  EXPECT_EQ(s.get("failure_rate"), Value(0.25));
  EXPECT_EQ(s.get("average_processing_time"), Value(0.5));

  // A use case's own error result counts as failed; the report is a snapshot.
  p.process(kData, record("fe_probe", mode("fail_result")));
  EXPECT_EQ(p.statistics().failed, 2);
  EXPECT_EQ(s.get("failed"), Value(1));
  p.reset_statistics();
  EXPECT_EQ(p.get_statistics().get("total_processed"), Value(0));
  EXPECT_EQ(p.get_cache_stats().get("cached_instances"), Value(1));
  p.clear_use_case_cache();
  EXPECT_EQ(p.get_cache_stats(), Value::map({{"cached_instances", 0}, {"cache_keys", List{}}}));
}

// ---------------------------------------------------------------- registration

TEST(FrontEndRegistration, TableShape) {
  setup();
  const auto& rows = frontend::registry_rows();
  ASSERT_EQ(rows.size(), 69u);
  std::set<std::string> categories, keys, classes;
  int same = 0;
  for (const auto& r : rows) {
    categories.insert(r.category);
    keys.insert(r.key);
    classes.insert(r.class_name);
    same += std::string(r.category) == r.key;
  }
  EXPECT_EQ(categories.size(), 28u);
  EXPECT_EQ(keys.size(), 69u);
  EXPECT_EQ(classes.size(), 68u);
  EXPECT_EQ(same, 4);
  EXPECT_STREQ(rows.front().key, "headtally");
  EXPECT_STREQ(rows[6].class_name, "ColorDetectionUseCase");
  EXPECT_STREQ(rows[7].class_name, "ColorDetectionUseCase");
  EXPECT_STREQ(rows.back().key, "histopathological_cancer_detection");
}

TEST(FrontEndRegistration, PresentClassesAreRegisteredAgainAndAgain) {
  setup();
  frontend::PostProcessor a;
  frontend::PostProcessor b;
  b.register_use_cases();
  for (const auto& r : frontend::registry_rows()) {
    ClassPtr expected = find_use_case_class(r.class_name);
    if (!expected) continue;
    ClassPtr got = registry().get_use_case(r.category, r.key);
    ASSERT_NE(got, nullptr) << r.key;
    EXPECT_TRUE(got->same_as(*expected)) << r.key;
  }
  EXPECT_EQ(b.statistics().total_processed, 0);
  EXPECT_EQ(b.cache_size(), 0u);
}

// ---------------------------------------------------------------- convenience processing

TEST(FrontEndConvenience, CategoryInference) {
  setup();
  const char* table[][2] = {{"headtally", "general"},
                            {"queuedesk", "sales"},
                            {"huescan", "visual_appearance"},
                            {"video_color_classification", "visual_appearance"},
                            {"zonebreach", "general"},
                            {"Headtally", "general"}};
  for (const auto& row : table) EXPECT_EQ(frontend::infer_category(row[0]), row[1]) << row[0];
}

TEST(FrontEndConvenience, ProcessSimpleRunsOrReportsManagerFailures) {
  setup();
  frontend::PostProcessor p;
  auto r = p.process_simple(kData, "fe_probe", Value("fe_testing"), Value(), Value("s"), Value(), mode("x"));
  EXPECT_TRUE(r->is_success());
  EXPECT_EQ(attr(seen.config, "mode"), Value("x"));
  // Inferred "general": the registry has no such row; process counts it.
  r = p.process_simple(kData, "fe_probe");
  EXPECT_EQ(r->error_message, Value("Use case 'general/fe_probe' not found"));
  EXPECT_EQ(p.statistics().total_processed, 2);
  // Manager failures never reach process.
  struct Case {
    const char* usecase;
    Value category;
    Map settings;
    const char* message;
    const char* kind;
    const char* category_named;
  } cases[] = {
      {"nope", Value(), {}, "Unsupported use case: nope", "ValueError", "general"},
      {"nope", Value(""), {}, "Unsupported use case: nope", "ValueError", "general"},
      {"nope", Value("sales"), {}, "Unsupported use case: nope", "ValueError", "sales"},
      {"fe_probe", Value("fe_testing"), Map{{Value("zz"), Value(1)}},
       "FeProbeConfig.__init__() got an unexpected keyword argument 'zz'", "TypeError", "fe_testing"},
  };
  for (const auto& c : cases) {
    r = p.process_simple(kData, c.usecase, c.category, Value(), Value(), Value(), c.settings);
    EXPECT_EQ(r->error_message, Value(c.message));
    EXPECT_EQ(r->error_type, Value(c.kind));
    EXPECT_EQ(r->usecase, c.usecase);
    EXPECT_EQ(r->category, c.category_named);
  }
  EXPECT_EQ(p.statistics().total_processed, 2);
}

TEST(FrontEndConvenience, ProcessFromFile) {
  setup();
  frontend::PostProcessor p;
  const test_support::TempDir dir;
  const std::string path = dir.file("cfg.yaml");
  fmt::write_file(path, "usecase: fe_probe\ncategory: fe_testing\nmode: y\n");
  auto r = p.process_from_file(kData, Value(path));
  EXPECT_TRUE(r->is_success());
  EXPECT_EQ(attr(seen.config, "mode"), Value("y"));
  std::filesystem::remove(path);
  r = p.process_from_file(kData, Value(path));
  EXPECT_EQ(r->error_type, Value("FileNotFoundError"));
  EXPECT_EQ(r->error_message.as_str().rfind("Failed to process with config file: [Errno 2]", 0), 0u);
  EXPECT_EQ(r->usecase, "");
  r = p.process_from_file(kData, Value(7));
  EXPECT_EQ(r->error_message,
            Value("Failed to process with config file: expected str, bytes or os.PathLike object, not int"));
  EXPECT_EQ(p.statistics().total_processed, 1);
}

// ---------------------------------------------------------------- configuration and catalogue

TEST(FrontEndCatalogue, ValidateConfig) {
  setup();
  frontend::PostProcessor p;
  struct Case {
    Value config;
    Value expected;
  } cases[] = {
      {Value(Map{}), Value(List{"Configuration must specify 'usecase'"})},
      {Value::map({{"usecase", ""}}), Value(List{"Configuration must specify 'usecase'"})},
      {Value(List{}), Value(List{"Invalid configuration type: <class 'list'>"})},
      {Value("x"), Value(List{"Invalid configuration type: <class 'str'>"})},
      {Value(), Value(List{"Invalid configuration type: <class 'NoneType'>"})},
      {Value::map({{"usecase", "fe_probe"}}), Value(List{})},
      {Value::map({{"usecase", "fe_probe"}, {"mode", "bad"}}), Value(List{"mode is bad"})},
      {Value::map({{"usecase", "nope"}}), Value(List{"Configuration validation failed: Unsupported use case: nope"})},
      {record("fe_probe", mode("bad")), Value(List{"mode is bad"})},
  };
  for (const auto& c : cases) {
    frontend::ConfigInput in = frontend::ConfigInput::from_value(c.config);
    if (in.kind == frontend::ConfigInput::Kind::Path) in.kind = frontend::ConfigInput::Kind::Other;
    EXPECT_EQ(p.validate_config(in), c.expected) << fmt::repr(c.config);
  }
}

TEST(FrontEndCatalogue, SchemaTemplateAndLists) {
  setup();
  frontend::PostProcessor p;
  EXPECT_EQ(p.get_use_case_schema("fe_probe", "fe_testing"), Value::map({{"probe", true}}));
  // Without a category: the key's own registry category.
  EXPECT_EQ(p.get_use_case_schema("fe_probe"), Value::map({{"probe", true}}));
  try {
    p.get_use_case_schema("fe_nowhere");
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_STREQ(e.what(), "Use case 'general/fe_nowhere' not found");
  }
  EXPECT_EQ(p.get_config_template("fe_probe").get("mode"), Value(""));
  EXPECT_EQ(frontend::create_config_template("fe_probe").get("confidence_threshold"), Value(0.5));
  const Value listed = frontend::list_available_usecases();
  ASSERT_NE(listed.find("fe_testing"), nullptr);
  EXPECT_EQ(listed.find("fe_testing")->as_list()[0], Value("fe_probe"));
  const Value supported = p.get_supported_usecases();
  EXPECT_EQ(supported, Value(config_manager::list_supported_usecases()));
  const Value rec = p.create_config("fe_probe", "fe_testing", mode("z"));
  EXPECT_EQ(attr(rec, "category"), Value("fe_testing"));
  const test_support::TempDir dir;
  const std::string path = dir.file("saved.json");
  p.save_config(rec, Value(path));
  const Value loaded = p.load_config(Value(path));
  EXPECT_EQ(record_of(loaded)->to_dict(), record_of(rec)->to_dict());
  std::filesystem::remove(path);
}
