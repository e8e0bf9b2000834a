#include "orvane/colour/tintkit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../tempdir.hpp"
#include "colour_test_util.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::colour::tintkit {
namespace {

using testing::CaptureLog;

cv::Mat row_of(const std::vector<cv::Vec3b>& px) {
  cv::Mat m(1, static_cast<int>(px.size()), CV_8UC3);
  for (std::size_t i = 0; i < px.size(); ++i) m.at<cv::Vec3b>(0, static_cast<int>(i)) = px[i];
  return m;
}

TEST(TintNaming, NearestCanonicalColourInLab) {
  struct Case {
    double r, g, b;
    const char* name;
  } cases[] = {
      {255, 165, 0, "orange"}, {128, 128, 128, "grey"},   {0, 255, 0, "lime"},     {0, 0, 128, "purple"},
      {0, 128, 128, "grey"},   {128, 0, 0, "brown"},      {127, 0, 127, "purple"}, {150, 75, 0, "brown"},
      {191, 255, 0, "lime"},   {255, 192, 203, "pink"},   {10, 10, 10, "black"},   {250, 250, 250, "white"},
      {NAN, 0, 0, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(rgb_to_color_name(c.r, c.g, c.b), c.name) << c.r << "," << c.g << "," << c.b;
  // Each reference colour names itself.
  for (const auto& [name, rgb] : canonical_colours()) EXPECT_EQ(rgb_to_color_name(rgb[0], rgb[1], rgb[2]), name);
  EXPECT_EQ(canonical_colours().size(), 13u);
  EXPECT_NEAR(canonical_lab()[11][0], 53.585, 1e-3);  // grey's L*
}

TEST(TintExtract, SharesAndHexOfTwoColours) {
  std::vector<cv::Vec3b> px(7, cv::Vec3b(255, 0, 0));
  px.insert(px.end(), 3, cv::Vec3b(0, 0, 255));
  const Colours expected = {{"red", "#ff0000", 0.7}, {"blue", "#0000ff", 0.3}};
  EXPECT_EQ(extract_major_colors(row_of(px), 2), expected);
  EXPECT_EQ(extract_opencv(region_from_mat(row_of(px)), 2), expected);
  // A single colour with k = 3: one triple, share 1.0.
  cv::Mat orange(4, 4, CV_8UC3, cv::Scalar(255, 165, 0));
  EXPECT_EQ(extract_major_colors(orange, 3), (Colours{{"orange", "#ffa500", 1.0}}));
  // Same region, same result.
  cv::Mat noisy(16, 16, CV_8UC3);
  cv::randu(noisy, 0, 256);
  EXPECT_EQ(extract_major_colors(noisy, 3), extract_major_colors(noisy, 3));
}

TEST(TintExtract, FallbackChainAndItsMessages) {
  const cv::Mat two = row_of({{255, 0, 0}, {0, 0, 255}});
  EXPECT_EQ(extract_major_colors(two, 1), (Colours{{"purple", "#7f007f", 1.0}}));
  {
    CaptureLog log;  // fewer pixels than clusters: both k-means methods fail, the mean answers
    EXPECT_EQ(extract_major_colors(two, 3), (Colours{{"purple", "#7f007f", 1.0}}));
    ASSERT_EQ(log.at(LogLevel::Warning).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Warning)[0].rfind("sklearn color extraction failed: ", 0), 0u);
    EXPECT_NE(log.at(LogLevel::Warning)[0].find(". Using OpenCV fallback."), std::string::npos);
    ASSERT_EQ(log.at(LogLevel::Error).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Error)[0].rfind("OpenCV color extraction failed: ", 0), 0u);
  }
  EXPECT_EQ(extract_major_colors(two, 0), (Colours{{"purple", "#7f007f", 1.0}}));
  {
    CaptureLog log;  // no pixels: an empty list after the two k-means failures
    EXPECT_TRUE(extract_major_colors(cv::Mat(0, 5, CV_8UC3), 3).empty());
    EXPECT_EQ(log.at(LogLevel::Warning).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Error).size(), 1u);
  }
  {
    CaptureLog log;  // unusable region: the default triple after one warning and two errors
    EXPECT_EQ(extract_major_colors(unusable_region("'NoneType' object has no attribute 'reshape'"), 3),
              (Colours{{"unknown", "#808080", 1.0}}));
    EXPECT_EQ(log.at(LogLevel::Warning).size(), 1u);
    ASSERT_EQ(log.at(LogLevel::Error).size(), 2u);
    EXPECT_EQ(log.at(LogLevel::Error)[1],
              "Basic color extraction failed: 'NoneType' object has no attribute 'reshape'. Returning default.");
  }
  {
    CaptureLog log;  // element count not a multiple of 3
    Region r;
    r.values = {1, 2, 3, 4};
    EXPECT_EQ(extract_major_colors(r, 1), (Colours{{"unknown", "#808080", 1.0}}));
  }
  {
    CaptureLog log;  // k-means switched off: a debug line, then OpenCV's method
    EXPECT_EQ(extract_major_colors(region_from_mat(two), 1, false), (Colours{{"purple", "#7f007f", 1.0}}));
    EXPECT_EQ(log.at(LogLevel::Debug), std::vector<std::string>{"Using OpenCV fallback method for color extraction"});
  }
  EXPECT_THROW(extract_kmeans(region_from_mat(two), 3), HostError);
}

