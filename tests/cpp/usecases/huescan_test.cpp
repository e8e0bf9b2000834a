#include <gtest/gtest.h>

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
