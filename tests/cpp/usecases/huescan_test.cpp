#include <gtest/gtest.h>

#include <random>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "orvane/core/errors.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/huescan.hpp"

namespace orv {
namespace {

Value corners(Value x1, Value y1, Value x2, Value y2) {
  return Value::map({{"xmin", x1}, {"ymin", y1}, {"xmax", x2}, {"ymax", y2}});
}

TEST(Huescan, CropIsAClampedView) {
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
  const Value autof("auto");
  cv::Mat c = usecases::ColorDetectionUseCase::_crop_bbox(img, corners(-20, 5, 100000, 50), autof);
  EXPECT_EQ(c.cols, 640);
  EXPECT_EQ(c.rows, 45);
  EXPECT_EQ(c.data, img.ptr(5));  // a view, not a copy

  // x 10.6 + width 5.6 is truncated after the sum: columns 10..15.
  c = usecases::ColorDetectionUseCase::_crop_bbox(
      img, Value::map({{"x", 10.6}, {"y", 0}, {"width", 5.6}, {"height", 4}}), Value("x_y_width_height"));
  EXPECT_EQ(c.cols, 6);
  EXPECT_EQ(c.data, img.ptr(0) + 10 * 3);

  for (const Value& box : {corners(-30, 0, -10, 10), corners(640, 0, 700, 10), corners(5, 5, 5, 9),
                           Value::map({{"w", 1}})}) {
    cv::Mat e = usecases::ColorDetectionUseCase::_crop_bbox(img, box, autof);
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.type(), CV_8UC3);
  }
  EXPECT_TRUE(usecases::ColorDetectionUseCase::_crop_bbox(img, corners(0, 0, 5, 5), Value("corners")).empty());
  // A box with both layouts takes the corner form under "auto".
  Value both = Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 2}, {"ymax", 2}, {"x", 0}});
  EXPECT_EQ(usecases::ColorDetectionUseCase::_crop_bbox(img, both, autof).cols, 2);
  EXPECT_THROW(usecases::ColorDetectionUseCase::_crop_bbox(img, Value::list({0, 0, 1, 1}), autof), HostError);
  EXPECT_THROW(usecases::ColorDetectionUseCase::_crop_bbox(img, corners(0, 0, 1, 1), Value("x_y_width_height")), HostError);
}

TEST(Huescan, StillImageThroughTheMediaStep) {
  cv::Mat img(20, 20, CV_8UC3, cv::Scalar(0, 0, 255));
  std::vector<uchar> buf;
  cv::imencode(".jpg", img, buf);
  usecases::ColorDetectionUseCase uc;
  const Value cfg(ConfigRecord::make("ColorDetectionConfig", Map{}));
  const Value data = Value::list({Value::map({{"category", "car"}, {"bounding_box", corners(0, 0, 20, 20)}})});
  List recs = uc._analyze_colors_in_media(data, Value::bytes(std::string(buf.begin(), buf.end())), cfg);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].as_map().at("main_color"), Value("red"));
  EXPECT_EQ(recs[0].as_map().at("detection_id"), Value("det_0"));
  EXPECT_THROW(uc._analyze_colors_in_media(Value::map({{"0", Value()}}), Value::bytes(std::string(buf.begin(), buf.end())), cfg),
               HostError);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The totals of a stream's buckets as a scan of every member of every bucket counts them.
Map plain_counts(const Map& buckets, bool colours) {
  Map ids;
  for (const auto& [key, set] : buckets) {
    Value group = key;
    if (key.is_str()) {
      const std::string& k = key.as_str();
      const auto colon = k.find(':');
      if (colours && (colon == std::string::npos || colon + 1 == k.size())) continue;
      if (colon != std::string::npos) group = Value(colours ? k.substr(colon + 1) : k.substr(0, colon));
    } else if (colours) {
      continue;
    }
    Value& s = ids[group];
    if (s.is_null()) s = Value(Map{});
    for (const Value& id : set.as_list()) s.mut_map().set(id, Value(true));
  }
  Map out;
  for (const auto& [group, set] : ids) out.set(group, Value(static_cast<std::int64_t>(set.size())));
  return out;
}

TEST(ColourBuckets, RunningCountsAgreeWithAScanOfEveryBucket) {
  const List keys{"car:red", "truck:red", "car:blue", "car", "car:", "a:b:red", Value(7), "truck:blue"};
  std::mt19937 rnd(5);
  usecases::ColourBuckets buckets;
  for (int i = 0; i < 3000; ++i) {
    const Value id(static_cast<std::int64_t>(rnd() % 40));
    if (rnd() % 4 == 0)
      buckets.erase(id);
    else
      buckets.add(keys[rnd() % keys.size()], id);
    if (i % 50 != 0) continue;
    const Value view = buckets.value();
    ASSERT_EQ(buckets.colour_counts(), Value(plain_counts(view.as_map(), true))) << i;
    ASSERT_EQ(buckets.category_counts(), Value(plain_counts(view.as_map(), false))) << i;
    Map all;
    for (const auto& [key, set] : view.as_map())
      for (const Value& id2 : set.as_list()) all.set(id2, Value(true));
    ASSERT_EQ(buckets.distinct_ids(), static_cast<std::int64_t>(all.size())) << i;
  }
  EXPECT_THROW(buckets.add(Value::list({1}), Value(1)), HostError);
  EXPECT_THROW(buckets.add("car", Value::list({1})), HostError);
}

TEST(ColourChoices, EntriesAsTheHostGaveThem) {
  usecases::ColourChoices choices;
  choices.set(Value(3), "red", 0.5);
  choices.set(Value("a"), "red", Value(1));
  choices.set(Value(3), "blue", 0.7);  // keeps its place
  const Value odd = Value::tuple({Value("green"), Value(0.2)});
  choices.assign(Map{{Value(9), Value::list({"grey", 0.1})}, {Value(3), odd}, {Value(4), Value("x")}});
  EXPECT_EQ(choices.value(), Value::map({{9, Value::list({"grey", 0.1})}, {3, odd}, {4, "x"}}));
  EXPECT_EQ(choices.find(Value(3)), odd);
  EXPECT_TRUE(choices.find(Value(5)).is_null());
  choices.set(Value(3), "grey", 0.9);
  EXPECT_EQ(choices.find(Value(3)), Value::list({"grey", 0.9}));
  EXPECT_EQ(choices.size(), 3u);
}

}  // namespace
}  // namespace orv
