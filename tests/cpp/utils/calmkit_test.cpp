#include "orvane/utils/calmkit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.hpp"

using namespace orv;
using namespace orv::utils;
using orv::test::expect_host_error;
using orv::test::L;
using orv::test::M;

namespace {

BBoxSmoothingConfig config_with(const char* field, Value v) {
  return BBoxSmoothingConfig::from_map(M({{field, std::move(v)}}));
}

Value det(Value conf, Value box = L({100, 100, 200, 200}), Value cat = Value("person")) {
  Map m;
  m.set("bounding_box", std::move(box));
  if (!conf.is_null()) m.set("confidence", std::move(conf));
  m.set("category", std::move(cat));
  return Value(std::move(m));
}

// The frame (1-based) at which a detection repeated unchanged is first returned; 0 if never.
int first_kept(const BBoxSmoothingConfig& cfg, const Value& d, int frames) {
  auto shared = std::make_shared<BBoxSmoothingConfig>(cfg);
  BBoxSmoothingTracker t(shared);
  for (int i = 1; i <= frames; ++i)
    if (bbox_smoothing(L({d}), cfg, &t).size() == 1) return i;
  return 0;
}

}  // namespace

TEST(SmoothingConfig, ChecksAndMessages) {
  struct Case {
    const char* field;
    Value value;
    const char* message;  // null: accepted
  } cases[] = {
      {"window_size", 0, "window_size must be positive, got 0"},
      {"window_size", 1, nullptr},
      {"cooldown_frames", 0, nullptr},
      {"cooldown_frames", -1, "cooldown_frames must be non-negative, got -1"},
      {"confidence_threshold", 0.0, nullptr},
      {"confidence_threshold", 1.0, nullptr},
      {"confidence_threshold", 1.5, "confidence_threshold must be between 0.0 and 1.0, got 1.5"},
      {"confidence_range_factor", 0.0, nullptr},
      {"confidence_range_factor", 1.0, nullptr},
      {"confidence_range_factor", -0.5, "confidence_range_factor must be between 0.0 and 1.0, got -0.5"},
      {"smoothing_algorithm", "Window",
       "Invalid smoothing_algorithm: Window. Must be 'window' or 'observability'"},
      {"smoothing_algorithm", Value(), "Invalid smoothing_algorithm: None. Must be 'window' or 'observability'"},
      {"smoothing_algorithm", "window", nullptr},
      {"centroid_quantization", 0, nullptr},
  };
  for (const auto& c : cases) {
    if (c.message)
      expect_host_error([&] { config_with(c.field, c.value); }, "ValueError", c.message);
    else
      EXPECT_NO_THROW(config_with(c.field, c.value)) << c.field;
  }
  // The first failing check wins.
  expect_host_error([] { BBoxSmoothingConfig::from_map(M({{"smoothing_algorithm", "x"}, {"window_size", 0}})); },
                    "ValueError", "Invalid smoothing_algorithm: x. Must be 'window' or 'observability'");
  expect_host_error([] { BBoxSmoothingConfig::from_map(M({{"window", 5}})); }, "TypeError");
  BBoxSmoothingConfig d = BBoxSmoothingConfig::from_map(M({{"window_size", 5}}));
  EXPECT_FALSE(d == BBoxSmoothingConfig{});
  d.window_size = 20;
  EXPECT_TRUE(d == BBoxSmoothingConfig{});
  // A use case without a threshold smooths at 0.5.
  BBoxSmoothingConfig uc = BBoxSmoothingConfig::for_use_case("window", 5, 0, Value(), 0.5);
  EXPECT_EQ(uc.confidence_threshold, Value(0.5));
}

TEST(SmoothingTracker, StatsAndReset) {
  auto cfg = std::make_shared<BBoxSmoothingConfig>();
  BBoxSmoothingTracker t(cfg);
  EXPECT_EQ(fmt::repr(t.get_stats()),
            "{'active_objects': 0, 'total_cooldowns': 0, 'window_size': 20, 'cooldown_frames': 5}");
  bbox_smoothing(L({det(0.9), det(0.8)}), *cfg, &t);
  EXPECT_EQ(t.get_stats().get("active_objects").as_int(), 2);
  t.reset();
  EXPECT_EQ(t.get_stats().get("active_objects").as_int(), 0);
  cfg->window_size = 7;  // the tracker holds the record itself
  EXPECT_EQ(t.get_stats().get("window_size").as_int(), 7);
}

