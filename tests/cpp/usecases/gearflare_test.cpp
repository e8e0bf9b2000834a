#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/gearcheck.hpp"
#include "orvane/usecases/stackglow.hpp"

namespace orv {
namespace {

Value corners(Value x1, Value y1, Value x2, Value y2) {
  return Value::map({{"xmin", x1}, {"ymin", y1}, {"xmax", x2}, {"ymax", y2}});
}
Value det(Value category, Value box, Value track) {
  return Value::map({{"category", category}, {"confidence", 0.9}, {"bounding_box", box}, {"track_id", track}});
}

struct FixedClock {
  explicit FixedClock(double t) { clock::set_fixed(t); }
  ~FixedClock() { clock::reset(); }
};

// ---------------------------------------------------------------- PPE

TEST(Gearcheck, OverlapOfBoxes) {
  EXPECT_DOUBLE_EQ(usecases::PPEComplianceUseCase::_iou(corners(0, 0, 10, 10), corners(0, 0, 10, 10)), 1.0);
  EXPECT_DOUBLE_EQ(usecases::PPEComplianceUseCase::_iou(corners(0, 0, 10, 10), corners(10, 0, 20, 10)), 0.0);
  EXPECT_DOUBLE_EQ(usecases::PPEComplianceUseCase::_iou(corners(5, 5, 5, 5), corners(5, 5, 5, 5)), 0.0);
  // The x/y/width/height form means the corners (x, y) and (x + width, y + height).
  const Value xywh = Value::map({{"x", 5}, {"y", 0}, {"width", 10}, {"height", 10}});
  EXPECT_DOUBLE_EQ(usecases::PPEComplianceUseCase::_iou(corners(0, 0, 10, 10), xywh), 1.0 / 3.0);
  EXPECT_THROW(usecases::PPEComplianceUseCase::_iou(Value::map({{"a", 1}}), corners(0, 0, 1, 1)), HostError);
}

TEST(Gearcheck, CanonicalIdentity) {
  FixedClock at(1000.0);
  usecases::PPEComplianceUseCase uc;
  const Value box = corners(0, 0, 100, 100);
  EXPECT_EQ(uc._merge_or_register_track(7, box), Value("ppe_0"));
  // IoU 0.8, one second later: joins ppe_0.
  clock::advance(1.0);
  EXPECT_EQ(uc._merge_or_register_track(9, corners(0, 0, 100, 80)), Value("ppe_0"));
  const Value tracks = uc.canonical_tracks_value();
  EXPECT_EQ(tracks.as_map().at("ppe_0").as_map().at("raw_ids").size(), 2u);
  // IoU exactly 0.7 with the refreshed box is not enough; 2.0 seconds of age is too old.
  EXPECT_EQ(uc._merge_or_register_track(10, corners(0, 0, 100, 56)), Value("ppe_1"));
  clock::advance(2.0);
  EXPECT_EQ(uc._merge_or_register_track(11, corners(0, 0, 100, 100)), Value("ppe_2"));
  // Known raw ids keep their identity whatever the box and the age.
  clock::advance(100.0);
  EXPECT_EQ(uc._merge_or_register_track(7, corners(500, 500, 510, 510)), Value("ppe_0"));
  // Null raw id or box: the raw id itself; an unreadable box founds nothing.
  EXPECT_EQ(uc._merge_or_register_track(Value(), box), Value());
  EXPECT_EQ(uc._merge_or_register_track(12, Value()), Value(12));
  EXPECT_EQ(uc._merge_or_register_track(13, Value("box")), Value(13));
  EXPECT_EQ(uc._merge_or_register_track(14, corners(900, 900, 910, 910)), Value("ppe_3"));
}

TEST(Gearcheck, BestOverlapWinsAndObjectsSeenTogetherStayApart) {
  FixedClock at(1000.0);
  usecases::PPEComplianceUseCase uc;
  EXPECT_EQ(uc._merge_or_register_track(1, corners(0, 0, 100, 100)), Value("ppe_0"));
  EXPECT_EQ(uc._merge_or_register_track(2, corners(0, 0, 100, 145)), Value("ppe_1"));  // 0.69 with ppe_0
  // Overlaps 0.8 with ppe_0 and 0.86 with ppe_1: the better one wins, not the older one.
  EXPECT_EQ(uc._merge_or_register_track(3, corners(0, 0, 100, 125)), Value("ppe_1"));

  // Two new objects of one frame overlapping each other are two identities.
  usecases::PPEComplianceUseCase frame;
  List dets{det("NO-Mask", corners(0, 0, 100, 100), 1), det("NO-Hardhat", corners(0, 0, 100, 90), 2),
            det("Person", corners(0, 0, 100, 100), 3), det("NO-Mask", corners(0, 0, 1, 1), Value())};
  frame._update_violation_tracking_state(dets);
  EXPECT_EQ(dets[0].as_map().at("track_id"), Value("ppe_0"));
  EXPECT_EQ(dets[1].as_map().at("track_id"), Value("ppe_1"));
  EXPECT_EQ(dets[2].as_map().at("track_id"), Value(3));
  EXPECT_TRUE(dets[3].as_map().at("track_id").is_null());
  EXPECT_EQ(frame.get_total_violation_counts(),
            Value::map({{"NO-Hardhat", 1}, {"NO-Mask", 1}, {"NO-Safety Vest", 0}}));
  // The next frame: the same raw ids keep their identities.
  List next{det("NO-Mask", corners(0, 0, 100, 100), 1), det("NO-Mask", corners(0, 0, 100, 90), 2)};
  frame._update_violation_tracking_state(next);
  EXPECT_EQ(next[1].as_map().at("track_id"), Value("ppe_1"));
  EXPECT_EQ(frame.get_total_violation_counts().get("NO-Mask"), Value(2));
  EXPECT_EQ(frame._get_track_ids_info(Value(next)).get("total_count"), Value(2));
}

TEST(Gearcheck, DeduplicateKeepsTheMostConfident) {
  auto d = [](const char* cat, Value box, double conf) {
    return Value::map({{"category", cat}, {"confidence", conf}, {"bounding_box", box}});
  };
  // IoU 0.8 merges; 0.7 exactly does not; other categories never merge; no box is always kept.
  List out = usecases::PPEComplianceUseCase::_deduplicate_violations(
      Value(List{d("NO-Mask", corners(0, 0, 100, 100), 0.6), d("NO-Mask", corners(0, 0, 100, 80), 0.9),
                 d("NO-Hardhat", corners(0, 0, 100, 100), 0.5), d("NO-Mask", Value(), 0.1),
                 d("NO-Mask", corners(0, 0, 100, 70), 0.95)}));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].as_map().at("confidence"), Value(0.9));
  EXPECT_EQ(out[1].as_map().at("category"), Value("NO-Hardhat"));
  EXPECT_EQ(out[3].as_map().at("confidence"), Value(0.95));
}

