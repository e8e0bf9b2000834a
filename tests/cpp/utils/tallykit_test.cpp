#include "orvane/utils/tallykit.hpp"

#include <gtest/gtest.h>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

using namespace orv;

namespace {

template <class F>
std::string error_kind_of(F&& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.kind();
  }
  return "";
}

Value corners(Value x1, Value y1, Value x2, Value y2) {
  return Value::map({{"xmin", std::move(x1)}, {"ymin", std::move(y1)}, {"xmax", std::move(x2)}, {"ymax", std::move(y2)}});
}
Value numbered(Value x1, Value y1, Value x2, Value y2) {
  return Value::map({{"x1", std::move(x1)}, {"y1", std::move(y1)}, {"x2", std::move(x2)}, {"y2", std::move(y2)}});
}
Value det(Value track, Value category, Value box) {
  Map m;
  if (!track.is_null()) m.set("track_id", std::move(track));
  m.set("category", std::move(category));
  m.set("bounding_box", std::move(box));
  return Value(std::move(m));
}
Value frames(std::initializer_list<std::pair<Value, Value>> f) { return Value::map(f); }

std::string meta_of(utils::CountingLibrary& lib, const Value& results, double t, const Value& keys = Value()) {
  return fmt::repr(lib.count_objects(results, keys, t).second);
}

const Value kTwoPeople = frames({{"0", Value::list({det(1, "person", corners(0, 0, 10, 10)),
                                                     det(2, "person", corners(50, 50, 60, 60))})}});

}  // namespace

TEST(Tallykit, Overlap) {
  struct Case {
    Value a, b;
    double want;
  };
  const Value xywh = Value::map({{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}});
  const Case cases[] = {
      {corners(0, 0, 10, 10), corners(0, 0, 10, 10), 1.0},
      {corners(0, 0, 10, 10), numbered(10, 0, 20, 10), 0.0},  // touching
      {numbered(0, 0, 10, 10), numbered(5, 0, 15, 10), 50.0 / 150.0},
      {numbered(0, 0, 10, 10), numbered(0, 0, 8, 10), 0.8},
      {Value(Map{}), Value(Map{}), 0.0},
      {xywh, corners(0, 0, 10, 10), 1.0},                               // x/y/width/height are corners
      {Value::map({{"left", 0}, {"top", 0}}), corners(0, 0, 10, 10), 0.0},  // no known form: no box
      {Value::map({{"x1", 0}, {"y1", 0}, {"x2", 10}}), numbered(0, -5, 10, 0), 0.0},  // y2 read as 0
      {corners(0, 0, 10, 10), corners(20, 20, 30, 30), 0.0},
      {corners(0.5, 0.5, 2.5, 2.5), corners(0.5, 0.5, 2.5, 2.5), 1.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(utils::calculate_bbox_overlap(c.a, c.b), c.want) << fmt::repr(c.a) << " " << fmt::repr(c.b);

  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_overlap(Value::map({{"xmin", 0}, {"ymin", 0}, {"xmax", 1}}), corners(0, 0, 1, 1)); }),
            "KeyError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_overlap(Value::list({0, 0, 1, 1}), corners(0, 0, 1, 1)); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_overlap(corners(0, 0, 1, 1), Value()); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_overlap(corners("a", 0, 1, 1), corners(0, 0, 1, 1)); }), "TypeError");
}