TEST(ObjectIdentity, KeyTexts) {
  BBoxSmoothingConfig cfg;
  struct Case {
    const char* name;
    Value detection;
    const char* key;
  } cases[] = {
      {"corner keys", M({{"bounding_box", M({{"xmin", 103}, {"ymin", 47}, {"xmax", 205}, {"ymax", 190}})},
                         {"confidence", 0.87}, {"category", "person"}}),
       "10_4_10_14_0.87_person"},
      {"x y width height", M({{"bbox", M({{"x", 15}, {"y", 25}, {"width", 30}, {"height", 40}})}, {"confidence", 0.5}}),
       "1_2_3_4_0.5_unknown"},
      {"corners of the same box", M({{"bbox", M({{"xmin", 15}, {"ymin", 25}, {"xmax", 45}, {"ymax", 65}})}, {"confidence", 0.5}}),
       "1_2_3_4_0.5_unknown"},
      {"list keeps far corner", M({{"bbox", L({15, 25, 45, 65})}, {"confidence", 0.5}}), "1_2_4_6_0.5_unknown"},
      {"point keys", M({{"bbox", M({{"x1", 10}, {"y1", 10}, {"x2", 30}, {"y2", 50}})}}), "1_1_2_4_0.0_unknown"},
      {"bounding_box wins over bbox", M({{"bounding_box", L({0, 0, 0, 0})}, {"bbox", L({50, 50, 90, 90})}}),
       "0_0_0_0_0.0_unknown"},
      {"null bounding_box hides bbox", M({{"bounding_box", Value()}, {"bbox", L({50, 50, 90, 90})}}),
       "0_0_0_0_0.0_unknown"},
      {"three numbers", M({{"bbox", M({{"a", 50}, {"b", 50}, {"c", 50}, {"d", "x"}})}}), "0_0_0_0_0.0_unknown"},
      {"numbers as text", M({{"bbox", M({{"a", "50"}, {"b", "5"}, {"c", "5"}, {"d", "5"}})}}), "0_0_0_0_0.0_unknown"},
      {"positional skips non-numbers", M({{"bbox", M({{"s", "x"}, {"a", 10}, {"b", true}, {"c", 20.5}, {"d", 30}})}}),
       "1_0_2_3_0.0_unknown"},
      {"negative floors down", M({{"bbox", L({-5, -0.5, 99.9, 100})}}), "-1_-1_9_10_0.0_unknown"},
      {"integer confidence", M({{"bbox", L({0, 0, 0, 0})}, {"confidence", 1}}), "0_0_0_0_1_unknown"},
      {"real confidence", M({{"bbox", L({0, 0, 0, 0})}, {"confidence", 1.0}}), "0_0_0_0_1.0_unknown"},
      {"integer category", M({{"confidence", 0.91}, {"category", 0}}), "0_0_0_0_0.91_0"},
      {"text category", M({{"confidence", 0.91}, {"category", "0"}}), "0_0_0_0_0.91_0"},
      {"null category", M({{"category", Value()}}), "0_0_0_0_0.0_None"},
      {"short tuple", M({{"bbox", Value::tuple({1, 2, 3})}}), "0_0_0_0_0.0_unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(object_key(c.detection, cfg), c.key) << c.name;

  Value a = cases[1].detection, b = cases[2].detection;
  EXPECT_EQ(object_id_text(a, cfg), object_id_text(b, cfg));
  std::string id = object_id_text(cases[0].detection, cfg);
  EXPECT_EQ(id.rfind("detection_", 0), 0u);
  EXPECT_EQ(id.find('-'), std::string::npos);
  EXPECT_LE(id.size(), 10u + 19u);

  expect_host_error([&] { object_key(M({{"bbox", M({{"xmin", "a"}, {"ymin", 0}, {"xmax", 1}, {"ymax", 1}})}}), cfg); },
                    "TypeError");
  expect_host_error([&] { object_key(L({1}), cfg); }, "TypeError");
  BBoxSmoothingConfig zero = config_with("centroid_quantization", 0);
  expect_host_error([&] { object_key(M({{"bbox", L({1, 2, 3, 4})}}), zero); }, "ZeroDivisionError");
  expect_host_error([&] { object_key(M({{"bbox", L({std::nan(""), 2, 3, 4})}}), cfg); }, "ValueError",
                    "cannot convert float NaN to integer");
  expect_host_error([&] { object_key(M({{"bbox", L({std::numeric_limits<double>::infinity(), 2, 3, 4})}}), cfg); },
                    "ValueError");
}

TEST(Smoothing, ObservabilityArithmetic) {
  BBoxSmoothingConfig obs;
  BBoxSmoothingConfig win = config_with("smoothing_algorithm", "window");
  BBoxSmoothingConfig full_band = BBoxSmoothingConfig::from_map(M({{"confidence_range_factor", 1.0}}));
  BBoxSmoothingConfig win70 = BBoxSmoothingConfig::from_map(
      M({{"smoothing_algorithm", "window"}, {"confidence_threshold", 0.7}}));
  struct Case {
    const char* name;
    const BBoxSmoothingConfig& cfg;
    Value confidence;
    int first;  // frame of the first return, 0: never within 25 frames
  } cases[] = {
      {"0.4 waits for 8 frames", obs, 0.4, 8},
      {"0.25 waits for a full window", obs, 0.25, 20},
      {"below the band never", obs, 0.2499, 0},
      {"at the threshold at once", obs, 0.5, 1},
      {"above the threshold at once", obs, 0.9, 1},
      {"window: at the threshold", win, 0.5, 1},
      {"window: below never", win, 0.49, 0},
      {"missing confidence, full band", full_band, Value(), 20},
      {"missing confidence, default band", obs, Value(), 0},
      {"window: integer confidence", win, 1, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(first_kept(c.cfg, det(c.confidence), 25), c.first) << c.name;

  // Three entries of 0.7 average just below 0.7: kept twice, dropped on the third frame.
  auto shared = std::make_shared<BBoxSmoothingConfig>(win70);
  BBoxSmoothingTracker t(shared);
  std::vector<std::size_t> kept;
  for (int i = 0; i < 3; ++i) kept.push_back(bbox_smoothing(L({det(0.7)}), win70, &t).size());
  EXPECT_EQ(kept, (std::vector<std::size_t>{1, 1, 0}));
}

TEST(Smoothing, HistoryAndShapes) {
  BBoxSmoothingConfig cfg;
  auto shared = std::make_shared<BBoxSmoothingConfig>(cfg);
  BBoxSmoothingTracker t(shared);
  Value d = det(0.4);
  for (int i = 0; i < 7; ++i) bbox_smoothing(L({d}), cfg, &t);
  // An absent frame closes the window: the next sighting starts at one entry again.
  bbox_smoothing(L({det(0.9, L({500, 500, 600, 600}))}), cfg, &t);
  EXPECT_EQ(bbox_smoothing(L({d}), cfg, &t).size(), 0u);
  EXPECT_EQ(t.windows.size(), 1u);
  EXPECT_EQ(t.windows.begin()->second.size(), 1u);

  // Two of one identity in a frame: both appended, one returned.
  BBoxSmoothingTracker t2(shared);
  Value out = bbox_smoothing(L({det(0.9), det(0.9)}), cfg, &t2);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(t2.windows.begin()->second.size(), 2u);

  // Frame-keyed: non-list frames dropped, key order kept, an empty frame closes every window.
  Value frames = M({{"2", L({det(0.9)})}, {"x", Value("skip")}, {"1", L({})}});
  Value res = bbox_smoothing(frames, cfg, &t2);
  EXPECT_EQ(fmt::repr(res.as_map().keys()), "['2', '1']");
  EXPECT_EQ(res.find("2")->size(), 1u);
  EXPECT_TRUE(t2.windows.empty());

  // Pass-through cases leave the tracker alone.
  BBoxSmoothingConfig off = config_with("enable_smoothing", false);
  Value low = L({det(0.1)});
  EXPECT_EQ(bbox_smoothing(low, off, &t), low);
  EXPECT_EQ(bbox_smoothing(L({}), cfg, &t), L({}));
  EXPECT_EQ(bbox_smoothing(Value("text"), cfg, &t), Value("text"));
  EXPECT_EQ(t.windows.size(), 1u);

  // The algorithm name is case-sensitive: "Observability" set later means the window mean.
  BBoxSmoothingConfig odd = cfg;
  odd.smoothing_algorithm = "Observability";
  EXPECT_EQ(bbox_smoothing(L({det(0.4)}), odd).size(), 0u);
  EXPECT_EQ(bbox_smoothing(L({det(0.4)}), config_with("confidence_threshold", 0.4)).size(), 1u);

  // A confidence that is not a number fails, with the window already appended.
  BBoxSmoothingTracker t3(shared);
  expect_host_error([&] { bbox_smoothing(L({det(0.9), det("high")}), cfg, &t3); }, "TypeError");
  EXPECT_EQ(t3.windows.size(), 2u);
}