TEST(Gearcheck, CategoryMappingForms) {
  usecases::PPEComplianceUseCase uc;
  const Value data = Value::list({Value::map({{"category", 3}}), Value::map({{"category", "03"}}),
                                  Value::map({{"category", 42}}), Value::map({{"category", "42"}}),
                                  Value::map({{"category", 3.0}}), Value::map({{"confidence", 1}})});
  for (const Value& table : {Value::map({{Value(3), "NO-Mask"}}), Value::map({{"3", "NO-Mask"}})}) {
    List out = uc._robust_apply_category_mapping(data, table);
    EXPECT_EQ(out[0].as_map().at("category"), Value("NO-Mask"));
    EXPECT_EQ(out[1].as_map().at("category"), Value("NO-Mask"));
    EXPECT_EQ(out[2].as_map().at("category"), Value(42));
    EXPECT_EQ(out[3].as_map().at("category"), Value("42"));
    EXPECT_FALSE(out[5].as_map().contains("category"));
  }
  EXPECT_THROW(uc._robust_apply_category_mapping(data, Value()), HostError);
  EXPECT_TRUE(uc._robust_apply_category_mapping(Value(List{}), Value()).empty());
}

// ---------------------------------------------------------------- flare

TEST(Stackglow, CropIsTheCentralWindow) {
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
  const Value autof("auto");
  cv::Mat c = usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(100, 50, 200, 150), autof);
  EXPECT_EQ(c.cols, 50);
  EXPECT_EQ(c.rows, 50);
  EXPECT_EQ(c.data, img.ptr(75) + 125 * 3);
  EXPECT_EQ(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(0, 0, 3, 10), autof).cols, 2);
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(10, 0, 11, 10), autof).empty());
  EXPECT_EQ(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(10, 0, 12, 10), autof).cols, 1);
  EXPECT_EQ(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(10.9, 0, 12, 10), autof).cols, 1);
  cv::Mat edge = usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(600, 0, 700, 10), autof);
  EXPECT_EQ(edge.cols, 20);
  EXPECT_EQ(edge.data, img.ptr(2) + 610 * 3);
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(-200, 0, -100, 10), autof).empty());
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(700, 0, 800, 10), autof).empty());
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(50, 0, 40, 10), autof).empty());
  // x/y/width/height: the box ends at x + width (here 80), so the window is columns 20..59.
  c = usecases::FlareAnalysisUseCase::_crop_bbox(img, Value::map({{"x", -20}, {"y", 0}, {"width", 100}, {"height", 100}}),
                                       Value("x_y_width_height"));
  EXPECT_EQ(c.cols, 40);
  EXPECT_EQ(c.data, img.ptr(25) + 20 * 3);
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(0, 0, 100, 100), Value("cxcywh")).empty());
  EXPECT_THROW(usecases::FlareAnalysisUseCase::_crop_bbox(img, corners(0, 0, 100, 100), Value("x_y_width_height")),
               HostError);
  // Under "auto" only "xmin" decides: any other box is read by width and height, and lacks "x".
  for (const Value& box : {Value::map({{"x1", 0}, {"y1", 0}, {"x2", 10}, {"y2", 10}}), Value::map({{"foo", 1}})}) {
    try {
      usecases::FlareAnalysisUseCase::_crop_bbox(img, box, autof);
      ADD_FAILURE() << "no KeyError";
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), "KeyError");
      EXPECT_STREQ(e.what(), "'x'");
    }
  }
}