TEST(Tallykit, Fingerprint) {
  struct Case {
    Value box;
    Value category;
    const char* want;
  };
  const Case cases[] = {
      {Value(Map{}), "person", "person_empty"},
      {Value(Map{}), "", "_empty"},
      {corners(1.26, 2, 3.04, 4.25), "cat", "cat_1.3_2_3.0_4.2"},
      {numbered(10, 20.04, 30.55, 40), "car", "car_10_20.0_30.6_40"},
      {numbered(0.25, 0.35, -0.04, 1e16), "c", "c_0.2_0.3_-0.0_1e+16"},  // half to even on the exact double
      {numbered(true, 0.05, 2.5, 7.0), "c", "c_1_0.1_2.5_7.0"},
      {Value::map({{"x1", 3}}), "c", "c_3_0_0_0"},
      {Value::map({{"x", 10}, {"y", 20.5}, {"width", 5}, {"height", 4}}), "c", "c_10_20.5_15_24.5"},
      {Value::map({{"left", 1}, {"top", 2}}), "c", "c_empty"},  // no known form: no box
  };
  for (const auto& c : cases) EXPECT_EQ(utils::calculate_bbox_fingerprint(c.box, c.category), c.want) << c.want;
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_fingerprint(corners(0, 0, 1, 1), 5); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_fingerprint(Value::list({0, 0, 1, 1}), "c"); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_fingerprint(Value::map({{"xmin", 1}}), "c"); }), "KeyError");
  EXPECT_EQ(error_kind_of([] { utils::calculate_bbox_fingerprint(numbered("1", 0, 0, 0), "c"); }), "TypeError");
}