TEST(TintExtract, EmptyClusterLendsNothingToAnotherColour) {
  // Clusters 0 and 2 hold pixels, cluster 1 none: each triple carries its own centre.
  const std::vector<std::array<double, 3>> centres = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const int labels[] = {2, 0, 2, 2};
  EXPECT_EQ(colours_from_clusters(centres, labels, 4),
            (Colours{{"blue", "#0000ff", 0.75}, {"red", "#ff0000", 0.25}}));
  // Equal shares keep cluster order.
  const int even[] = {2, 0};
  EXPECT_EQ(colours_from_clusters(centres, even, 2), (Colours{{"red", "#ff0000", 0.5}, {"blue", "#0000ff", 0.5}}));
}

TEST(TintClassifier, CropForms) {
  cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  struct Case {
    Value box;
    int rows, cols, x0, y0;
  } cases[] = {
      {Value::map({{"xmin", -10}, {"ymin", -5}, {"xmax", 50}, {"ymax", 40}}), 40, 50, 0, 0},
      {Value::map({{"x1", 10.9}, {"y1", 2}, {"x2", 20}, {"y2", 12}}), 10, 10, 10, 2},
      {Value::map({{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}}), 40, 30, 10, 20},  // corner and size
      {Value::map({{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}}), 20, 20, 10, 20},  // the first four values
      {Value::map({{"xmin", 100}, {"ymin", 0}, {"xmax", 120}, {"ymax", 10}}), 0, 0, 0, 0},
      {Value::map({{"xmin", 30}, {"ymin", 0}, {"xmax", 30}, {"ymax", 10}}), 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const cv::Mat crop = VideoColorClassifier::crop_bbox(frame, c.box);
    EXPECT_EQ(crop.rows, c.rows) << fmt::repr(c.box);
    EXPECT_EQ(crop.cols, c.cols) << fmt::repr(c.box);
    if (!crop.empty()) {
      cv::Size whole;
      cv::Point at;
      crop.locateROI(whole, at);
      EXPECT_EQ(at, cv::Point(c.x0, c.y0)) << fmt::repr(c.box);
    }
  }
  EXPECT_THROW(VideoColorClassifier::crop_bbox(frame, Value::list({1, 2, 3, 4})), HostError);
  EXPECT_THROW(VideoColorClassifier::crop_bbox(frame, Value::map({{"xmin", 1}, {"ymin", 2}})), HostError);
  EXPECT_THROW(VideoColorClassifier::crop_bbox(frame, Value::map({{"a", 1}, {"b", 2}})), HostError);
}

TEST(TintClassifier, FormatTimestamp) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00"}, {59.999, "00:59"}, {75.5, "01:15"}, {6000.0, "100:00"}, {60.0, "01:00"}};
  for (const auto& [s, text] : cases) EXPECT_EQ(VideoColorClassifier::format_timestamp(s), text) << s;
}

