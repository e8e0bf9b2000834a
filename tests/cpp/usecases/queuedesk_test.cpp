#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/usecases/queuedesk.hpp"

#include "../support.hpp"

using namespace orv;

namespace {

using Capture = test_support::LogCapture;

Value square(double x0, double x1) { return Value::list({Value::list({x0, 0.0}), Value::list({x1, 0.0}),
                                                         Value::list({x1, 300.0}), Value::list({x0, 300.0})}); }

Value det(Value track, double cx, const char* category = "person") {
  Map d;
  d.set("category", category);
  d.set("confidence", 0.9);
  d.set("bbox", Value::list({cx - 10, 120.0, cx + 10, 180.0}));
  if (!track.is_null()) d.set("track_id", track);
  return Value(std::move(d));
}

Value config(Map settings) { return Value(ConfigRecord::make("CustomerServiceConfig", settings)); }

}  // namespace

TEST(CustomerService, RelabelledCategoriesReachPredictionsButNotTheCallersData) {
  usecases::CustomerServiceUseCase uc;
  Value cfg = config({{"staff_areas", Value::map({{"office", square(600, 800)}})},
                      {"customer_areas", Value::map({{"lobby", square(0, 300)}})}});
  Value frames = Value::map({{"0", Value::list({det(1, 700), det(2, 100)})}, {"1", Value::list({det(3, 1000)})}});
  const Value before = frames;
  ResultPtr r = uc.process(frames, cfg, Value(), Value());
  ASSERT_TRUE(r->is_success()) << r->error_message.as_str();
  EXPECT_EQ(frames, before);
  std::vector<std::string> cats;
  for (const Value& p : r->predictions.as_list()) {
    const Value category = p.get("category");
    cats.push_back(category.as_str());
  }
  EXPECT_EQ(cats, (std::vector<std::string>{"staff", "customer", "person"}));
  EXPECT_EQ(r->data.get("staff_count"), Value(1));
  EXPECT_EQ(r->data.get("customer_count"), Value(2));
}

TEST(CustomerService, CountsSinceTheStartAgreeAndNeverShrink) {
  usecases::CustomerServiceUseCase uc;
  Value cfg = config({});
  Value frame = Value::list({det(1, 100), det(1.0, 120), det(Value(true), 130), det("s", 150, "staff")});
  ResultPtr r = uc.process(frame, cfg, Value(), Value());
  // 1, 1.0 and true are one identity, as the host's sets have it.
  EXPECT_EQ(r->data.get("customer_count"), Value(1));
  EXPECT_EQ(r->data.get("customer_analytics").get("total_customers"), Value(1));
  EXPECT_EQ(r->data.get("staff_analytics").get("total_staff"), Value(1));
  EXPECT_EQ(r->insights.at(0), Value("Detected 1 customers and 1 staff members"));
  r = uc.process(Value::list({}), cfg, Value(), Value());
  EXPECT_EQ(r->data.get("customer_count"), Value(1));
  EXPECT_EQ(r->data.get("staff_count"), Value(1));
  EXPECT_EQ(r->data.get("customer_analytics").get("total_customers"), Value(1));
  EXPECT_EQ(r->summary, Value("Customer service analysis: 1 customers, 1 staff"));
}

TEST(CustomerService, UnreadableBoxesStandNowhere) {
  usecases::CustomerServiceUseCase uc;
  // The origin lies inside this area, so a box read as (0, 0) would be counted in it.
  Value cfg = config({{"customer_areas", Value::map({{"origin", square(-50, 50)}})},
                      {"service_areas", Value::map({{"desk", square(-50, 50)}})}});
  Map nobox;
  nobox.set("category", "person");
  nobox.set("track_id", 5);
  nobox.set("confidence", 0.9);
  Map staff = nobox;
  staff.set("category", "staff");
  staff.set("track_id", 6);
  staff.set("bounding_box", "not a box");
  ResultPtr r = uc.process(Value::list({Value(nobox), Value(staff)}), cfg, Value(), Value());
  ASSERT_TRUE(r->is_success());
  const Value& areas = r->data.get("area_analysis");
  EXPECT_EQ(areas.get("customer_areas").get("origin").get("count"), Value(0));
  EXPECT_EQ(areas.get("service_areas").get("desk").get("total_count"), Value(0));
  EXPECT_EQ(r->data.get("interaction_count"), Value(0));
  EXPECT_EQ(r->data.get("staff_analytics").get("coverage_areas"), Value(List{}));
  const Value journeys = r->data.get("customer_analytics").get("journey_patterns");
  EXPECT_EQ(journeys.as_map().at(Value(5)).get("areas_visited"), Value(List{}));
}

TEST(CustomerService, FailuresBecomeErrorResultsWithACompletedContext) {
  Capture log;
  usecases::CustomerServiceUseCase uc;
  ResultPtr wrong = uc.process(Value::list({}), Value(Map{}), Value(), Value());
  EXPECT_EQ(wrong->error_message, Value("Invalid configuration type for customer service"));
  EXPECT_TRUE(wrong->context.is_null());

  // Timestamps that cannot be ordered fail the journey of that track.
  Value cfg = config({{"customer_areas", Value::map({{"lobby", square(0, 300)}})}});
  Value a = det(4, 100), b = det(4, 120);
  a.mut_map().set("timestamp", "late");
  b.mut_map().set("timestamp", 3);
  auto ctx = std::make_shared<ProcessingContext>();
  ResultPtr r = uc.process(Value::list({a, b}), cfg, Value(ctx), Value());
  EXPECT_EQ(r->status, ProcessingStatus::Error);
  EXPECT_EQ(r->error_type, Value("TypeError"));
  EXPECT_TRUE(ctx->completed);
  EXPECT_EQ(log.records.back().first, LogLevel::Error);
  EXPECT_EQ(log.records.back().second.rfind("Customer service analysis failed: ", 0), 0u);
  // An area map that is null fails the call once a person has to be placed.
  Value null_areas = config({{"staff_areas", Value()}});
  EXPECT_EQ(uc.process(Value::list({det(1, 100)}), null_areas, Value(), Value())->error_type, Value("AttributeError"));
  Value no_person = Value::list({det(1, 100, "customer")});
  EXPECT_EQ(usecases::assign_person_by_area(no_person, Value(), Value()), 0u);
}

TEST(CustomerService, InteractionTimestampsComeFromTheCoreClock) {
  clock::set_fixed(1234.5);
  usecases::CustomerServiceUseCase uc;
  Value cfg = config({});
  Value inter = uc._analyze_service_interactions(Value::list({det(1, 0, "staff")}), Value::list({det(2, 10)}), cfg);
  clock::reset();
  ASSERT_EQ(inter.size(), 1u);
  EXPECT_EQ(inter.as_list()[0].get("timestamp"), Value(1234.5));
}