TEST(Tallykit, CleanExpiredTracksBoundary) {
  Map first{{1, 600.0}, {2, 650.0}, {3, 100.0}};
  Map last{{1, 699.9}, {2, 700.0}};
  utils::clean_expired_tracks(first, last, 1000.0, 300);
  EXPECT_EQ(fmt::repr(Value(first)), "{2: 650.0, 3: 100.0}");  // 3 has no last sighting: kept
  EXPECT_EQ(fmt::repr(Value(last)), "{2: 700.0}");

  Map bad{{1, "x"}};
  Map untouched{{1, 1.0}};
  EXPECT_EQ(error_kind_of([&] { utils::clean_expired_tracks(untouched, bad, 1000.0, 300); }), "TypeError");
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(Tallykit, ConstructorDefaultsAndTimeWindow) {
  utils::CountingLibrary lib;
  EXPECT_EQ(fmt::repr(lib.get_counting_statistics(0.0)),
            "{'total_unique_tracks': 0, 'active_tracks': 0, 'tracks_in_time_window': 0, 'zone_statistics': {}, "
            "'configuration': {'time_window_seconds': 3600, 'track_expiry_seconds': 300, "
            "'time_based_counting_enabled': True, 'bbox_deduplication_enabled': True, "
            "'bbox_similarity_threshold': 0.8}}");
  lib.track_timestamps.set("a", 1400.0);
  lib.track_timestamps.set("b", 1399.9);
  lib.track_timestamps.set("c", 9000.0);  // no upper bound
  EXPECT_EQ(fmt::repr(lib.tracks_in_time_window(5000.0).to_value()), "{'a', 'c'}");
  lib.set_time_window(-5);
  EXPECT_EQ(lib.time_window, -5);
}

TEST(Tallykit, DuplicateDetection) {
  utils::CountingLibrary lib;
  const List earlier = {det(1, "car", numbered(0, 0, 10, 10))};
  struct Case {
    Value detection;
    bool dup;
  };
  const Case cases[] = {
      {det(2, "car", numbered(0, 0, 8, 10)), true},  // overlap exactly 0.8
      {det(2, "car", numbered(0, 0, 7, 10)), false},
      {det(2, "bus", numbered(0, 0, 10, 10)), false},  // other category
      {Value::map({{"category", "car"}}), false},       // no box
      {Value::map({{"category", "car"}, {"bounding_box", Value()}, {"bbox", numbered(0, 0, 10, 10)}}), false},
      {Value::map({{"category", "car"}, {"bbox", numbered(0, 0, 10, 10)}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(lib.is_duplicate_detection(c.detection, earlier), c.dup) << fmt::repr(c.detection);
  // Missing category on both sides is "unknown" on both sides.
  EXPECT_TRUE(lib.is_duplicate_detection(Value::map({{"bbox", numbered(0, 0, 10, 10)}}),
                                         {Value::map({{"bbox", numbered(0, 0, 10, 10)}})}));
  EXPECT_EQ(error_kind_of([&] { lib.is_duplicate_detection(Value(5), earlier); }), "TypeError");
  lib.enable_bbox_deduplication = Value(0);
  EXPECT_FALSE(lib.is_duplicate_detection(Value(5), earlier));  // not even read
}

TEST(Tallykit, CountObjectsAcrossCallsAndExpiry) {
  utils::CountingLibrary lib;
  const auto [same, meta] = lib.count_objects(kTwoPeople, Value(), 1000.0);
  EXPECT_EQ(&same.as_map(), &kTwoPeople.as_map());
  EXPECT_EQ(fmt::repr(meta),
            "{'total': 2, 'by_category': {'person': 2}, 'current_frame_unique': 2, 'new_tracks_this_frame': 2, "
            "'total_tracks_in_time_window': 2, 'time_based_counting': {'enabled': True, 'time_window_seconds': "
            "3600, 'track_expiry_seconds': 300, 'current_timestamp': 1000.0, 'active_tracks': 2}}");
  // Seen again within the expiry: nothing new.
  EXPECT_EQ(meta_of(lib, kTwoPeople, 1100.0),
            "{'total': 2, 'by_category': {'person': 2}, 'current_frame_unique': 2, 'new_tracks_this_frame': 0, "
            "'total_tracks_in_time_window': 2, 'time_based_counting': {'enabled': True, 'time_window_seconds': "
            "3600, 'track_expiry_seconds': 300, 'current_timestamp': 1100.0, 'active_tracks': 2}}");

  // Last seen 1100.0: exactly 300 s later both survive; 400 s after 1000.0 in a fresh library they expire.
  EXPECT_EQ(lib.count_objects(frames({}), Value(), 1400.0).second.get("time_based_counting").get("active_tracks").as_int(), 2);
  EXPECT_EQ(lib.track_last_seen.size(), 2u);

  utils::CountingLibrary fresh;
  fresh.count_objects(kTwoPeople, Value(), 1000.0);
  EXPECT_EQ(meta_of(fresh, kTwoPeople, 1400.0),
            "{'total': 2, 'by_category': {'person': 2}, 'current_frame_unique': 2, 'new_tracks_this_frame': 0, "
            "'total_tracks_in_time_window': 0, 'time_based_counting': {'enabled': True, 'time_window_seconds': "
            "3600, 'track_expiry_seconds': 300, 'current_timestamp': 1400.0, 'active_tracks': 2}}");
  EXPECT_EQ(fresh.track_timestamps.size(), 0u);  // expired first sightings are not re-recorded
  EXPECT_EQ(fresh.unique_tracks_seen.size(), 2u);
}

TEST(Tallykit, CountObjectsDuplicateSuppression) {
  // Second car overlaps the first at 0.8: suppressed, neither counted nor registered.
  utils::CountingLibrary lib;
  const Value cars = frames({{"0", Value::list({det(1, "car", numbered(0, 0, 10, 10)), det(2, "car", numbered(0, 0, 8, 10))})}});
  Value meta = lib.count_objects(cars, Value(), 10.0).second;
  EXPECT_EQ(fmt::repr(*meta.find("by_category")), "{'car': 1}");
  EXPECT_EQ(meta.find("current_frame_unique")->as_int(), 1);
  EXPECT_FALSE(lib.unique_tracks_seen.contains(2));
  EXPECT_FALSE(lib.track_last_seen.contains(2));

  // Across frames of one call: the later frame's detection is suppressed.
  utils::CountingLibrary across;
  const Value two_frames = frames({{"0", Value::list({det(1, "car", numbered(0, 0, 10, 10))})},
                                   {"1", Value::list({det(2, "car", numbered(0, 0, 9, 10))})}});
  meta = across.count_objects(two_frames, Value(), 10.0).second;
  EXPECT_EQ(meta.find("current_frame_unique")->as_int(), 1);
  EXPECT_FALSE(across.unique_tracks_seen.contains(2));

  // A detection without identity is not counted but still suppresses a later one.
  utils::CountingLibrary anon;
  const Value with_anon = frames({{"0", Value::list({det(Value(), "car", numbered(0, 0, 10, 10)),
                                                     det(5, "car", numbered(0, 0, 10, 10)),
                                                     det(6, "car", numbered(50, 50, 60, 60))})}});
  meta = anon.count_objects(with_anon, Value(), 10.0).second;
  EXPECT_EQ(fmt::repr(*meta.find("by_category")), "{'car': 1}");
  EXPECT_EQ(fmt::repr(anon.unique_tracks_seen.to_value()), "{6}");

  // Dedup off: nothing suppressed, identities counted per category.
  utils::CountingLibrary off(3600, 300, true, false);
  meta = off.count_objects(cars, Value(), 10.0).second;
  EXPECT_EQ(fmt::repr(*meta.find("by_category")), "{'car': 2}");

  // With boxes, a category counts distinct fingerprints: one identity at two boxes counts twice,
  // two identities at boxes equal to one decimal count once (the second is a duplicate anyway
  // unless the threshold says otherwise).
  utils::CountingLibrary loose(3600, 300, true, true, 1.1);
  const Value moved = frames({{"0", Value::list({det(1, "car", numbered(0.01, 0, 10, 10)), det(1, "car", numbered(40, 0, 50, 10)),
                                                 det(2, "car", numbered(0.04, 0, 10, 10))})}});
  meta = loose.count_objects(moved, Value(), 10.0).second;
  EXPECT_EQ(fmt::repr(*meta.find("by_category")), "{'car': 2}");
  EXPECT_EQ(meta.find("current_frame_unique")->as_int(), 2);
}

TEST(Tallykit, CountObjectsNoBoxCountsTheIdentity) {
  // A null box, an empty map or a map of no known form is no box: the identity is the item.
  utils::CountingLibrary lib;
  const Value r = frames({{"0", Value::list({det(1, "p", Value()), det(2, "p", Value(Map{})),
                                             det(3, "p", Value::map({{"left", 0}, {"top", 0}}))})}});
  const Value meta = lib.count_objects(r, Value(), 1.0).second;
  EXPECT_EQ(fmt::repr(*meta.find("by_category")), "{'p': 3}");
  // An x/y/width/height box is a box: two identities at one box are one fingerprint.
  utils::CountingLibrary loose(3600, 300, true, true, 1.1);
  const Value xywh = Value::map({{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}});
  const Value same_box = frames({{"0", Value::list({det(1, "p", xywh), det(2, "p", xywh)})}});
  EXPECT_EQ(fmt::repr(loose.count_objects(same_box, Value(), 1.0).second.get("by_category")), "{'p': 1}");
  // A box that is no map still fails, as does a non-text category with a box.
  EXPECT_EQ(error_kind_of([&] { lib.count_objects(frames({{"0", Value::list({det(9, "p", Value::list({0, 0, 1, 1}))})}}), Value(), 2.0); }),
            "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.count_objects(frames({{"0", Value::list({det(9, 3, numbered(0, 0, 1, 1))})}}), Value(), 2.0); }),
            "TypeError");
  // Nothing is rolled back: identity 9 was registered before the failure.
  EXPECT_TRUE(lib.unique_tracks_seen.contains(9));
}

TEST(Tallykit, CountObjectsKeysFormatsAndModes) {
  utils::CountingLibrary lib;
  const Value keys = Value::list({"object_id", "track_id"});
  const Value r = frames({{"0", Value::list({Value::map({{"object_id", "a"}, {"track_id", 1}, {"category", "p"}}),
                                             Value::map({{"track_id", 2}, {"category", "p"}})})},
                          {"1", Value()}});
  lib.count_objects(r, keys, 5.0);
  EXPECT_EQ(fmt::repr(lib.unique_tracks_seen.to_value()), "{'a', 2}");

  // Time-based counting off: only "total" (identities of the call) and "by_category"; no state.
  utils::CountingLibrary untimed(3600, 300, false);
  EXPECT_EQ(meta_of(untimed, r, 5.0, keys), "{'total': 2, 'by_category': {'p': 2}}");
  EXPECT_EQ(untimed.unique_tracks_seen.size() + untimed.track_last_seen.size(), 0u);

  // A plain detection list: every record counted, "unknown" for a missing category.
  utils::CountingLibrary plain;
  const Value list = Value::list({Value::map({{"category", "a"}}), Value::map({{"category", "a"}}), Value::map({{"x", 1}})});
  EXPECT_EQ(meta_of(plain, list, 7.0),
            "{'total': 3, 'by_category': {'a': 2, 'unknown': 1}, 'time_based_counting': {'enabled': True, "
            "'time_window_seconds': 3600, 'track_expiry_seconds': 300, 'current_timestamp': 7.0, 'active_tracks': 0}}");
  EXPECT_EQ(meta_of(untimed, Value::map({{"category", "a"}, {"confidence", 0.4}}), 7.0), "{'total': 2, 'by_category': {}}");
  EXPECT_EQ(meta_of(untimed, Value("odd"), 7.0), "{'total': 0, 'by_category': {}}");

  EXPECT_EQ(error_kind_of([&] { lib.count_objects(r, Value::tuple({"track_id"}), 1.0); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { plain.count_objects(Value::list({Value(1)}), Value(), 1.0); }), "AttributeError");

  clock::set_fixed(1234.5);
  EXPECT_EQ(lib.count_objects(list).second.get("time_based_counting").get("current_timestamp").as_real(), 1234.5);
  clock::reset();
}

namespace {
const Value kSquare = Value::list({Value::list({0, 0}), Value::list({100, 0}), Value::list({100, 100}), Value::list({0, 100})});
Value at(Value track, double x, double y) {
  return Value::map({{"track_id", std::move(track)}, {"bbox", corners(x - 1, y - 1, x + 1, y + 1)}});
}
std::string zone_record(utils::CountingLibrary& lib, const Value& results, double t, const char* zone = "A") {
  return fmt::repr(lib.count_in_zones(results, Value::map({{zone, kSquare}}), t).get(zone));
}
}  // namespace

TEST(Tallykit, ZoneCountingOverTime) {
  utils::CountingLibrary lib;
  const Value five_twice = frames({{"0", Value::list({at(5, 50, 50)})}, {"1", Value::list({at(5, 60, 60), at(6, 500, 500)})}});
  EXPECT_EQ(zone_record(lib, five_twice, 1000.0),
            "{'current_frame': 1, 'new_this_frame': 1, 'total_unique': 1, 'in_time_window': 1, 'time_window_seconds': 3600}");
  EXPECT_EQ(zone_record(lib, five_twice, 1300.0),  // exactly the expiry: still counted
            "{'current_frame': 1, 'new_this_frame': 0, 'total_unique': 1, 'in_time_window': 1, 'time_window_seconds': 3600}");
  EXPECT_EQ(zone_record(lib, five_twice, 1300.5),  // expired from its first sighting: new again
            "{'current_frame': 1, 'new_this_frame': 1, 'total_unique': 1, 'in_time_window': 1, 'time_window_seconds': 3600}");
  EXPECT_EQ(fmt::repr(lib.zone_track_timestamps.find("A")->at(5)), "1300.5");

  // Empty results still report the zone's memory; a new look-back window drops old entries.
  lib.set_time_window(60);
  EXPECT_EQ(zone_record(lib, frames({}), 1361.5),
            "{'current_frame': 0, 'new_this_frame': 0, 'total_unique': 1, 'in_time_window': 0, 'time_window_seconds': 60}");
  EXPECT_EQ(lib.zone_counters.size(), 1u);
  EXPECT_EQ(*lib.zone_counters.find("A"), 0);
}

TEST(Tallykit, ZoneDetectionRules) {
  utils::CountingLibrary lib(3600, 300, true);
  const Value r = frames({{"0", Value::list({
                                    Value::map({{"bbox", corners(49, 49, 51, 51)}}),                  // no track id
                                    Value::map({{"track_id", Value()}, {"bbox", corners(49, 49, 51, 51)}}),
                                    at(0, 50, 50),                                                    // 0 is an identity
                                    Value::map({{"track_id", 1}, {"bounding_box", corners(200, 200, 210, 210)},
                                                {"bbox", corners(49, 49, 51, 51)}}),                  // bounding_box wins
                                    Value::map({{"track_id", 2}, {"bounding_box", Value()}}),         // no box: nowhere
                                    Value::map({{"track_id", 3}, {"bbox", Value::list({10, 10, 20, 20})}}),  // list form
                                    Value::map({{"track_id", 4}, {"bbox", Value::map({{"x", 5}, {"y", 5}, {"width", 2}, {"height", 2}})}}),
                                })}});
  const Value zones = Value::map({{"A", kSquare},
                                  {"origin", Value::list({Value::list({-1, -1}), Value::list({1, -1}), Value::list({1, 1}), Value::list({-1, 1})})}});
  const Value out = lib.count_in_zones(r, zones, 10.0);
  EXPECT_EQ(fmt::repr(*out.find("A")->find("current_frame")), "3");
  EXPECT_EQ(fmt::repr(lib.zone_unique_tracks.find("A")->to_value()), "{0, 3, 4}");
  EXPECT_EQ(fmt::repr(*out.find("origin")->find("current_frame")), "0");  // a null box is never at (0, 0)
  const Value zone_statistics = lib.get_counting_statistics(10.0).get("zone_statistics");
  EXPECT_EQ(fmt::repr(zone_statistics.as_map().keys()), "['A', 'origin']");
}

TEST(Tallykit, ZoneCountingModesAndErrors) {
  utils::CountingLibrary untimed(3600, 300, false);
  const Value r = frames({{"0", Value::list({at(1, 50, 50), at(2, 60, 60)})}});
  EXPECT_EQ(zone_record(untimed, r, 1.0), "{'current_frame': 2, 'total': 2}");
  EXPECT_EQ(zone_record(untimed, r, 2.0), "{'current_frame': 2, 'total': 2}");
  EXPECT_TRUE(untimed.zone_unique_tracks.empty());
  EXPECT_EQ(fmt::repr(untimed.get_counting_statistics(2.0).get("zone_statistics")), "{}");
  EXPECT_EQ(fmt::repr(untimed.count_in_zones(r, Value::map({{7, kSquare}}), 1.0)),
            "{7: {'current_frame': 2, 'total': 2}}");  // any key outside time-based mode

  utils::CountingLibrary lib;
  EXPECT_EQ(fmt::repr(lib.count_in_zones(r, Value(), 1.0)), "{}");
  EXPECT_EQ(fmt::repr(lib.count_in_zones(r, Value(Map{}), 1.0)), "{}");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(Value(List{}), Value(), 1.0); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(r, Value(List{}), 1.0); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(r, Value::map({{7, kSquare}}), 1.0); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(r, Value::map({{"A", Value(List{})}}), 1.0); }), "IndexError");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(r, Value::map({{"A", Value("poly")}}), 1.0); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.count_in_zones(frames({{"0", Value::list({at(Value(List{}), 5, 5)})}}), Value::map({{"Z", kSquare}}), 1.0); }),
            "TypeError");
  EXPECT_EQ(lib.zone_counters.size(), 2u);  // "A" and "Z" entered before the failures
}

