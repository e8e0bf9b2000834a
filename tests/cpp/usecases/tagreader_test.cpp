#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/tagreader.hpp"

namespace orv::usecases {
namespace {

using UC = LicensePlateMonitorUseCase;

Value bytes(std::initializer_list<int> head, std::size_t pad_to = 64) {
  std::string b;
  for (int c : head) b.push_back(static_cast<char>(c));
  while (b.size() < pad_to) b.push_back('\x11');
  return Value::bytes(b);
}
Value bytes_at(std::size_t offset, const std::string& text) {
  std::string b(offset, '\x11');
  b += text;
  b.resize(64, '\x11');
  return Value::bytes(b);
}

TEST(TagreaderMedia, VideoSignaturesWithinFiftyBytes) {
  EXPECT_TRUE(UC::is_video_bytes(bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'})));
  EXPECT_TRUE(UC::is_video_bytes(bytes({0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'q', 't', ' ', ' '})));
  EXPECT_TRUE(UC::is_video_bytes(bytes({0x1A, 0x45, 0xDF, 0xA3})));
  EXPECT_TRUE(UC::is_video_bytes(bytes({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '})));
  EXPECT_TRUE(UC::is_video_bytes(bytes_at(46, "ftypisom")));
  EXPECT_FALSE(UC::is_video_bytes(bytes_at(47, "ftypisom")));
  EXPECT_FALSE(UC::is_video_bytes(bytes({0xFF, 0xD8, 0xFF, 0xE0})));  // JPEG
  EXPECT_FALSE(UC::is_video_bytes(Value::bytes("RIF")));
  // Still images in RIFF or ftyp containers stay images.
  EXPECT_FALSE(UC::is_video_bytes(bytes({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'})));
  EXPECT_FALSE(UC::is_video_bytes(bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'})));
  EXPECT_FALSE(UC::is_video_bytes(bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'})));
  EXPECT_THROW(UC::is_video_bytes(Value("RIFF")), HostError);
}

TEST(TagreaderMedia, CropEdgesClipToTheImage) {
  cv::Mat img(50, 100, CV_8UC3, cv::Scalar(1, 2, 3));
  struct Case {
    Value box;
    const char* format;
    int rows, cols, top, left;
  };
  const Case cases[] = {
      {Value::map({{"xmin", -10}, {"ymin", 5}, {"xmax", 30.7}, {"ymax", 80}}), "auto", 45, 30, 5, 0},
      {Value::map({{"x", 10.6}, {"y", -3.9}, {"width", 5.6}, {"height", 10}}), "auto", 6, 6, 0, 10},
      {Value::map({{"x", 10}, {"y", 10}, {"width", 5}, {"height", 4}}), "x_y_width_height", 4, 5, 10, 10},
      {Value::map({{"xmin", 120}, {"ymin", 0}, {"xmax", 140}, {"ymax", 10}}), "auto", 0, 0, 0, 0},
      {Value::map({{"xmin", -20}, {"ymin", 0}, {"xmax", -5}, {"ymax", 10}}), "auto", 0, 0, 0, 0},
      {Value::map({{"x1", 0}, {"y1", 0}, {"x2", 10}, {"y2", 10}}), "auto", 0, 0, 0, 0},
      {Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 10}, {"ymax", 10}}), "xyxy", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::repr(c.box));
    cv::Mat crop = UC::crop_bbox(img, c.box, Value(c.format));
    EXPECT_EQ(crop.rows, c.rows);
    EXPECT_EQ(crop.cols, c.cols);
    EXPECT_EQ(crop.channels(), 3);
    if (crop.total() > 0) {
      cv::Size whole;
      cv::Point at;
      crop.locateROI(whole, at);
      EXPECT_EQ(at.y, c.top);
      EXPECT_EQ(at.x, c.left);
    }
  }
  EXPECT_THROW(UC::crop_bbox(img, Value::map({{"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}}),
                             Value("xmin_ymin_xmax_ymax")),
               HostError);
  EXPECT_THROW(UC::crop_bbox(img, Value::list({0, 0, 10, 10}), Value("auto")), HostError);
  EXPECT_THROW(UC::crop_bbox(img, Value::map({{"xmin", 0}}), Value(3)), HostError);
}

TEST(TagreaderClock, TimeTextKeepsTwoFractionDigits) {
  const std::pair<Value, std::string> cases[] = {
      {Value("2024-03-05-17:08:09.654321 UTC"), "2024-03-05-17:08:09.65 UTC"},
      {Value("2024-03-05-17:08:09.6 UTC"), "2024-03-05-17:08:09.60 UTC"},
      {Value("2024-03-05-17:08:09. UTC"), "2024-03-05-17:08:09.00 UTC"},
      {Value("2024-03-05-17:08:09.654321"), "2024-03-05-17:08:09.65"},
      {Value("2024-03-05-17:08:09 UTC"), "2024-03-05-17:08:09 UTC"},
      {Value("NA"), "NA"},
      {Value("a.b.c"), "a.b."},
      {Value("12.5 x y"), "12.50 x y"},
      {Value(0), "1970-01-01-00:00:00.00 UTC"},
      {Value(3600.25), "1970-01-01-01:00:00.25 UTC"},
      {Value(3600.999999), "1970-01-01-01:00:00.99 UTC"},
      {Value(3600.9999996), "1970-01-01-01:00:01.00 UTC"},
      {Value(true), "1970-01-01-00:00:01.00 UTC"},
      {Value(), "None"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UC::format_timestamp(in), out) << fmt::repr(in);
}

TEST(TagreaderConfig, ValidationMessagesAfterTheBase) {
  auto rec = ConfigRecord::make("LicensePlateMonitorConfig", Map{});
  rec->set("usecase", Value("license_plate_monitor"));
  EXPECT_EQ(rec->validate().size(), 0u);
  rec->set("confidence_threshold", Value(1.0));
  EXPECT_EQ(rec->validate().size(), 0u);
  rec->set("frame_skip", Value(0));
  rec->set("bbox_format", Value("AUTO"));
  rec->set("smoothing_window_size", Value(0));
  rec->set("smoothing_cooldown_frames", Value(-1));
  rec->set("smoothing_confidence_range_factor", Value(0));
  rec->set("enable_smoothing", Value(false));
  List msgs = rec->validate();
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_EQ(msgs[0], Value("frame_skip must be positive"));
  EXPECT_EQ(msgs[1], Value("bbox_format must be one of: auto, xmin_ymin_xmax_ymax, x_y_width_height"));
  EXPECT_EQ(msgs[2], Value("smoothing_window_size must be positive"));
  EXPECT_EQ(msgs[3], Value("smoothing_cooldown_frames cannot be negative"));
  EXPECT_EQ(msgs[4], Value("smoothing_confidence_range_factor must be positive"));
  rec->set("confidence_threshold", Value());
  EXPECT_THROW(rec->validate(), HostError);  // a null threshold cannot be compared
}

// Plate reads of one frame: {track id, text} pairs.
Value plate_frame(std::initializer_list<std::pair<int, const char*>> reads) {
  List out;
  for (const auto& [track, text] : reads) out.push_back(Value::map({{"track_id", track}, {"plate_text", text}}));
  return Value(std::move(out));
}

// A stream reset mid-way (a car counted, one read a few times and not yet judged, a run of
// misreads) reads the next stream as a fresh instance does.
TEST(TagreaderPlates, ResetStreamReadsLikeAFreshInstance) {
  UC reset, fresh;
  for (int i = 0; i < 5; ++i) reset.update_plate_texts(plate_frame({{1, "7ABC123"}, {2, "5678"}}));
  reset.update_plate_texts(plate_frame({{1, "7A8C123"}, {3, "678"}}));
  ASSERT_EQ(reset.get_total_plate_counts(), Value::map({{"License_Plate", 2}}));
  reset.reset_stream();
  EXPECT_EQ(reset.get_total_plate_counts(), Value::map({{"License_Plate", 0}}));
  EXPECT_TRUE(reset.tracked_plate_texts().empty());
  auto next = [](UC& uc) {
    for (int i = 0; i < 3; ++i) uc.update_plate_texts(plate_frame({{2, "6789"}}));
    for (int i = 0; i < 70; ++i) uc.update_plate_texts(plate_frame({}));
    for (int i = 0; i < 3; ++i) uc.update_plate_texts(plate_frame({{1, "7ABC123"}}));
  };
  next(reset);
  next(fresh);
  EXPECT_EQ(reset.distinct_plate_texts(), fresh.distinct_plate_texts());
  EXPECT_EQ(reset.distinct_plate_texts(), (std::vector<std::string>{"6789", "7ABC123"}));
  EXPECT_EQ(Value(reset.tracked_plate_texts()), Value(fresh.tracked_plate_texts()));
}

// The counts a caller was given stay as they were when later frames count more cars; a caller
// changing its own copy changes nothing of the use case's.
TEST(TagreaderPlates, TotalCountsGivenOutStayAsGiven) {
  UC uc;
  uc.update_plate_texts(plate_frame({{1, "7ABC123"}}));
  const Value first = uc.get_total_plate_counts();
  uc.update_plate_texts(plate_frame({{2, "5678"}}));
  Value second = uc.get_total_plate_counts();
  second.mut_map().set("License_Plate", 9);
  uc.update_plate_texts(plate_frame({{3, "9012"}}));
  EXPECT_EQ(first, Value::map({{"License_Plate", 1}}));
  EXPECT_EQ(second, Value::map({{"License_Plate", 9}}));
  EXPECT_EQ(uc.get_total_plate_counts(), Value::map({{"License_Plate", 3}}));
  uc.update_plate_texts(plate_frame({{3, "9012"}}));
  EXPECT_EQ(uc.get_total_plate_counts(), Value::map({{"License_Plate", 3}}));
}

}  // namespace
}  // namespace orv::usecases