TEST(Stackglow, IdentityFirstEligibleTrackWins) {
  FixedClock at(1000.0);
  usecases::FlareAnalysisUseCase uc;
  List dets{det("BadFlare", corners(0, 0, 10, 10), 5)};
  uc._update_tracking_state(dets);
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"BadFlare", 1}, {"GoodFlare", 0}}));
  // The threshold is inclusive: a 1 x 1 box inside a 4 x 5 box overlaps by 0.05.
  uc._merge_or_register_track(6, corners(100, 100, 104, 105));
  EXPECT_EQ(uc._merge_or_register_track(7, corners(100, 100, 101, 101)), Value(6));
  clock::advance(7.0);
  EXPECT_EQ(uc._merge_or_register_track(9, corners(0, 0, 10, 10)), Value(5));  // age 7.0 still eligible
  clock::advance(7.5);
  EXPECT_EQ(uc._merge_or_register_track(8, corners(100, 100, 104, 105)), Value(8));
  EXPECT_EQ(uc._merge_or_register_track(9, corners(300, 300, 310, 310)), Value(5));
  // Two new raw ids of one call never become one flare.
  List same{det("GoodFlare", corners(50, 50, 60, 60), 1), det("GoodFlare", corners(50, 50, 60, 61), 2)};
  uc._update_tracking_state(same);
  EXPECT_EQ(same[1].as_map().at("track_id"), Value(2));
  EXPECT_EQ(uc.get_total_counts().get("GoodFlare"), Value(2));
  uc.reset_flare_tracking();
  EXPECT_EQ(uc.get_total_counts(), Value::map({{"BadFlare", 0}, {"GoodFlare", 0}}));
  EXPECT_EQ(uc._get_tracking_start_time(), "N/A");
}

// Object A is tracked for three frames; then B joins next to it and both are seen together. B
// never takes A's identity, whichever of the two the frame lists first.
template <class UC, class Update>
Value joined_total(bool b_first, const char* category, const Value& b_box, Update update) {
  FixedClock at(1000.0);
  UC uc;
  for (int f = 0; f < 3; ++f) {
    List frame{det(category, corners(20, 20, 80, 100), 1)};
    update(uc, frame);
    clock::advance(0.1);
  }
  List frame{det(category, corners(20, 20, 80, 100), 1), det(category, b_box, 2)};
  if (b_first) std::swap(frame[0], frame[1]);
  update(uc, frame);
  EXPECT_NE(frame[0].as_map().at("track_id"), frame[1].as_map().at("track_id"));
  return uc._get_track_ids_info(Value(frame)).get("total_count");
}