TEST(TintClassifier, FrameDetectionsMakeRecordsAndSummaryEntries) {
  cv::Mat frame(40, 40, CV_8UC3, cv::Scalar(255, 0, 0));  // RGB red
  VideoColorClassifier c(3, 0.5);
  const Value box = Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 10}, {"ymax", 10}});
  const Value dets = Value::list({
      Value::map({{"confidence", 0.5}, {"bbox", box}, {"category", "car"}, {"track_id", Value()}, {"id", 7}}),
      Value::map({{"confidence", 0.49}, {"bbox", box}}),
      Value::map({{"bounding_box", Value()}, {"bbox", box}}),
      Value::map({{"bbox", box}, {"class", "bus"}, {"id", 3}}),
      Value::map({{"confidence", 1}, {"bounding_box", box}}),
      Value::map({{"confidence", 0.87654}, {"bbox", Value::map({{"xmin", 50}, {"ymin", 0}, {"xmax", 60}, {"ymax", 5}})}}),
  });
  CaptureLog log;
  c.process_frame_detections(frame, dets, "3", 1.0 / 3.0);
  ASSERT_EQ(c.detailed_results().size(), 3u);
  const Map& r0 = c.detailed_results()[0].as_map();
  EXPECT_EQ(r0.keys(), (List{"frame_id", "timestamp", "timestamp_formatted", "track_id", "category", "confidence",
                             "bbox", "major_colors", "main_color", "color_confidence"}));
  EXPECT_EQ(r0.at("frame_id"), Value("3"));
  EXPECT_EQ(r0.at("timestamp"), Value(0.33));
  EXPECT_EQ(r0.at("timestamp_formatted"), Value("00:00"));
  EXPECT_TRUE(r0.at("track_id").is_null());
  EXPECT_EQ(r0.at("main_color"), Value("red"));
  EXPECT_EQ(r0.at("color_confidence"), Value(1.0));
  EXPECT_EQ(fmt::repr(r0.at("major_colors")), "[('red', '#ff0000', 1.0)]");
  const Map& r1 = c.detailed_results()[1].as_map();
  EXPECT_EQ(r1.at("category"), Value("bus"));
  EXPECT_EQ(r1.at("track_id"), Value(3));
  EXPECT_TRUE(r1.at("confidence").is_real());
  const Map& r2 = c.detailed_results()[2].as_map();
  EXPECT_EQ(r2.at("category"), Value("unknown"));
  EXPECT_TRUE(r2.at("confidence").is_int());
  ASSERT_EQ(log.at(LogLevel::Warning).size(), 1u);
  EXPECT_EQ(log.at(LogLevel::Warning)[0], "Empty crop for bbox: {'xmin': 50, 'ymin': 0, 'xmax': 60, 'ymax': 5} in frame 3");
  EXPECT_EQ(fmt::repr(Value(c.summary_results())),
            "{'car': {'red': [{'timestamp': 0.33, 'confidence': 0.5, 'track_id': None}]}, "
            "'bus': {'red': [{'timestamp': 0.33, 'confidence': 1.0, 'track_id': 3}]}, "
            "'unknown': {'red': [{'timestamp': 0.33, 'confidence': 1, 'track_id': None}]}}");
  // A confidence that cannot be compared ends the frame.
  EXPECT_THROW(c.process_frame_detections(frame, Value::list({Value::map({{"confidence", Value()}, {"bbox", box}})}),
                                          "4", 0.0),
               HostError);
  c.reset();
  EXPECT_TRUE(c.detailed_results().empty());
  EXPECT_TRUE(c.summary_results().empty());
  EXPECT_EQ(c.top_k_colors(), 3);
}

