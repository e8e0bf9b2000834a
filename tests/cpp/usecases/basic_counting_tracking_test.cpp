#include "orvane/usecases/basic_counting_tracking.hpp"

#include <gtest/gtest.h>

#include "orvane/core/hostfmt.hpp"

using namespace orv;
using orv::usecases::BasicCountingTrackingUseCase;

namespace {

Value track(int id, int frame, double x, double conf = 0.8, const char* cat = "person") {
  return Value::map({{"track_id", id}, {"bbox", Value::list({x, 10.0, x + 20, 40.0})}, {"confidence", conf},
                     {"category", cat}, {"frame", frame}});
}

Value config(std::initializer_list<std::pair<Value, Value>> overrides) {
  Map m;
  for (const auto& [k, v] : overrides) m.set(k, v);
  return Value(BasicCountingTrackingUseCase::create_default_config(m));
}

}  // namespace

TEST(BasicCountingTracking, CountsTracksZonesAndLines) {
  BasicCountingTrackingUseCase uc;
  // Track 1 moves right across x = 50 (frames out of order in the list); track 2 stays left.
  Value data = Value::list({track(1, 2, 60), track(1, 1, 20), track(2, 1, 0, 0.9, "car"), track(2, 2, 0, 0.3, "car"),
                            Value::map({{"category", "person"}, {"confidence", 0.9}})});  // no box: skipped
  Value cfg = config({{"zones", Value::map({{"left", Value::list({Value::list({0, 0}), Value::list({45, 0}),
                                                                  Value::list({45, 100}), Value::list({0, 100})})},
                                            {"empty", Value::list({Value::list({500, 500}), Value::list({600, 500}),
                                                                   Value::list({600, 600})})}})},
                      {"lines", Value::map({{"mid", Value::list({Value::list({50, 0}), Value::list({50, 100})})}})}});
  ResultPtr r = uc.process(data, cfg, Value(), Value());
  ASSERT_EQ(r->status, ProcessingStatus::Success) << fmt::str(r->error_message);
  const Value& m = r->metrics;
  EXPECT_EQ(m.find("total_count")->as_int(), 3);  // the 0.3 sighting is below the threshold
  EXPECT_EQ(fmt::repr(*m.find("category_counts")), "{'person': 2, 'car': 1}");
  EXPECT_EQ(m.find("unique_tracks")->as_int(), 2);
  EXPECT_EQ(fmt::repr(*m.find("zone_analysis")),
            "{'left': {'count': 2, 'categories': {'person': 1, 'car': 1}, 'unique_tracks': 2}, "
            "'empty': {'count': 0, 'categories': {}, 'unique_tracks': 0}}");
  EXPECT_EQ(fmt::repr(*m.find("line_crossings")), "{'mid': {'crossings': 1, 'tracks': [1]}}");
  EXPECT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->insights.size(), 5u);  // counts, tracks, two zones, one line
  EXPECT_NE(fmt::str(r->summary).find("Detected 3 objects"), std::string::npos);
  ProcessingContext* ctx = context_of(r->context);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->input_format, Value("detection"));
  EXPECT_TRUE(ctx->completed);

  // An item that is not a map beside detections is skipped as malformed; a frame without any
  // detection fails and names what it holds.
  ResultPtr skipped = uc.process(Value::list({track(1, 1, 20), Value("junk")}), cfg, Value(), Value());
  EXPECT_EQ(skipped->status, ProcessingStatus::Success);
  EXPECT_EQ(skipped->warnings, List{Value("Skipped 1 malformed record")});
  ResultPtr bad = uc.process(Value::list({Value("junk")}), cfg, Value(), Value());
  EXPECT_EQ(bad->status, ProcessingStatus::Error);
  EXPECT_EQ(bad->error_type, Value("TypeError"));
  EXPECT_EQ(fmt::str(bad->error_message).rfind("detection 0 is not a dict: got str 'junk'; ", 0), 0u);
}

TEST(BasicCountingTracking, EmptyInputAndBadConfigurations) {
  BasicCountingTrackingUseCase uc;
  ResultPtr empty = uc.process(Value(List{}), config({}), Value(), Value());
  EXPECT_EQ(empty->status, ProcessingStatus::Success);
  EXPECT_EQ(fmt::repr(Value(empty->insights)), "['No objects detected']");
  EXPECT_EQ(empty->metrics.find("total_count")->as_int(), 0);

  ResultPtr high = uc.process(Value(List{track(1, 1, 0)}), config({{"confidence_threshold", 1.5}}), Value(), Value());
  EXPECT_EQ(high->status, ProcessingStatus::Error);
  ResultPtr wrong = uc.process(Value(List{}), Value(Map{}), Value(), Value());
  EXPECT_EQ(wrong->status, ProcessingStatus::Error);
  EXPECT_EQ(wrong->error_message, Value("Invalid configuration type for basic counting and tracking"));

  // Higher thresholds never count more.
  Value data = Value::list({track(1, 1, 0, 0.55), track(2, 1, 30, 0.75), track(3, 1, 60, 0.95)});
  std::int64_t prev = 4;
  for (double t : {0.5, 0.7, 0.9}) {
    std::int64_t n = uc.process(data, config({{"confidence_threshold", t}}), Value(), Value())
                         ->metrics.find("total_count")->as_int();
    EXPECT_LT(n, prev) << t;
    prev = n;
  }
}