TEST(Tallykit, ZoneExpiryOnlyForNamedZones) {
  utils::CountingLibrary lib;
  const Value r = frames({{"0", Value::list({at(1, 50, 50)})}});
  lib.count_in_zones(r, Value::map({{"A", kSquare}, {"B", kSquare}}), 0.0);
  lib.count_in_zones(frames({}), Value::map({{"A", kSquare}}), 1000.0);
  const Value stats = lib.get_counting_statistics(1000.0);
  EXPECT_EQ(fmt::repr(*stats.find("zone_statistics")),
            "{'A': {'total_unique_tracks': 0, 'tracks_in_time_window': 0}, "
            "'B': {'total_unique_tracks': 1, 'tracks_in_time_window': 1}}");
  lib.clean_expired_zone_tracks("unknown", 1e9);  // nothing created
  EXPECT_FALSE(lib.zone_track_timestamps.contains("unknown"));
  EXPECT_EQ(lib.zone_tracks_in_time_window("unknown", 0.0).size(), 0u);
}

TEST(Tallykit, UniqueCountByKeys) {
  utils::CountingLibrary lib;
  const Value r = frames({{"0", Value::list({Value::map({{"track_id", 1}}), Value::map({{"track_id", 1}, {"plate", "X"}})})},
                          {"1", Value::list({Value::map({{"track_id", 2}}), Value::map({{"plate", "Y"}}), Value::map({{"track_id", Value()}})})}});
  EXPECT_EQ(fmt::repr(lib.get_unique_count_by_keys(r)), "{'unique_count': 3, 'keys_used': ['track_id']}");
  EXPECT_EQ(fmt::repr(lib.get_unique_count_by_keys(r, Value::list({"track_id", "plate"}))),
            "{'unique_count': 4, 'keys_used': ['track_id', 'plate']}");
  EXPECT_EQ(fmt::repr(lib.get_unique_count_by_keys(Value::list({Value::map({{"track_id", 1}})})).get("unique_count")), "0");
  EXPECT_EQ(error_kind_of([&] { lib.get_unique_count_by_keys(r, Value("track_id")); }), "TypeError");
}

