// What the face-emotion, solar-panel, histopathology, weld-defect and shelf-inventory members
// do apart from the common pipeline: identity records, stamps and the weld label lists.
#include <gtest/gtest.h>

#include <string>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;
using namespace orv::usecases;

namespace {

struct ClockGuard {
  explicit ClockGuard(double t) { clock::set_fixed(t); }
  ~ClockGuard() { clock::reset(); }
};

Value det(Value category, double x, Value track_id = Value()) {
  Map m;
  m.set("category", std::move(category));
  m.set("bounding_box", Value::list({x, 0.0, x + 50.0, 50.0}));
  m.set("confidence", 0.9);
  if (!track_id.is_null()) m.set("track_id", std::move(track_id));
  return Value(std::move(m));
}

Value config(const char* type, Map settings = {}) {
  return Value(std::static_pointer_cast<Object>(ConfigRecord::make(type, settings)));
}

const Value kNone;
const char* kPrecise = "2025-03-07-14:05:09.000000 UTC";  // precise stamp of the fixed clock

}  // namespace

TEST(FamilyClocksAndStamps, FaceKeepsTwoFieldRecordsAndNoFrameSets) {
  ClockGuard clock(1741356309.0);
  FaceEmotionUseCase face;
  SolarPanelUseCase solar;
  List frame{det("happy", 0, 1), det("sad", 200, 2)};
  face.update_tracking_state(frame);
  EXPECT_EQ(face.merge_or_register_track(Value(7), Value::list({1.0, 0.0, 51.0, 50.0})), Value(1));
  EXPECT_EQ(face.canonical_tracks_value(),
            Value::map({{1, Value::map({{"last_bbox", Value::list({1.0, 0.0, 51.0, 50.0})}, {"last_update", 1741356309.0}})},
                        {2, Value::map({{"last_bbox", Value::list({200.0, 0.0, 250.0, 50.0})}, {"last_update", 1741356309.0}})}}));
  EXPECT_TRUE(face.current_frame_track_ids.empty());
  EXPECT_EQ(face.get_total_counts(), Value::map({{"angry", 0}, {"happy", 1}, {"sad", 1}, {"surprised", 0}}));

  List panels{det("cracked", 0, 4)};
  solar.update_tracking_state(panels);
  EXPECT_EQ(solar.current_frame_track_ids.get("cracked"), Value(Map{{Value(4), Value(true)}}));
  const Value tracks = solar.canonical_tracks_value();
  EXPECT_FALSE(tracks.as_map().at(Value(4)).as_map().contains("raw_ids"));
}

TEST(FamilyClocksAndStamps, ShelfStampsWithoutStreamInformation) {
  ClockGuard clock(1741356309.0);
  ShelfInventoryUseCase shelf;
  WeldDefectUseCase weld;
  const Value video = Value::map({{"input_settings", Value::map({{"start_frame", 90}, {"original_fps", 30}})}});
  const Value live = Value::map({{"input_settings", Value::map({{"start_frame", "na"}})}});
  struct Row {
    Value info;
    bool precise;
    std::string shelf_current, shelf_start, weld_current, weld_start;
  };
  for (const Row& r : {Row{kNone, false, "00:00:00", "00:00:00", "00:00:00.00", "00:00:00"},
                       Row{Value(Map{}), true, "00:00:00.00", "00:00:00.00", "00:00:00.00", "00:00:00"},
                       Row{video, false, "00:00:3.0", "00:00:00", "00:00:3.0", "00:00:00"},
                       Row{video, true, "00:00:3.0", "00:00:00.00", "00:00:3.0", "00:00:00"},
                       Row{live, true, kPrecise, kPrecise, kPrecise, kPrecise}}) {
    EXPECT_EQ(shelf.get_current_timestamp_str(r.info, r.precise), r.shelf_current);
    EXPECT_EQ(shelf.get_start_timestamp_str(r.info, r.precise), r.shelf_start);
    EXPECT_EQ(weld.get_current_timestamp_str(r.info, r.precise), r.weld_current);
    EXPECT_EQ(weld.get_start_timestamp_str(r.info, r.precise), r.weld_start);
  }
  EXPECT_TRUE(shelf.tracking_start_time.is_null());
}

TEST(FamilyClocksAndStamps, CancerTopLevelClock) {
  ClockGuard clock(1741356309.0);
  HistopathologicalCancerDetectionUseCase cancer;
  const Value video = Value::map({{"video_timestamp", "00:01:23.456"}, {"stream_time", "2025-08-19-04:22:47.5"}});
  const Value live = Value::map({{"input_settings", Value::map({{"stream_type", "rtsp"}})},
                                 {"stream_time", "2025-08-19-04:22:47.187574 UTC"}});
  const Value unparsed = Value::map({{"input_settings", Value::map({{"stream_type", "rtsp"}})},
                                     {"stream_time", "2025-08-19-04:22:47"}});
  EXPECT_EQ(cancer.get_current_timestamp_str(kNone, true), "00:00:00.00");
  EXPECT_EQ(cancer.get_start_timestamp_str(Value(Map{}), true), "00:00:00");
  EXPECT_EQ(cancer.get_current_timestamp_str(video), "00:01:23");
  EXPECT_EQ(cancer.get_current_timestamp_str(video, true), "00:01:23");
  EXPECT_EQ(cancer.get_start_timestamp_str(video, true), "00:00:00");
  EXPECT_EQ(cancer.get_current_timestamp_str(Value::map({{"camera_info", Map{}}})), "");
  EXPECT_EQ(cancer.get_current_timestamp_str(unparsed), "2025:03:07 14:05:09");

  EXPECT_EQ(cancer.get_current_timestamp_str(live, true), kPrecise);
  EXPECT_EQ(cancer.get_start_timestamp_str(live, true), kPrecise);
  EXPECT_TRUE(cancer.tracking_start_time.is_null());  // precise requests leave the start clock alone
  EXPECT_EQ(cancer.get_current_timestamp_str(live), "2025:08:19 04:22:47");
  EXPECT_EQ(cancer.get_start_timestamp_str(live), "2025:08:19 04:00:00");
  EXPECT_EQ(cancer.get_tracking_start_time(), "2025-08-19 04:22:47 UTC");

  EXPECT_EQ(cancer.format_timestamp_for_video(65.5), "00:01:005.50");
  EXPECT_EQ(cancer.format_timestamp_for_video(59.999), "00:01:000.00");  // 60 seconds carry
  EXPECT_THROW(cancer.get_current_timestamp_str(Value::map({{"video_timestamp", 5}})), HostError);
}

TEST(FamilyClocksAndStamps, WeldFilterSwitchedByDefectList) {
  WeldDefectUseCase weld;
  List frame{det(0, 0), det(5, 200), det(3, 400)};  // good weld, crack, porosity
  auto counts = [&](Map settings) {
    settings.set("enable_smoothing", false);
    ResultPtr r = weld.process(Value(frame), config("WeldDefectConfig", settings), Value(), Value());
    EXPECT_TRUE(r->is_success());
    const Value& e = r->data.find("agg_summary")->find("None")->find("tracking_stats")->as_map().get("current_counts");
    return e.as_list().size();
  };
  EXPECT_EQ(counts({}), 2u);
  EXPECT_EQ(counts({{Value("target_defect_categories"), Value::list({"Crack"})}}), 2u);  // the instance's list decides
  EXPECT_EQ(counts({{Value("target_defect_categories"), Value(List{})}}), 3u);
  EXPECT_EQ(counts({{Value("defect_categories"), Value(List{})}}), 2u);
}
