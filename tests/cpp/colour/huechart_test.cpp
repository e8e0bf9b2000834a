#include "orvane/colour/huechart.hpp"

#include <gtest/gtest.h>

#include "../tempdir.hpp"
#include "colour_test_util.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::colour::huechart {
namespace {

using testing::CaptureLog;
using VCC = VideoColorClassifier;

TEST(HueChart, FormatTimestampAndIntervals) {
  const std::pair<double, const char*> times[] = {{0.0, "00:00.00"}, {65.5, "01:05.50"}, {3600, "60:00.00"},
                                                  {6000, "100:00.00"}, {59.996, "00:60.00"}, {1.23456, "00:01.23"}};
  for (const auto& [s, text] : times) EXPECT_EQ(VCC::format_timestamp(s), text) << s;

  const std::pair<Value, const char*> cases[] = {
      {Value::list({5.5, 0.0, 1.0, 3.0}),
       "[{'start': '00:00.00', 'end': '00:03.00', 'duration': 3.0}, "
       "{'start': '00:05.50', 'end': '00:05.50', 'duration': 0.0}]"},
      {Value::list({0.0, 2.01}),
       "[{'start': '00:00.00', 'end': '00:00.00', 'duration': 0.0}, "
       "{'start': '00:02.01', 'end': '00:02.01', 'duration': 0.0}]"},
      {Value::list({62.5, 64.0}), "[{'start': '01:02.50', 'end': '01:04.00', 'duration': 1.5}]"},
      {Value::list({7.0}), "[{'start': '00:07.00', 'end': '00:07.00', 'duration': 0.0}]"},
      {Value::list({}), "[]"},
  };
  for (const auto& [ts, text] : cases) EXPECT_EQ(fmt::repr(Value(VCC::calculate_time_intervals(ts))), text);
  EXPECT_THROW(VCC::calculate_time_intervals(Value::list({1.0, "x"})), HostError);
}

TEST(HueChart, CropForms) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  struct Case {
    Value box;
    int rows, cols;
  } cases[] = {
      {Value::map({{"xmin", -10}, {"ymin", 5}, {"xmax", 50}, {"ymax", 2000}}), 475, 50},
      {Value::map({{"x", 630}, {"y", 0}, {"width", 100}, {"height", 10}}), 10, 10},
      {Value::map({{"x", 10.7}, {"y", 0}, {"width", 5.6}, {"height", 3}}), 3, 6},  // x1 10, x2 16
      {Value::map({{"xmin", 20}, {"ymin", 0}, {"xmax", 20}, {"ymax", 10}}), 0, 0},
      {Value::map({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}}), 0, 0},
      {Value::map({{"xmin", -50}, {"ymin", 0}, {"xmax", -1}, {"ymax", 10}}), 0, 0},
  };
  for (const auto& c : cases) {
    const cv::Mat crop = VCC::crop_bbox(frame, c.box);
    EXPECT_EQ(crop.rows, c.rows) << fmt::repr(c.box);
    EXPECT_EQ(crop.cols, c.cols) << fmt::repr(c.box);
  }
  try {
    VCC::crop_bbox(frame, Value::map({{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}}));
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_STREQ(e.what(), "Unsupported bbox format: {'x1': 1, 'y1': 2, 'x2': 3, 'y2': 4}");
  }
  try {
    VCC::crop_bbox(frame, Value::map({{"xmin", 1}, {"ymin", 2}, {"ymax", 4}}));
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "KeyError");
  }
  EXPECT_THROW(VCC::crop_bbox(frame, Value::list({1, 2, 3, 4})), HostError);
}

TEST(HueChart, UnreadableDetectionIsSkippedAndTheFrameGoesOn) {
  cv::Mat frame(20, 20, CV_8UC3, cv::Scalar(0, 0, 255));  // RGB blue
  const Value box = Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 10}, {"ymax", 10}});
  VCC c(3, 0.5);
  CaptureLog log;
  c.process_frame_detections(frame,
                             Value::list({
                                 Value::map({{"confidence", Value()}, {"bbox", box}}),
                                 Value::map({{"bbox", Value::map({{"x1", 0}, {"y1", 0}, {"x2", 5}, {"y2", 5}})}}),
                                 Value::map({{"bbox", Value::list({0, 0, 5, 5})}}),
                                 Value::map({{"bbox", Value::map({{"xmin", "a"}, {"ymin", 0}, {"xmax", 5}, {"ymax", 5}})}}),
                                 Value("not a detection"),
                                 Value::map({{"confidence", 0.5}, {"bbox", box}, {"category", "car"}, {"id", 4}}),
                             }),
                             "12", 0.4);
  ASSERT_EQ(c.detailed_results().size(), 1u);
  EXPECT_EQ(log.at(LogLevel::Warning).size(), 5u);
  for (const auto& w : log.at(LogLevel::Warning))
    EXPECT_EQ(w.rfind("Skipping detection with unreadable box or confidence in frame 12: ", 0), 0u) << w;
  EXPECT_EQ(fmt::repr(c.detailed_results()[0]),
            "{'frame_id': '12', 'timestamp': 0.4, 'timestamp_formatted': '00:00.40', 'track_id': 4, "
            "'category': 'car', 'confidence': 0.5, 'bbox': {'xmin': 0, 'ymin': 0, 'xmax': 10, 'ymax': 10}, "
            "'major_colors': [('blue', 100.0, 1.0)], 'main_color': 'blue', 'color_confidence': 1.0}");
  EXPECT_EQ(fmt::repr(Value(c.summary_results())),
            "{'car': {'blue': [{'timestamp': 0.4, 'timestamp_formatted': '00:00.40', 'track_id': 4, "
            "'confidence': 0.5, 'color_confidence': 1.0}]}}");
}