TEST(Tallykit, StatisticsActiveBoundaryAndResets) {
  utils::CountingLibrary lib;
  lib.count_objects(kTwoPeople, Value(), 1000.0);
  lib.count_in_zones(frames({{"0", Value::list({at(1, 50, 50)})}}), Value::map({{"A", kSquare}}), 1000.0);
  auto active = [&](double t) { return lib.get_counting_statistics(t).get("active_tracks").as_int(); };
  EXPECT_EQ(active(1300.0), 2);
  EXPECT_EQ(active(1300.5), 0);
  EXPECT_EQ(lib.track_last_seen.size(), 2u);  // statistics only read

  lib.reset_counters(false, false);
  EXPECT_EQ(lib.unique_tracks_seen.size(), 2u);
  EXPECT_EQ(lib.zone_unique_tracks.size(), 1u);

  lib.seen_bbox_fingerprints.insert("x");
  lib.reset_counters(false, true);
  EXPECT_EQ(lib.unique_tracks_seen.size() + lib.track_timestamps.size() + lib.track_last_seen.size() +
                lib.seen_bbox_fingerprints.size(),
            0u);
  EXPECT_EQ(lib.zone_unique_tracks.size(), 1u);

  lib.reset_counters();
  EXPECT_TRUE(lib.zone_counters.empty());
  EXPECT_TRUE(lib.zone_track_timestamps.empty());
  EXPECT_NE(zone_record(lib, frames({{"0", Value::list({at(1, 50, 50)})}}), 1001.0).find("'new_this_frame': 1"), std::string::npos);
  EXPECT_EQ(lib.time_window, 3600);
}