Value record(const Value& category, const char* colour) {
  return Value::map({{"frame_id", "0"}, {"timestamp", 0.0}, {"track_id", Value()}, {"category", category},
                     {"confidence", 0.9}, {"main_color", colour}});
}

TEST(TintClassifier, SummaryReportCountsPercentagesAndInsights) {
  VideoColorClassifier c;
  for (int i = 0; i < 23; ++i) c.update_summary_data(record("car", "red"));
  for (int i = 0; i < 137; ++i) c.update_summary_data(record("car", "blue"));
  const char* six[] = {"red", "blue", "green", "white", "black", "grey"};
  for (const char* col : six) c.update_summary_data(record("traffic_light", col));
  const char* five[] = {"red", "blue", "green", "white", "black"};
  for (const char* col : five) c.update_summary_data(record("SUV", col));
  c.update_summary_data(record(Value(3), "pink"));  // a class index as category

  const test_support::TempDir dir;
  const std::string path = dir.file("s.json");
  c.generate_summary_report(path, 25.0);
  const Value doc = fmt::from_json(fmt::read_file(path));
  const Map& m = doc.as_map();
  EXPECT_EQ(m.keys(), (List{"processing_info", "category_color_analysis", "color_distribution", "insights"}));
  EXPECT_EQ(m.at("processing_info").as_map().at("fps"), Value(25.0));
  const Map& car = m.at("category_color_analysis").as_map().at("car").as_map();
  EXPECT_EQ(car.at("total_detections"), Value(160));
  EXPECT_EQ(fmt::repr(car.at("dominant_color")), "{'color': 'blue', 'count': 137, 'percentage': 85.62}");
  EXPECT_EQ(fmt::repr(m.at("category_color_analysis").as_map().at("3")),
            "{'total_detections': 1, 'color_breakdown': {'pink': 1}, 'dominant_color': "
            "{'color': 'pink', 'count': 1, 'percentage': 100.0}, 'color_diversity': 1}");
  EXPECT_EQ(fmt::repr(m.at("color_distribution")),
            "{'red': 25, 'blue': 139, 'green': 2, 'white': 2, 'black': 2, 'grey': 1, 'pink': 1}");
  EXPECT_EQ(fmt::repr(m.at("insights")),
            "['Processed 0 total detections', 'Most common color across all categories: blue (139 detections)', "
            "'Car: predominantly blue (85.62%)', 'Traffic_Light: predominantly red (16.67%)', "
            "'Traffic_Light: high color diversity (6 different colors)', 'Suv: predominantly red (20.0%)', "
            "'3: predominantly pink (100.0%)']");

  // 23 of 160 rounds to 14.37 (the product lies just below the tie).
  VideoColorClassifier d;
  for (int i = 0; i < 23; ++i) d.update_summary_data(record("car", "red"));
  const char* others[] = {"blue", "green", "white", "black", "grey", "pink", "cyan"};
  const int counts[] = {20, 20, 20, 20, 19, 19, 19};
  for (int k = 0; k < 7; ++k)
    for (int i = 0; i < counts[k]; ++i) d.update_summary_data(record("car", others[k]));
  d.generate_summary_report(path, std::nullopt);
  const Value doc2 = fmt::from_json(fmt::read_file(path));
  EXPECT_EQ(fmt::repr(doc2.as_map().at("category_color_analysis").as_map().at("car").as_map().at("dominant_color")),
            "{'color': 'red', 'count': 23, 'percentage': 14.37}");
  EXPECT_TRUE(doc2.as_map().at("processing_info").as_map().at("fps").is_null());
}

TEST(TintClassifier, EmptySummaryHasOneInsight) {
  const List ins = VideoColorClassifier::generate_insights(Value::map(
      {{"processing_info", Value::map({{"total_detections", 0}})}, {"category_color_analysis", Value(Map())},
       {"color_distribution", Value(Map())}}));
  EXPECT_EQ(ins, (List{"Processed 0 total detections"}));
  EXPECT_THROW(VideoColorClassifier::generate_insights(Value::list({})), HostError);
}

}  // namespace
}  // namespace orv::colour::tintkit