Value occurrence_record(const Value& category, const char* colour, double t, double cc) {
  return Value::map({{"frame_id", "0"}, {"timestamp", t}, {"timestamp_formatted", VCC::format_timestamp(t)},
                     {"track_id", Value()}, {"category", category}, {"confidence", 0.9}, {"main_color", colour},
                     {"color_confidence", cc}});
}

TEST(HueChart, SummaryReportAndInsights) {
  VCC c;
  c.update_summary_data(occurrence_record("car", "red", 1.0, 0.9));
  c.update_summary_data(occurrence_record("car", "blue", 2.0, 0.8));
  c.update_summary_data(occurrence_record("car", "red", 5.5, 0.6));
  c.update_summary_data(occurrence_record("car", "blue", 0.5, 0.7));
  c.update_summary_data(occurrence_record(Value(3), "blue", 9.0, 1.0));  // not text: filed as "3"
  c.update_summary_data(occurrence_record("bus_2x", "green", 4.0, 0.75));
  c.update_summary_data(occurrence_record("bus_2x", "green", 4.0, 0.75));
  c.update_summary_data(occurrence_record("bus_2x", "white", 4.0, 0.75));

  const test_support::TempDir dir;
  const std::string path = dir.file("s.json");
  c.generate_summary_report(path, 25.0);
  const std::string text = fmt::read_file(path);
  EXPECT_NE(text.back(), '\n');
  const Value json = fmt::from_json(text);
  const Map& doc = json.as_map();
  EXPECT_EQ(doc.keys(), (List{"metadata", "category_color_analysis", "time_intervals", "color_distribution", "insights"}));
  EXPECT_EQ(fmt::repr(doc.at("metadata").as_map().at("categories_detected")), "['car', '3', 'bus_2x']");
  EXPECT_EQ(doc.at("metadata").as_map().at("video_fps"), Value(25.0));
  EXPECT_EQ(fmt::repr(doc.at("time_intervals")), "{}");
  EXPECT_EQ(fmt::repr(doc.at("category_color_analysis").as_map().at("car")),
            "{'total_detections': 4, 'colors_found': {"
            "'red': {'count': 2, 'percentage': 50.0, 'first_seen': '00:01.00', 'last_seen': '00:05.50', "
            "'time_intervals': [{'start': '00:01.00', 'end': '00:01.00', 'duration': 0.0}, "
            "{'start': '00:05.50', 'end': '00:05.50', 'duration': 0.0}], 'average_confidence': 0.75}, "
            "'blue': {'count': 2, 'percentage': 50.0, 'first_seen': '00:00.50', 'last_seen': '00:02.00', "
            "'time_intervals': [{'start': '00:00.50', 'end': '00:02.00', 'duration': 1.5}], "
            "'average_confidence': 0.75}}, "
            "'dominant_color': 'red', "
            "'time_range': {'start': '00:00.50', 'end': '00:05.50', 'duration_seconds': 5.0}}");
  EXPECT_EQ(fmt::repr(doc.at("color_distribution")),
            "{'blue': {'count': 3, 'percentage': 37.5}, 'red': {'count': 2, 'percentage': 25.0}, "
            "'green': {'count': 2, 'percentage': 25.0}, 'white': {'count': 1, 'percentage': 12.5}}");
  EXPECT_EQ(fmt::repr(doc.at("insights")),
            "['Most frequently detected object: car (4 detections)', "
            "'Most common color across all objects: blue (37.5%)', "
            "'Car objects are predominantly red (50.0% of car detections)', "
            "'3 objects are predominantly blue (100.0% of 3 detections)', "
            "'Bus_2X objects are predominantly green (66.67% of bus_2x detections)']");
}

}  // namespace
}  // namespace orv::colour::huechart