TEST(GearFlare, ObjectsSeenTogetherStayApartInAnyOrder) {
  for (bool b_first : {false, true}) {
    SCOPED_TRACE(b_first ? "B first" : "A first");
    // Flare: overlap 1/3 (merges from 0.05); PPE: overlap 0.875 (merges above 0.7).
    EXPECT_EQ(joined_total<usecases::FlareAnalysisUseCase>(b_first, "BadFlare", corners(50, 20, 110, 100),
                                                 [](auto& uc, List& d) { uc._update_tracking_state(d); }),
              Value(2));
    EXPECT_EQ(joined_total<usecases::PPEComplianceUseCase>(b_first, "NO-Mask", corners(24, 20, 84, 100),
                                                 [](auto& uc, List& d) { uc._update_violation_tracking_state(d); }),
              Value(2));
  }
}

TEST(GearFlare, NewIdsTakeALostTrackInAnOrderOfTheirOwn) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "listed");
    FixedClock at(1000.0);
    usecases::FlareAnalysisUseCase uc;
    List first{det("BadFlare", corners(20, 20, 80, 100), 1)};
    uc._update_tracking_state(first);
    // Track 1 is gone; three new raw ids of kinds that do not compare all overlap its last box.
    List next{det("BadFlare", corners(22, 20, 82, 100), "x"), det("BadFlare", corners(24, 20, 84, 100), std::nan("")),
              det("BadFlare", corners(18, 20, 78, 100), 7)};
    if (reversed) std::reverse(next.begin(), next.end());
    uc._update_tracking_state(next);
    // The number takes the lost track; the text and NaN found their own.
    for (const Value& d : next) {
      const Value xmin = d.as_map().at("bounding_box").get("xmin");
      const Value id = d.as_map().at("track_id");
      EXPECT_TRUE(xmin == Value(18) ? id == Value(1) : xmin == Value(22) ? id == Value("x") : id.is_real());
    }
    EXPECT_EQ(uc.get_total_counts().get("BadFlare"), Value(3));
  }
}

TEST(Stackglow, CountingAndColourDistribution) {
  usecases::FlareAnalysisUseCase uc;
  auto r = [](const char* cat, const char* colour) {
    return Value::map({{"category", cat}, {"main_color", colour}, {"frame_id", "0"}});
  };
  const Value s = uc._count_categories(
      Value::list({r("BadFlare", "orange"), r("GoodFlare", "yellow"), r("BadFlare", "orange"), r("BadFlare", "red"),
                   Value::map({{"track_id", 4}})}),
      Value());
  EXPECT_EQ(s.as_map().at("total_count"), Value(5));
  EXPECT_EQ(s.as_map().at("per_category_count"), Value::map({{"BadFlare", 3}, {"GoodFlare", 1}, {"unknown", 1}}));
  EXPECT_EQ(s.as_map().at("color_distribution"),
            Value::map({{"BadFlare", Value::map({{"orange", 2}, {"red", 1}})},
                        {"GoodFlare", Value::map({{"yellow", 1}})},
                        {"unknown", Value::map({{"unknown", 1}})}}));
  const Value& last = s.as_map().at("detections").as_list().back();
  EXPECT_EQ(last, Value::map({{"bounding_box", Value()}, {"category", "unknown"}, {"confidence", Value()},
                              {"track_id", 4}, {"frame_id", Value()}, {"main_color", "unknown"}}));
}

TEST(Stackglow, StillImagesAreNotVideo) {
  using namespace std::string_literals;
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_is_video_bytes("\x00\x00\x00\x20" "ftypisom"s + std::string(20, '\0')));
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_is_video_bytes("\x1A\x45\xDF\xA3"s + std::string(20, '\0')));
  EXPECT_TRUE(usecases::FlareAnalysisUseCase::_is_video_bytes("RIFF\x10\0\0\0AVI LIST"s));
  EXPECT_FALSE(usecases::FlareAnalysisUseCase::_is_video_bytes("RIFF\x10\0\0\0WEBPVP8 "s));
  EXPECT_FALSE(usecases::FlareAnalysisUseCase::_is_video_bytes("\x00\x00\x00\x18" "ftypheic"s + std::string(20, '\0')));
  EXPECT_FALSE(usecases::FlareAnalysisUseCase::_is_video_bytes("\x00\x00\x00\x18" "ftypavif"s + std::string(20, '\0')));
  EXPECT_FALSE(usecases::FlareAnalysisUseCase::_is_video_bytes(std::string(47, 'a') + "RIFF"));
}

}  // namespace
}  // namespace orv
